// Resolving relative links with libcurl's URL API, for the parser
// (see ResolveUrl in feed_parser.hpp), which itself knows no URL library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace net {

// `reference` resolved against the absolute address `base` (RFC 3986);
// nullopt when base is no absolute address or either cannot be parsed.
std::optional<std::string> resolve_url(std::string_view base, std::string_view reference);

}  // namespace net
