// Multi Select of Pad Mix strips. Every shared field is an atomic: presses come from the control
// parser, ticks and queries from the Pad Mix's threads, focus requests run on the UI thread.
#include "mixer/mselmix.h"

#include <atomic>

#include "core/bklog.h"
#include "core/peek.h"
#include "core/settings.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_words.h"

namespace {

// Each mask word holds 32 items, so kItems must stay 32 * kWords. It must also stay within 256,
// because a focus request packs the item into its low eight bits.
constexpr int kItems = 128, kWords = 4;
constexpr int64_t kHoldMs = 999;  // a hold fires once it is longer than this
constexpr int kNoPick = -1;

// owner and item_count are what go_on found; the tick compares them with the present ones to see
// whether the mask's bare indexes still mean the same strips.
struct state {
  std::atomic<int> on{0}, level{0}, item_count{0};
  std::atomic<uintptr_t> owner{0};
  std::atomic<uint32_t> mask[kWords]{};
  std::atomic<uint32_t> stamps[kItems]{};
  std::atomic<uint32_t> stamp_counter{0}, version{0};
  // held_pad is -1 with no pad down. long_done marks a press whose hold has already fired, so its
  // release does not toggle as well.
  std::atomic<int> held_pad{-1}, pressed_item{0}, pressed_level{0}, long_done{0};
  std::atomic<int64_t> press_ms{0};
  std::atomic<int> pending_pick{kNoPick};
};
state st;
mselmix_env env;
std::atomic<int> started{0};

bool in_level(int level) { return started.load() && st.on.load() && st.level.load() == level; }
bool selected(int item) { return (st.mask[item / 32].load() >> (item % 32)) & 1u; }
int count() {
  int n = 0;
  for (auto& w : st.mask) n += __builtin_popcount(w.load());
  return n;
}
bool setting_on() { return env.setting && env.setting(); }
int level_now() { return env.level ? env.level() : -1; }

// The stamp is stored before the bit, so a thread that sees the item selected also finds its new
// stamp. An item taken out and added again becomes the newest.
void add(int item) {
  st.stamps[item].store(++st.stamp_counter);
  st.mask[item / 32].fetch_or(1u << (item % 32));
}

// Emptying the slot first lets the next request be posted. The level is checked again because the
// selection may have ended while this call was queued. Request 261 is level 1, item 5: 261 >> 8
// and 261 & 0xff.
void pick_run() {
  int req = st.pending_pick.exchange(kNoPick);
  if (req < 0) return;
  int level = req >> 8, item = req & 0xff;
  if (in_level(level) && env.pick) env.pick(level, item);
}

// At most one focus request in flight.
void request_pick(int level, int item) {
  // The exchange succeeds only on an empty slot; otherwise the request is dropped. The tick asks
  // again later if the focus still lies outside the selection.
  int none = kNoPick;
  if (!env.post || !st.pending_pick.compare_exchange_strong(none, level * 256 + item)) return;
  env.post(pick_run);
}

// The mask keeps its bits, which is why the log can still count them. Queries are gated by
// in_level, and go_on clears the mask before the next selection.
void go_off(const char* reason) {
  st.on.store(0);
  st.version++;
  bkn_log("mselmix: off (%s, %d items)\n", reason, count());
}

void go_on(int level, int item) {
  int n = 0;
  uintptr_t owner = env.owner ? env.owner(level, &n) : 0;
  if (item < 0 || item >= kItems || item >= n || !owner) {
    bkn_log("mselmix: on refused (level %d item %d of %d)\n", level, item, n);
    return;
  }
  // The mask, level and owner are filled in before on rises, so a query that sees on finds the new
  // selection in place.
  for (auto& w : st.mask) w.store(0);
  add(item);
  st.level.store(level), st.owner.store(owner), st.item_count.store(n);
  st.on.store(1);
  st.version++;
  bkn_log("mselmix: on, level %d item %d\n", level, item);
}

void toggle(int item) {
  // The limit is the count stored by go_on. Taking an item out does not move the focus here; the
  // tick does that when the focused strip is no longer selected.
  if (item < 0 || item >= kItems || item >= st.item_count.load()) return;
  if (selected(item)) {
    if (count() <= 1) return;  // a tap never empties the selection
    st.mask[item / 32].fetch_and(~(1u << (item % 32)));
  } else {
    add(item);
    request_pick(st.level.load(), item);
  }
  st.version++;
  bkn_log("mselmix: item %d %s (%d items)\n", item, selected(item) ? "in" : "out", count());
}

// The most recently added selected item (on equal stamps the lowest).
int newest() {
  // Items taken out keep their stamps but are skipped. Adding 3, 9 and 5, then removing 5, gives
  // 9.
  int best = -1;
  uint32_t stamp = 0;
  for (int i = 0; i < kItems; i++)
    if (selected(i) && (best < 0 || st.stamps[i].load() > stamp)) best = i, stamp = st.stamps[i].load();
  return best;
}

int64_t real_now() { return now_ms64(); }

}  // namespace

void mselmix_use(const mselmix_env* e) {
  // started falls first and rises last, so calls that begin during the change return early.
  started.store(0);
  env = e ? *e : mselmix_env{};
  st.on.store(0), st.level.store(0), st.item_count.store(0), st.owner.store(0);
  for (auto& w : st.mask) w.store(0);
  for (auto& s : st.stamps) s.store(0);
  st.stamp_counter.store(0);  // the version goes on: a new start is a new selection
  st.held_pad.store(-1), st.long_done.store(0), st.pending_pick.store(kNoPick);
  started.store(e ? 1 : 0);
}

