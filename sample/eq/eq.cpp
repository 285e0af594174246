/*
 * Queues parameter writes and automation erases for the stock UI thread, and converts EQ values to
 * and from knob positions, gains and frequencies. Stock calls go through the table that eq_use
 * installs; until then writes are logged and dropped, and erases are ignored. eq_set_post marks an
 * entry pending and apply later writes it, inside a named undo group where possible. An erase
 * skips the table: the posted closure carries its id, and eq_name_override answers with a name
 * while the stock erase runs. The knob curves share no state with the rest.
 */
#include "sample/eq/eq.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "core/bklog.h"
#include "core/peek.h"
#include "sequencer/undo.h"

namespace {

struct pending_write {
  std::atomic<int32_t> id;  // 0: never used; an entry keeps its id for good
  std::atomic<uint32_t> value;
  std::atomic<int32_t> pending;
};
constexpr int kPending = 16;
pending_write table[kPending];
std::atomic<int> posted;
std::atomic<const eq_stock*> stock_table{nullptr};

// Undo names of the ids 612 to 619.
const char* const kUndoNames[8] = {"Stereo", "EQ High X", "EQ Low X", nullptr, nullptr, "EQ Low", "EQ Mid", "EQ High"};

// Id 614 gives index 2, "EQ Low X". Ids 615 and 616 give null like those outside the range, and
// write_one then writes without an undo group.
const char* undo_name_of(int id) { return id >= 612 && id <= 619 ? kUndoNames[id - 612] : nullptr; }

// The entry of this id, claiming a free one by compare-and-swap so two threads that claim at
// once never share one; null when all 16 carry other ids.
pending_write* claim(int id) {
  for (pending_write& t : table) {
    int32_t have = t.id.load(std::memory_order_acquire);
    if (have == 0 && t.id.compare_exchange_strong(have, id, std::memory_order_acq_rel)) return &t;
    // A failed exchange above loads the winner's id into have, so when another thread has just
    // claimed this entry for the same id, it is found here instead of a second entry being taken.
    if (have == id) return &t;
  }
  return nullptr;
}

void write_one(const eq_stock* s, uintptr_t setter, int id, float value) {
  const char* name = undo_name_of(id);
  int pad = s->selected_pad ? s->selected_pad() : -1;
  uintptr_t manager = s->manager ? s->manager(setter) : 0;
  bool named = name && s->is_setter && s->is_setter(setter) && manager && pad >= 0 && pad <= 127 &&
               s->group_begin && s->group_end;
  // If the name, the setter check, the manager, the pad or a group function is missing, the value
  // is still written, just without a named group.
  if (!named) {
    s->set_param(setter, id, value);
    return;
  }
  char label[8], text[32];
  // Sixteen pads to a letter: pad 0 is A01, pad 37 is C06 (37 / 16 = 2, 37 % 16 + 1 = 6) and pad
  // 127 is H16.
  snprintf(label, sizeof label, "%c%02d", 'A' + pad / 16, pad % 16 + 1);
  undo_name(text, sizeof text, name, label);
  alignas(8) unsigned char record[24];
  s->group_begin(record, manager, text);
  s->set_param(setter, id, value);
  s->group_end(record);
}

void apply(void*) {
  posted.store(0);
  const eq_stock* s = stock_table.load(std::memory_order_acquire);
  uintptr_t setter = s && s->setter ? s->setter() : 0;
  for (pending_write& e : table) {
    // The mark is taken before the value is read, so a newer value stored meanwhile raises it
    // again for the next apply. Without a setter the entry is still cleared and its write is lost.
    if (!e.pending.exchange(0)) continue;
    int id = e.id.load(std::memory_order_acquire);
    uint32_t bits = e.value.load(std::memory_order_acquire);
    float value;
    memcpy(&value, &bits, sizeof value);
    if (setter && s->set_param) write_one(s, setter, id, value);
  }
}

std::atomic<bool> renamed;
const char* name_override;  // UI thread only

void erase_apply(void* captured) {
  int32_t id;
  // The id is the low half of the 64-bit word eq_erase_post packed, which comes first in memory on
  // a little-endian machine.
  memcpy(&id, captured, sizeof id);
  const eq_stock* s = stock_table.load(std::memory_order_acquire);
  uintptr_t eraser = s && s->eraser ? s->eraser() : 0;
  if (!eraser) return;
  if (!renamed.exchange(true) && s->registry && s->descriptor && s->rename) {
    static const int kIds[] = {617, 618, 619, 614, 613, 612};
    // Paired with kIds by position, and to be kept in step with kUndoNames: 614 is "EQ Low X" in
    // both.
    static const char* const kNames[] = {"EQ Low", "EQ Mid", "EQ High", "EQ Low X", "EQ High X", "Stereo"};
    if (uintptr_t registry = s->registry(eraser))
      for (int i = 0; i < 6; i++)
        if (uintptr_t d = s->descriptor(registry, kIds[i])) s->rename(d, kNames[i]);
  }
  const char* name = id == 1182 ? "Tail Start" : id == 1178 ? "Tail Length" : undo_name_of(id);
  // Set just around erase_emit, for these two ids alone; the others get their names through the
  // renaming above.
  if (id == 1182 || id == 1178) name_override = name;
  if (s->erase_emit) s->erase_emit(id, name);
  name_override = nullptr;
  bkn_log("eq: erase dialog id %d\n", id);
}

constexpr float kGainCentre = 0.375f, kLowXCentre = 6.0f / 127.0f;

}  // namespace

