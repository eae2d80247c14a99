// Runs the feed_dump tool as a developer does, and reads its JSON.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/c_file.hpp"

namespace tools_test {

inline std::string shell_quoted(const std::string& arg) {
    std::string out = "'";
    for (char c : arg)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs feed_dump with `args`; its standard output, parsed.
inline nlohmann::json feed_dump(const std::vector<std::string>& args) {
    std::string command = shell_quoted(NR_FEED_DUMP);
    for (const auto& arg : args)
        command += ' ' + shell_quoted(arg);
    platform::UniquePipe pipe(::popen(command.c_str(), "r"));
    if (!pipe)
        throw std::runtime_error("cannot run feed_dump");
    std::string out;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        out.append(buffer, n);
    return nlohmann::json::parse(out);
}

}  // namespace tools_test
