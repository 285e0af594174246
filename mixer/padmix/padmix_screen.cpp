// Pad Mix's screen side: which PAD FX presses open, close or pass, the live predicates, and the
// thread cycle that closes Pad Mix behind a mode change, hides its regions and redraws them only
// on change.
#include "mixer/padmix/padmix_screen.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/regions.h"
#include "core/settings.h"
#include "core/teardown.h"
#include "core/uithread.h"
#include "mixer/colorcomp.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/mselmix.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_actions.h"
#include "mixer/padmix/padmix_history.h"
#include "mixer/padmix/padmix_page.h"
#include "mixer/padmix/padmix_state.h"
#include "sample/eq/eq.h"
#include "ui/a11y.h"
#include "ui/knobval.h"
#include "ui/ktake.h"
#include "ui/overlay.h"
#include "ui/padled.h"
#include "ui/text.h"

namespace L = stock_layout;

namespace {

constexpr int kCompressor = 8356, kFxSelect = 8357, kPadFx = 8358, kSample = 8360, kSampleRecord = 8361,
              kStepEdit = 8366, kTopNone = 12416, kFlexBeat = 12532, kInputConfig = 12533;
constexpr int kCycleMs = 50, kHideMs = 300, kFlipHoldMs = 120;
constexpr int kSleepSliceMs = 5;  // the wait without a condition variable: short sleeps

std::atomic<const padmix_screen_stock*> stock_table{nullptr};
const padmix_screen_stock* S() { return stock_table.load(std::memory_order_acquire); }

std::atomic<int> swallow_release{0};
std::atomic<int> wake_byte{0}, flip_hold{0};
std::atomic<int> leds_posted{0}, newtrack_target{0};
std::atomic<int> way_back_mode{-1}, way_back_came{0};

pthread_mutex_t wait_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t wait_cond;
std::atomic<int> cond_ready{0};

bool stopping() { return teardown_stopping && teardown_stopping(); }

uint32_t base_of(uintptr_t mm) {
  if (!mm) return 0;
  return padmix_mode_base(mm);
}
uint32_t top_of(uintptr_t mm) {
  if (!mm) return 0;
  return padmix_mode_top(mm);
}
uintptr_t mm_of(uintptr_t behaviour) { return behaviour ? peek_ptr(behaviour + L::beh_modes) : 0; }
int shift_of(uintptr_t behaviour) {
  uintptr_t holder = behaviour ? peek_ptr(behaviour + L::beh_shift) : 0;
  return holder ? int(peek_u32(holder + L::shift_bits, 0) & 1) : 0;
}

int call_or(int (*f)(), int absent) { return f ? f() : absent; }
int question() { return S() ? call_or(S()->question_shown, 0) : 0; }

int cover_state() { return padmix_cover(); }

// The stock effect screen state: 1 Flex Beat, 2 Pad FX, 4 Pad FX from the Input page.
int fx_state() { return padmix_fx_screen(); }

void post(void (*job)()) {
  if (stopping() || !S() || !S()->post) return;
  S()->post(job);
}

void valid_from_now() {
  padmix_shared& st = padmix_st();
  st.valid_from.store(st.refresh_count.load() + 1);
}
void post_refresh() {
  if (!stopping()) padmix_post_refresh();
}

// Tracks up to the pseudo-strip's number, made on the stock UI thread.
void newtrack_job() {
  const padmix_screen_stock* s = S();
  int n = newtrack_target.load();
  if (!s || !s->newtrack_create) return;
  int after = s->newtrack_create(n);
  bkn_log("padmix: new track %d (%d made)\n", n + 1, after > n ? after - n : 0);
  if (s->trksel_refresh) s->trksel_refresh();
}

void leds_job() {
  leds_posted.store(0);
  padmix_track_leds();
}

void stock_button(uintptr_t behaviour, int state) {
  if (S() && S()->padfx_button) S()->padfx_button(behaviour, state);
}

// Steps 7.1 to 7.5 of the PAD FX press and release while Pad Mix is, or is to be, the mixer.
void mixer_button(uintptr_t behaviour, int state, uintptr_t mm, int shift) {
  padmix_shared& st = padmix_st();
  const padmix_screen_stock* s = S();
  bool press = state & 1;
  if (!mm || shift) {
    if (press) {
      st.new_track_pending.store(0);
      padmix_closed(0);
    }
    return stock_button(behaviour, state);
  }
  if (st.open.load() && press) return st.opened_by_padfx.store(0);
  if (st.open.load()) {
    if (st.new_track_pending.exchange(0) && st.level.load() == PM_TRACK && cover_state() == 0) {
      int n = s && s->drum_tracks ? s->drum_tracks() : 0;
      if (n >= 1 && n <= 15) {
        newtrack_target.store(n);
        post(newtrack_job);
      }
    }
    if (st.opened_by_padfx.exchange(0)) return;
    if (st.pad_while_held.exchange(0)) return;
    if (padmix_list_close()) return bkn_log("padmix: insert list -> Pad Mix (PAD FX)\n");
    if (st.fx_page_open.exchange(0)) return bkn_log("padmix: effect page -> Pad Mix (PAD FX)\n");
    return padmix_closed(1);
  }
  if (!press) return;
  uint32_t base = base_of(mm), top = top_of(mm);
  bool padfx_shown = (top == kTopNone && base == kPadFx) || top == kPadFx;
  if (padfx_shown && !st.editing.load()) return stock_button(behaviour, state);
  if ((base != kSample || top == kFlexBeat) && s && s->open_subscreen) s->open_subscreen(mm, kSample);
  uint32_t now_base = base_of(mm), now_top = top_of(mm);
  if (now_base != kSample || now_top == kFlexBeat)
    return bkn_log("padmix: mode 0x%x did not switch to the Sample screen -- not opened\n", base);
  st.mode_manager.store(mm);
  st.opened_by_padfx.store(1);
  st.fx_page_open.store(0);
  padmix_list_close();
  if (st.editing.exchange(0)) {
    valid_from_now();
    post_refresh();
    st.open.store(1);
    return bkn_log("padmix: back from the edit screen\n");
  }
  st.mode_before_open.store(int(base));
  bool other = base != kSample;
  st.came_from_other.store(other);
  int opens = settings_mixer_opens();
  if (opens == 0) st.level.store(PM_PAD);
  if (opens == 1) st.level.store(PM_CHMIXER);
  st.row.store(0);
  if (base == kSample && eq_ui_open && eq_ui_open()) {
    st.level.store(PM_PAD);
    st.row.store(4);
  }
  valid_from_now();
  post_refresh();
  st.open.store(1);
  if (other) padmix_wake();
  bkn_log("padmix: opened on %s (from mode 0x%x, top 0x%x)\n", padmix_level_name(st.level.load()), base, top);
}

}  // namespace

