// Internal to the tree module: the key events of the application for ATK's
// key-event listeners (atk_add_key_event_listener). Nothing is installed in
// Tk until a listener is added; from then on every key press and release is
// offered to the listeners before Tk handles it.
#pragma once

#include <atk/atk.h>

namespace tk::a11y {

// Makes `util` keep the listeners and offer them the keys. Before
// atk-bridge starts, which adds its listener then.
void serve_key_listeners(AtkUtilClass* util);

}  // namespace tk::a11y
