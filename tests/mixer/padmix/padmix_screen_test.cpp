// Pad Mix's PAD FX button, live predicates and thread cycle over a fake mode manager, surface
// behaviour and SHIFT holder laid out as the stock build lays them out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/regions.h"
#include "core/settings.h"
#include "core/uithread.h"
#include "log_capture.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_actions.h"
#include "mixer/padmix/padmix_screen.h"
#include "mixer/padmix/padmix_state.h"
#include "tests/mixer/padmix/padmix_later.h"

namespace L = stock_layout;

namespace {

constexpr int kSeq = 8362;

alignas(8) uint8_t mm_bytes[64];
alignas(8) uint8_t shift_bytes[8];
alignas(8) uint8_t beh_bytes[L::beh_size];

std::string calls;
int sample = 1, record = 0, question_on = 0, cover_on = 0, drums = 3, painted_on = 0;
int64_t clock_ms = 1000;
bool switches = true;

uint32_t word(size_t at) {
  uint32_t v;
  memcpy(&v, mm_bytes + at, 4);
  return v;
}
void set_word(size_t at, uint32_t v) { memcpy(mm_bytes + at, &v, 4); }
uint32_t base() { return word(L::modes_current); }
void set_modes(uint32_t b, uint32_t top = 12416) { set_word(L::modes_current, b), set_word(L::modes_top, top); }
void set_shift(int on) { shift_bytes[L::shift_bits] = uint8_t(on); }
uintptr_t mm() { return uintptr_t(mm_bytes); }
uintptr_t beh() { return uintptr_t(beh_bytes); }

void add(const std::string& c) { calls += (calls.empty() ? "" : " ") + c; }

// The stock's screens follow the modes it is asked for.
void show_for(int mode) {
  sample = mode == 8360;
  record = mode == 8361;
}
void padfx_button(uintptr_t, int state) { add(state & 1 ? "stock+" : "stock-"); }
void switch_mode(uintptr_t, int mode) {
  add("switch " + std::to_string(mode));
  if (!switches) return;
  set_modes(uint32_t(mode));
  show_for(mode);
}
void open_subscreen(uintptr_t, int id) {
  add("open " + std::to_string(id));
  if (!switches) return;
  if (id >= 12500) set_word(L::modes_top, uint32_t(id));
  else set_modes(uint32_t(id)), show_for(id);
}
int sample_shown() { return sample; }
int record_shown() { return record; }
int question_shown() { return question_on; }
int covering_record = -1;
int covering(int record) { return covering_record = record, cover_on; }
int note_repeat_on = 0;
int note_repeat_shown() { return note_repeat_on; }
int64_t now() { return clock_ms; }
std::vector<void (*)()> queued;  // while queue_posts: the jobs posted, for the UI thread to run
bool queue_posts = false;
void post(void (*job)()) { queue_posts ? queued.push_back(job) : job(); }
int drum_tracks() { return drums; }
int newtrack_create(int target) {
  add("newtrack " + std::to_string(target));
  return target + 1;
}
void trksel_refresh() { add("trksel"); }
void hold_flips(int ms) { add("hold " + std::to_string(ms)); }
int stepscr_view(int v) {
  add("view " + std::to_string(v));
  return v;
}
int painted(int) { return painted_on; }
std::string shown;  // the regions shown, by id
int update(int id, const uint32_t*, int show) {
  std::string tag = " " + std::to_string(id);
  size_t at = shown.find(tag);
  if (show && at == std::string::npos) shown += tag;
  if (!show && at != std::string::npos) shown.erase(at, tag.size());
  return 0;
}

std::string rects;  // the rectangle updates, "region@y"
int update_rect(int id, const uint32_t*, int, int y, int, int) {
  rects += (rects.empty() ? "" : " ") + std::to_string(id) + "@" + std::to_string(y);
  return 0;
}

class PadmixScreen : public testing::Test {
 protected:
  void SetUp() override {
    uintptr_t m = mm(), h = uintptr_t(shift_bytes);
    memcpy(beh_bytes + L::beh_modes, &m, sizeof m);
    memcpy(beh_bytes + L::beh_shift, &h, sizeof h);
    set_modes(8360);
    static const padmix_screen_stock s{padfx_button,    switch_mode,    open_subscreen, sample_shown, record_shown,
                                       question_shown,  now,            post,           drum_tracks,  newtrack_create,
                                       trksel_refresh,  hold_flips,     nullptr,        stepscr_view, nullptr,
                                       painted,         update,         nullptr,        nullptr,
                                       update_rect,     later_view_frame, later_view_hide, later_meter_tick};
    padmix_screen_use(&s);
    // the model opens levels through the same mode manager
    static padmix_stock model{};
    model.open_subscreen = open_subscreen;
    model.behaviour = beh;
    model.question_shown = question_shown;
    model.covering = covering;
    model.note_repeat_shown = note_repeat_shown;
    model.beh_mode_manager = L::beh_modes;
    model.mm_base = L::modes_current;
    model.mm_top = L::modes_top;
    padmix_use_stock(&model);
    settings_set_value(SROW_padfxbutton, 4);
    settings_set_value(SROW_shiftpadfx, 0);
    settings_set_value(SROW_mixeropens, 2);
    st.up = 1;
  }
  static void press() { padmix_padfx_button(beh(), 1); }
  static void release() { padmix_padfx_button(beh(), 0); }
  static void click() { press(), release(); }
  // Pad Mix open over the Sample screen on a level, drawn from its first frame.
  void open_on_sample(int level) {
    st.mode_manager = mm();
    set_modes(8360);
    show_for(8360);
    st.open = 1, st.level = level, st.insert_list_open = 0, st.fx_page_open = 0, st.valid_from = 0;
  }
  padmix_shared& st = padmix_st();
};

}  // namespace

