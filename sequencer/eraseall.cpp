// Erase-all automation: the B2 toggle and its two regions, the dialog thread's cycle, the check
// before the stock erase and the all-of-pad filter it may put in the dialog's closure.
#include "sequencer/eraseall.h"

#include <atomic>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/regions.h"
#include "sequencer/stepscr/stepscr.h"
#include "ui/text.h"

namespace {

namespace L = stock_layout;

constexpr int kB2Note = 13;
constexpr int64_t kTrackDialogWindowMs = 2000;
constexpr int kParamTrackMute = 256, kParamVolume = 7;
constexpr int kPerPadFirst = 0x2000, kPerPadLast = 0x5FFF;
constexpr int kPads = 128;
constexpr int kMaxIds = 4096;  // a longer list is not a dialog's
constexpr int kRing = 8;

// Region 9, the B2 label; region 10, the note.
constexpr int kB2X = 115, kB2Y = 15, kB2W = 88, kB2H = 18, kB2Baseline = 28, kB2Size = 768;
constexpr int kMsgX = 20, kMsgY = 136, kMsgW = 290, kMsgH = 50, kMsgTextX = 31, kMsgSize = 1056;
constexpr int kMsgLine1 = 153, kMsgLine2 = 175;
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;

// Plain data, written before `installed` is set; eraseall_note tests that flag before it touches
// this.
eraseall_stock S;
// Shared by the dialog thread, the note handler, the erase hook and the painters. `open` is the
// dialog as the last cycle saw it, and `release_pending` marks a consumed press whose release is
// still to come.
std::atomic<int> installed, all, track_dialog, open, release_pending;
std::atomic<int64_t> track_dialog_ms;
// Addresses of filter states already taken as a track's; 0 is an empty slot. The ninth one
// overwrites the oldest.
std::atomic<uintptr_t> ring[kRing];
std::atomic<int> ring_next;
int last_all = -1;  // the dialog thread's own

bool dialog_shows() {
  uintptr_t eraser = S.eraser ? S.eraser() : 0;
  uintptr_t dialog = eraser ? peek_ptr(eraser + L::eraser_dialog) : 0;
  return dialog && peek_u32(dialog + L::edialog_shown, 0) != 0;
}

void show(int region, int on) {
  if (S.show) S.show(region, on);
}

bool in_ring(uintptr_t state) {
  for (auto& r : ring)
    if (r.load() == state) return true;
  return false;
}
void remember(uintptr_t state) {
  int at = ring_next.load();
  ring[at].store(state);
  ring_next.store((at + 1) % kRing);
}
void forget_ring() {
  for (auto& r : ring) r.store(0);
  ring_next.store(0);
}

int32_t i32(uintptr_t at) { return int32_t(peek_u32(at, 0)); }

// The first parameter of the state's list; false for an empty or unreadable one.
bool first_param(uintptr_t state, int32_t* first) {
  // Such a state holds its id in place, so there is no list to follow.
  if (S.id_alone) {
    *first = i32(state + L::efilter_id);
    return true;
  }
  uintptr_t begin = peek_ptr(state + L::efilter_ids_begin), end = peek_ptr(state + L::efilter_ids_end);
  // Ids are four bytes each, so 16384 bytes is the longest list accepted. Testing the order first
  // keeps the unsigned subtraction from wrapping.
  if (!begin || end <= begin || (end - begin) / 4 > kMaxIds) return false;
  return peek_bytes(first, begin, sizeof *first) == 0;
}

// Without a program or the stock's own test, the fixed range decides, both ends included.
bool per_pad(uintptr_t program, int param) {
  if (program && S.param_per_pad) return S.param_per_pad(program, param) != 0;
  return param >= kPerPadFirst && param <= kPerPadLast;
}

// An unreadable table entry gives -1. The note indexes the table unchecked, so the caller bounds
// it first.
int pad_of_note(uintptr_t program, int note) {
  uint32_t entry;
  if (peek_bytes(&entry, program + L::program_note_table + L::notetable_pads + 4 * size_t(note), sizeof entry) != 0)
    return -1;
  return L::notetable_pad(entry, S.note_258_no_pad);
}

}  // namespace

