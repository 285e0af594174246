// Rear+USB in the library: the seven wraps, in order, and the stock functions it calls.
#include "audio/rearusb.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/patch.h"

namespace {

uintptr_t sample_record_screen() { return context_screen_object(this_build.vt[VT_SampleRecordScreen]); }

}  // namespace

void rearusb_init(uintptr_t base) {
  // Static because rearusb_use takes its address and the wraps below keep filling it in after that
  // call.
  static rearusb_stock s;
  static bool once;
  // A second call does nothing, so no function is wrapped twice.
  if (once) return;
  once = true;
  s.stage_block = stock_fn<decltype(s.stage_block)>(base, SYM_stock_stage_block);
  s.copy_samples = stock_fn<decltype(s.copy_samples)>(base, SYM_stock_copy_samples);
  s.add_samples = stock_fn<decltype(s.add_samples)>(base, SYM_stock_add_samples);
  s.input_render = stock_fn<decltype(s.input_render)>(base, SYM_stock_input_render);
  s.string_make = stock_fn<decltype(s.string_make)>(base, SYM_stock_string_make);
  s.set_knob_value = stock_fn<decltype(s.set_knob_value)>(base, SYM_stock_set_knob_value);
  s.set_knob_range = stock_fn<decltype(s.set_knob_range)>(base, SYM_stock_set_knob_range);
  s.pass_through = stock_addr(base, SYM_stock_knob_pass_through);
  s.sample_record_screen = sample_record_screen;
  // Handed over before the first wrap goes in, so a handler that runs at once already finds the
  // plain stock functions in the table.
  rearusb_use(&s);
  // The && chain stops at the first wrap that fails: the later ones are not attempted and their
  // entries stay null. If sr_label fails, for example, to_param is never wrapped and ui is false.
  bool ui = (s.ic_label = stock_wrap(base, SYM_stock_ic_source_label, rearusb_fmt_ic, "rearusb_fmt_ic")) &&
            (s.sr_label = stock_wrap(base, SYM_stock_sr_source_label, rearusb_fmt_sr, "rearusb_fmt_sr")) &&
            (s.to_param = stock_wrap(base, SYM_stock_source_to_param, rearusb_c2p, "rearusb_c2p")) &&
            (s.from_param = stock_wrap(base, SYM_stock_source_from_param, rearusb_p2c, "rearusb_p2c")) &&
            (s.ic_bind = stock_wrap(base, SYM_stock_ic_bind, rearusb_bind_ic, "rearusb_bind_ic")) &&
            (s.sr_bind = stock_wrap(base, SYM_stock_sr_bind, rearusb_bind_sr, "rearusb_bind_sr"));
  // The audio tap is wrapped only once all six knob wraps hold, so without the choice on the knobs
  // the audio path stays as the stock has it.
  bool tap = ui && (s.tap = stock_wrap(base, SYM_stock_input_tap, rearusb_tap, "rearusb_tap"));
  rearusb_ready(ui, tap);
}