void padmix_screen_use(const padmix_screen_stock* stock) { stock_table.store(stock, std::memory_order_release); }

// ---- the PAD FX button ----

void padmix_padfx_button(uintptr_t behaviour, int state) {
  const padmix_screen_stock* s = S();
  padmix_shared& st = padmix_st();
  if (stopping() || !s || !st.up.load()) return stock_button(behaviour, state);
  bool press = state & 1;
  if (!press && swallow_release.exchange(0)) return;
  uintptr_t mm = mm_of(behaviour);
  if (st.level.load() == PM_INPUT && !st.open.load() && st.editing.load() && press) {
    if (!mm) return;
    swallow_release.store(1);
    st.editing.store(0);
    if (s->switch_mode) s->switch_mode(mm, kSampleRecord);
    if (base_of(mm) == kSampleRecord) {
      padmix_input_page();
      return bkn_log("padmix: back to the Input page from the Pad FX screen\n");
    }
    bkn_log("padmix: SAMPLE RECORD did not open -- not back to the Input page\n");
  }
  if (st.level.load() == PM_INPUT) {
    if (st.open.exchange(0)) bkn_log("padmix: Input page closed by PAD FX\n");
    st.level.store(st.level_before_input.load());
  }
  int shift = st.force_open.load() ? 0 : shift_of(behaviour);
  if (!press) st.force_open.store(0);
  if (mm) {
    st.mode_manager.store(mm);
    uintptr_t surface = s->surface_mm ? s->surface_mm() : 0;
    if (st.verbose.load() && surface != mm)
      bkn_log("padmix: PAD FX mode manager %p != surface behaviour's %p\n", reinterpret_cast<void*>(mm),
              reinterpret_cast<void*>(surface));
  }
  if (int forced = st.force_mode.load()) {
    if (!press) return st.force_mode.store(0);
    if (mm) {
      padmix_closed(0);
      if (s->open_subscreen) s->open_subscreen(mm, forced);
    }
    return;
  }
  int shift_fn = settings_shift_padfx();
  if (shift && mm && (shift_fn == 1 || (shift_fn == 2 && padmix_padfx_used_last()))) {
    if (!press) return;
    st.new_track_pending.store(0);
    padmix_closed(0);
    if (s->open_subscreen) s->open_subscreen(mm, kPadFx);
    return;
  }
  int f = settings_padfx_fn();
  if (st.force_open.load() || f == 4 || st.open.load() || st.editing.load())
    return mixer_button(behaviour, state, mm, shift);
  if (!mm || shift) return stock_button(behaviour, state);
  if (f == 3 || f == 6) {
    if (!press) return;
    padmix_closed(0);
    if (f == 3 && s->stepscr_view) s->stepscr_view(0);
    if (s->open_subscreen) s->open_subscreen(mm, f == 3 ? kStepEdit : kInputConfig);
    return;
  }
  stock_button(behaviour, state);
}