// One press and release from each starting state: what reaches the stock, which modes are asked
// for and whether Pad Mix is open afterwards.
TEST_F(PadmixScreen, PadFxTree) {
  struct {
    const char* name;
    int f, shift, shift_fn, force, force_mode, open, editing, level, base;
    const char* calls;
    int open_after, level_after;
  } cases[] = {
      {"Pad FX setting, closed", 0, 0, 0, 0, 0, 0, 0, 1, 8360, "stock+ stock-", 0, 1},
      {"Mixer setting opens, its release keeps it", 4, 0, 0, 0, 0, 0, 0, 1, 8360, "", 1, 1},
      {"Mixer setting from SEQ", 4, 0, 0, 0, 0, 0, 0, 1, kSeq, "open 8360 hold 120", 1, 1},
      {"open: a click closes", 4, 0, 0, 0, 0, 1, 0, 1, 8360, "", 0, 1},
      {"Mixer setting with SHIFT goes to the stock", 4, 1, 0, 0, 0, 0, 0, 1, 8360, "stock+ stock-", 0, 1},
      {"SHIFT+PAD FX set to Pad FX", 0, 1, 1, 0, 0, 1, 0, 1, 8360, "open 8358", 0, 1},
      {"SHIFT+PAD FX Last Used, Pad FX last", 4, 1, 2, 0, 0, 0, 0, 1, 8360, "open 8358", 0, 1},
      {"force open ignores SHIFT and the setting", 0, 1, 0, 1, 0, 0, 0, 1, 8360, "", 1, 1},
      {"forced mode", 0, 0, 0, 0, 12533, 1, 0, 1, 8360, "open 12533", 0, 1},
      {"Pad View", 3, 0, 0, 0, 0, 0, 0, 1, 8360, "view 0 open 8366", 0, 1},
      {"Input Config", 6, 0, 0, 0, 0, 0, 0, 1, 8360, "open 12533", 0, 1},
      {"stock Pad FX screen shown", 4, 0, 0, 0, 0, 0, 0, 1, 8358, "stock+", 0, 1},
      {"back from the edit screen", 0, 0, 0, 0, 0, 0, 1, 1, 8358, "open 8360", 1, 1},
      {"level 6 open: PAD FX closes the Input page", 0, 0, 0, 0, 0, 1, 0, 6, 8361, "stock+ stock-", 0, 2},
      {"level 6 edit: back to the Input page", 0, 0, 0, 0, 0, 0, 1, 6, 8358, "switch 8361 hold 120", 0, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    settings_set_value(SROW_padfxbutton, c.f);
    settings_set_value(SROW_shiftpadfx, c.shift_fn);
    set_shift(c.shift);
    set_modes(uint32_t(c.base));
    show_for(c.base);
    st.force_open = c.force, st.force_mode = c.force_mode, st.open = c.open, st.editing = c.editing;
    st.level = c.level, st.level_before_input = 2, st.opened_by_padfx = 0, st.came_from_other = 0;
    click();
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(st.open.load(), c.open_after);
    EXPECT_EQ(st.level.load(), c.level_after);
    EXPECT_EQ(st.force_mode.load(), 0);
    EXPECT_EQ(st.force_open.load(), 0);
  }
  EXPECT_NE(log_text().find("padmix: opened on Track (from mode 0x20aa, top 0x3080)"), std::string::npos);
}

// Opened from SEQ, a click while open goes back there; a pad picked while PAD FX is held keeps
// Pad Mix open.
TEST_F(PadmixScreen, BackToTheModeBefore) {
  set_modes(kSeq);
  show_for(kSeq);
  click();
  ASSERT_EQ(st.open.load(), 1);
  EXPECT_EQ(st.came_from_other.load(), 1);
  EXPECT_EQ(st.mode_before_open.load(), kSeq);
  press();
  st.pad_while_held = 1;
  release();
  EXPECT_EQ(st.open.load(), 1);
  calls.clear();
  click();
  EXPECT_EQ(calls, "switch 8362");
  EXPECT_EQ(st.open.load(), 0);
  EXPECT_EQ(base(), uint32_t(kSeq));
  EXPECT_NE(log_text().find("padmix: closed (back to the mode before)"), std::string::npos);
}

// A mode switch that does not happen leaves Pad Mix closed; the insert list closes first.
TEST_F(PadmixScreen, FailedSwitchAndOpenLayers) {
  switches = false;
  set_modes(kSeq);
  click();
  EXPECT_EQ(st.open.load(), 0);
  EXPECT_NE(log_text().find("padmix: mode 0x20aa did not switch to the Sample screen -- not opened"),
            std::string::npos);
  switches = true;
  set_modes(8360);
  click();
  ASSERT_EQ(st.open.load(), 1);
  st.insert_list_open = 1;
  click();
  EXPECT_EQ(st.open.load(), 1);
  EXPECT_EQ(st.insert_list_open.load(), 0);
  st.fx_page_open = 1;
  click();
  EXPECT_EQ(st.open.load(), 1);
  click();
  EXPECT_EQ(st.open.load(), 0);
}

// The release on the new-track pseudo-strip makes tracks up to it, once.
TEST_F(PadmixScreen, NewTrackOnRelease) {
  st.level = 1;  // the pseudo-strip is the Track level's
  click();
  ASSERT_EQ(st.open.load(), 1);
  st.new_track_pending = 1;
  calls.clear();
  click();
  EXPECT_EQ(calls, "newtrack 3 trksel");
  EXPECT_NE(log_text().find("padmix: new track 4 (1 made)"), std::string::npos);
  drums = 16;
  click();
  st.new_track_pending = 1;
  calls.clear();
  click();
  EXPECT_EQ(calls, "");
}

TEST_F(PadmixScreen, LivePredicates) {
  struct {
    int open, level, base, sample, record, question, cover, live;
  } cases[] = {
      {0, 1, 8360, 1, 0, 0, 0, 0}, {1, 1, 8360, 1, 0, 0, 0, 1}, {1, 1, 8360, 1, 0, 1, 0, 0},
      {1, 1, 8360, 1, 0, 0, 3, 0}, {1, 1, 8360, 1, 0, 0, 1, 1},
      {1, 1, 8360, 1, 0, 0, 2, 1}, {1, 1, 8360, 0, 0, 0, 0, 0}, {1, 1, 8361, 1, 0, 0, 0, 0},
      {1, 6, 8361, 0, 1, 0, 0, 1}, {1, 6, 8361, 0, 0, 0, 0, 0}, {1, 0, 8360, 1, 0, 0, 0, 1},
  };
  st.mode_manager = mm();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.open << " " << c.level << " " << c.base << " " << c.sample << c.record
                                    << c.question << c.cover);
    st.open = c.open, st.level = c.level;
    set_modes(uint32_t(c.base));
    sample = c.sample, record = c.record, question_on = c.question, cover_on = c.cover;
    EXPECT_EQ(padmix_live_main(), c.live);
  }
  question_on = 0, cover_on = 0, st.level = 1;
  set_modes(8358);
  EXPECT_EQ(padmix_live_b2(), 1);
  EXPECT_EQ(padmix_live_b3(), 1);
  EXPECT_EQ(padmix_live_back(), 0);
  st.level = 6, st.editing = 1;
  EXPECT_EQ(padmix_live_back(), 1);
  set_modes(8360, 12532);
  EXPECT_EQ(padmix_live_b2(), 1);
  EXPECT_EQ(padmix_live_b3(), 0);
  question_on = 1;
  EXPECT_EQ(padmix_live_b2(), 0);
}

