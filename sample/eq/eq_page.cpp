// The EQ page of the stock Sample screen: B3 on the stock's B3 page 1 opens it, B3 again closes
// it and lets the stock move on; SHIFT + B3 toggles Bypass. Its thread draws the curve, the
// pad's spectrum and the knobs every 50 ms, and marks the B3 label with the page dots (or
// "Stems" while SHIFT is held).
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/peek.h"
#include "core/regions.h"
#include "core/settings.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "mixer/padmix/padmix.h"
#include "sample/eq/eq.h"
#include "sample/extract.h"
#include "sample/splitui.h"
#include "ui/a11y.h"
#include "ui/overlay.h"
#include "ui/text.h"

namespace L = stock_layout;

namespace {

// Keeps the EQ page's state in a few atomics that the button and knob handlers write and a polling
// thread reads. The handlers only decide and answer 1 to keep an event from the stock or 0 to pass
// it on; the drawing is done by cycle on the thread, which also closes the page when its
// conditions end. eq_ui_goto takes a third way in: it sends stock presses and leaves a deadline,
// and cycle opens the page once the stock has arrived. eq_ui_init must run once to join the
// handlers to the dispatch and start the thread.
constexpr int kB3 = 14, kShift = 49, kPush = 111;
// The position matters, not just the id: 0 to 2 are the band gains, 3 and 4 the low and high
// crossover frequencies, and the knob conversions take this index.
constexpr int kIds[5] = {617, 618, 619, 614, 613};
constexpr int kBandW = 320, kBandH = 164, kBandTop = 76, kPlotTop = 88;
constexpr int kLabelW = 106, kLabelH = 27, kDotsW = 52, kDotsH = 5, kTabW = 88, kTabH = 4;

// swallow_release remembers that a B3 press was kept from the stock, so its release is kept too
// and the stock never gets half a press.
std::atomic<int> page_open, shift_seen, swallow_release;
// 0 means no goto is waiting; otherwise the clock_ms time at which cycle gives up.
std::atomic<int64_t> goto_deadline;

int64_t clock_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool question_up() { return context_question_active && context_question_active(); }
bool other_in_front() {
  uintptr_t smode = context_smode_object();
  return smode && context_other_screen_active(smode);
}
int b3_page() {
  uintptr_t smode = context_smode_object();
  return smode ? int32_t(peek_u32(smode + L::smode_b3_page, uint32_t(-1))) : -1;
}
bool padmix_shows() { return padmix_open && padmix_open(); }

float page_get(uintptr_t params, int index) {
  float v;
  if (peek_bytes(&v, params + L::params_values + 4 * uintptr_t(kIds[index]), sizeof v) != 0) v = 0;
  return eq_knob_from_value(index, v);
}
void page_set(uintptr_t, int index, float knob) {
  if (eq_set_post) eq_set_post(kIds[index], eq_value_from_knob(index, knob));
}
void page_erase(int index) {
  if (eq_erase_post) eq_erase_post(kIds[index]);
}

// Three pills five rows high: the current one 13 px wide, the others 6, 5 px apart.
void draw_dots(uint32_t* px, int width, int height, int x, int y, int current) {
  static const uint32_t on[5] = {0x595959, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xA6A6A6};
  static const uint32_t off[5] = {0x18181B, 0x45454D, 0x45454D, 0x45454D, 0x2D2D32};
  // A current outside 0 to 2 matches no pill, so all three are drawn off.
  for (int d = 0; d < 3; d++) {
    int w = d == current ? 13 : 6;
    for (int row = 0; row < 5; row++)
      for (int col = 0; col < w; col++)
        if (x + col >= 0 && x + col < width && y + row >= 0 && y + row < height)
          px[(y + row) * width + x + col] = d == current ? on[row] : off[row];
    x += w + 5;
  }
}

void draw_label(uint32_t* px, int state) {
  memset(px, 0, sizeof(uint32_t) * kLabelW * kLabelH);
  for (int y = 0; y <= 15; y++)
    for (int x = 8; x <= 95; x++) px[y * kLabelW + x] = 0xFFFFFF;
  for (int x = 8; x <= 95; x++) px[16 * kLabelW + x] = 0xA6A6A6;
  const char* text = state ? "Bypass" : "EQ";
  text_draw(px, kLabelW, kLabelH, 52 - text_width(text, 704) / 2, 10, text, 0x000000, 704);
  // Dot 2 is lit because the EQ page counts as the one after stock pages 0 and 1.
  draw_dots(px, kLabelW, kLabelH, 35, 19, 2);
}

void draw_stems(uint32_t* px) {
  memset(px, 0, sizeof(uint32_t) * kLabelW * kLabelH);
  text_draw(px, kLabelW, kLabelH, 52 - text_width("Stems", 768) / 2, 15, "Stems", 0xFFFFFF, 768);
}

bool may_open() {
  return settings_pad_eq() && context_sample_mode_active() && b3_page() == 1 && eq_current_params();
}

void open_page(const char* how) {
  page_open = 1;
  bkn_log("equi: EQ page open%s\n", how);
}

// What the thread last put on the screen, so cycle can update a region on a change only. The
// defaults mean nothing shown; assigning a fresh one makes the next tick draw everything again.
struct thread_memory {
  bool drawn = false;
  uintptr_t instr = 0;
  int label = -1, dots = -2, stems = 0;
  bool dots_shown = false, tab_shown = false;
};

void hide(int region) { overlay_update(region, nullptr, 0); }

void cycle(thread_memory& m) {
  static uint32_t band[kBandW * kBandH], label[kLabelW * kLabelH], dots[kDotsW * kDotsH], tab[kTabW * kTabH];
  const int shift = shift_seen.load();
  // Bypass lives only as long as the page. A waiting goto counts as open, so it does not lose the
  // bypass before the page appears.
  if (!page_open.load() && !goto_deadline.load() && eq_bypass()) {
    eq_bypass_set(0);
    bkn_log("equi: bypass off (page closed)\n");
  }
  if (int64_t deadline = goto_deadline.load()) {
    if (!padmix_shows() && context_sample_mode_active() && b3_page() == 1 && !other_in_front()) {
      goto_deadline = 0;
      open_page(" (goto)");
    } else if (clock_ms() > deadline) {
      goto_deadline = 0;
      bkn_log("equi: goto timed out (B3 page %d) -- Sample screen stays\n", b3_page());
    }
  }
  if (other_in_front() || padmix_shows()) {
    // Under a question, or while Sample mode is still active, the page stays open and comes back
    // when the front screen goes.
    if (!context_sample_mode_active() && !question_up()) page_open = 0;
    if (m.drawn) {
      eq_vis_target(0);
      hide(REGION_eq_body), hide(REGION_eq_b3);
    }
    if (m.dots_shown) hide(REGION_eq_meter);
    if (m.stems) {
      hide(REGION_eq_b3);
      if (m.stems == 2) hide(REGION_eq_tab);
    }
    m = thread_memory{};
    return;
  }
  if (page_open.load()) {
    if (!may_open()) page_open = 0;
  }
  if (page_open.load()) {
    // The Stems marks and the page dots give way to the page, which has its own label and dots.
    if (m.tab_shown) hide(REGION_eq_tab), m.tab_shown = false, m.stems = 0;
    if (m.dots_shown) hide(REGION_eq_meter), m.dots_shown = false, m.dots = -2;
    uintptr_t instr = eq_current_instr();
    // Another pad starts from an empty graph, so the levels of the last one do not fall through
    // its spectrum.
    if (!m.drawn || instr != m.instr) {
      eq_spectrum_clear();
      m.instr = instr;
    }
    eq_vis_target(instr);
    eq_spectrum_tick();
    uintptr_t params = eq_current_params();
    float knobs[5];
    for (int i = 0; i < 5; i++) knobs[i] = page_get(params, i);
    // Holding SHIFT already shows "Bypass", because B3 would toggle it now.
    int state = eq_bypass() || shift ? 1 : 0;
    eq_draw(band, kBandW, kBandH, kBandTop, kPlotTop, knobs, shift, eq_bypass());
    if (!m.drawn || state != m.label) {
      draw_label(label, state);
      overlay_update(REGION_eq_b3, label, 1);
      m.label = state;
    }
    a11y_band(band, kBandW, kBandH, 0, kBandTop, kBandW, kBandH, band);
    overlay_update(REGION_eq_body, band, 1);
    m.drawn = true;
    return;
  }
  if (m.drawn) {
    eq_vis_target(0);
    hide(REGION_eq_body), hide(REGION_eq_b3);
    // The label region was just hidden, so stems goes back to 0 and a held SHIFT draws "Stems"
    // again below.
    m.drawn = false, m.label = -1, m.stems = 0;
  }
  const bool sample = context_sample_mode_active();
  const bool chop = extract_chop_active && extract_chop_active(0);
  int stems = 0;
  if (shift && sample && !chop && !question_up() && !(splitui_is_open && splitui_is_open()))
    stems = b3_page() >= 0 ? 2 : 1;
  // -2 means no dots at all, while -1 from b3_page means the page is unknown and draws three unlit
  // ones.
  int page = -2;
  if (sample && settings_pad_eq() && stems == 0 && !(shift && chop)) page = b3_page();
  if (page != m.dots) {
    if (page < -1) {
      hide(REGION_eq_meter);
      m.dots_shown = false;
    } else {
      memset(dots, 0, sizeof dots);
      // Centres the row in 52 px: with one pill lit it is 13 + 5 + 6 + 5 + 6 = 35 px wide and
      // starts at 9, with none lit 28 px and starts at 12.
      draw_dots(dots, kDotsW, kDotsH, page == -1 ? 12 : 9, 0, page);
      overlay_update(REGION_eq_meter, dots, 1);
      m.dots_shown = true;
    }
    m.dots = page;
  }
  if (stems != m.stems) {
    if (stems) {
      draw_stems(label);
      overlay_update(REGION_eq_b3, label, 1);
      if (stems == 2) {
        memset(tab, 0, sizeof tab);
        overlay_update(REGION_eq_tab, tab, 1);
        m.tab_shown = true;
      } else if (m.stems == 2) {
        hide(REGION_eq_tab);
        m.tab_shown = false;
      }
    } else {
      hide(REGION_eq_b3);
      if (m.stems == 2) hide(REGION_eq_tab), m.tab_shown = false;
    }
    m.stems = stems;
  }
}

void* page_thread(void*) {
  thread_memory m;
  for (;;) {
    usleep(50 * 1000);
    // Each cycle runs between enter and leave, and a refused enter ends the thread. The sleep
    // stays outside, so teardown is not held up by it.
    if (!teardown_enter()) return nullptr;
    cycle(m);
    teardown_leave();
  }
}

}  // namespace

