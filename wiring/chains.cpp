// The dispatch chains' rows of the floors below the features: the screen's knobs, the dialog,
// MIDI learn, the Tuner and the settings. The feature modules join from their own installers.
#include "audio/tuner/tuner.h"
#include "core/dispatch.h"
#include "core/settings.h"
#include "ui/dialog.h"
#include "ui/knobval.h"
#include "ui/ktake.h"
#include "ui/midilearn/midilearn.h"
#include "ui/shortcuts.h"
#include "wiring/wiring.h"

namespace {

constexpr int kK1 = 16, kK3 = 18;

}  // namespace

void wiring_join_chains() {
  dispatch_join(cc_row::knobval_turned, [](const cc_event& e) {
    if (e.k >= kK1 && e.k <= kK3) knobval_turned(e.k - kK1);
    return 0;
  });
  dispatch_join(cc_row::ktake_cc, [](const cc_event& e) {
    if ((e.k >= kK1 && e.k <= kK3) || e.k == kFaderController) ktake_cc(e.k == kFaderController ? 3 : e.k - kK1);
    return 0;
  });
  dispatch_join(cc_row::midilearn_cc, [](const cc_event& e) { return midilearn_cc(e.k, e.v); });
  dispatch_join(cc_row::tuner_cc, [](const cc_event& e) { return tuner_cc(e.k, e.v); });
  dispatch_join(cc_row::dialog_cc, [](const cc_event& e) { return dialog_cc(e.k, e.v, e.s); });
  dispatch_join(cc_row::settings_cc, [](const cc_event& e) { return settings_cc(e.k, e.v, e.s); });
  dispatch_join(early_row::midilearn_note, [](const note_event& e) { return midilearn_note(e.n, e.v, shift_held()); });
  dispatch_join(early_row::tuner_note, [](const note_event& e) { return tuner_note(e.n, e.v); });
  dispatch_join(shift_row::dialog_shift, [](const note_event&) {
    dialog_shift(shift_held());
    return 0;
  });
  dispatch_join(rest_row::dialog_note, [](const note_event& e) { return dialog_note(e.n, e.v); });
  dispatch_join(rest_row::settings_note, [](const note_event& e) { return settings_note(e.n, e.v, shift_held()); });
  chain_neighbours& nb = dispatch_neighbours();
  nb.dialog_note = dialog_note;  // ERASE is offered to the dialog
  nb.settings_sample_fn = settings_sample_fn;
  nb.settings_seq_fn = settings_seq_fn;
  nb.settings_sample_step_edit = settings_sample_step_edit;
  nb.shortcuts_button = shortcuts_button;
}