// Leaving SAMPLE RECORD closes the Input page; while the regions are still on the shown frame
// they stay up to 300 ms, and the deferred close keeps them live only while the base is 8361.
TEST_F(PadmixScreen, HideRuleWaitsForTheStock) {
  st.mode_manager = mm();
  set_modes(8361);
  show_for(8361);
  st.open = 1, st.level = 6, st.level_before_input = 1;
  painted_on = 1;
  record = 0;
  padmix_cycle();
  EXPECT_EQ(st.open.load(), 0);
  EXPECT_EQ(st.level.load(), 1);
  EXPECT_EQ(padmix_live_main(), 1);
  clock_ms += 299;
  padmix_cycle();
  EXPECT_EQ(count_of(log_text(), "-- hidden"), 0);
  clock_ms += 1;
  padmix_cycle();
  EXPECT_EQ(count_of(log_text(), "padmix: no new stock screen in 300 ms -- hidden"), 1);
  EXPECT_EQ(padmix_live_main(), 0);
  clock_ms += 1000;
  padmix_cycle();
  EXPECT_EQ(count_of(log_text(), "-- hidden"), 1);
  EXPECT_EQ(count_of(log_text(), "padmix: Input page closed (SAMPLE RECORD left)"), 1);
}

// Regions no longer on the shown frame hide at once; a mode change closes Pad Mix.
TEST_F(PadmixScreen, ModeChangeCloses) {
  st.mode_manager = mm();
  st.open = 1, st.level = 1;
  set_modes(kSeq);
  show_for(kSeq);
  painted_on = 0;
  padmix_cycle();
  EXPECT_EQ(st.open.load(), 0);
  std::string log = log_text();
  EXPECT_EQ(count_of(log, "padmix: closed by a mode change"), 1);
  EXPECT_EQ(count_of(log, "-- hidden"), 0);
}

