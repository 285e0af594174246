/*
 * Clears the song shown on the Song screen, turns pad presses into song steps while Quick Add is
 * on, and puts the project's global tempo in place of a row's. The note handler only takes the
 * button and posts a job; the job checks playback, screen and song again before it calls the stock
 * reset. A separate label step polls the same shift and song state and redraws the overlay when
 * its colour changes. The stock calls must be given through songclr_use before songclr_installed
 * lets the note and pad handlers act.
 */
#include "sequencer/songclr.h"

#include <atomic>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/regions.h"
#include "ui/text.h"

namespace L = stock_layout;

namespace {

constexpr int kB2 = 13, kB3 = 14;
constexpr float kMinBpm = 20, kMaxBpm = 999;
constexpr int kRegion = REGION_songclr, kWidth = 107, kHeight = 28, kBaseline = 19, kTextSize = 768;
constexpr uint32_t kReady = 0xD31145, kGrey = 0x777780;

songclr_stock S;
std::atomic<int> installed, shift, release_pending, clear_in_flight, relaying;
// the label thread's own
uint32_t label[kWidth * kHeight];
uint32_t drawn;
bool label_shown;

uintptr_t screen() { return S.screen ? S.screen() : 0; }

// The Song screen, shown with no other stock screen over it; 0 otherwise.
uintptr_t active_screen() {
  // A missing screen_shown counts as hidden, while a missing other_screen_active counts as nothing
  // on top.
  uintptr_t s = screen();
  if (!s || !S.screen_shown || !S.screen_shown()) return 0;
  return S.other_screen_active && S.other_screen_active(s) ? 0 : s;
}

// A negative playhead result, meaning unavailable, counts as stopped.
bool playing() {
  int running = 0;
  return S.playhead && S.playhead(&running) >= 0 && running;
}

uintptr_t project_of(uintptr_t s) {
  uintptr_t owner = s ? uintptr_t(peek_ptr(s + L::songscr_owner)) : 0;
  return owner ? uintptr_t(peek_ptr(owner + L::app_project)) : 0;
}

// The project's current song: its own below index 0, else one of its song vector; 0 for none.
uintptr_t song_of(uintptr_t project) {
  if (!project) return 0;
  // The signed cast turns 0xffffffff into -1, which picks the project's own song. With a vector of
  // 3 songs, indexes 0 to 2 give an element and 3 gives 0.
  const int32_t index = int32_t(peek_u32(project + L::project_song_index, 0));
  if (index < 0) return project + L::project_song;
  const uintptr_t begin = uintptr_t(peek_ptr(project + L::project_songs));
  const uintptr_t end = uintptr_t(peek_ptr(project + L::project_songs + sizeof(void*)));
  if (!begin || end < begin || uint64_t(index) >= (end - begin) / L::song_size) return 0;
  return begin + uintptr_t(index) * L::song_size;
}

// Empty means the step vector's begin and end pointers are equal, which also holds for a vector
// that was never filled, where both are null.
bool song_empty(uintptr_t song) {
  return peek_ptr(song + L::song_steps) == peek_ptr(song + L::song_steps + sizeof(void*));
}

void run_clear(void*) { songclr_clear_job(); }

void draw_label(uint32_t colour) {
  memset(label, 0, sizeof label);
  static const char kText[] = "Clear All";
  text_draw(label, kWidth, kHeight, (kWidth - text_width(kText, kTextSize)) / 2, kBaseline, kText, colour, kTextSize);
}

}  // namespace

void songclr_use(const songclr_stock& stock) { S = stock; }
void songclr_installed() { installed.store(1); }

void songclr_reset() {
  for (auto* v : {&installed, &shift, &release_pending, &clear_in_flight, &relaying}) v->store(0);
  drawn = 0;
  label_shown = false;
}

void songclr_shift(int held) { shift.store(held != 0); }

