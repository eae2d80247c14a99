// Running news_reader_opml (and its peer) as separate processes, in a
// temporary directory of their own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace opml_test {

using test_support::read_bytes;
using test_support::TempDir;

struct CommandResult {
    int status = -1;  // exit status; -1 when killed by a signal
    std::string out;
    std::string err;
};

// Runs `argv` through /bin/sh with every argument quoted; `prefix` is shell
// text put before the command (a `cd`, variable assignments, ulimit).
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::filesystem::path& scratch, const std::string& prefix = "");

// news_reader_opml with these arguments.
CommandResult run_opml(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                       const std::string& prefix = "");

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string shell_quote(const std::string& text);

// The names of the entries in `dir`, sorted.
std::vector<std::string> entries(const std::filesystem::path& dir);

}  // namespace opml_test