// ---- what other Parts call ----

void padmix_closed(int back) {
  padmix_shared& st = padmix_st();
  st.new_track_pending.store(0);
  if (!st.open.exchange(0)) return;
  uintptr_t mm = st.mode_manager.load();
  if (back && st.came_from_other.load() && mm && base_of(mm) == kSample && !stopping()) {
    bkn_log("padmix: closed%s\n", " (back to the mode before)");
    if (S() && S()->switch_mode) S()->switch_mode(mm, st.mode_before_open.load());
    return;
  }
  bkn_log("padmix: closed%s\n", "");
}

void padmix_thread_signal(int hold) {
  if (hold) flip_hold.store(hold);
  wake_byte.store(1);
  if (!cond_ready.load()) return;
  pthread_mutex_lock(&wait_lock);
  pthread_cond_signal(&wait_cond);
  pthread_mutex_unlock(&wait_lock);
}

// The strip's SHIFT texts follow SHIFT at once.
void padmix_shift(int on) {
  int held = on ? 1 : 0;
  if (padmix_st().shift.exchange(held) != held && padmix_st().open.load()) padmix_thread_signal(0);
}

namespace {
void hold_flips() {
  if (S() && S()->hold_flips) S()->hold_flips(kFlipHoldMs);
}

// One wake in flight; it refreshes unless a refresh queued ahead of it, and not yet begun when
// the wake came, does that for it.
std::atomic<int> wake_posted{0}, wake_refreshes{0};

// The refresh and the redraw after it; the flips were held by the caller.
void refresh_and_signal() {
  wake_posted.store(0);
  int refresh = wake_refreshes.exchange(0);
  if (stopping()) return;
  if (refresh) padmix_refresh_here();
  padmix_thread_signal(1);
}
}  // namespace

// From a handler thread only the refresh goes to the UI thread: a refresh there and here at once
// would describe the same effects twice and free each other's strings. The flips are held at
// once, so the stock cannot flip its own screen while the refresh waits in the queue.
void padmix_wake() {
  if (stopping()) return;
  if (ui_thread_here()) {
    padmix_refresh_here();
    hold_flips();
    return padmix_thread_signal(1);
  }
  hold_flips();
  if (!S() || !S()->post) return;
  // read before the post: a refresh still waiting now runs ahead of the wake's closure
  int queued = padmix_st().refresh_posted.load();
  // asked for before the wake counts as posted, so a closure that runs in between still sees it
  if (wake_posted.load() || !queued) wake_refreshes.store(1);
  if (wake_posted.exchange(1)) return;
  post(refresh_and_signal);
}

