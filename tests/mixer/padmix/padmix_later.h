// The modules Pad Mix calls before they land, played by the tests: each call is recorded, and
// the answers are the test's to set; Multi Select and Color Comp are driven for real.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct padmix_later_fakes {
  std::string calls;       // "frame 1 0 Pad 0 1", "hide", "meter 2", "spectrum 0", "erase TARGET PARAM LABEL"
  std::vector<std::pair<int, float>> killeq_direct;  // a Kill EQ's own setter: (parameter, value)
  int strip_known = 0;     // mixmeter_strip_of: the model knows the strip
  bool record = false;     // calls are recorded only while set
};
padmix_later_fakes& later();
// Multi Select on at the level with those items (bit i: item i, 0..31; none with the focus)
// selected through its gesture and taps, or off (0); each call makes a new version. Its ticks.
void later_msel(int level, unsigned items);
int later_msel_ticks();
// Color Comp on a stand-in stock with its screen shown: the label "Hidden" and the gate on (1),
// no label (0), or off (-1). The ticks it posted.
void later_colorcomp(int mode);
int later_cc_posts();
// The mixer views and their model as Pad Mix reaches them through its tables.
struct mixer_strip;
void later_view_frame(int view, int cover, const char* b1, int shift, int force, bool* shown);
void later_view_hide();
void later_meter_tick(int view);
int later_strip_of(uintptr_t program, int pad, mixer_strip* out);
int later_erase_window(const mixer_strip* strip, int param, const char* label);
// The real Kill EQ over a fake effect (padmix_world.h's fake_fx): marked, it carries a parametric
// EQ's processing object and sixteen parameters of its own at their creation values; unmarked,
// it is a plain effect again. The Kill EQ reads the stock through the fakes while one is marked.
void later_killeq_mark(uintptr_t fake_fx, bool on);
void later_killeq_clear();
