// How a program on this toolkit ends once its event loop is over.
#pragma once

namespace tk {

// Flushes standard output and error and ends the process without static
// destructors or library teardown, so that detached workers never touch
// anything being torn down.
[[noreturn]] void exit_process(int status);

}  // namespace tk