void padmix_input_page() {
  const padmix_screen_stock* s = S();
  if (stopping() || !s) return;
  if (s->record_shown && s->record_shown()) {
    padmix_input_open();
    return padmix_wake();
  }
  bkn_log("padmix: SAMPLE RECORD not shown yet -- Input page posted\n");
  post(padmix_input_open);
}

void padmix_way_back(int mode_before, int came_from_other) {
  way_back_mode.store(mode_before);
  way_back_came.store(came_from_other);
}

void padmix_back_to_chmixer() {
  padmix_open_level(0, PM_CHMIXER);
  padmix_shared& st = padmix_st();
  if (!st.open.load() || st.level.load() != PM_CHMIXER || way_back_mode.load() < 0) return;
  st.mode_before_open.store(way_back_mode.load());
  st.came_from_other.store(way_back_came.load());
}


// ---- live predicates ----

int padmix_live_main() {
  padmix_shared& st = padmix_st();
  uintptr_t mm = st.mode_manager.load();
  // the closed Input page's regions only; Pad Mix opened again answers for itself
  if (st.deferred_close.load() && !st.open.load()) return base_of(mm) == kSampleRecord;
  if (!st.open.load() || !S()) return 0;
  if (st.level.load() == PM_INPUT) {
    if (!call_or(S()->record_shown, 0) || question()) return 0;
  } else if (base_of(mm) != kSample || !call_or(S()->sample_shown, 0) || question()) {
    return 0;
  }
  return cover_state() != 3;
}

int padmix_live_b2() { return fx_state() != 0; }
int padmix_live_b3() {
  int s = fx_state();
  return s == 2 || s == 4;
}
int padmix_live_back() { return fx_state() == 4; }

// ---- the thread ----

