/*
 * Offers a grid of tracks or sequences on screen, or just a tab for opening it. Each selgrid_cycle
 * asks the stock callbacks for the current state, lets selgrid_decide and selgrid_regions choose
 * what is visible, redraws if something changed, and shows or hides four screen regions. Grid
 * contents arrive separately through selgrid_set, under a mutex, and a kind is not offered until
 * it has been fed. selgrid_note acts on the toggle kind the last cycle published through an
 * atomic. selgrid_use_stock has to supply the callbacks first; until then nothing is offered.
 */
#include "tracks/selgrid.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "core/bklog.h"
#include "core/regions.h"
#include "ui/text.h"

namespace {

constexpr int kButtonB2 = 13, kSayMax = 160;
constexpr int kTabX = 106, kTabW = 107, kTabY = 9, kTabH = 31;

struct band {
  int region, y, h;
};
// Region, top row and height. The bands join without gaps: 9+31=40, 40+160=200, 200+40=240.
constexpr band kBands[3] = {{43, 9, 31}, {45, 40, 160}, {46, 200, 40}};
constexpr int kTabRegion = REGION_selgrid_tab;

selgrid_stock st;
int debug;

// Guards records, changes, fed and asked.
std::mutex records_mutex;
track_grid records[2];
uint32_t changes;
bool fed[2], asked[2];  // stored since the kind was last not asked for; the fill asked for

std::atomic<int> offered_kind, toggle_kind, swallow;

// The thread's own pixels.
uint32_t screen[kGridWidth * kGridHeight];
uint32_t band_pixels[3][kGridWidth * 160];
uint32_t tab_pixels[kTabW * kTabH];
int region_on[4];  // 43..46
struct {
  uint32_t changes = ~0u;
  int kind = -1, shown = -1, mark = -1;
} last;

const char* kind_word(int kind) { return kind == 2 ? "sequences" : "tracks"; }

void draw_toggle(const track_grid& g, int kind, int filled) {
  tmscr_tab(screen, "", 0);
  if (st.clear) st.clear(screen, kTabX, 0, kTabW, 40);
  const char* label = g.title[0] ? g.title : kind == 2 ? "Sequences" : "Tracks";
  text_toggle_b2(screen, kGridWidth, kGridHeight, 0, 0, label, filled);
}

void draw(const track_grid& g, int kind, int shown, int toggle_mode) {
  if (shown) {
    tmscr_draw(screen, &g);
    char text[kSayMax];
    tmscr_say(&g, kind == 2, text, sizeof text);
    if (st.summary) st.summary(text, kind == 2 ? "Select Sequence" : "Select Track");
    if (toggle_mode) draw_toggle(g, kind, 1);
    for (int b = 0; b < 3; b++) {
      memcpy(band_pixels[b], screen + kBands[b].y * kGridWidth, sizeof(uint32_t) * kGridWidth * size_t(kBands[b].h));
      if (st.band) st.band(screen, 0, kBands[b].y, kGridWidth, kBands[b].h, band_pixels[b]);
    }
  } else {
    draw_toggle(g, kind, 0);
    // Packs the tab's rows, 9 to 39 of the screen, into a buffer only kTabW wide.
    for (int y = 0; y < kTabH; y++)
      memcpy(tab_pixels + y * kTabW, screen + (kTabY + y) * kGridWidth + kTabX, sizeof(uint32_t) * kTabW);
    if (st.band) st.band(screen, kTabX, kTabY, kTabW, kTabH, tab_pixels);
  }
  bkn_log("selgrid: %s %s\n", kind_word(kind), shown ? "grid" : "tab");
  if (debug) bkn_log("selgrid: drew \"%s\", %d cells\n", g.title, g.count);
}

// Index 0 to 3 stands for region 43 to 46: 1 is the tab, while 0, 2 and 3 are bands 0, 1 and 2.
const uint32_t* region_pixels(int i) { return i == 1 ? tab_pixels : band_pixels[i == 0 ? 0 : i - 1]; }

bool yes(int (*q)()) { return q && q(); }

}  // namespace