int eq_ui_open() { return page_open.load(); }

// SHIFT is noted but always passed on. Any other note refreshes shift_seen from the caller's
// state, which repairs a missed SHIFT event.
int eq_ui_note(int note, int velocity, int shift) {
  if (note == kShift) {
    shift_seen = velocity ? 1 : 0;
    return 0;
  }
  shift_seen = shift ? 1 : 0;
  if (note == kB3) {
    if (other_in_front()) return 0;
    if (!velocity) return swallow_release.exchange(0) ? 1 : 0;
    if (page_open.load()) {
      if (shift) {
        eq_bypass_set(!eq_bypass());
        swallow_release = 1;
        bkn_log("equi: bypass %d\n", eq_bypass());
        return 1;
      }
      // A plain B3 closes the page and is passed on, so the same press also moves the stock to its
      // next page.
      page_open = 0;
      return 0;
    }
    if (shift || !may_open()) return 0;
    // Comes before page_open is set, so the knob state is ready when eq_ui_cc starts to accept
    // turns.
    eq_knobs_open();
    bkn_log("equi: EQ page open\n");
    page_open = 1;
    swallow_release = 1;
    return 1;
  }
  // Press and release are both kept from the stock, but only the press moves the focus.
  if (note == kPush && page_open.load() && !question_up() && !other_in_front()) {
    if (velocity) eq_focus_step(shift);
    return 1;
  }
  return 0;
}

