// Whole-file text reading and writing with line-break translation.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace platform {

class FileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// True when `path` names an existing regular file, following symbolic links;
// a directory or a dangling link is no file.
bool is_regular_file(const std::filesystem::path& path);

// The whole file's bytes, unchanged. Throws FileError ("path: reason") when
// it cannot be read, a directory included.
std::string read_file_bytes(const std::filesystem::path& path);

// The whole file as UTF-8 text with CRLF and lone CR turned into LF. A
// UTF-8 byte-order mark at its start marks the encoding and is not text.
// Throws FileError (naming the file and the reason) when it cannot be read
// or is not valid UTF-8.
std::string read_text_file(const std::filesystem::path& path);

// True when `path` (following links) is a regular file this process may
// write. A file without any write bit counts as read-only, even for root.
bool is_writable_file(const std::filesystem::path& path);

// Replaces the file's content with `text`, line feeds written as the
// platform's line break. A byte-order mark that starts the file stays, so
// that text read and written back leaves the file as it was. Atomic: a
// temporary file beside the real target (through symbolic links), the
// target's mode kept, then a rename; a failure leaves the old content as it
// was and throws FileError naming the real target. Where no temporary file
// can be made beside it but the file itself is writable, it is rewritten in
// place (flushed and synced), keeping its inode, owner and links. Links are
// followed from the path as given, never through an absolute form of it, so
// the write works wherever the read does (also below a folder this user may
// not search); the real target is named as the links lead to it.
void write_text_file_atomic(const std::filesystem::path& path, const std::string& text);

// Creates the file at `path` with `text` (line feeds as above) and exactly
// `mode`; missing folders on the way are made, private to the user. Fails
// (FileError) when the file already exists; a failure leaves no file.
void create_text_file(const std::filesystem::path& path, const std::string& text,
                      std::filesystem::perms mode);

}  // namespace platform
