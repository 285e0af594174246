// The pad preview in Sample Select: a pad tap selects its pad and plays the highlighted file,
// or, with Own Sample, lets a pad that holds a sample play it.
#include <atomic>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/gate.h"
#include "core/init.h"
#include "core/peek.h"
#include "core/settings.h"
#include "core/sfa.h"
#include "core/patch.h"
#include "files/newfolder.h"
#include "mixer/mixview/mixview.h"
#include "sample/pv.h"

namespace L = stock_layout;

namespace {

// What the stock's selected-file function returns (its result record).
struct selected_file {
  char text[256];
  int32_t has_value;
};

// Zeroed storage for one stock string object. It has no destructor, so whoever builds a string in
// it must hand it to the stock's release.
struct stock_text {
  alignas(8) unsigned char bytes[L::stock_string_size] = {};
};

void* stock(uintptr_t base, stock_sym s) { return stock_has(s) ? reinterpret_cast<void*>(stock_addr(base, s)) : nullptr; }

// An unknown or out of range bank counts as bank 0 (A).
int bank_now() {
  uintptr_t controls = context_padbank_object ? context_padbank_object() : 0;
  uintptr_t bank = controls ? peek_ptr(controls + L::padbank_bank) : 0;
  int b = bank ? int32_t(peek_u32(bank, 0)) : 0;
  return b >= 0 && b < 8 ? b : 0;
}

uintptr_t selection_now() {
  uintptr_t setter = context_setter_object();
  return setter ? peek_ptr(setter + L::setter_selection) : 0;
}

}  // namespace

int pv_pad_tap(int pad, int press, int release) {
  // Pressure and release follow the fate of their press: they are consumed only when pv_swallow
  // marked the pad.
  if (!press) return pv_swallowed(pad, release);
  auto post = reinterpret_cast<stock_post_fn>(core_stock_cells()->post_to_ui);
  if (shift_held() || !post || !context_sample_select_active() ||
      (context_note_repeat_active && context_note_repeat_active()))
    return 0;
  // The absolute pad: pad 3 in bank 2 is 3 + 32 = 35.
  int b = bank_now(), o = pad + 16 * b;
  uintptr_t sel = selection_now();
  // Without a selection this is -1, which equals no pad, so the tap counts as one on another pad.
  int selected_pad = sel ? int32_t(peek_u32(sel + L::selection_pad, uint32_t(-1))) : -1;
  bool selected = o == selected_pad;
  int has = 0;
  // The selected pad skips the Own Sample test and previews the file even when it holds a sample.
  if (!selected && settings_ss_own()) {
    has = pad_has_sample(sel ? peek_ptr(sel + L::selection_program) : 0, o);
    if (has < 0) return 0;
    if (has == 1) {
      // The tap goes on to the stock, whose pad hit would select this pad. The stored time lets
      // padhit_keep_selection leave the selection as it is.
      pv_note_press(o, now_ms());
      return 0;
    }
  }
  if (debug_on()) bkn_log("pad %d (abs %d) sel=%d sample=%d\n", pad + 1, o, selected ? 1 : 0, has);
  // Marked before the post, so the release and pressure of this tap are consumed as well.
  pv_swallow(pad);
  // The selected pad posts 1, which selects nothing; absolute pad 35 posts 37, which pv_preview
  // turns back into 35.
  ui_post(post, pv_preview, uint64_t(selected ? 1 : 2 + o));
  if (debug_on()) bkn_log("pad %d preview posted (bank %c, %s)\n", pad + 1, 'A' + b, selected ? "selected" : "selects");
  return 1;
}