int eq_ui_cc(int cc, int value, int shift, int erase) {
  if (!page_open.load()) return 0;
  // Under a question the controllers 16 to 18 are swallowed without effect and the others go
  // through.
  if (question_up()) return cc >= 16 && cc <= 18 ? 1 : 0;
  if (other_in_front()) return 0;
  const eq_knob_page page{eq_current_params(), page_get, page_set, page_erase};
  return eq_knobs_cc(&page, cc, value, shift, erase);
}

void eq_ui_goto() {
  if (!settings_pad_eq() || !eq_current_params()) return;
  int page = b3_page();
  // Page 1 is where the EQ page can open: from page 0 that takes one press, from any other answer,
  // -1 included, two.
  int presses = page == 1 ? 0 : page == 0 ? 1 : 2;
  void* parser = bkn_parser ? bkn_parser() : nullptr;
  if (presses && !parser) {
    bkn_log("equi: goto -- no parser yet\n");
    return;
  }
  if (!page_open.load()) eq_knobs_open();
  for (int i = 0; i < presses; i++) {
    bkn_button_to_stock(parser, kB3, 127);
    bkn_button_to_stock(parser, kB3, 0);
  }
  // The page is not opened here. cycle has 1000 ms, about 20 ticks, to see B3 page 1 with nothing
  // in front; after that the goto is dropped.
  goto_deadline = clock_ms() + 1000;
  bkn_log("equi: goto EQ page (B3 page %d, %d stock B3)\n", page, presses);
}

void eq_ui_init() {
  static std::atomic<int> once;
  if (once.exchange(1)) return;
  dispatch_join(cc_row::eq_ui_cc, [](const cc_event& e) { return eq_ui_cc(e.k, e.v, e.s, e.e); });
  dispatch_join(shift_row::eq_ui_note, [](const note_event& e) {
    eq_ui_note(kShift, e.v, shift_held());
    return 0;
  });
  dispatch_join(rest_row::eq_ui_note, [](const note_event& e) { return eq_ui_note(e.n, e.v, shift_held()); });
  thread_start_detached(page_thread, nullptr, 256 * 1024);
}
