/*
 * Keeps one waiting slot action and the open effect list, and decides what moves and toggles on
 * insert slots do. An action passes through a single place: padmix_action_post claims and fills
 * it, padmix_action_take copies and frees it. A list is built in the caller's own record by
 * padmix_list_fill, then copied into the shared one by padmix_list_publish; from then on the
 * cursor, copy and close calls work on that record under one mutex. The move, Color Comp and
 * on/off rules work from their arguments alone.
 */
#include "mixer/padmix/padmix_actions.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/bklog.h"
#include "core/teardown.h"
#include "core/builds/build.h"
#include "core/utf8.h"
#include "mixer/fxlist.h"
#include "mixer/padmix/padmix_state.h"

namespace {

// Packs four letters with the first in the top byte, so "PCtl" gives 0x5043746C. The array type
// accepts just four characters and the terminator.
constexpr uint32_t uid_of(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint8_t(s[3]);
}
constexpr uint32_t kPadFx = uid_of("PCtl"), kColorComp = uid_of("CCMP"), kKillEq = uid_of("ACVg");
// 14 bytes of name, 9 of " (Hidden)" and the terminator fill the 24-byte name field exactly.
constexpr size_t kHiddenNameBytes = 14;  // of the effect name before " (Hidden)"

// Guarded by g_in_flight rather than a lock: written only after the flag is claimed, and copied
// out before it is cleared.
padmix_action g_action;
std::atomic<int> g_in_flight{0};
padmix_ilist g_list;
std::mutex g_list_lock;
std::atomic<int> g_last_code{PMR_NONE}, g_last_group{0};

// Does not check for room: the caller must make sure count is below kPadmixListMax. A name longer
// than 23 bytes is cut.
void put(padmix_ilist* l, uint32_t uid, int code, int group, const char* name) {
  padmix_insert_entry& e = l->entries[l->count++];
  e.uid = uid;
  e.code = code;
  e.group = group;
  snprintf(e.name, sizeof e.name, "%s", name);
}

}  // namespace

static void (*g_poster)(const padmix_action*) = nullptr;
void padmix_action_use_poster(void (*post)(const padmix_action*)) { g_poster = post; }

int padmix_action_post(const padmix_action* a) {
  if (teardown_stopping && teardown_stopping()) return -1;
  // The exchange tests and claims in one step, so of two posts at once one wins and the other is
  // dropped, not queued.
  if (g_in_flight.exchange(1)) {
    bkn_log("padmix: action %d dropped (one is still waiting)\n", a->kind);
    return -1;
  }
  g_action = *a;
  if (g_poster) g_poster(a);
  return 0;
}

int padmix_action_take(padmix_action* out) {
  *out = g_action;
  // Cleared only after the copy; the other way round, a new post could overwrite g_action while it
  // is being read. A 0 means nothing was waiting, and out is then no new request.
  return g_in_flight.exchange(0);
}

void padmix_list_publish(const padmix_ilist* built) {
  std::lock_guard<std::mutex> lock(g_list_lock);
  // Taken before the copy, which overwrites the whole record including its serial.
  unsigned serial = g_list.serial + 1;
  g_list = *built;
  g_list.serial = serial;
  padmix_st().insert_list_open.store(1, std::memory_order_release);
}

int padmix_list_copy(padmix_ilist* out) {
  std::lock_guard<std::mutex> lock(g_list_lock);
  if (!padmix_st().insert_list_open.load(std::memory_order_acquire)) return 0;
  *out = g_list;
  return 1;
}

// An open list without rows gives -2 as well, from padmix_list_pick.
int padmix_list_cursor_pick() {
  std::lock_guard<std::mutex> lock(g_list_lock);
  if (!padmix_st().insert_list_open.load(std::memory_order_acquire)) return -2;
  return padmix_list_pick(&g_list);
}

void padmix_list_cursor_step(int dir) {
  std::lock_guard<std::mutex> lock(g_list_lock);
  if (padmix_st().insert_list_open.load(std::memory_order_acquire)) padmix_list_step(&g_list, dir);
}

// Waits for a copy or pick in progress; of two closers only one gets 1.
int padmix_list_close() {
  std::lock_guard<std::mutex> lock(g_list_lock);
  return padmix_st().insert_list_open.exchange(0);
}

