// Pad Mix's handlers joined to the control chains.
#include "core/dispatch.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_input.h"
#include "mixer/padmix/padmix_state.h"

void padmix_actions_init(uintptr_t base);  // padmix_actions_a64.cpp

void padmix_input_install(uintptr_t base) {
  padmix_actions_init(base);
  dispatch_join(cc_row::padmix_erase, [](const cc_event& e) {
    return e.e ? padmix_erase(1, e.k, 127, 1, e.s) : 0;
  });
  // SHIFT is passed on first, because padmix_cc takes it from the shared state and not from an
  // argument.
  dispatch_join(cc_row::padmix_cc, [](const cc_event& e) {
    padmix_shift(e.s);
    return padmix_cc(e.k, e.v);
  });
  // Returns 0 so that the event goes on down the chain; this row only tracks SHIFT.
  dispatch_join(shift_row::padmix_shift, [](const note_event&) {
    padmix_shift(shift_held());
    return 0;
  });
  dispatch_join(rest_row::padmix_erase,
                [](const note_event& e) { return padmix_erase(0, e.n, e.v, erase_held(), shift_held()); });
  // The parser is stored before the decision, since a B2 press or release may relay a B1 through
  // it at once.
  dispatch_join(rest_row::padmix_note, [](const note_event& e) {
    padmix_in_relay_parser(e.parser);
    return padmix_note(e.n, e.v, shift_held());
  });
}
