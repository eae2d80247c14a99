// The HTTP client's error, shared by the library and the reader's loaded form
// of it (loaded_net.cpp), so that both build the same message.
#include <utility>

#include "net/http_client.hpp"

namespace net {
namespace {

// Messages end up in one log line each, whatever the address holds.
std::string one_line(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

}  // namespace

RequestError::RequestError(std::string url, const std::string& reason)
    : std::runtime_error(one_line(url + ": " + reason)), url_(std::move(url)) {}

}  // namespace net