namespace {

constexpr int kColorCompEvery = 4;  // cycles between Color Comp steps

// The thread's own memory of what it drew.
struct draw_cache {
  bool drew_mixer;           // the previous cycle drew the mixer
  bool shown[3];             // regions 25, 26, 27 shown by Pad Mix (or by the mixer views)
  bool labels_drawn;
  int label_state, label_latch, label_fixed;
  char label_cc[12];
  bool strip_valid;
  padmix_view view;
  int row, shift, knob_key, msel_bar;
  uint32_t last_base;
  int64_t hide_since;        // 0: the hide timer does not run
  int led_key, padfx_mode;
  char a11y[48];
  bool list_drawn;
  unsigned list_serial;
  int list_cursor, list_group, list_first;
  bool mixer_view;           // the previous drawn cycle was a mixer view's
  bool page_seen;            // the effect page was open: its spectrum target may be set
  // the effect page
  bool page_drawn;
  uintptr_t page_spectrum;
  unsigned cycles;
};
draw_cache dc{};

uint32_t top_px[320 * 31], body_px[320 * 160], knob_px[320 * 40], b2_px[107 * 28], b3_px[107 * 28],
    back_px[106 * 28];

void update(int id, const uint32_t* pixels, int show) {
  if (S() && S()->update) S()->update(id, pixels, show);
}

constexpr int kMainRegions[3] = {REGION_mix_top, REGION_mix_middle, REGION_mix_bottom};

void set_a11y(const char* title) {
  if (!strcmp(dc.a11y, title)) return;
  snprintf(dc.a11y, sizeof dc.a11y, "%s", title);
  a11y_screen(REGION_mix_middle, title);
}

// What Pad Mix last drew is no longer on the regions: the next strip or list draws them whole.
void forget_drawn() {
  dc.strip_valid = false;
  dc.list_drawn = false;
  dc.page_drawn = false;
}

void hide_main() {
  for (int i = 0; i < 3; i++)
    if (dc.shown[i]) {
      update(kMainRegions[i], nullptr, 0);
      dc.shown[i] = false;
    }
  forget_drawn();
  set_a11y("");
}

int latch_flag() {
  uintptr_t screen = S() && S()->padfx_screen ? S()->padfx_screen() : 0;
  return screen ? int(peek_u32(screen + L::padfx_latch, 0) & 1) : 0;
}

void labels(int state, const char* cc) {
  int latch = state == 4 ? latch_flag() : 0, fixed = settings_padfx_fixed();
  if (dc.labels_drawn && state == dc.label_state && latch == dc.label_latch && fixed == dc.label_fixed &&
      !strcmp(cc, dc.label_cc))
    return;
  dc.labels_drawn = true;
  dc.label_state = state, dc.label_latch = latch, dc.label_fixed = fixed;
  snprintf(dc.label_cc, sizeof dc.label_cc, "%s", cc);
  padmix_draw_in in{};
  in.fx_state = state, in.latch = latch, in.fixed = fixed, in.cc_label = cc;
  if (state) {
    padmix_draw_b2_label(b2_px, in);
    update(REGION_padmix_b2, b2_px, 1);
  } else {
    update(REGION_padmix_b2, nullptr, 0);
  }
  if (state == 2 || state == 4) {
    memset(b3_px, 0, sizeof b3_px);
    text_toggle_b3(b3_px, 107, 28, 213, 9, "Fixed", fixed);
    update(REGION_padmix_b3, b3_px, 1);
  } else {
    update(REGION_padmix_b3, nullptr, 0);
  }
  if (state == 4) {
    memset(back_px, 0, sizeof back_px);
    padmix_draw_back(back_px, 106, 28, 0, 9);
    update(REGION_padmix_b1, back_px, 1);
  } else {
    update(REGION_padmix_b1, nullptr, 0);
  }
}

padmix_ilist shown_list;  // the thread's copy of the open list, taken under the list's mutex
int list_rows[kPadmixListRows];
const char* entry_name(int i) { return i >= 0 && i < shown_list.count ? shown_list.entries[i].name : ""; }
int entry_group(int i) {
  return i >= 0 && i < shown_list.count && shown_list.entries[i].group > 0 ? shown_list.entries[i].group : 0;
}

// The list row shown k-th as its own rectangle, in the region that holds it.
void update_list_row(int k) {
  int y = kPadmixListTop + kPadmixListRowHeight * k;
  if (k < kPadmixListBodyRows) S()->update_rect(REGION_mix_middle, body_px, 0, y, 320, kPadmixListRowHeight);
  else S()->update_rect(REGION_mix_bottom, knob_px, 0, y, 320, kPadmixListRowHeight);
}

// The effect list from a copy of it; redrawn when the cursor or the open group moved, or when it
// was not drawn in the last cycle. A cursor move within the rows shown goes out as the two rows'
// rectangles. A list closed meanwhile draws nothing.
bool draw_list() {
  const padmix_ilist& l = shown_list;
  if (!padmix_list_copy(&shown_list)) return false;
  bool same_list = dc.list_drawn && l.serial == dc.list_serial && l.open_group == dc.list_group;
  if (same_list && l.cursor == dc.list_cursor) return true;
  int count = padmix_list_rows(&l, list_rows, kPadmixListRows);
  int first = padmix_list_first_row(l.cursor, count);
  padmix_list_draw_in in{list_rows, count, l.cursor, l.open_group, l.level == PM_INPUT ? l.slot : l.slot + 1,
                         l.title, entry_name, entry_group};
  padmix_draw_list(top_px, body_px, knob_px, in);
  if (same_list && first == dc.list_first && S()->update_rect && dc.shown[1] && dc.shown[2]) {
    update_list_row(dc.list_cursor - first);
    update_list_row(l.cursor - first);
  } else {
    for (int i = 0; i < 3; i++) {
      update(kMainRegions[i], i == 0 ? top_px : i == 1 ? body_px : knob_px, 1);
      dc.shown[i] = true;
    }
  }
  dc.list_drawn = true, dc.list_serial = l.serial, dc.list_cursor = l.cursor, dc.list_group = l.open_group;
  dc.list_first = first;
  dc.strip_valid = false;
  set_a11y("Select Effect");
  return true;
}

constexpr int kMselX = 5, kMselY = 184;  // the Multi Select bar, screen pixels
constexpr int kRowTop = 50, kRowHeight = 26, kBodyRows = 5;  // slot rows 0..3 and the EQ row

// The body rows (a bit each) in which two records of the strip differ, or -1 when something
// else the body shows differs too.
int changed_rows(const padmix_view& a, const padmix_view& b) {
  padmix_view rest = a;
  memcpy(rest.slots, b.slots, sizeof rest.slots);
  if (memcmp(&rest, &b, sizeof rest)) return -1;
  int rows = 0;
  for (int i = 0; i < 4; i++)
    if (memcmp(&a.slots[i], &b.slots[i], sizeof a.slots[i])) rows |= 1 << i;
  return rows;
}

int row_bit(int row) { return row >= 0 && row < kBodyRows ? 1 << row : 0; }

// A changed row goes out as its own rectangle; anything more as the whole body.
void update_body(int rows) {
  if (rows < 0 || !S()->update_rect) return update(REGION_mix_middle, body_px, 1);
  for (int i = 0; i < kBodyRows; i++)
    if (rows & (1 << i)) S()->update_rect(REGION_mix_middle, body_px, 0, kRowTop + kRowHeight * i, 320, kRowHeight);
}

// 1 when it drew: a record of another level than the shown one waits for the next refresh.
bool draw_strip(int level) {
  padmix_view v{};
  padmix_view_copy(&v);
  if (v.level != level) return false;
  padmix_shared& st = padmix_st();
  padmix_draw_in in{};
  in.shift = st.shift.load(), in.row = st.row.load(), in.knobfx_slot = knobfx_slot();
  int knob_key = knobval_key() ^ (padmix_arrow_key() << 16);
  for (int i = 0; i < 3; i++) in.arrows[i] = padmix_pickup(i);
  int msel = mselmix_bar ? mselmix_bar(level) : 0;
  bool same = dc.strip_valid && !memcmp(&v, &dc.view, sizeof v);
  int rows = dc.strip_valid && msel == dc.msel_bar && dc.shown[1] ? changed_rows(v, dc.view) : -1;
  if (rows >= 0 && in.row != dc.row) rows |= row_bit(in.row) | row_bit(dc.row);
  if (rows != 0) {
    padmix_draw_body(body_px, v, in);
    if (msel && S()->bar_paint)
      S()->bar_paint(body_px, 320, 160, kMselX, kMselY - 40, msel, mselmix_noun ? mselmix_noun(level) : "");
    update_body(rows);
    dc.shown[1] = true;
  }
  if (!same || in.row != dc.row || in.shift != dc.shift || !dc.shown[0]) {
    padmix_draw_top(top_px, v, in);
    update(REGION_mix_top, top_px, 1);
    dc.shown[0] = true;
  }
  if (!same || in.shift != dc.shift || knob_key != dc.knob_key || !dc.shown[2]) {
    padmix_draw_knobs(knob_px, v, in);
    update(REGION_mix_bottom, knob_px, 1);
    dc.shown[2] = true;
  }
  dc.view = v, dc.row = in.row, dc.shift = in.shift, dc.knob_key = knob_key, dc.msel_bar = msel;
  dc.strip_valid = true;
  char title[48];
  padmix_a11y_title(level, 1, title, sizeof title);
  set_a11y(title);
  return true;
}

// The effect page from its snapshot; nothing until its first refresh filled it.
bool draw_page(int level) {
  padmix_page_snapshot p;
  padmix_page_copy(&p);
  if (!p.valid) return false;
  uintptr_t fx = padmix_page_fx();
  if (fx != dc.page_spectrum && eq_vis_target) eq_vis_target(fx);
  dc.page_spectrum = fx;
  padmix_page_draw_in in{};
  in.shift = padmix_st().shift.load(), in.column = padmix_page_column();
  in.master_take = level == PM_MASTER && padmix_take_active(padmix_setter());
  for (int i = 0; i < 3; i++) in.arrows[i] = padmix_pickup(i);
  if (p.killeq) padmix_page_keq_values(in.keq);
  if ((p.killeq || padmix_page_filter(p)) && eq_spectrum_tick) eq_spectrum_tick();
  bool whole = !dc.page_drawn || !dc.shown[0] || !dc.shown[1] || !dc.shown[2];
  int drawn = padmix_page_paint(top_px, body_px, knob_px, p, in, whole);
  for (int i = 0; i < 3; i++)
    if (drawn & (1 << i)) {
      update(kMainRegions[i], i == 0 ? top_px : i == 1 ? body_px : knob_px, 1);
      dc.shown[i] = true;
    }
  forget_drawn();
  dc.page_drawn = true;
  set_a11y(p.name[0] ? p.name : "Effect");
  return true;
}

// Levels 4 and 5 belong to the mixer views; 1 when they drew.
bool draw_mixer_view(int level, int cover) {
  set_a11y("");
  forget_drawn();
  if (!S()->view_frame) {
    hide_main();  // no view to draw: nothing stale of the strip stays up
    return false;
  }
  S()->view_frame(level == PM_CHMIXER ? 1 : 2, cover, "Pad", padmix_st().shift.load(), !dc.mixer_view, dc.shown);
  return true;
}

}  // namespace