// The wake refreshes, holds the page flips for 120 ms and releases them after a drawn cycle.
TEST_F(PadmixScreen, WakeHoldsFlips) {
  padmix_wake();
  EXPECT_EQ(calls, "hold 120");
  calls.clear();
  padmix_thread_wait();  // the wake byte is set: no wait
  padmix_cycle();
  EXPECT_EQ(calls, "");  // nothing drawn yet, the hold stays
  padmix_thread_signal(2);
  padmix_cycle();
  EXPECT_EQ(calls, "hold 0");
}

// A wake or a refresh from a handler thread refreshes nothing there: the flips are held at once
// (the stock must not flip its screen while the refresh waits), and only the refresh and the
// redraw are posted to the UI thread (this test's thread).
TEST_F(PadmixScreen, WakeOffTheUiThreadIsPosted) {
  calls.clear();
  queue_posts = true;
  int before = st.refresh_count.load();
  std::thread([] {
    padmix_wake();
    padmix_refresh();
  }).join();
  queue_posts = false;
  EXPECT_EQ(calls, "hold 120");
  EXPECT_EQ(st.refresh_count.load(), before);
  EXPECT_EQ(count_of(log_text(), "padmix: refresh off the UI thread -- posted"), 1);
  ASSERT_EQ(queued.size(), 1u);
  calls.clear();
  queued[0]();
  queued.clear();
  EXPECT_EQ(calls, "") << "the posted refresh holds nothing again";
  EXPECT_EQ(st.refresh_count.load(), before + 1);
}

