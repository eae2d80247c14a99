// Makes one shaped label with an Arabic text and prints what the toolkit
// reports of it, one line each: its class, its text, and "pango" when the
// shaped label's module drew it or "tk" when Tk's own label stands in. The
// shaped label test runs it where the module is, and from a copy without.
#include <iostream>

#include "tk/exit_process.hpp"
#include "tk/interp.hpp"
#include "tk/shaped_label.hpp"
#include "tk/widget.hpp"

int main() {
    tk::Interp interp;
    const auto label = tk::Widget::create(tk::SHAPED_LABEL, tk::root(),
                                          {"-text", "مرحبا بالعالم", "-wraplength", "300"});
    label.pack();
    tk::call({"update"});
    // Only Tk's label has -textvariable.
    const bool tk_label = tk::call({"catch", label.path() + " cget -textvariable"}) == "0";
    std::cout << tk::call({"winfo", "class", label.path()}) << '\n'
              << label.cget("-text") << '\n'
              << (tk_label ? "tk" : "pango") << std::endl;
    tk::exit_process(0);
}