void padmix_list_last(int* code, int* group) {
  *code = g_last_code.load();
  *group = g_last_group.load();
}
void padmix_list_set_last(int code, int group) {
  g_last_code = code;
  g_last_group = group;
}

// Hidden entries and Pad FX lead the list outside any category. With groups 2, 3, 2, no lead
// entries and group 2 open, the rows are -2, 0, 2, -3. Rows beyond max are dropped and not
// counted.
int padmix_list_rows(const padmix_ilist* l, int* rows, int max) {
  int n = 0, lead = l->hidden + (l->padfx ? 1 : 0);
  auto add = [&](int r) {
    if (n < max) rows[n++] = r;
  };
  int count = l->count < kPadmixListMax ? l->count : kPadmixListMax;
  if (lead > count) lead = count;
  for (int i = 0; i < lead; i++) add(i);
  if (!l->categories) {
    for (int i = lead; i < count; i++) add(i);
    return n;
  }
  for (int i = lead; i < count; i++) {
    int g = l->entries[i].group;
    if (g <= 0) {  // no category: listed where it stands
      add(i);
      continue;
    }
    bool seen = false;
    // A group's header stands where its first entry does; later entries of that group are skipped
    // here, having been listed under the header if it is open.
    for (int j = lead; j < i && !seen; j++) seen = l->entries[j].group == g;
    if (seen) continue;
    add(-g);
    if (g != l->open_group) continue;
    for (int j = i; j < count; j++)
      if (l->entries[j].group == g) add(j);
  }
  return n;
}

// When codes repeat, the last match wins. An entry inside a closed group has no row, so the cursor
// falls back to 0.
int padmix_list_first_cursor(const padmix_ilist* l, int last_code) {
  if (last_code == PMR_NONE) return 0;
  int entry = 0;
  for (int i = 0; i < l->count; i++)
    if (l->entries[i].code == last_code) entry = i;
  int rows[kPadmixListRows];
  int n = padmix_list_rows(l, rows, kPadmixListRows);
  for (int r = 0; r < n; r++)
    if (rows[r] == entry) return r;
  return 0;
}

int padmix_list_fill(padmix_ilist* l, const padmix_list_in* in) {
  l->count = l->hidden = l->padfx = 0;
  // slot_uid holds four entries, so the count is held within 0..4.
  int slots = in->slots < 0 ? 0 : in->slots > 4 ? 4 : in->slots;
  if (in->level == 6) {
    bool has = false;
    for (int s = 0; s < slots; s++) has |= in->slot_uid[s] == kPadFx;
    if (!has) {
      put(l, kPadFx, PMR_PAD_FX, 0, "Pad FX");
      l->padfx = 1;
    }
  } else if (in->level == 3) {
    for (int h = 0; h < 4; h++) {
      if (!in->hidden[h]) continue;
      char name[24];
      int cut = int(utf8_cut(in->hidden[h], kHiddenNameBytes));
      snprintf(name, sizeof name, "%.*s (Hidden)", cut, in->hidden[h]);
      // Keeps the hidden slot's number from 1, since empty ones are skipped: with only hidden[2]
      // set, home[0] is 3.
      l->home[l->hidden] = h + 1;
      put(l, 0, PMR_HIDDEN, 0, name);
      l->hidden++;
    }
  }
  int special = l->count;
  fx_list_entry rows[kPadmixListMax];
  // Asks only for the room the leading entries left, so the puts below stay inside the array.
  int got = in->rows ? in->rows(in->ctx, rows, kPadmixListMax - special) : 0;
  if (got > kPadmixListMax - special) got = kPadmixListMax - special;
  if (got <= 0) {
    l->count = 0;
    return 0;
  }
  for (int i = 0; i < got; i++) put(l, rows[i].uid, rows[i].row, int(rows[i].group), rows[i].name);
  if ((in->level == 1 || in->level == 2) && l->count <= kPadmixListMax - 1) {
    bool has = false;
    for (int s = 0; s < slots; s++)
      has |= in->slot_uid[s] && in->perf_of && in->perf_of(in->slot_uid[s]) == 3;
    if (!has) put(l, kColorComp, PMR_COLOR_COMP, 2, "Color Comp.");
  }
  // At 79 entries an added Color Comp takes the last place and Kill EQ is left out.
  if (in->level != 0 && l->count <= kPadmixListMax - 1) put(l, kKillEq, PMR_KILL_EQ, 3, "Kill EQ");
  l->categories = in->categories ? 1 : 0;
  // Must be set before the cursor is sought, because the last inserted effect has a row only while
  // its group is open.
  l->open_group = l->categories ? in->last_group : 0;
  l->cursor = padmix_list_first_cursor(l, in->last_code);
  l->chosen = -1;
  return l->count;
}

