/*
 * Runs a command line through the shell and collects its exit status, standard output and standard
 * error. run_opml puts the tool's path before the arguments and hands over to run_command, which
 * quotes each word, sends both streams to files in the scratch directory, reads them back and
 * deletes them. Those two file names are fixed, so runs that share a scratch directory must not
 * overlap.
 */
#include "command_support.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace opml_test {

std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            // A single quote cannot stand inside single quotes, so the quoting closes, adds an
            // escaped quote and reopens: it's becomes 'it'\''s'.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

CommandResult run_command(const std::vector<std::string>& argv,
                          const std::filesystem::path& scratch, const std::string& prefix) {
    const std::filesystem::path out = scratch / "run.stdout";
    const std::filesystem::path err = scratch / "run.stderr";
    std::string command = prefix;
    for (const std::string& arg : argv) {
        command += ' ' + shell_quote(arg);
    }
    command += " </dev/null >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string());
    const int status = std::system(command.c_str());
    CommandResult result;
    // std::system returns a wait status, not the exit code, which has to be taken out of it.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_bytes(out);
    result.err = read_bytes(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return result;
}

CommandResult run_opml(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                       const std::string& prefix) {
    std::vector<std::string> argv{NR_OPML_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, scratch, prefix);
}

std::vector<std::string> entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace opml_test