int padmix_cycle() {
  padmix_shared& st = padmix_st();
  const padmix_screen_stock* s = S();
  if (!s || stopping()) return 0;
  if (s->batch) s->batch(1);
  if (mselmix_tick) mselmix_tick();
  if (st.fx_page_open.load()) {
    dc.page_seen = true;
  } else if (dc.page_seen) {
    dc.page_seen = false;
    dc.page_spectrum = 0;
    if (eq_vis_target) eq_vis_target(0);
  }
  uintptr_t mm = st.mode_manager.load();
  uint32_t base = base_of(mm), top = top_of(mm);
  if (st.editing.load() && base != kFxSelect) {
    uint32_t shown = top == kTopNone ? base : top;
    if (shown != kCompressor && shown != kPadFx && shown != kFlexBeat) padmix_edit_check_post();
  }
  bool closed_now = false;
  if (st.level.load() == PM_INPUT) {
    if (st.open.load() && !call_or(s->record_shown, 0)) {
      st.deferred_close.store(1);
      st.open.store(0);
      st.level.store(st.level_before_input.load());
      closed_now = true;
      bkn_log("padmix: Input page closed (SAMPLE RECORD left)\n");
    }
  } else if (st.open.load() && base != kSample) {
    st.open.store(0);
    closed_now = true;
    bkn_log("padmix: closed by a mode change\n");
  }
  int level = st.level.load(), open = st.open.load();
  padmix_commits_tick(open, level, s->now_ms ? s->now_ms() : now_ms64());
  if (!st.insert_list_open.load() || !open) dc.list_drawn = false;
  if (S()->meter_tick) S()->meter_tick(!open ? 0 : level == PM_CHMIXER ? 1 : level == PM_PADMIXER ? 2 : 0);
  int padfx_mode = open && level != PM_INPUT;
  if (padfx_mode != dc.padfx_mode) {
    dc.padfx_mode = padfx_mode;
    padled_padfx_mode(padfx_mode);
  }
  int key = padmix_padfx_held() == 1 ? (level + 1) | ((mselmix_version ? mselmix_version() : 0) << 4) : 0;
  if (key != dc.led_key) {
    dc.led_key = key;
    if (!leds_posted.exchange(1)) post(leds_job);
  }
  if (open && st.fx_page_open.load()) padmix_page_tick(dc.cycles, s->now_ms ? s->now_ms() : now_ms64());
  if (dc.cycles++ % kColorCompEvery == 0 && colorcomp_tick) colorcomp_tick();
  char cc[12] = "";
  if (colorcomp_label) colorcomp_label(cc, sizeof cc);
  labels(fx_state(), cc);
  if (flip_hold.load() == 2) {
    flip_hold.store(0);
    if (s->hold_flips) s->hold_flips(0);
  }
  bool base_shown = level == PM_INPUT ? call_or(s->record_shown, 0) : call_or(s->sample_shown, 0);
  int cover = cover_state();
  bool drawable = open && base_shown && !question() && cover != 3;
  bool drew = false;
  if (!drawable) {
    bool painted = false;
    for (int id : {REGION_mix_top, REGION_mix_middle, REGION_mix_bottom, REGION_mix_strips})
      painted |= s->painted && s->painted(id) != 0;
    bool changed = base != dc.last_base || open || closed_now || st.deferred_close.load();
    int64_t now = s->now_ms ? s->now_ms() : 0;
    bool hide = true;
    if (painted && (dc.hide_since || changed)) {
      if (!dc.hide_since) dc.hide_since = now ? now : 1;
      hide = now - dc.hide_since >= kHideMs;
      if (hide) bkn_log("padmix: no new stock screen in %d ms -- hidden\n", kHideMs);
    }
    if (hide) {
      dc.hide_since = 0;
      st.deferred_close.store(0);
      hide_main();
      if (S()->view_hide) S()->view_hide();
      dc.mixer_view = false;
    }
  } else {
    dc.hide_since = 0;
    if (st.refresh_count.load() >= st.valid_from.load()) {
      bool view_level = level == PM_CHMIXER || level == PM_PADMIXER;
      if (view_level && !st.insert_list_open.load() && !st.fx_page_open.load()) {
        drew = draw_mixer_view(level, cover);
        dc.mixer_view = drew;
      } else {
        if (S()->view_hide) S()->view_hide();
        if (dc.mixer_view) forget_drawn();  // the view drew over regions 25 to 27
        dc.mixer_view = false;
        if (st.insert_list_open.load()) {
          drew = draw_list();
        } else if (st.fx_page_open.load()) {
          drew = draw_page(level);
        } else {
          drew = draw_strip(level);
        }
      }
    }
  }
  dc.last_base = base;
  dc.drew_mixer = drew;
  if (s->batch) s->batch(0);
  return drew;
}

