/*
 * Empties the C++ and C output buffers, then ends the process.
 */
#include "tk/exit_process.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace tk {

void exit_process(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // Runs no atexit handlers either, hence the flushes first.
    std::_Exit(status);
}

}  // namespace tk