// Wakes from a handler thread keep one closure in flight, and a refresh still waiting in the
// queue (the opening's own) serves the wake too: an opening from another mode, or a burst of
// presses, describes the inserts once.
TEST_F(PadmixScreen, WakesOffTheUiThreadRefreshOnce) {
  queue_posts = true;
  int before = st.refresh_count.load();
  std::thread([] {
    for (int i = 0; i < 3; i++) padmix_wake();
  }).join();
  ASSERT_EQ(queued.size(), 1u) << "one wake in flight";
  queued[0]();
  queued.clear();
  EXPECT_EQ(st.refresh_count.load(), before + 1);
  st.refresh_posted = 1;  // the opening's refresh, posted ahead of the wake
  std::thread([] { padmix_wake(); }).join();
  ASSERT_EQ(queued.size(), 1u);
  padmix_refresh_here();
  queued[0]();
  queued.clear();
  queue_posts = false;
  EXPECT_EQ(st.refresh_count.load(), before + 2) << "the wake's closure only redraws after that refresh";
}

// The labels over the stock Pad FX screen come and go with it: B2 and "Fixed", and "Back" when
// it was opened from the Input page.
TEST_F(PadmixScreen, LabelsFollowTheStockScreen) {
  st.mode_manager = mm();
  set_modes(8358);
  padmix_cycle();
  EXPECT_EQ(shown, " " + std::to_string(REGION_padmix_b2) + " " + std::to_string(REGION_padmix_b3));
  st.level = 6, st.editing = 1;
  padmix_cycle();
  EXPECT_NE(shown.find(" " + std::to_string(REGION_padmix_b1)), std::string::npos);
  set_modes(8360);
  padmix_cycle();
  EXPECT_EQ(shown, "");
}

// The cover state from the screen over the base one, and the stock effect screen state; Note
// Repeat and Knob FX leave the strip up but end the PAD FX hold.
TEST_F(PadmixScreen, CoverAndEffectScreenStates) {
  struct {
    const char* name;
    int level, base, top, question, covering, note_repeat, gate, editing;
    int cover, fx, record;
  } cases[] = {
      {"Sample screen alone", 1, 8360, 12416, 0, 0, 0, 0, 0, 0, 0, 0},
      {"Note Repeat over it", 1, 8360, 12416, 0, 1, 1, 0, 0, 1, 0, 0},
      {"Knob FX over it", 1, 8360, 12416, 0, 2, 0, 0, 0, 2, 0, 0},
      {"another screen over it", 1, 8360, 12416, 0, 3, 0, 0, 0, 3, 0, 0},
      {"a Question", 1, 8360, 12416, 1, 0, 0, 0, 0, 3, 0, -1},
      {"Input level asks about Sample Record", 6, 8361, 12416, 0, 1, 0, 0, 0, 1, 0, 1},
      {"Sample Record is no base on other levels", 1, 8361, 12416, 0, 0, 0, 0, 0, 3, 0, -1},
      {"stock Pad FX screen", 1, 8358, 12416, 0, 0, 0, 0, 0, 3, 2, -1},
      {"Pad FX under Note Repeat", 1, 8358, 12416, 0, 0, 1, 0, 0, 3, 0, -1},
      {"Pad FX from the Input page", 6, 8358, 12416, 0, 0, 0, 0, 1, 3, 4, -1},
      {"Flex Beat", 1, 8360, 12532, 0, 0, 0, 0, 0, 3, 1, -1},
      {"compressor bound to a Color Comp", 1, 8356, 12416, 0, 0, 0, 1, 0, 3, 3, -1},
      {"Question over the compressor", 1, 8356, 12416, 1, 0, 0, 1, 0, 3, 0, -1},
  };
  st.mode_manager = mm();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    st.level = c.level, st.editing = c.editing, st.open = 1, st.padfx_held = 1;
    set_modes(uint32_t(c.base), uint32_t(c.top));
    question_on = c.question, cover_on = c.covering, note_repeat_on = c.note_repeat;
    later_colorcomp(c.gate ? 1 : -1);
    covering_record = -1;
    EXPECT_EQ(padmix_cover(), c.cover);
    EXPECT_EQ(covering_record, c.record);
    EXPECT_EQ(padmix_fx_screen(), c.fx);
    EXPECT_EQ(padmix_padfx_held(), c.level <= 2 && c.cover == 0);
  }
  later_colorcomp(-1);
  question_on = 0, cover_on = 0, note_repeat_on = 0;
}