void eraseall_use(const eraseall_stock& s) {
  S = s;
  installed.store(1);
}

int eraseall_all() { return all.load(); }

// The stamp is 1 when there is no clock, since 0 means no track dialog was announced. The cycle
// then reads its own time as 0, and 0 - 1 still falls inside the window.
void eraseall_track_dialog() { track_dialog_ms.store(S.now_ms ? S.now_ms() : 1); }

void eraseall_cycle() {
  bool shows = dialog_shows();
  // Runs once per opening, on the first cycle that sees the dialog.
  if (shows && !open.load()) {
    all.store(S.setting_start && S.setting_start() ? 1 : 0);
    // The exchange uses the stamp up, so it cannot mark a second dialog. Stamped at 10000 ms, a
    // dialog first seen at 11999 is a track's and one seen at 12000 is a pad's.
    int64_t at = track_dialog_ms.exchange(0), now = S.now_ms ? S.now_ms() : 0;
    track_dialog.store(at && now - at < kTrackDialogWindowMs ? 1 : 0);
    // Set after the start value is stored: eraseall_note refuses presses until then, so a toggle
    // cannot be overwritten by that value.
    open.store(1);
    last_all = -1;
  }
  if (shows) {
    int now_all = all.load();
    // The regions are updated only when the toggle changed; the -1 set at opening forces the first
    // update.
    if (now_all != last_all) {
      show(REGION_eraseall_b2, 1);
      show(REGION_eraseall_msg, now_all);
      last_all = now_all;
    }
  } else if (open.load()) {
    open.store(0);
    show(REGION_eraseall_msg, 0);
    show(REGION_eraseall_b2, 0);
    // a later erase may get a closure state at the same address: it is not this track's
    forget_ring();
    last_all = -1;
  }
}

int eraseall_note(int note, int pressed) {
  if (note != kB2Note || !installed.load()) return 0;
  // A release is consumed only if its press was, even when the dialog has closed in between, so
  // press and release never part ways.
  if (!pressed) return release_pending.exchange(0);
  // `open` can lag by a cycle, so the dialog itself is asked as well.
  if (!open.load() || !dialog_shows()) return 0;
  int on = !all.load();
  all.store(on);
  if (S.setting_last) S.setting_last(on);
  release_pending.store(1);
  return 1;
}

int eraseall_accept(uintptr_t state, uintptr_t event) {
  uint8_t kind;
  // Events of a kind above the point kind, or whose kind cannot be read, are never accepted.
  if (!state || peek_bytes(&kind, event + L::ev_kind, 1) != 0 || kind > L::ev_kind_point) return 0;
  int32_t param = i32(event + L::ev_param), target = i32(event + L::ev_target);
  uintptr_t program = peek_ptr(state + L::efilter_program);
  int32_t pad = i32(state + L::efilter_pad);
  int32_t first;
  if (first_param(state, &first)) {
    bool track = first == kParamTrackMute;
    // Track mute as the first parameter settles that this is a track's erase, but volume may also
    // be a pad's. Volume therefore counts only in a dialog marked as a track's, and the state is
    // remembered so its later events pass on the ring alone.
    if (!track && first == kParamVolume) {
      track = in_ring(state);
      if (!track && track_dialog.load()) {
        remember(state);
        track = true;
      }
    }
    if (track) {
      if (S.debug) bkn_log("eraseall: erase (track) type=%u target=%d param=%d\n", kind, target, param);
      return 1;
    }
  }
  // For a per-pad parameter the event's target is the pad index itself; for the others it is a
  // note, which the program's note table turns into a pad.
  if (per_pad(program, param)) {
    if (target != pad) return 0;
    if (S.debug) bkn_log("eraseall: erase type=%u pad=%d param=%d (pad index)\n", kind, pad, param);
    return 1;
  }
  // The range test comes before pad_of_note, which would index the table with any number.
  if (!program || !S.filter_match || target < 0 || target >= kPads || pad_of_note(program, target) != pad) return 0;
  // Puts the event's own parameter into a fresh one-parameter record for this pad, so the stock
  // test judges the event as if that parameter had been selected. Only bit 0 of its answer counts.
  stepscr_erase_record one;
  stepscr_erase_record_make(&one, program, pad, param, S.id_alone);
  if (!(S.filter_match(one.bytes, event) & 1)) return 0;
  if (S.debug) bkn_log("eraseall: erase type=%u note=%d param=%d\n", kind, target, param);
  return 1;
}