// Mode 2 offers nothing, mode 1 forces the grid on with no toggle, and mode 0 follows the setting.
// Kind 2 in mode 0 with the setting off gives offered 2, shown 0, toggle 2.
selgrid_view selgrid_decide(int kind, int mode, int shown_setting, int message, int note_repeat) {
  selgrid_view v{0, 0, 0};
  if (kind < 1 || kind > 2 || mode == 2 || message) return v;
  v.offered = kind;
  v.shown = mode == 1 || (mode == 0 && shown_setting);
  v.toggle = mode == 0 && !note_repeat ? kind : 0;
  return v;
}

void selgrid_regions(const selgrid_view& v, int note_repeat, int knob_fx, int on[4]) {
  on[0] = v.shown && !note_repeat;
  on[1] = v.offered && !v.shown && !note_repeat;
  on[2] = v.shown;
  on[3] = v.shown && !knob_fx;
}

void selgrid_set(int kind, const track_grid* grid) {
  if ((kind != 1 && kind != 2) || !grid) return;
  std::lock_guard<std::mutex> lock(records_mutex);
  // Set even when the contents are unchanged, because the cycle waits for it; changes moves only
  // for new contents, which avoids a needless redraw.
  fed[kind - 1] = true;
  if (!memcmp(&records[kind - 1], grid, sizeof *grid)) return;
  records[kind - 1] = *grid;
  changes++;
}

int selgrid_shown() { return offered_kind.load(); }

int selgrid_note(int button, int pressed) {
  if (button != kButtonB2) return 0;
  // A release is consumed only if its press was, so the stock never sees half of a pair.
  if (!pressed) return swallow.exchange(0);
  int k = toggle_kind.load();
  if (!k || !st.set_shown) return 0;
  int on = !st.shown_setting(k);
  st.set_shown(k, on);
  if (st.grid_used) st.grid_used(k);
  swallow.store(1);
  bkn_log("selgrid: B2 %s grid %s\n", k == 2 ? "sequence" : "track", on ? "on" : "off");
  return 1;
}

void selgrid_use_stock(const selgrid_stock& stock, int dbg) {
  st = stock;
  debug = dbg;
}

void selgrid_cycle() {
  if (st.polls) st.polls();
  int kind = st.grid_kind ? st.grid_kind() : 0;
  int mode = kind == 1 || kind == 2 ? st.mode(kind) : 2;
  int note_repeat = yes(st.note_repeat);
  selgrid_view v = selgrid_decide(kind, mode, kind == 1 || kind == 2 ? st.shown_setting(kind) : 0, yes(st.message),
                                  note_repeat);
  // a record from before this hold (or none yet) would flash a wrong grid: wait for the fill
  bool ask = false;
  {
    std::lock_guard<std::mutex> lock(records_mutex);
    for (int k = 1; k <= 2; k++)
      if (kind != k) fed[k - 1] = asked[k - 1] = false;
    if (v.offered && !fed[v.offered - 1]) {
      ask = !asked[v.offered - 1];
      asked[v.offered - 1] = true;
      v = {0, 0, 0};
    }
  }
  // Called after the lock is released: the mutex is not recursive, so a feed that called
  // selgrid_set directly would deadlock under it.
  if (ask && st.feed) st.feed();
  offered_kind.store(v.offered);
  toggle_kind.store(v.toggle);
  bool redrawn = false;
  if (v.offered) {
    track_grid g;
    uint32_t now;
    {
      std::lock_guard<std::mutex> lock(records_mutex);
      g = records[v.offered - 1];
      now = changes;
    }
    if (st.target) st.target(v.offered, &g);
    // The mark is compared on its own because st.target gets the local copy, and a change made
    // there does not move the counter.
    if (now != last.changes || v.offered != last.kind || v.shown != last.shown || g.white_mark != last.mark) {
      draw(g, v.offered, v.shown, mode == 0);
      last = {now, v.offered, v.shown, g.white_mark};
      redrawn = true;
    }
  } else {
    // Forces a redraw the next time a grid is offered, even with the same record.
    last.kind = -1;
  }
  int on[4];
  selgrid_regions(v, note_repeat, yes(st.knob_fx), on);
  for (int i = 0; i < 4; i++) {
    if (on[i] && (redrawn || !region_on[i]))
      st.show(43 + i, region_pixels(i), 1);
    else if (!on[i] && region_on[i])
      st.show(43 + i, nullptr, 0);
    region_on[i] = on[i];
  }
}