int padmix_list_pick(padmix_ilist* l) {
  int rows[kPadmixListRows];
  int n = padmix_list_rows(l, rows, kPadmixListRows);
  if (n <= 0) return -2;
  // The remainder keeps the sign in C++, so n is added: cursor -1 with 5 rows gives 4.
  int c = ((l->cursor % n) + n) % n;
  if (rows[c] >= 0) {
    l->chosen = rows[c];
    return rows[c];
  }
  int g = -rows[c];
  // There is one open group at a time: opening one closes the other, and picking the open one
  // closes it.
  l->open_group = l->open_group == g ? 0 : g;
  // The rows have shifted, so the header is looked up again. With rows -2, 0, 2, -3, picking row 3
  // gives -2, -3, 1 and the cursor moves to 1.
  n = padmix_list_rows(l, rows, kPadmixListRows);
  l->cursor = 0;
  for (int r = 0; r < n; r++)
    if (rows[r] == -g) l->cursor = r;
  return -1;
}

void padmix_list_step(padmix_ilist* l, int dir) {
  int rows[kPadmixListRows];
  int n = padmix_list_rows(l, rows, kPadmixListRows);
  if (n <= 0) return;
  l->cursor = (((l->cursor + dir) % n) + n) % n;
}

// Slot k and any slot holding kind 4 stay put. As a destination they refuse only while occupied:
// with 4 slots, k 3 and slot 3 filled, moving slot 1 by 2 gives PMM_TAKEN. A destination out of
// range is not refused here.
padmix_move_rule padmix_master_rule(int slot, int value, int slots, int k, const int* perf,
                                    const int* present) {
  if (slots > 4) slots = 4;
  if (slot < 0 || slot >= slots) return PMM_NONE;
  if (slot == k || perf[slot] == 4) return PMM_CANT_MOVE;
  int d = slot + value;
  if (d < 0 || d >= slots || !present[d] || (d != k && perf[d] != 4))
    return present[slot] ? PMM_MOVE : PMM_NONE;
  return value == 0 ? PMM_CANT_MOVE : PMM_TAKEN;
}

// Slots count from 0 and are shown from 1, so dest 3 reads "SLOT 4 IS TAKEN". Any rule but
// PMM_TAKEN gets the can't-move text.
void padmix_move_notice(padmix_move_rule r, int slot, int dest, char* title, char lines[3][48]) {
  if (r == PMM_TAKEN) {
    snprintf(title, 48, "SLOT %d IS TAKEN", dest + 1);
    snprintf(lines[0], 48, "%s always stays", "Knob FX");
    snprintf(lines[1], 48, "in slot %d. Remove it", dest + 1);
    snprintf(lines[2], 48, "first to use this slot.");
    return;
  }
  snprintf(title, 48, "%s CAN'T MOVE", "KNOB FX");
  snprintf(lines[0], 48, "%s always stays in", "Knob FX");
  snprintf(lines[1], 48, "slot %d. Remove it first", slot + 1);
  snprintf(lines[2], 48, "to use this slot.");
}

// An active effect is only bypassed. An inactive one has its bypass cleared, and its slot is
// switched on too if that was off, since it would otherwise stay silent in its effect.
padmix_cc_step padmix_colorcomp_toggle(int active, int enabled) {
  return {active ? 1.0f : 0.0f, !active && !enabled};
}

int padmix_onoff_accept(const padmix_onoff_want* w, int type, int param, int target) {
  if (type != 2 || param != w->param) return 0;
  if (w->target == 257) return target == 257;
  // The map has 128 entries, so the range check must come before the lookup. If the map holds 0 at
  // 36, an event for note 36 matches pad 0.
  if (target < 0 || target > 127) return 0;
  int pad = w->note_to_pad ? w->note_to_pad[target] : target;
  return pad == w->target;
}

int padmix_list_vstcheck() { return !this_build.traits.no_vstcheck; }