int eraseall_filter(const void* captured, uintptr_t event) {
  // The captured bytes hold the state's address, not the state.
  uintptr_t state;
  memcpy(&state, static_cast<const unsigned char*>(captured) + L::fclosure_state, sizeof state);
  return eraseall_accept(state, event);
}

// Swaps the filter first and then tries it on the clip, so the notice speaks for the filter the
// erase will really use. The trial also runs with the toggle off, on the closure's own function.
void eraseall_before_erase(uintptr_t clip, uintptr_t closure) {
  using filter_fn = int (*)(const void* captured, uintptr_t event);
  if (!closure) return;
  uintptr_t fn = peek_ptr(closure + L::fclosure_fn);
  if (all.load()) {
    // Only the known stock function is replaced: another one may capture something else, and
    // eraseall_filter would misread it.
    if (S.stock_filter_fn && fn == S.stock_filter_fn) {
      filter_fn mine = eraseall_filter;
      memcpy(reinterpret_cast<void*>(closure + L::fclosure_fn), &mine, sizeof mine);
      fn = reinterpret_cast<uintptr_t>(mine);
      bkn_log("eraseall: erase ALL automation of the pad\n");
    } else {
      bkn_log("eraseall: unexpected filter -- stock erase\n");
    }
  }
  if (!fn || !clip) return;
  auto test = reinterpret_cast<filter_fn>(fn);
  step_walk w = stepscr_walk(clip);
  // One match is enough to know that the erase has work, so the walk stops there.
  while (uintptr_t event = stepscr_walk_next(&w))
    if (test(reinterpret_cast<const void*>(closure), event) & 1) return;
  bool track = track_dialog.load();
  if (S.notice) S.notice(track ? "ERASE TRACK AUTOMATION" : "ERASE PAD AUTOMATION", "No automation to erase.");
  bkn_log("eraseall: nothing to erase: notice\n");
}

void eraseall_b2_paint(uint32_t* pixels, int stride, int height) {
  int on = all.load();
  if (on) {
    // The fill is cut at the buffer's height and stride; it covers rows 15 to 32 and columns 115
    // to 202.
    for (int y = kB2Y; y < kB2Y + kB2H && y < height; y++)
      for (int x = kB2X; x < kB2X + kB2W && x < stride; x++) pixels[size_t(y) * stride + x] = kWhite;
  }
  // Centres the label in the button: a text 40 wide starts at 115 + (88 - 40) / 2 = 139.
  int x = kB2X + (kB2W - text_width("All", kB2Size)) / 2;
  text_draw(pixels, stride, height, x, kB2Baseline, "All", on ? kBlack : kWhite, kB2Size);
}

void eraseall_msg_paint(uint32_t* pixels, int stride, int height) {
  // The whole box is blacked first, so no earlier pixels show between the two lines of text.
  for (int y = kMsgY; y < kMsgY + kMsgH && y < height; y++)
    for (int x = kMsgX; x < kMsgX + kMsgW && x < stride; x++) pixels[size_t(y) * stride + x] = kBlack;
  bool track = track_dialog.load();
  text_draw(pixels, stride, height, kMsgTextX, kMsgLine1, track ? "ALL track automation" : "ALL automation of this pad",
            kWhite, kMsgSize);
  text_draw(pixels, stride, height, kMsgTextX, kMsgLine2, track ? "Mute, Volume, Insert FX..." : "Mute, Level, Insert FX...",
            kWhite, kMsgSize);
}
