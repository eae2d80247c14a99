#include "tk/x_errors.hpp"

#include <tcl.h>
#include <tk.h>

#include <set>
#include <string>
#include <utility>

#include "tk/tcl_interp.hpp"

namespace tk::detail {
namespace {

// Kinds already reported. Xlib calls the handler on the thread that reads the
// display, which is the UI thread.
std::set<std::pair<int, int>> reported;

int on_x_error(ClientData, XErrorEvent* error) {
    if (!reported.emplace(error->error_code, error->request_code).second)
        return 0;
    // Neither call sends a request, so both are safe inside the handler.
    char what[160] = {};
    XGetErrorText(error->display, error->error_code, what, sizeof what);
    const std::string number = std::to_string(error->request_code);
    char request[160] = {};
    XGetErrorDatabaseText(error->display, "XRequest", number.c_str(), number.c_str(), request,
                          sizeof request);
    report(std::string("X error ") + what + " on request " + request +
           " ignored (further ones of this kind are not shown)");
    return 0;
}

}  // namespace

void absorb_x_errors(Tcl_Interp* interp) {
    // Xlib's default handler ends the process: a label the server refuses
    // (a pixmap too large, say) must cost that label, not the program. A
    // handler never deleted applies to every later request.
    Tk_CreateErrorHandler(Tk_Display(Tk_MainWindow(interp)), -1, -1, -1, on_x_error, nullptr);
}

}  // namespace tk::detail
