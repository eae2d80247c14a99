// Errors the user must act on: one line on standard error, and a message
// dialog, since a reader started from the desktop has no terminal to see.
#include <cctype>
#include <iostream>
#include <string>

#include "app/News_Reader.hpp"

namespace app {

void show_error(const std::string& what, const std::string& reason, const tk::Widget& over) {
    std::cerr << "news_reader: " << what << ": " << reason << '\n' << std::flush;
    std::string message = what;
    message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
    // tk_messageBox waits for the user in an event loop of its own, holding
    // the grab and giving back the one it found (a dialog's) afterwards.
    tk::call({"tk_messageBox", "-parent", over.path(), "-title", "RSS Reader", "-icon", "error",
              "-type", "ok", "-message", message + ".", "-detail", reason});
}

}  // namespace app
