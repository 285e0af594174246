// The modules Pad Mix calls before they land, played by the tests: each call is recorded, and
// the answers are the test's to set.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct padmix_later_fakes {
  std::string calls;       // "frame 1 0 Pad 0 1", "hide", "meter 2", "spectrum 0", "cc tick", "msel tick",
                           // "erase TARGET PARAM LABEL"
  int gate = 0;            // colorcomp_gate
  const char* label = "";  // colorcomp_label
  int version = 0;         // mselmix_version
  int bar = 0;             // mselmix_bar
  unsigned white = 0;      // mselmix_white (and _has, _mask): a bit per item 0..31
  unsigned has = 0;        // mselmix_has and _mask alone: a bit per item 0..31
  std::vector<std::pair<int, float>> killeq_direct;  // a Kill EQ's own setter: (parameter, value)
  int strip_known = 0;     // mixmeter_strip_of: the model knows the strip
  bool record = false;     // calls are recorded only while set
};
padmix_later_fakes& later();
// The real Kill EQ over a fake effect (padmix_world.h's fake_fx): marked, it carries a parametric
// EQ's processing object and sixteen parameters of its own at their creation values; unmarked,
// it is a plain effect again. The Kill EQ reads the stock through the fakes while one is marked.
void later_killeq_mark(uintptr_t fake_fx, bool on);
void later_killeq_clear();
// The mixer views and their model as Pad Mix reaches them through its tables.
struct mixer_strip;
void later_view_frame(int view, int cover, const char* b1, int shift, int force, bool* shown);
void later_view_hide();
void later_meter_tick(int view);
int later_strip_of(uintptr_t program, int pad, mixer_strip* out);
int later_erase_window(const mixer_strip* strip, int param, const char* label);
