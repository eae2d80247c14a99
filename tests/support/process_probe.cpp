/*
 * Reads memory and thread figures from /proc/self, so it works on Linux. Peak memory and thread
 * count share status_field(), whose -1 marks a missing figure, while thread names come from the
 * per-task entries. A test calls reset_peak() before its workload and peak_kib() after it.
 */
#include "tests/support/process_probe.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <system_error>

namespace test_support {

namespace {

// The number after `key` on its line of /proc/self/status, or -1.
long status_field(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The key includes its colon and must start the line; stol then skips the padding and
        // stops before a unit such as " kB".
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    }
    return -1;
}

}  // namespace

long peak_kib() {
    return status_field("VmHWM:");
}

void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::size_t thread_count() {
    const long n = status_field("Threads:");
    return n < 0 ? 0 : static_cast<std::size_t>(n);
}

std::string thread_names() {
    std::map<std::string, int> counts;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // A thread may exit during the walk, leaving its name unreadable; it is skipped.
        if (std::getline(comm, name))
            ++counts[name];
    }
    std::string out;
    for (const auto& [name, count] : counts)
        out += (out.empty() ? "" : ", ") + std::to_string(count) + " " + name;
    return out;
}

void report(const std::string& key, const std::string& value) {
    testing::Test::RecordProperty(key, value);
    std::cout << "[  MEASURE ] " << key << " = " << value << std::endl;
}

}  // namespace test_support
