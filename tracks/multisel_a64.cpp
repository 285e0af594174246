// Multi Select's stock reads and calls, and its 100 ms poll thread.
#include <time.h>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "core/uipost.h"
#include "sample/eq/eq.h"
#include "sample/keys.h"
#include "sample/keyset.h"
#include "sample/scale.h"
#include "sequencer/stepscr/stepscr.h"
#include "tracks/multisel.h"
#include "ui/dialog.h"
#include "ui/overlay.h"
#include "ui/padled.h"

namespace {

namespace L = stock_layout;
void (*stock_select_pad)(uintptr_t selection, int pad);

// Looked up anew on each call, and 0 while the setter is absent; the callers then report no
// program or skip the pad selection.
uintptr_t selection_object() {
  uintptr_t setter = context_setter_object();
  return setter ? peek_ptr(setter + L::setter_selection) : 0;
}

// Folds an index outside 0 to 127 into -1, the one "none" value that multisel.cpp tests for.
int focus_pad() {
  int pad = eq_selected_pad();
  return pad >= 0 && pad <= 127 ? pad : -1;
}

uintptr_t program() {
  uintptr_t s = selection_object();
  return s ? peek_ptr(s + L::selection_program) : 0;
}

void select_pad(int pad) {
  if (uintptr_t s = selection_object()) stock_select_pad(s, pad);
}

int sample_screen() {
  uintptr_t smode = context_smode_object();
  return smode && context_sample_mode_active() && !context_other_screen_active(smode);
}

int pad_bank() {
  uintptr_t controls = context_padbank_object();
  uintptr_t bank = controls ? peek_ptr(controls + L::padbank_bank) : 0;
  // The unreadable fallback turns into -1 as an int, which multisel_pad rejects before working out
  // a pad index.
  return bank ? int(peek_u32(bank + L::bank_index, uint32_t(-1))) : -1;
}

// The transport's record bit, beside its running bit.
int recording() {
  uintptr_t sequencer = context_sequencer_object();
  uintptr_t transport = sequencer ? peek_ptr(sequencer + L::seq_transport) : 0;
  // An unreadable transport word reads as 0, so it counts as not recording.
  return transport && (peek_u32(transport + L::transport_running, 0) & L::transport_record_bit);
}

constexpr int kBarRegion = REGION_multisel_bar;
// Null pixels also switch the region off, which is how paint_bar hides it.
void bar(const uint32_t* pixels) { overlay_update(kBarRegion, pixels, pixels != nullptr); }
void bar_live(int (*live)()) { overlay_set_live(kBarRegion, live); }

void* poll(void*) {
  timespec step{0, 100 * 1000 * 1000};
  for (;;) {
    nanosleep(&step, nullptr);
    // Each cycle runs between enter and leave, and a refused enter ends the thread for good.
    if (!teardown_enter()) return nullptr;
    multisel_poll();
    teardown_leave();
  }
}

}  // namespace

void multisel_init(uintptr_t base) {
  padled_up().multisel_white.fill(multisel_white);
  // Static because multisel_use keeps its address and the poll thread reads it long after this
  // function returns.
  static multisel_stock s;
  s.post = uipost_fn();
  // Has to be in place before the poll starts, since a focus request calls through it without a
  // check.
  stock_select_pad = stock_fn<decltype(stock_select_pad)>(base, SYM_stock_select_pad);
  s.focus_pad = focus_pad;
  s.program = program;
  s.select_pad = select_pad;
  s.sample_screen = sample_screen;
  s.question = context_question_active;
  s.pad_bank = pad_bank;
  s.manager = stepscr_cmdmgr;
  s.recording = recording;
  s.eq_page_open = eq_ui_open;
  s.levels16_on = scale_l16_on;
  s.pad_sample = keyset_pad_sample;
  s.pad_shift = keyset_pad_shift;
  s.set_key = keyset_set;
  s.pad_instr = eq_pad_instr;
  s.set_root = keys_root_set;
  s.param_value = stock_fn<decltype(s.param_value)>(base, SYM_stock_param_normalized);
  s.dialog_open = dialog_open;
  s.repaint = padled_sample_repaint;
  s.bar = bar;
  s.bar_live = bar_live;
  multisel_use(&s, nullptr);
  // Started last, when the table is complete. Without this thread a long hold never turns the mode
  // on, as only the poll measures holds.
  if (thread_start_detached(poll, nullptr, 64 * 1024) != 0) bkn_log("multisel: no poll thread\n");
}
