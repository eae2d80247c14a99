// Opening an address in the user's web browser.
#pragma once

#include <functional>
#include <string>

namespace platform {

enum class BrowserTarget { NewTab, NewWindow };

// Opens `url` without waiting for the browser. Only http and https
// addresses are opened: anything else is refused (false), and the caller
// says so. The address is one argv element of the launched program, never
// part of a shell command.
bool open_browser(const std::string& url, BrowserTarget target);

// True for an absolute http or https address (case-insensitive scheme).
bool is_web_address(const std::string& url);

// The launcher open_browser hands accepted addresses to (default: xdg-open).
// Tests replace it; returns the previous one.
using BrowserLauncher = std::function<void(const std::string& url, BrowserTarget target)>;
BrowserLauncher set_browser_launcher(BrowserLauncher launcher);

}  // namespace platform
