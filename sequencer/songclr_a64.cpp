// The Song screen additions on the device: the Song-row tempo redirect, the reset command
// maker, the label thread and the rows of the note chain.
#include <unistd.h>

#include <cstdint>

#include "core/a64.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/patch.h"
#include "core/settings.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "core/uipost.h"
#include "sequencer/songclr.h"
#include "ui/dialog.h"
#include "ui/overlay.h"

namespace {

// 30 ms between steps, so the label follows SHIFT at no more than about 33 steps a second.
constexpr useconds_t kLabelSleepUs = 30000;
constexpr size_t kLabelStack = 256 * 1024;

void on_row_tempo(uintptr_t row, float bpm) { songclr_row_tempo(row, bpm); }

uintptr_t song_screen() { return context_screen_object(this_build.vt[VT_SongScreen]); }
int song_shown() { return context_screen_shown(this_build.vt[VT_SongScreen]); }

void* label_thread(void*) {
  for (;;) {
    // Each step runs between enter and leave, and a refused enter ends the thread. The sleep stays
    // outside the pair, so it is not spent inside the section.
    if (!teardown_enter()) return nullptr;
    songclr_label_step();
    teardown_leave();
    usleep(kLabelSleepUs);
  }
}

}  // namespace

void songclr_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  songclr_stock s{};
  s.screen = song_screen;
  s.screen_shown = song_shown;
  s.other_screen_active = context_other_screen_active;
  s.playhead = context_playhead;
  s.popup = context_popup;
  s.quick_add = settings_song_quick_add;
  s.dialog_open = dialog_open;
  s.overlay_update = overlay_update;
  stock_bind(s.row_tempo, base, SYM_stock_song_row_tempo);
  // The module takes a copy, and the tempo handler forwards through it, so this comes before the
  // tempo redirect is installed.
  songclr_use(s);

  if (install_call_redirect(base + this_build.call[CALL_songbpm].site, stock_addr(base, SYM_stock_song_row_tempo),
                                 reinterpret_cast<const void*>(on_row_tempo), "songbpm") == 0)
    bkn_log("songbpm: Song rows show the global tempo with BPM: GBL\n");
  // The stock function is expected to begin with PACIASP. On a mismatch the tempo redirect stays
  // in place, but songclr_installed is not reached, so the note and pad handlers keep answering 0.
  if (peek_u32(stock_addr(base, SYM_stock_song_reset), 0) != A64_PACIASP) {
    bkn_log("songclr: Reset command maker mismatch -- off\n");
    return;
  }
  stock_bind(s.song_reset, base, SYM_stock_song_reset);
  s.post = uipost_fn();
  stock_bind(s.pad_press, base, SYM_stock_pad_press);
  s.button = bkn_button_to_stock;
  // The copy made above does not see the fields filled since, so the whole table is handed over
  // again before any handler joins.
  songclr_use(s);
  dispatch_join(shift_row::songclr_shift, [](const note_event&) {
    // The 0 leaves SHIFT to the rest of the chain; only its state is noted.
    songclr_shift(shift_held());
    return 0;
  });
  dispatch_join(rest_row::songclr_note, [](const note_event& e) { return songclr_note(e.n, e.v != 0); });
  thread_start_detached(label_thread, nullptr, kLabelStack);
  // Last, so no press is taken before the calls, the chain rows and the label thread are in place.
  songclr_installed();
  bkn_log("songclr: init (Song SHIFT+B2 = Clear All)\n");
}
