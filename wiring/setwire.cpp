// The settings screen's neighbours in the library: the stock screens found by the locator, the
// overlay, the dialog and the tap light. Modules not in the build yet stay null.
#include "audio/monitor.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/patch.h"
#include "core/setscreen/setscreen.h"
#include "mixer/fxfilter.h"
#include "mixer/fxlist.h"
#include "sequencer/stepmap.h"
#include "ui/btnled.h"
#include "ui/dialog.h"
#include "ui/midilearn/midilearn.h"
#include "ui/midilearn/midilearn_map.h"
#include "ui/overlay.h"
#include "ui/sleep.h"
#include "wiring/wiring.h"

namespace {

// The settings screen has its own copy of this answer code, and ask passes answers through
// untranslated. If the two numbers drift apart the build stops here, instead of B3 being misread
// at run time.
static_assert(kSettingsAnswerB3 == kAnswerB3);

// Adapts a settings question to the dialog's request, so the settings screen needs no dialog type.
// The result of dialog_ask goes back unchanged.
int ask(const settings_question* q) {
  // The empty braces clear the fields not set below, so they do not hold stack leftovers.
  dialog_spec request{};
  request.title = q->title;
  for (int i = 0; i < 3; i++) request.lines[i] = q->lines[i];
  request.b3_label = q->b3;
  request.b3_highlight = q->highlight;
  request.no_b1_label = q->no_b1;
  request.wide_lines = q->wide;
  request.answer = q->answer;
  // The request lives on this stack frame, so its address is good just for the duration of the
  // call.
  return dialog_ask(&request);
}

}  // namespace

const settings_neighbours& settings_library_neighbours() {
  static constexpr settings_neighbours kLibrary = {
      .midi_config_active = context_midi_config_active,
      .midicfg_object = context_midicfg_object,
      .fader_menu_active = context_fader_menu_active,
      .fader_menu_object = context_fader_menu_object,
      .other_screen_active = context_other_screen_active,
      .request_rescan = context_request_rescan,
      .overlay_update = overlay_update,
      .overlay_hold_flips = overlay_hold_flips,
      .overlay_set_live = overlay_set_live,
      .overlay_set_wait = overlay_set_wait,
      .ask = ask,
      .tapled = tapled,
      .stepmap_apply = stepmap_apply,
      .sleep_tick = sleep_tick,
      .sleep_active = sleep_active,
      .btnled_pad_refresh = btnled_pad_refresh,
      .monitor_shown = monitor_shown,
      .fxlist_item = fxlist_item,
      .fxfilter_name = fxfilter_name,
      .midilearn_list = midilearn_list,
      .midilearn_cmd_name = midilearn_cmd_name,
      .midilearn_edit = midilearn_edit,
      .midilearn_toggle = midilearn_toggle,
      .midilearn_learn_command = midilearn_learn_command,
      .build = &this_build.traits,
  };
  // The table has static storage, so the reference outlives the call. Its build field is a
  // pointer, so traits are read as they stand at the time of use.
  return kLibrary;
}