void mselmix_init(uintptr_t) {
  // A table already in use stays, so a repeated start does not clear the selection.
  if (started.load()) return;
  static const mselmix_env real = {real_now,          settings_multisel, padmix_msel_level, padmix_msel_focus,
                                   padmix_msel_owner, padmix_msel_pick,  padmix_padfx_held, padmix_msel_dump,
                                   padmix_post_fn};
  mselmix_use(&real);
}

int mselmix_press(int level, int item, int pad) {
  if (!started.load()) return 0;
  if (!setting_on() || level != level_now()) return 0;
  // held_pad is stored last because the tick looks at it first and then relies on press_ms, the
  // item and the level. The result is the state before any hold fires: the press that will switch
  // Multi Select on returns 0.
  st.long_done.store(0);
  st.pressed_item.store(item), st.pressed_level.store(level);
  st.press_ms.store(env.now_ms());
  st.held_pad.store(pad);
  return st.on.load();
}

void mselmix_release(int pad) {
  // A later press replaces held_pad, so the earlier pad's release is ignored and only the last pad
  // pressed can toggle.
  if (!started.load() || pad < 0 || pad != st.held_pad.load()) return;
  st.held_pad.store(-1);
  int level = st.pressed_level.load();
  if (!st.long_done.load() && st.on.load() && st.level.load() == level && level_now() == level)
    toggle(st.pressed_item.load());
}

void mselmix_tick() {
  if (!started.load()) return;
  int64_t now = env.now_ms();
  bool held = st.held_pad.load() >= 0 && !st.long_done.load();
  // Without PAD FX the start moves along with the clock, so the elapsed time stays 0 and the hold
  // cannot fire.
  if (held && !(env.padfx_held && env.padfx_held())) st.press_ms.store(now);  // the second counts with PAD FX held
  // A press at 5000 ms fires on the first tick at 6000 or later, since 1000 is the first whole
  // difference above 999. long_done then keeps it from firing twice.
  if (held && now - st.press_ms.load() > kHoldMs) {
    st.long_done.store(1);
    if (st.on.load()) go_off("PAD FX + pad held");
    else if (setting_on() && level_now() == st.pressed_level.load()) go_on(st.pressed_level.load(), st.pressed_item.load());
  }
  if (!st.on.load()) return;
  int level = st.level.load();
  int n = 0;
  if (!setting_on()) return go_off("Settings Off");
  if (level_now() != level) return go_off("insert page left");
  uintptr_t owner = env.owner ? env.owner(level, &n) : 0;
  if (owner != st.owner.load() || n != st.item_count.load()) return go_off("owner changed");
  int focus = env.focus ? env.focus(level) : -1;
  // A focus outside the selection is brought back to the newest item, but not while a pad is down
  // or a request is still waiting.
  if (focus >= 0 && focus < kItems && focus < n && !selected(focus) && st.held_pad.load() < 0 &&
      st.pending_pick.load() == kNoPick) {
    int item = newest();
    if (item >= 0) request_pick(level, item);
  }
}

int mselmix_bar(int level) { return in_level(level) ? count() : 0; }

int mselmix_has(int level, int item) {
  // The range tests come before selected, which indexes the mask unchecked.
  return in_level(level) && item >= 0 && item < kItems && count() > 0 && selected(item) ? 1 : 0;
}

int mselmix_white(int level, int item) {
  return mselmix_has(level, item) && !(env.focus && env.focus(level) == item) ? 1 : 0;
}

void mselmix_mask(int level, uint64_t* mask) {
  mask[0] = mask[1] = 0;
  if (!in_level(level) || !count()) return;
  // Pairs of 32-bit words join into 64-bit ones: item 40 is bit 8 of word 1 and lands at bit 40 of
  // mask[0]. The caller provides two words.
  for (int w = 0; w < kWords; w++) mask[w / 2] |= uint64_t(st.mask[w].load()) << (32 * (w % 2));
}

int mselmix_step(int level, int item, int steps) {
  if (!in_level(level) || !count()) return -1;
  // With 2, 5 and 9 selected, one step from 5 gives 9, and three steps also stop at 9. An item
  // outside the selection gives the lowest, here 2, whatever the steps.
  int list[kItems], n = 0, at = -1;
  for (int i = 0; i < kItems; i++)
    if (selected(i)) {
      if (i == item) at = n;
      list[n++] = i;
    }
  if (at < 0) return list[0];
  int to = at + steps;
  return list[to < 0 ? 0 : to >= n ? n - 1 : to];
}

int mselmix_version() { return int(st.version.load()); }

const char* mselmix_noun(int level) { return level == 1 ? "TRACKS" : level == 2 ? "SUBMIXES" : "PADS"; }

void mselmix_log() {
  if (!started.load()) return;
  int level = st.level.load();
  // n is the number selected and items the owner's count. The mask prints its highest word first,
  // so item 0 is the rightmost bit.
  bkn_log("mselmix: get on %d level %d page %d focus %d n %d items %d mask %08x%08x%08x%08x\n", st.on.load(), level,
          level_now(), env.focus ? env.focus(level) : -1, count(), st.item_count.load(), st.mask[3].load(),
          st.mask[2].load(), st.mask[1].load(), st.mask[0].load());
  if (env.dump) env.dump();
}