void pv_preview(void* captured) {
  uint64_t value;
  // The posted number itself lies in the captured bytes; memcpy reads it whatever their alignment.
  memcpy(&value, captured, sizeof value);
  uintptr_t base = late_base();
  uintptr_t sfa = sfa_object() ? sfa_object() : context_sfa_object();
  uintptr_t fsel = context_fsel_object();
  const core_cells* cells = core_stock_cells();
  // The screen is tested again because it may have closed between the post and this run.
  if (!cells->get_selected_file || !fsel || !context_sample_select_active()) {
    if (debug_on()) bkn_log("pv: skip sfa=%p fsel=0x%lx\n", reinterpret_cast<void*>(sfa), (unsigned long)fsel);
    return;
  }
  if (value >= 2) {
    auto select = reinterpret_cast<void (*)(uintptr_t, int)>(stock(base, SYM_stock_select_pad));
    if (uintptr_t sel = selection_now(); sel && select) select(sel, int(value - 2));
  }
  // the stock keeps the selected file on the audition; without one nothing is selected
  selected_file r{};
  if (sfa) call_sret(cells->get_selected_file, &r, sfa);
  // Ends the text inside its buffer even if the stock filled all 256 bytes.
  r.text[sizeof r.text - 1] = 0;
  auto make = reinterpret_cast<void (*)(void*, const char*)>(stock(base, SYM_stock_string_make));
  auto release = reinterpret_cast<void (*)(void*)>(cells->string_free);
  auto is_file = reinterpret_cast<int (*)(const void*)>(cells->path_is_file);
  // All three are tested before the string is made, so none is built that could not be tested and
  // released.
  if (!make || !release || !is_file) return;
  stock_text path;
  make(path.bytes, r.has_value ? r.text : "");
  int file = r.has_value && is_file(path.bytes);
  int playing = sfa ? int(peek_u32(sfa + L::sfa_playing, 0)) : 0;
  if (debug_on())
    bkn_log("pv: sel has=%d file=0x%lx is_file=%d stop=%d\n", r.has_value, (unsigned long)uintptr_t(&r), file, playing);
  // The order matters for B3 (value 0): a shown kit is loaded first, then anything that is not a
  // file goes to newfolder_open, and only a file is played. A pad tap without a file plays
  // nothing.
  if (value == 0 && newfolder_kit_shown && newfolder_kit_shown()) {
    if (newfolder_load_kit) newfolder_load_kit(fsel);
  } else if (value == 0 && !file) {
    if (newfolder_open) newfolder_open(fsel);
  } else if (file && sfa) {
    // A running audition is stopped before the next one starts.
    if (playing) reinterpret_cast<void (*)(uintptr_t)>(cells->audition_stop)(sfa);
    reinterpret_cast<void (*)(uintptr_t, const void*, int)>(cells->audition_play)(sfa, path.bytes, 0);
  }
  // No return may be added between make and here, or the string would leak.
  release(path.bytes);
}

namespace {
void (*select_pad)(uintptr_t selection, int pad);
}  // namespace

void padhit_keep_selection(uintptr_t selection, int pad) {
  if (pad >= 0 && pad <= 127) {
    // The press is taken first, so it is used up even when Sample Select has closed meanwhile; the
    // hit then selects the pad as usual.
    if (pv_take_press(pad, now_ms()) && context_sample_select_active()) {
      if (debug_on()) bkn_log("padhit: pad abs %d keeps the selection\n", pad);
      return;
    }
    mixview_padhit(pad);
  }
  // Pads outside 0-127 skip both the press test and the mixer views, but the stock still gets
  // them.
  select_pad(selection, pad);
}

void pv_init(uintptr_t base) {
  static bool done;
  if (done || !stock_has_call(CALL_padhit_select)) return;
  done = true;
  stock_bind(select_pad, base, SYM_stock_select_pad);
  // The handler calls select_pad without a test, so the redirect is installed only once it is
  // bound.
  if (select_pad)
    install_call_redirect(base + this_build.call[CALL_padhit_select].site, stock_addr(base, SYM_stock_select_pad),
                          reinterpret_cast<const void*>(padhit_keep_selection), "padhit_select");
}
