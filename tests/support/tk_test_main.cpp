// main() for test binaries that need the toolkit: one interpreter for the
// whole process, on the main thread, as in the program.
#include <gtest/gtest.h>

#include "net/http_client.hpp"
#include "tk/exit_process.hpp"
#include "tk/interp.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    net::http_global_init();
    // Named as the program is, so that diagnostics read as they do there.
    tk::Interp interp("news_reader");
    const int result = RUN_ALL_TESTS();
    // Detached workers may still run: end as the program does.
    tk::exit_process(result);
}