// A closed Input page stays live while SAMPLE RECORD is the base; Pad Mix opened on the Sample
// screen before the hide rule ran shows.
TEST_F(PadmixScreen, DeferredCloseFollowsSampleRecord) {
  st.mode_manager = mm();
  st.open = 0, st.level = 1, st.deferred_close = 1;
  set_modes(8361);
  EXPECT_EQ(padmix_live_main(), 1);
  set_modes(8360);
  EXPECT_EQ(padmix_live_main(), 0);
  st.open = 1, sample = 1;
  EXPECT_EQ(padmix_live_main(), 1);
  st.deferred_close = 0;
}

// What the cycle hands the later modules: Multi Select's step, the mixer model's view, the
// Color Comp step every fourth cycle, its label over the compressor screen, the mixer views on
// levels 4 and 5 (forced on their first frame) and their hide when the strip comes back.
TEST_F(PadmixScreen, CycleCallsTheLaterModules) {
  open_on_sample(4);
  st.shift = 0;
  later() = {};
  later().record = true;
  later_colorcomp(0);
  later_msel(PM_PAD, 1);
  int posts = later_cc_posts(), ticks = later_msel_ticks();
  for (int i = 0; i < 4; i++) padmix_cycle();
  std::string first = later().calls;
  EXPECT_EQ(later_cc_posts() - posts, 1) << "the Color Comp step every fourth cycle";
  EXPECT_EQ(later_msel_ticks() - ticks, 4) << "Multi Select's step every cycle";
  later_msel(0, 0);
  EXPECT_EQ(count_of(first, "meter 1"), 4) << first;
  EXPECT_EQ(count_of(first, "frame 1 0 Pad 0 1"), 1) << first;
  EXPECT_EQ(count_of(first, "frame 1 0 Pad 0 0"), 3) << first;
  later().calls.clear();
  cover_on = 1;  // Note Repeat over the view
  st.level = 5;
  padmix_cycle();
  EXPECT_NE(later().calls.find("meter 2"), std::string::npos) << later().calls;
  EXPECT_NE(later().calls.find("frame 2 1 Pad 0 0"), std::string::npos) << later().calls;
  cover_on = 0;
  later().calls.clear();
  st.level = 1;
  padmix_cycle();
  EXPECT_NE(later().calls.find("meter 0, hide"), std::string::npos) << later().calls;
  st.fx_page_open = 1;
  padmix_cycle();
  st.fx_page_open = 0;
  later().calls.clear();
  padmix_cycle();
  EXPECT_NE(later().calls.find("spectrum 0"), std::string::npos) << "the closed page's spectrum target goes";
  later().calls.clear();
  padmix_cycle();
  EXPECT_EQ(later().calls.find("spectrum"), std::string::npos) << later().calls;
  later().record = false;
  st.open = 0;
  set_modes(8356);
  later_colorcomp(1);
  shown.clear();
  padmix_cycle();
  EXPECT_EQ(shown, " " + std::to_string(REGION_padmix_b2)) << "the Color Comp label alone";
  later_colorcomp(-1);
  later() = {};
}

// The PAD FX hold's light key follows the Multi Select version, so a new selection repaints.
TEST_F(PadmixScreen, LightsRepaintWithANewSelection) {
  static int paints;
  static const padmix_leds_stock leds{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      [](const uint32_t* c) { return c ? ++paints : 1; }};
  padmix_leds_use(&leds);
  open_on_sample(0);
  st.padfx_held = 1;
  later() = {};
  padmix_cycle();
  padmix_cycle();
  EXPECT_EQ(paints, 1);
  later_msel(PM_PAD, 1);
  padmix_cycle();
  EXPECT_EQ(paints, 2);
  later_msel(0, 0);
  st.padfx_held = 0;
  padmix_leds_use(nullptr);
  later() = {};
}

