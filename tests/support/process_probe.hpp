// What this process uses right now, read from /proc/self/status, and the
// figures a test reports beside its verdict.
#pragma once

#include <string>

namespace test_support {

// Peak resident set (VmHWM) since start or the last reset_peak(), in KiB.
long peak_kib();
inline long peak_mib() {
    const long kib = peak_kib();
    return kib < 0 ? -1 : kib / 1024;
}
// Lowers the peak to the current resident set, so a case measures its own.
void reset_peak();
// Threads of this process.
std::size_t thread_count();
// Their names with counts ("2 gmain, 12 thumbnail_app_t"), for messages.
std::string thread_names();

// Kept in the test results (XML) and printed with the test output.
void report(const std::string& key, const std::string& value);

}  // namespace test_support
