// The entry of the feed parser's module that the reader loads at run time
// (see loaded_feeds.cpp), looked up by one C name.
#pragma once

#include <string_view>

#include "feeds/feed_parser.hpp"

namespace feeds::detail {

struct ModuleApi {
    ParsedFeed (*parse_feed)(std::string_view document, const DocumentAddress& address);
};

}  // namespace feeds::detail

// The one symbol the module exports.
extern "C" const feeds::detail::ModuleApi* nr_feeds_module_api();
