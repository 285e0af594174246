// The step screen tests run without the stock object locator: the located objects and the shown
// screen are the test world's.
#include "tests/sequencer/stepscr/stepscr_world.h"

uintptr_t context_stepedit_object() { return world::current ? world::current->controller.at() : 0; }
uintptr_t context_padbank_object() { return world::current ? world::current->padbank.at() : 0; }
int context_step_edit_active() { return world::current && world::current->step_edit_shown; }
int context_popup(const char* title, const char* text) {
  if (!world::current) return -1;
  world::current->popup = std::string(title) + "|" + text;
  return 0;
}
