// Test helper: a stock event list laid out as the stand-in lays its clips, a real libstdc++
// multiset of 56-byte records ordered by tick at the clip's tree offsets, so readers walk it as
// they walk the stock's.
#pragma once
#include <cstdint>
#include <cstring>
#include <new>
#include <set>
#include <vector>

#include "core/builds/layout.h"

struct test_event {
  alignas(8) unsigned char b[stock_layout::ev_size] = {};
  template <typename T>
  test_event& put(size_t offset, T v) {
    memcpy(b + offset, &v, sizeof v);
    return *this;
  }
  template <typename T>
  T get(size_t offset) const {
    T v;
    memcpy(&v, b + offset, sizeof v);
    return v;
  }
  int64_t tick() const { return get<int64_t>(stock_layout::ev_tick); }
  // A note's variation: the mask holds only this kind.
  test_event& tune(int semitones) {
    put(stock_layout::ev_varmask, uint16_t(1u << stock_layout::var_tune));
    return put(stock_layout::ev_varbytes + stock_layout::var_tune, uint8_t(semitones + 120));
  }
  test_event& slice(int slice) {
    put(stock_layout::ev_varmask, uint16_t(1u << stock_layout::var_slice));
    return put(stock_layout::ev_varbytes + stock_layout::var_slice, uint8_t(2 * slice));
  }
};

inline test_event test_note(int64_t tick, int note, int64_t length = 60, float velocity = 0.8f) {
  namespace L = stock_layout;
  test_event e;
  e.put(L::ev_tick, tick).put(L::ev_kind, uint8_t(L::ev_kind_note)).put(L::ev_velocity, velocity);
  return e.put(L::ev_length, length).put(L::ev_note, uint8_t(note)).put(L::ev_play, uint8_t(100));
}

// A parameter event of that kind (2: an automation point); `flag` is the byte after the kind.
inline test_event test_param(int64_t tick, int kind, int param, int target, float value, int flag = 0) {
  namespace L = stock_layout;
  test_event e;
  e.put(L::ev_tick, tick).put(L::ev_kind, uint8_t(kind)).put(L::ev_flag, uint8_t(flag));
  return e.put(L::ev_target, int32_t(target)).put(L::ev_param, int32_t(param)).put(L::ev_value, value);
}

// An automation point (value 0, no anchor).
inline test_event test_point(int64_t tick, int param, int target) {
  return test_param(tick, stock_layout::ev_kind_point, param, target, 0);
}

struct test_event_ticks {
  bool operator()(const test_event& a, const test_event& b) const { return a.tick() < b.tick(); }
};
using test_event_tree = std::multiset<test_event, test_event_ticks>;

// A clip: its list is the tree whose header lies at clip_evheader and count at clip_evcount.
struct test_list {
  static constexpr size_t kTree = stock_layout::clip_evheader - stock_layout::evset_header;
  static_assert(stock_layout::clip_evcount - stock_layout::evset_size == kTree);
  alignas(8) unsigned char bytes[stock_layout::clip_swing + stock_layout::swing_size] = {};
  test_list() { new (bytes + kTree) test_event_tree(); }
  ~test_list() { tree().~test_event_tree(); }
  test_list(const test_list&) = delete;
  test_list& operator=(const test_list&) = delete;
  test_event_tree& tree() { return *reinterpret_cast<test_event_tree*>(bytes + kTree); }
  uintptr_t addr() { return reinterpret_cast<uintptr_t>(bytes); }
  uintptr_t header() { return addr() + stock_layout::clip_evheader; }
  test_list& add(const test_event& e) {
    tree().insert(e);
    return *this;
  }
  void put_count(int64_t n) { memcpy(bytes + stock_layout::clip_evcount, &n, sizeof n); }
  // The ticks of the notes of that number, in list order.
  std::vector<int64_t> note_ticks(int number) {
    std::vector<int64_t> out;
    for (const test_event& e : tree())
      if (e.b[stock_layout::ev_kind] == stock_layout::ev_kind_note && e.b[stock_layout::ev_note] == number)
        out.push_back(e.tick());
    return out;
  }
};