const char* eq_name_override() { return name_override; }

void eq_erase_post(int id) {
  const eq_stock* s = stock_table.load(std::memory_order_acquire);
  // The eraser is looked up here to avoid a useless post, and again in erase_apply because it may
  // be gone by then.
  if (!s || !s->post_id || !s->eraser || !s->eraser()) return;
  s->post_id(erase_apply, uint64_t(uint32_t(id)));
}

void eq_use(const eq_stock* stock) { stock_table.store(stock, std::memory_order_release); }

void eq_reset_for_tests() {
  for (pending_write& t : table) {
    t.id.store(0);
    t.value.store(0);
    t.pending.store(0);
  }
  posted.store(0);
}

void eq_set_post(int id, float value) {
  const eq_stock* s = stock_table.load(std::memory_order_acquire);
  if (!s || !s->post || !s->setter || !s->setter()) {
    bkn_log("eq: not ready\n");
    return;
  }
  // Id 0 marks a free entry, so it cannot be queued.
  pending_write* e = id ? claim(id) : nullptr;
  if (!e) return;
  uint32_t bits;
  memcpy(&bits, &value, sizeof bits);
  e->value.store(bits, std::memory_order_release);
  e->pending.store(1, std::memory_order_release);
  if (!posted.exchange(1)) s->post(apply);
}

float eq_knob_from_value(int index, float v) {
  if (index >= 4) return v < 0.5f ? v + 0.5f : v - 0.5f;
  float c = index == 3 ? kLowXCentre : kGainCentre;
  return v < c ? v * 0.5f / c : (v - c) * 0.5f / (1 - c) + 0.5f;
}

// The way back: knob 0.75 of a gain gives 0.5 * 0.625 + 0.375 = 0.6875. Knob positions outside 0
// to 1 are clamped first.
float eq_value_from_knob(int index, float k) {
  k = k < 0 ? 0 : k > 1 ? 1 : k;
  if (index >= 4) return k < 0.5f ? k + 0.5f : k - 0.5f;
  float c = index == 3 ? kLowXCentre : kGainCentre;
  return k < 0.5f ? c * 2 * k : (2 * k - 1) * (1 - c) + c;
}

// Linear gain: a square law from silence at 0 up to 1 at the centre, then decibels up to +6 dB
// (about 2) at 1. Both branches give 1 at 0.5, so there is no jump.
float eq_gain_from_knob(float k) { return k <= 0.5f ? 4 * k * k : powf(10.0f, (2 * k - 1) * 6 / 20); }

// Equal knob steps are equal frequency ratios: 40 to 1000 Hz for index 3 and 600 to 15000 Hz
// otherwise, with 200 and 3000 Hz at the centre.
float eq_freq_from_knob(int index, float k) { return (index == 3 ? 40.0f : 600.0f) * powf(25.0f, k); }
