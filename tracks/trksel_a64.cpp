// The track-selection module's hooks on the stock and the stock queries its picks use.
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/gate.h"
#include "core/init.h"
#include "core/patch.h"
#include "core/peek.h"  // stock_post_fn
#include "tracks/trksel.h"
#include "ui/dialog.h"

namespace {

uintptr_t screen_vt(stock_class c) { return this_build.vt[c]; }

// SEQ picks on the Sample screen with no other stock screen over it, and on the two SEQ-pick
// screens.
int seq_screen() {
  uintptr_t smode = context_smode_object();
  if (smode && context_sample_mode_active() && !context_other_screen_active(smode)) return 1;
  return context_screen_shown(screen_vt(VT_SongScreen)) || context_screen_shown(screen_vt(VT_TrackEditScreen));
}

int playing() {
  int on = 0;
  return context_playhead(&on) >= 0 && on;
}

}  // namespace

void trksel_init(uintptr_t base) {
  static trksel_stock s;
  s.post = reinterpret_cast<stock_post_fn>(core_stock_cells()->post_to_ui);
  s.padbank = context_padbank_object;
  s.question = context_question_active;
  s.dialog = dialog_open;
  s.note_repeat = context_note_repeat_active;
  s.seq_screen = seq_screen;
  s.playing = playing;
  trksel_use_stock(s, debug_on());
  if (install_capture(stock_addr(base, SYM_stock_padbank_hold), reinterpret_cast<const void*>(trksel_pb),
                      "trksel_pb") != 0)
    return;
  if (install_capture(stock_addr(base, SYM_stock_pad_press), reinterpret_cast<const void*>(trksel_pad_dispatch),
                      "trksel_pad") != 0)
    bkn_log("trksel: pad hook off -- SHIFT+PAD BANK+pad disabled\n");
}
