// Automation lanes of any points (kinds, flags, ticks, values, a count that lies) through the
// ramp, the removal and the lane questions, with ranges and percents of any value, and the names
// of automation steps in buffers of any size: bounded, terminated, never a character cut.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/builds/layout.h"
#include "core/utf8.h"
#include "sequencer/automate.h"
#include "tests/event_tree.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

namespace L = stock_layout;
constexpr int kParams[] = {7, 518, 0x6000 + 0x100c, 8};
// The fake stock's lambdas capture nothing and read these globals when called, so they can be set
// after the stock is installed. `answer` runs from 0 to 3 and serves twice: 0 makes `edit` refuse,
// and its low bit is what `stopped` returns.
int inserted, answer;
float value_now;

automate_stock fake() {
  automate_stock s{};
  s.set_init = [](void* set) {
    memset(set, 0, L::evset_size + 8);
    return set;
  };
  // The event is counted but not linked into the list, which therefore keeps just the points the
  // entry point gave it.
  s.set_insert = [](uintptr_t, uintptr_t event) {
    if (!event) abort();
    inserted++;
  };
  s.set_free = [](uintptr_t, uintptr_t) {};
  s.edit = [](uintptr_t, uintptr_t, void*, void*, const char* name, int) -> uintptr_t {
    if (!name || strlen(name) >= 80) abort();
    return uintptr_t(answer);
  };
  s.edit_ready = [] { return 1; };
  s.make_point = [](int64_t tick, int param, int target, float value) {
    automate_record r{};
    memcpy(r.bytes, test_param(tick, 2, param, target, value).b, sizeof r.bytes);
    return r;
  };
  s.param_value = [](uintptr_t, int, int) { return value_now; };
  s.set_param = [](uintptr_t, uintptr_t, int, int, float) {};
  s.apply_param = [](uintptr_t, int, int, float) {};
  s.stopped = [](uintptr_t) { return answer & 1; };
  return s;
}

alignas(8) unsigned char program[L::program_pad_notes + 128 * 4];
alignas(8) unsigned char host[L::host_manager + 8];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  automate_use_stock(fake(), 0x400000);
  answer = in.byte() & 3;
  value_now = in.take<float>();
  in.raw(program + L::program_pad_notes, 128 * 4);
  automation_target t{};
  int pad = in.small(-2, 128);
  // Pads from -2 to 128 try both sides of the 128-entry table; when automate_target refuses, a
  // hand-made target lets the rest run anyway.
  if (!automate_target(uintptr_t(program), pad, &t)) t = {257, kParams[in.byte() % 4], value_now, value_now, 0, 257, 0};
  t.rest = in.take<float>();

  test_list list;
  int points = in.small(0, 40);
  for (int i = 0; i < points; i++) {
    // The cast comes before the factor: 32,767 * 97 is 3,178,399, far past the greatest `end` of
    // 65,535.
    int64_t tick = int64_t(in.take<int16_t>()) * (in.byte() & 1 ? 1 : 97);
    int kind = in.byte() % 4, flag = in.byte() & 3;
    int param = in.byte() & 1 ? t.param : kParams[in.byte() % 4];
    int target = in.byte() & 1 ? t.target : in.small(-1, 258);
    list.add(test_param(tick, kind, param, target, in.take<float>(), flag));
  }
  // The stated count becomes anything from -128 to 127, while at most 40 points are there.
  if (in.byte() & 1) list.put_count(int64_t(in.take<int8_t>()));

  const int64_t end = int64_t(in.take<uint16_t>()), from = in.take<int16_t>(), to = in.take<int16_t>();
  const int start = in.take<int16_t>(), stop = in.take<int16_t>(), curve = in.small(-1, 3);
  inserted = 0;
  int added = automate_ramp(uintptr_t(host), list.addr(), &t, from, to, start, stop, curve, end);
  // ramp points every 120 ticks, an anchor, the back and the end point; all of them or none
  int64_t span = std::min(to, end) - from;
  // With from 0, to 960 and end 480 the span is 480, so at most 480 / 120 + 5 = 9 points may be
  // reported. A span of -600 or less allows none, and neither does an `answer` of 0, since the
  // edit was refused.
  if (added < 0 || (added && (added > span / 120 + 5 || !answer))) abort();
  int removed = automate_remove(in.byte() & 1 ? uintptr_t(host) : 0, list.addr(), &t, from, to, end, in.byte() & 1);
  // Removal can't report more than the points really added, even when the stated count is higher.
  if (removed < 0 || removed > points) abort();
  automate_has(list.addr(), &t, from, to, end);
  uint64_t set[2] = {0, 0};
  automate_notes_at(list.addr(), t.param, from, set);

  char name[96];
  size_t room = in.small(0, 96);
  std::string words[3];
  for (std::string& w : words)
    for (int n = in.small(0, 12); n > 0; n--) w += char(in.byte() | (in.byte() & 1 ? 0x80 : 0));
  automate_name(room ? name : nullptr, room, words[0].c_str(), in.byte(), in.byte(), in.small(-1, 200),
                in.byte() & 1 ? words[1].c_str() : nullptr, words[2].c_str());
  if (room) {
    size_t len = strnlen(name, room);
    if (len >= room) abort();
    // A name can be held to whole characters only if its words are whole: a word that ends after
    // the first byte of a two-byte character would fail through no fault of the cutting.
    const bool whole_input = utf8_cut(words[0].c_str(), words[0].size()) == words[0].size() &&
                             utf8_cut(words[1].c_str(), words[1].size()) == words[1].size() &&
                             utf8_cut(words[2].c_str(), words[2].size()) == words[2].size();
    if (whole_input && utf8_cut(name, len) != len) abort();
  }
  return 0;
}
