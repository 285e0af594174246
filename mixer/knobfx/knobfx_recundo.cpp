// Undo and Redo with SHIFT and - or + on the SAMPLE RECORD screen, through the Knob FX undo and
// redo wraps, refused while a take is recorded; the stock's own listeners there are silenced.
#include <atomic>
#include <cstring>
#include <ctime>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/peek.h"
#include "mixer/knobfx/knobfx.h"
#include "sequencer/tseq/tseq.h"
#include "ui/dialog.h"

namespace {
namespace L = stock_layout;
// A key press is only checked and posted here; knobfx_recundo_run does the work later and ends in
// one of three ways: a short notice while a take is busy, a log line when no command manager is
// found, or a call to the undo or redo wrap. The notice expires through a timestamp that its
// validity callback compares with the clock.
constexpr int kPlus = 54, kMinus = 55;
constexpr uint64_t kNoticeMs = 1000;

uint64_t clock_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
}
uint64_t (*clock_now)() = clock_ms;
std::atomic<uint64_t> noticed_at;  // written on the UI thread, read by the dialog's

// With a stamp of 5000 the notice is live through 5999 and ends at 6000.
int notice_live() { return clock_now() - noticed_at.load() < kNoticeMs; }
void notice_answer(int) {}
}  // namespace

// Null puts the monotonic clock back.
void knobfx_use_clock(uint64_t (*clock)()) { clock_now = clock ? clock : clock_ms; }

int knobfx_recundo_note(int note, int pressed, int shift) {
  const knobfx_stock* s = knobfx_stock_in_use();
  if (!pressed || !shift || (note != kPlus && note != kMinus) || !s || !s->post) return 0;
  if (!context_sample_record_active()) return 0;
  ui_post(s->post, knobfx_recundo_run, note == kPlus ? 1 : 0);
  return 0;
}

void knobfx_recundo_run(void* captured) {
  uint64_t which = 0;
  memcpy(&which, captured, sizeof which);
  const bool redo = which & 1;
  const char* what = redo ? "redo" : "undo";
  // The screen may have changed between the post and this run, so it is checked again.
  if (!context_sample_record_active()) return;
  if (tseq_busy && tseq_busy()) {
    bkn_log("recundo: %s blocked: recording or To Seq take busy\n", what);
    // Stamped before the dialog is asked for, or notice_live would measure from an older stamp and
    // could end the notice at once.
    noticed_at.store(clock_now());
    dialog_spec d{};
    d.title = redo ? "REDO" : "UNDO";
    d.lines[0] = "Stop the recording first.";
    d.b2_label = d.b3_label = "";
    d.no_b1_label = 1;
    d.still_valid = notice_live;
    d.answer = notice_answer;
    dialog_ask(&d);
    return;
  }
  const knobfx_stock* s = knobfx_stock_in_use();
  uintptr_t setter = context_setter_object();
  // The class word must match before the command manager is read at its offset. A null s also
  // zeroes setter, so manager is 0 and the test below stops before s->history_on.
  if (!setter || !s || !s->setter_class || peek_ptr(setter) != s->setter_class) setter = 0;
  uintptr_t manager = setter ? peek_ptr(setter + L::setter_commands) : 0;
  if (!manager || !s->history_on) {
    bkn_log("recundo: no command manager (%p) -- no %s\n", reinterpret_cast<void*>(manager), what);
    return;
  }
  bkn_log("recundo: %s on SAMPLE RECORD (pos %ld)\n", what, long(peek_ptr(manager + L::cmdmgr_position)));
  redo ? knobfx_on_redo(manager) : knobfx_on_undo(manager);
}

int knobfx_on_recundo(uintptr_t, uint64_t flags) {
  if (!(flags & 1) || !context_sample_record_active()) return 0;
  bkn_log("recundo: stock listener on SAMPLE RECORD suppressed\n");
  return 1;
}
