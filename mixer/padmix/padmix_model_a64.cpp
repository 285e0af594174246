// Pad Mix's model on this build: the stock functions, classes and neighbours it reads through.
#include "audio/inmon.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/gate.h"
#include "core/padroute.h"
#include "core/uipost.h"
#include "mixer/mixmeter/mixmeter.h"
#include "mixer/mixview/mixview.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_dsp.h"
#include "mixer/padmix/padmix_knobs.h"
#include "mixer/padmix/padmix_history.h"
#include "mixer/padmix/padmix_state.h"
#include "sample/eq/eq.h"
#include "tracks/trkname/trkname.h"
#include "tracks/trkname/trkname_names.h"

namespace {
// Connects Pad Mix to the running program by filling two tables, one of stock functions, offsets
// and class addresses, the other of helpers from neighbouring modules. Both tables are static
// because their addresses are handed over. The stock table is complete before it is passed on and
// before the DSP, knob and history set-up runs, and the input hooks are filled last. The small
// wrappers here turn an absent context function into a plain 0.
int question_shown() { return context_question_active ? context_question_active() : 0; }
int note_repeat_shown() { return context_note_repeat_active ? context_note_repeat_active() : 0; }

// Note Repeat and Knob FX leave the base screen in view; any other screen covers it.
int covering(int record) {
  // A nonzero record asks about the sample record screen, zero about the object from
  // context_smode_object.
  uintptr_t base = record ? context_screen_object(this_build.vt[VT_SampleRecordScreen]) : context_smode_object();
  // Without a base object the answer is 0, the same as for an uncovered screen.
  if (!base) return 0;
  // This test comes first, so 1 and 2 are returned only when it finds nothing. With Note Repeat
  // and Knob FX both active, the result is 1.
  if (context_visible_screen(base)) return 3;
  if (note_repeat_shown()) return 1;
  return context_knob_fx_active() ? 2 : 0;
}
}  // namespace

void padmix_model_init(uintptr_t base) {
  static padmix_stock s;
  s.setter = context_setter_object;
  // The pointer type is taken from the field itself, here and below. A signature is therefore
  // stated only in padmix_stock, and the compiler cannot check it against the real function.
  s.set_param = stock_fn<decltype(s.set_param)>(base, SYM_stock_set_param);
  s.count_inserts = stock_fn<decltype(s.count_inserts)>(base, SYM_stock_count_inserts);
  s.get_insert = stock_fn<decltype(s.get_insert)>(base, SYM_stock_get_insert);
  s.insert_enabled = stock_fn<decltype(s.insert_enabled)>(base, SYM_stock_insert_enabled);
  s.param_value = stock_fn<decltype(s.param_value)>(base, SYM_stock_param_normalized);
  s.select_track = stock_fn<decltype(s.select_track)>(base, SYM_stock_select_track);
  s.select_pad = stock_fn<decltype(s.select_pad)>(base, SYM_stock_select_pad);
  s.post = uipost_fn();
  s.set_automation_mode = stock_fn<decltype(s.set_automation_mode)>(base, SYM_stock_set_automation_mode);
  s.move_insert = stock_fn<decltype(s.move_insert)>(base, SYM_stock_move_insert);
  s.open_subscreen = stock_fn<decltype(s.open_subscreen)>(base, SYM_stock_open_subscreen);
  s.behaviour = context_beh_object;
  // These three come straight from the layout constants and, unlike the function addresses, do not
  // depend on base.
  s.beh_mode_manager = stock_layout::beh_modes;
  s.mm_base = stock_layout::modes_current;
  s.mm_top = stock_layout::modes_top;
  s.sample_record_shown = context_sample_record_active;
  s.question_shown = question_shown;
  s.covering = covering;
  s.note_repeat_shown = note_repeat_shown;
  s.program_inserts = this_build.traits.program_inserts;
  s.base = base;
  // The class fields hold vtable addresses derived from base; they identify objects and are not
  // called.
  s.drum_class = stock_vtable(base, VT_DrumProgram);
  s.submix_class = stock_vtable(base, VT_SubmixProgram);
  s.setter_class = stock_vtable(base, VT_AutomationParameterSetter);
  s.param_command = stock_fn<decltype(s.param_command)>(base, SYM_stock_param_command);
  s.takeover_mode = context_param_takeover;
  s.program_param = stock_fn<decltype(s.program_param)>(base, SYM_stock_program_param);
  s.set_output_route = stock_fn<decltype(s.set_output_route)>(base, SYM_stock_set_output_route);
  s.strip_of = mixmeter_strip_of;
  s.erase_window = mixview_erase_window;
  s.erase_notice = mixview_erase_notice;
  padmix_use_stock(&s);
  padmix_dsp_init(base);
  padmix_knobs_init(base);
  padmix_history_init();
  static padmix_neighbours n;
  n.current_program = eq_current_program;
  n.current_instr = eq_current_instr;
  n.pad_instr = eq_pad_instr;
  n.pad_name = trkname_pad_name;
  n.track_short = track_short;
  n.track_of_program = trkname_track_of_program;
  padmix_use_neighbours(&n);
  // The debug switch is sampled once here, so a later change to it does not reach the flag by this
  // path.
  padmix_st().verbose.store(debug_on() ? 1 : 0);
  inmon_up().padmix_input_chain_write.fill(padmix_input_chain_write);
  inmon_up().padmix_program_chain.fill(padmix_program_chain);
}
