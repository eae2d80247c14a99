// The feed list file: reading arbitrary bytes, and a write/read round trip.
// fuzz-sources: platform/text_file.cpp text/text_helpers.cpp
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("feed_list_fuzz_" + std::to_string(::getpid()));
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    std::string text;
    try {
        text = platform::read_text_file(path);
    } catch (const platform::FileError&) {
        return 0;  // not UTF-8: refused, as it should be
    }
    if (text.find('\r') != std::string::npos || text.size() > bytes.size())
        std::abort();

    // Whatever was read comes back unchanged after a save.
    platform::write_text_file_atomic(path, text);
    if (platform::read_text_file(path) != text)
        std::abort();
    return 0;
}
