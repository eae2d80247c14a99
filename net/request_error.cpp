// The HTTP client's error, shared by the library and the reader's loaded form
// of it (loaded_net.cpp), so that both build the same message.
#include <utility>

#include "net/http_client.hpp"
#include "text/log_line.hpp"
#include "text/text_helpers.hpp"

namespace net {

RequestError::RequestError(std::string url, const std::string& reason)
    // Messages end up in one log line each, whatever the address holds;
    // curl's own texts end with a line break.
    : std::runtime_error(txt::one_line(url) + ": " + txt::one_line(txt::trim_xml_space(reason))),
      url_(std::move(url)) {}

}  // namespace net
