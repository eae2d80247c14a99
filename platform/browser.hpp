// Opening an address in the user's web browser.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class BrowserTarget { NewTab, NewWindow };

// Opens `url` (as browser_address makes it) without waiting for the
// browser. Anything else is refused (false), and the caller says so. The
// address is one argv element of the launched program, never part of a
// shell command.
bool open_browser(const std::string& url, BrowserTarget target);

// True for an absolute http or https address (case-insensitive scheme)
// without blanks or control characters.
bool is_web_address(const std::string& url);

// The address handed to the browser for a link, as browsers take links:
// blanks and control characters around it and tabs and line breaks inside it
// dropped, blanks after the host percent-encoded. Only http and https
// addresses with a host, and mailto: addresses, are opened; none for the rest
// (a blank in the host, other control characters, other schemes).
std::optional<std::string> browser_address(std::string_view url);

// The launcher open_browser hands accepted addresses to (default: xdg-open).
// Tests replace it; returns the previous one.
using BrowserLauncher = std::function<void(const std::string& url, BrowserTarget target)>;
BrowserLauncher set_browser_launcher(BrowserLauncher launcher);

}  // namespace platform
