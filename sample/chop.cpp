/*
 * Holds the arithmetic behind the chop extensions and two small lists of pads. The first half
 * turns parameter bits, K3 values, slice numbers and banks into answers without keeping state. The
 * edited list remembers which pads have their own slice edits, as a ring that drops old entries.
 * The visited list collects pads until chop_take_visited moves them out; its mutex is needed
 * because the poller adds pads while a job on another thread takes them.
 */
#include "sample/chop.h"

#include <pthread.h>
#include <string.h>

namespace {

float as_float(uint32_t bits) {
  float f;
  memcpy(&f, &bits, sizeof f);
  return f;
}

constexpr uint32_t kNotSetBelow = 0x3E2AB368;  // 0.1667
constexpr uint32_t kOff = 0x3EAAA64C;          // 0.3333
constexpr uint32_t kOn = 0x3F2AACDA;           // 0.6667

}  // namespace

// The cell is read as a float in three zones: below 0.1667 not set, from there to below 0.5 Off,
// from 0.5 up On. The values chop_link_bits writes, 0.3333 and 0.6667, lie inside their zones and
// read back as 0 and 1.
int chop_link_state(uint32_t bits) {
  float v = as_float(bits);
  if (!(v >= as_float(kNotSetBelow))) return -1;  // NaN counts as not set
  return v < 0.5f ? 0 : 1;
}

uint32_t chop_link_bits(int on) { return on ? kOn : kOff; }

int chop_link_effective(int state, int default_on) { return state == 0 || state == 1 ? state : default_on ? 1 : 0; }

int chop_replay_position(int raw, int extended) {
  int m = extended ? 7 : 4;
  if (raw < 0) raw = 0;
  if (raw > 127) raw = 127;
  // Adding 63 rounds to the nearest step: raw 64 extended is (448 + 63) / 127 = 4, and raw 127
  // gives 7.
  return (m * raw + 63) / 127;
}

int chop_manual_position(int extended) { return extended ? 7 : 4; }

const char* chop_type_name(double position) {
  static const char* const kNames[8] = {"Threshold", "Regions 4",  "Regions 8",   "Regions 16",
                                        "Regions 32", "Regions 64", "Regions 128", "Manual"};
  // Written as a negation so that NaN is refused too; a position such as -0.5 passes and truncates
  // to 0.
  if (!(position > -1.0 && position < 8.0)) return "";
  int p = int(position);  // toward zero
  return p >= 0 && p <= 7 ? kNames[p] : "";
}

// The limit goes in from bit 10 upward: 128 gives 0x710202BF.
uint32_t chop_thrmax_word(int limit) { return (uint32_t(limit) << 10) | 0x710002BF; }

int chop_bank_after_tap(int slice, int pending, int in_chop, int shown_bank) {
  // Slice 127 is refused here because it ends the last bank, so no next one exists.
  if (slice < 0 || slice > 126 || !pending || !in_chop) return -1;
  // Slice 15 with bank 0 shown passes and gives bank 1; with another bank shown nothing changes.
  if (slice % 16 != 15 || shown_bank != slice / 16) return -1;
  return shown_bank + 1;
}

int chop_bank_check(int slices, int shown_bank) {
  if (slices < 0) return -1;
  // An empty sample counts as one slice, so bank A always holds something. With 16 slices bank 1
  // is empty (16 >= 16), with 17 it is not.
  int n = slices > 1 ? slices : 1;
  return shown_bank > 0 && 16 * shown_bank >= n ? 0 : -1;
}

namespace {

struct edited_pad {
  uintptr_t instr;
  int32_t state;
};
edited_pad edited[32];
int edited_next;

struct visited_pad {
  uintptr_t instr, settings;
};
pthread_mutex_t visited_lock = PTHREAD_MUTEX_INITIALIZER;
visited_pad visited[16];
int visited_count;

}  // namespace

int chop_edit_state(uintptr_t instr) {
  for (const edited_pad& e : edited)
    if (instr && e.instr == instr) return e.state;
  return 0;
}

int chop_edit_mark(uintptr_t instr, int state) {
  if (!instr || chop_edit_state(instr) == state) return 0;
  for (edited_pad& e : edited)
    if (e.instr == instr) {
      e.state = state;
      return 1;
    }
  if (!state) return 0;  // a clean pad without an entry needs none
  // Once the ring has wrapped, this overwrites the entry added longest ago, and that pad reads as
  // clean again.
  edited[edited_next] = {instr, state};
  edited_next = (edited_next + 1) % 32;
  return 1;
}

int chop_visit(uintptr_t instr, uintptr_t settings) {
  pthread_mutex_lock(&visited_lock);
  // A full list answers -1 unless the loop below finds the pad, which turns the answer into 1.
  int r = visited_count == 16 ? -1 : 0;
  for (int i = 0; i < visited_count; i++)
    if (visited[i].instr == instr) r = 1;
  if (r == 0) visited[visited_count++] = {instr, settings};
  pthread_mutex_unlock(&visited_lock);
  return r;
}

int chop_take_visited(uintptr_t keep, uintptr_t instr[16], uintptr_t settings[16]) {
  pthread_mutex_lock(&visited_lock);
  int n = 0, kept = 0;
  for (int i = 0; i < visited_count; i++) {
    if (keep && visited[i].instr == keep) {
      // Kept entries are packed to the front in place; kept is at most i, so no unread entry is
      // overwritten.
      visited[kept++] = visited[i];
      continue;
    }
    instr[n] = visited[i].instr;
    settings[n++] = visited[i].settings;
  }
  visited_count = kept;
  pthread_mutex_unlock(&visited_lock);
  return n;
}

void chop_forget(uintptr_t instr) {
  pthread_mutex_lock(&visited_lock);
  int kept = 0;
  for (int i = 0; i < visited_count; i++)
    if (visited[i].instr != instr) visited[kept++] = visited[i];
  visited_count = kept;
  pthread_mutex_unlock(&visited_lock);
}

void chop_lists_reset_for_tests() {
  memset(edited, 0, sizeof edited);
  edited_next = 0;
  pthread_mutex_lock(&visited_lock);
  visited_count = 0;
  pthread_mutex_unlock(&visited_lock);
}
