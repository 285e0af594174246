// The Multi Select volume gesture: K1 over a set of strips writes every selected strip live, and
// the whole gesture becomes one undo step of undoable writes from each strip's start value.
#include <atomic>
#include <cstdio>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/mselmix.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_history.h"
#include "mixer/padmix/padmix_knobs.h"
#include "mixer/padmix/padmix_state.h"
#include "mixer/padmix/padmix_turns.h"
#include "mixer/submix/submix.h"
#include "sequencer/stepscr/stepscr.h"
#include "tracks/multisel.h"

namespace {

namespace L = stock_layout;
constexpr int kMaxItems = 128, kItemSpace = 128, kPadVolume = 518, kProgramVolume = 7;
constexpr int64_t kInheritMs = 300;

struct item {
  int32_t index;
  uintptr_t object;
  int32_t target;
  float start, current;  // current: the last value written
};

struct gesture {
  int level = -1, focus = -1, version = 0, param = 0;
  float anchor = 0;
  int count = 0;
  item items[kMaxItems];
};

// Written by the jobs and commits on the stock UI thread; only the change time is read elsewhere.
gesture g;
int64_t ended_ms;
std::atomic<int64_t> changed_ms{0};

int64_t now() {
  const padmix_stock* s = padmix_stock_used();
  int64_t t = s && s->now_ms ? s->now_ms() : now_ms64();
  return t ? t : 1;  // 0 means none pending
}

float stock_value(uintptr_t object, int target, int param) {
  const padmix_stock* s = padmix_stock_used();
  float v = s && s->program_param ? s->program_param(object, target, param) : 0;
  return v >= 0 && v <= 1 ? v : 0;
}

// The strip's holder is still in the project: a drum track's program, or the same submix.
bool still_there(int level, const item& it) {
  return level == PM_SUBMIX ? knobfx_submix(it.index) == it.object : padmix_is_drum_program(it.object);
}

bool changed(const item& it) { return it.current != it.start && still_there(g.level, it); }

// A new gesture over the selected items; the focus starts at the anchor, the others at their
// stock value, or at what the gesture that just ended wrote to them.
void start(int level, int focus, int version, float anchor) {
  static gesture next;
  next.level = level, next.focus = focus, next.version = version, next.anchor = anchor;
  next.param = level == PM_PAD ? kPadVolume : kProgramVolume;
  next.count = 0;
  bool inherit = ended_ms && now() - ended_ms < kInheritMs;
  for (int i = 0; i < kItemSpace && next.count < kMaxItems; i++) {
    uintptr_t object = 0;
    int target = 0, param = 0;
    if (!mselmix_has || !mselmix_has(level, i) || !padmix_msel_address(level, i, &object, &target, &param)) continue;
    item& it = next.items[next.count++];
    it.index = i, it.object = object, it.target = target;
    it.start = i == focus ? anchor : stock_value(object, target, next.param);
    for (int j = 0; inherit && i != focus && j < g.count; j++)
      if (g.items[j].object == object && g.items[j].target == target) {
        float v = g.items[j].current;
        it.start = v >= 0 && v <= 1 ? v : 0;
      }
    it.current = it.start;
  }
  g = next;
}

bool has_focus() {
  for (int i = 0; i < g.count; i++)
    if (g.items[i].index == g.focus) return true;
  return false;
}

}  // namespace

float padmix_msel_scaled(float start, float out, float anchor) {
  float v = anchor > 0 ? start * out / anchor : start;
  return v < 0 ? 0 : v > 1 ? 1 : v;
}

int padmix_msel_volume_move(int level, int focus, float anchor, float out) {
  const padmix_knob_stock* k = padmix_knobs_used();
  int version = mselmix_version ? mselmix_version() : 0;
  if (changed_ms.load() && (g.level != level || g.focus != focus || g.version != version))
    padmix_msel_volume_commit();
  if (!changed_ms.load()) {
    start(level, focus, version, anchor);
    if (!has_focus()) {
      g.count = 0;
      return 0;
    }
    if (anchor <= 0) bkn_log("padmix: Multi Select volume: the focus is at -inf, the others stay\n");
  }
  for (int i = 0; i < g.count; i++) {
    item& it = g.items[i];
    float v = it.index == g.focus ? out : padmix_msel_scaled(it.start, out, g.anchor);
    if (v == it.current) continue;
    if (submix_touch) submix_touch(it.object);
    if (k && k->write_param) k->write_param(it.object, it.target, g.param, v);
    it.current = v;
  }
  changed_ms.store(now());
  return 1;
}

void padmix_msel_volume_commit() {
  if (!changed_ms.exchange(0)) return;
  int changes = 0;
  for (int i = 0; i < g.count; i++) changes += changed(g.items[i]);
  if (!changes) return;
  const padmix_stock* s = padmix_stock_used();
  uintptr_t setter = padmix_setter();
  uintptr_t cf = setter ? peek_ptr(setter + L::setter_controller) : 0;
  uintptr_t manager = setter ? peek_ptr(setter + L::setter_commands) : 0;
  if (!cf || !manager || !s || !s->param_command) {
    bkn_log("padmix: Multi Select volume: no writer, %d items without undo\n", g.count);
    return;
  }
  if (padmix_rec_armed(cf)) {
    bkn_log("padmix: Multi Select volume of %d items: REC armed, no undo step\n", g.count);
    return;
  }
  if (multisel_turn_end) multisel_turn_end();
  const char* noun = padmix_msel_noun(g.level);
  char name[48];
  snprintf(name, sizeof name, "Multi Select %d %s", g.count, noun);
  bool grouped = stepscr_group_begin(manager, name) == 0;
  int writes = 0;
  for (int i = 0; i < g.count; i++) {
    const item& it = g.items[i];
    if (!changed(it)) continue;
    s->param_command(cf, it.object, it.target, g.param, 1, it.current, it.start);
    writes++;
  }
  if (grouped) stepscr_group_end();
  ended_ms = now();
  bkn_log("padmix: Multi Select volume of %d %s: %d undoable writes%s\n", g.count, noun, writes,
          grouped ? " (one undo step)" : " -- no group (slot busy)");
}

int64_t padmix_msel_volume_changed_ms() { return changed_ms.load(); }

void padmix_msel_volume_forget() {
  changed_ms.store(0);
  g.count = 0;
}
