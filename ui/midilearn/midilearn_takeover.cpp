/*
 * Switches a stock takeover record between the positions its different sources left. A learned
 * value is noted before it is played; the scope around the stock call then compares the move's
 * position with the noted values, takes the source of the match or else the physical control, and
 * puts that source's last position into the record. When the scope ends, the position the record
 * reached is stored for that source. One mutex guards all the state, and the helpers expect it to
 * be held.
 */
#include "ui/midilearn/midilearn_takeover.h"

#include <math.h>
#include <string.h>

#include <mutex>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"

namespace L = stock_layout;

namespace {

constexpr int kInjections = 8, kRecords = 32, kSlots = 4;
constexpr uint32_t kInjectionMs = 1001;      // an older injection no longer explains a move
constexpr float kSameValue = 0.003937008f;  // half of one step of 127
constexpr int kNoMatchLogs = 20;
constexpr int kPhysical = -1;

struct injection {
  int32_t key;
  float value;
  uint32_t ms;
};

// The positions one stock record had under each source that moved it.
struct record_sources {
  uintptr_t record;
  int32_t current;
  int32_t count;
  int32_t source[kSlots];
  float last[kSlots];
};

std::mutex mu;
injection recent[kInjections];  // oldest first
int recent_count;
bool injected;
record_sources table[kRecords];
int next_record;
int debug, no_match_logs;
uint32_t (*clock_ms)() = now_ms;

float* last_of(uintptr_t record) { return reinterpret_cast<float*>(record + L::strec_last); }

void forget_injection(int i) {
  memmove(recent + i, recent + i + 1, sizeof recent[0] * size_t(recent_count - i - 1));
  recent_count--;
}

// Table rows are reused in turn, so a 33rd record takes the place of the first, whose sources are
// forgotten. A new row starts as moved by the physical control.
record_sources& entry(uintptr_t record) {
  for (record_sources& e : table)
    if (e.record == record) return e;
  record_sources& e = table[next_record++ % kRecords];
  e = {};
  e.record = record;
  e.current = kPhysical;
  return e;
}

// The slot of that source, else a new one; with every slot in use the last is taken over.
int slot(record_sources& e, int source, float position) {
  for (int i = 0; i < e.count; i++)
    if (e.source[i] == source) return i;
  int i = e.count < kSlots ? e.count++ : kSlots - 1;
  e.source[i] = source;
  e.last[i] = position;
  return i;
}

void keep(record_sources& e, int source, float position) { e.last[slot(e, source, position)] = position; }

// The source of a move to `position`: the injection that played it, or the physical control.
int attribute(float position) {
  uint32_t now = clock_ms();
  for (int i = 0; i < recent_count;)
    if (now - recent[i].ms >= kInjectionMs) forget_injection(i);
    else i++;
  for (int i = 0; i < recent_count; i++) {
    // Value 64 is noted as 64 / 127 = 0.5039 and matches positions from 63.5 to 64.5 steps. The
    // match is used up, so a second equal value is left to explain the next move.
    if (fabsf(recent[i].value - position) > kSameValue) continue;
    int key = recent[i].key;
    forget_injection(i);
    return key;
  }
  if (debug && recent_count && no_match_logs < kNoMatchLogs) {
    no_match_logs++;
    bkn_log("midilearn: takeover k %.4f no match (%d noted, newest %.4f)\n", position, recent_count,
            recent[recent_count - 1].value);
  }
  return kPhysical;
}

void switch_to(uintptr_t record, int source) {
  record_sources& e = entry(record);
  if (e.current == source) return;
  // The old source's position is saved first, because the record is overwritten below. A source
  // new to this record starts at -1.
  keep(e, e.current, *last_of(record));
  float position = e.last[slot(e, source, -1.0f)];
  *last_of(record) = position;
  *reinterpret_cast<float*>(record + L::strec_second) = -1.0f;
  *reinterpret_cast<uint8_t*>(record + L::strec_caught) = 0;
  if (debug)
    bkn_log("midilearn: takeover %p source %d -> %d, last knob %.3f\n", reinterpret_cast<void*>(record), e.current,
            source, position);
  e.current = source;
}

}  // namespace

void midilearn_knob_injected(uint32_t key, int value) {
  std::lock_guard lock(mu);
  injected = true;
  if (recent_count == kInjections) forget_injection(0);
  recent[recent_count++] = {int32_t(key), float(value) / 127.0f, clock_ms()};
}

midilearn_takeover_scope::midilearn_takeover_scope(const uintptr_t* records, int count, float position)
    : records_(records), count_(count), attributed_(false) {
  std::lock_guard lock(mu);
  if (!injected) return;
  attributed_ = true;
  // Asked once for all the records: a match is used up, so asking again for the second of a pair
  // could name another source.
  int source = attribute(position);
  for (int i = 0; i < count_; i++) switch_to(records_[i], source);
}

midilearn_takeover_scope::~midilearn_takeover_scope() {
  if (!attributed_) return;
  std::lock_guard lock(mu);
  for (int i = 0; i < count_; i++) {
    record_sources& e = entry(records_[i]);
    keep(e, e.current, *last_of(records_[i]));
  }
}

void midilearn_takeover_use(int verbose, uint32_t (*now)()) {
  std::lock_guard lock(mu);
  debug = verbose;
  clock_ms = now;
  // The noted times belong to the old clock, so they cannot be aged by the new one.
  recent_count = 0;
  injected = false;
  memset(table, 0, sizeof table);
  next_record = 0;
  no_match_logs = 0;
}