void padmix_thread_step() {
  const padmix_screen_stock* s = S();
  if (dc.drew_mixer && flip_hold.load() == 1) {
    flip_hold.store(0);
    if (s && s->hold_flips) s->hold_flips(0);
  }
  padmix_thread_wait();
  padmix_cycle();
}

namespace {

// A cycle's wait, shortened so that a due effect-page retry check is not late.
int cycle_wait_ms() {
  const padmix_screen_stock* s = S();
  if (!s) return kCycleMs;  // no cycle runs the check
  int due = padmix_page_wait_ms(s->now_ms ? s->now_ms() : now_ms64());
  return due >= 0 && due < kCycleMs ? due : kCycleMs;
}

}  // namespace

void padmix_thread_wait() {
  int wait_ms = cycle_wait_ms();
  if (!cond_ready.load()) {
    for (int slept = 0; slept < wait_ms && !wake_byte.load(); slept += kSleepSliceMs) {
      timespec slice{0, kSleepSliceMs * 1000000L};
      nanosleep(&slice, nullptr);
    }
    wake_byte.store(0);
    return;
  }
  pthread_mutex_lock(&wait_lock);
  if (!wake_byte.load()) {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += wait_ms * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
      until.tv_sec += 1;
      until.tv_nsec -= 1000000000L;
    }
    pthread_cond_timedwait(&wait_cond, &wait_lock, &until);
  }
  wake_byte.store(0);
  pthread_mutex_unlock(&wait_lock);
}

int padmix_cond_init() {
  pthread_condattr_t attr;
  if (pthread_condattr_init(&attr) != 0) return -1;
  int r = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  if (r == 0) r = pthread_cond_init(&wait_cond, &attr);
  pthread_condattr_destroy(&attr);
  if (r == 0) cond_ready.store(1);
  return r == 0 ? 0 : -1;
}