int songclr_note(int note, int pressed) {
  if (note != kB2 || !installed.load()) return 0;
  // A release is taken only if its press was, so the stock sees both halves of a tap or neither,
  // even when SHIFT was let go in between.
  if (!pressed) return release_pending.exchange(0) ? 1 : 0;
  if (!shift.load() || !active_screen()) return 0;
  // While one clear is queued, another press is still taken but posts no second job. With no post
  // function the mark is dropped at once, or it would block later presses for good.
  if (!clear_in_flight.exchange(1)) {
    if (S.post)
      ui_post(S.post, run_clear);
    else
      clear_in_flight.store(0);
  }
  release_pending.store(1);
  return 1;
}

void songclr_clear_job() {
  // Dropped before the checks, so each early return below leaves the next press able to post
  // again.
  clear_in_flight.store(0);
  // The press did not test for playback, and it may have started while the job waited, so it is
  // tested here.
  if (playing()) {
    if (S.popup) S.popup("Song", "Stop playback first");
    bkn_log("songclr: playing -- not cleared\n");
    return;
  }
  const uintptr_t s = active_screen(), song = s ? song_of(project_of(s)) : 0;
  if (!song) {
    // names the Song screen even when it is hidden, so the line tells hidden from songless
    const uintptr_t song_screen = screen(), project = project_of(song_screen);
    bkn_log("songclr: no song (screen %p project %p)\n", reinterpret_cast<void*>(song_screen),
            reinterpret_cast<void*>(project));
    return;
  }
  const uintptr_t project = project_of(s);
  if (song_empty(song)) {
    bkn_log("songclr: song is empty\n");
    return;
  }
  if (!S.song_reset) {
    bkn_log("songclr: no Reset command maker -- not cleared\n");
    return;
  }
  uintptr_t record[2] = {project, song};
  static_assert(L::songreset_project == 0 && L::songreset_song == sizeof(uintptr_t));
  S.song_reset(record);
  if (S.popup) S.popup("Song", "Cleared");
  bkn_log("songclr: song cleared\n");
}

int songclr_pad(void* controller, int pad, const void* message, int pressed, int held) {
  if (!pressed || held || !installed.load() || !S.quick_add || !S.quick_add() || !active_screen() || playing())
    return 0;
  // The stock press can come back through the pad chain. The mark lets the chain pass it on
  // instead of handing it to this function again.
  relaying.store(1);
  if (S.pad_press) S.pad_press(controller, pad, message);
  relaying.store(0);
  // Velocity 127 and then 0 makes a full tap of the button, sent after the pad press has been
  // handled.
  if (S.button) {
    S.button(controller, kB3, 127);
    S.button(controller, kB3, 0);
  }
  bkn_log("songclr: Quick Add pad %d\n", pad + 1);
  return 1;
}

int songclr_relaying() { return relaying.load(); }

void songclr_row_tempo(uintptr_t row, float bpm) {
  const uintptr_t project = project_of(screen());
  float global;
  // The global tempo counts only with flag bit 0 set, a readable value and a range of 20 to 999. A
  // NaN fails both comparisons, so the row keeps its own bpm, as it does for 5 or 1200.
  if (project && (peek_u32(project + L::project_tempo_flags, 0) & 1) &&
      peek_bytes(&global, project + L::project_global_tempo, sizeof global) == 0 && global >= kMinBpm &&
      global <= kMaxBpm)
    bpm = global;
  if (S.row_tempo) S.row_tempo(row, bpm);
}

void songclr_label_step() {
  const uintptr_t s = shift.load() && !(S.dialog_open && S.dialog_open()) ? active_screen() : 0;
  if (!s) {
    // The overlay is hidden once, on the step where the label goes away, not on each idle step.
    if (label_shown && S.overlay_update) S.overlay_update(kRegion, nullptr, 0);
    label_shown = false;
    // Neither label colour is 0, so the next showing is sure to differ from this and draw.
    drawn = 0;
    return;
  }
  const uintptr_t song = song_of(project_of(s));
  const uint32_t colour = song && !song_empty(song) && !playing() ? kReady : kGrey;
  if (colour == drawn) return;
  draw_label(colour);
  drawn = colour;
  label_shown = true;
  if (S.overlay_update) S.overlay_update(kRegion, label, 1);
}
