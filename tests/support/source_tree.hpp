// Where the tests find the source tree and the shared feed corpus; read_bytes
// reads files in them.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tests/support/file_bytes.hpp"

namespace test_support {

// NR_SOURCE_DIR from the environment (CTest sets it), else the tree the test
// was built from: test cases are also listed before that environment is set.
inline std::filesystem::path source_dir() {
    if (const char* dir = std::getenv("NR_SOURCE_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    return NR_DEFAULT_SOURCE_DIR;
}

// The real-world feed corpus beside the project, or NR_CORPUS_DIR.
inline std::filesystem::path shared_corpus_dir() {
    if (const char* dir = std::getenv("NR_CORPUS_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    return source_dir() / ".." / "shared" / "corpus" / "feeds";
}

// The corpus documents (its notes left out), in path order; none without a corpus.
inline std::vector<std::filesystem::path> shared_corpus_documents() {
    std::vector<std::filesystem::path> files;
    const std::filesystem::path dir = shared_corpus_dir();
    if (!std::filesystem::is_directory(dir))
        return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() != ".md")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace test_support