// Shift+PAD FX on "Last Used" follows what B2 switched to last: the stock Pad FX screen, or
// else the PAD FX setting (the Mixer's SHIFT press goes to the stock).
TEST_F(PadmixScreen, ShiftPadFxLastUsed) {
  settings_set_value(SROW_padfxbutton, 4);
  settings_set_value(SROW_shiftpadfx, 2);
  set_shift(1);
  for (int last : {1, 0}) {
    SCOPED_TRACE(last);
    calls.clear();
    st.padfx_used_last = last;
    st.open = 0;
    click();
    EXPECT_EQ(calls, last ? "open 8358" : "stock+ stock-");
  }
  set_shift(0);
  st.padfx_used_last = 1;
}

// Before the wrap and the thread are both up Pad Mix opens on no path and PAD FX stays the
// stock's.
TEST_F(PadmixScreen, InertUntilUp) {
  st.up = 0;
  st.open = 0;
  calls.clear();
  click();
  EXPECT_EQ(calls, "stock+ stock-");
  st.mode_manager = mm();
  padmix_open_level(mm(), PM_MASTER);
  padmix_input_open();
  padmix_show_input();
  EXPECT_EQ(st.open.load(), 0);
  st.up = 1;
  padmix_open_level(mm(), PM_MASTER);
  EXPECT_EQ(st.open.load(), 1);
  st.open = 0;
}

// A row change goes out as the rectangles of the two rows; a record of another level is not
// drawn and the cycle says so.
TEST_F(PadmixScreen, RowChangesAreRectangles) {
  open_on_sample(1);
  st.row = 0;
  question_on = 0, cover_on = 0;
  padmix_refresh();
  shown.clear(), rects.clear();
  EXPECT_EQ(padmix_cycle(), 1);
  EXPECT_EQ(rects, "");
  st.row = 2;
  padmix_cycle();
  EXPECT_EQ(rects, std::to_string(REGION_mix_middle) + "@50 " + std::to_string(REGION_mix_middle) + "@102");
  rects.clear();
  padmix_cycle();
  EXPECT_EQ(rects, "") << "nothing changed";
  st.level = 0;
  EXPECT_EQ(padmix_cycle(), 0) << "the Track record is not the Pad strip";
  padmix_refresh();
  EXPECT_EQ(padmix_cycle(), 1);
  st.open = 0;
}

// The effect list goes out whole when it opens; a cursor move within the rows shown goes out as
// the two rows' rectangles, the seventh row in the knob row's region; a list opened anew whole.
TEST_F(PadmixScreen, ListCursorMovesAreRectangles) {
  open_on_sample(1);
  question_on = 0, cover_on = 0;
  padmix_ilist l{};
  l.count = 7;
  for (int i = 0; i < l.count; i++) snprintf(l.entries[i].name, sizeof l.entries[i].name, "FX %d", i);
  padmix_list_publish(&l);
  shown.clear(), rects.clear();
  EXPECT_EQ(padmix_cycle(), 1);
  EXPECT_EQ(rects, "");
  const std::string mid = std::to_string(REGION_mix_middle), low = std::to_string(REGION_mix_bottom);
  EXPECT_EQ(shown, " " + std::to_string(REGION_mix_top) + " " + mid + " " + low);
  padmix_list_cursor_step(1);
  padmix_cycle();
  EXPECT_EQ(rects, mid + "@44 " + mid + "@70");
  rects.clear();
  padmix_cycle();
  EXPECT_EQ(rects, "") << "nothing changed";
  padmix_list_cursor_step(-1);
  padmix_list_cursor_step(-1);  // wraps to the seventh row
  padmix_cycle();
  EXPECT_EQ(rects, mid + "@70 " + low + "@200");
  rects.clear();
  padmix_list_publish(&l);
  padmix_cycle();
  EXPECT_EQ(rects, "") << "a list opened anew";
  padmix_list_close();
  st.open = 0;
}

// The flip hold of a drawn cycle ends before the next wait, not after it; without a condition
// variable the wait still lasts the cycle.
TEST_F(PadmixScreen, ThreadStepAndWait) {
  open_on_sample(1);
  padmix_refresh();
  ASSERT_EQ(padmix_cycle(), 1);
  padmix_thread_signal(1);  // the wake byte too: the wait returns at once
  calls.clear();
  padmix_thread_step();
  EXPECT_EQ(calls.rfind("hold 0", 0), 0u) << calls;
  int64_t before = now_ms64();
  padmix_thread_wait();
  EXPECT_GE(now_ms64() - before, 50);
  st.open = 0;
}
