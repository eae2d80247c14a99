// JSON text of a value exactly as nlohmann::json::dump(2, ' ', false,
// error_handler_t::replace) writes it, appended to a string and begun at
// any nesting depth, so that a list can be printed one element at a time.
// Strings of valid UTF-8, the usual case, are escaped here in one pass;
// anything else is left to the library.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tools {

// `depth` levels of two spaces stand before every line but the first.
void append_pretty_json(std::string& out, const nlohmann::json& value, int depth = 0);

}  // namespace tools
