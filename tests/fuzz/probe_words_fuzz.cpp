// The developer probes' lines: any text to `automate_cmd`, its word and first numbers to
// `tvprobe_cmd`, with the jobs run at once over a project, tracks, programs and lists of any
// bytes (links and vectors that point anywhere). Nothing but the stock fakes may be written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "core/builds/layout.h"
#include "sequencer/automate.h"
#include "sequencer/tvprobe.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

namespace L = stock_layout;

struct world {
  alignas(8) unsigned char project[8192], sequence[1536], controller[256], writer[64], track[2][128];
  alignas(8) unsigned char program[2048], list[2][128];
} w;

uintptr_t at(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// A pointer field: one of the world's objects, nothing, or the bytes as they are.
uintptr_t pick(uint8_t b, uintptr_t raw) {
  // Eight entries, so b % 8 reaches each one: byte 13 gives 13 % 8 = 5, the program, and 7 gives
  // raw. A caller that passes 0 as raw gets null for two of the eight remainders.
  const uintptr_t objects[] = {0, at(w.sequence), at(w.controller), at(w.writer), at(w.track[0]), at(w.program),
                               at(w.list[0]), raw};
  return objects[b % 8];
}

// The raw bytes go in first and the pointer fields over them; the other way round, the raw copy
// would wipe out the chosen links.
void build(fuzz_input& in) {
  in.raw(&w, sizeof w);
  put(w.project, L::project_current_sequence, pick(in.byte(), in.take<uintptr_t>()));
  put(w.controller, L::stepedit_host, pick(in.byte(), 0));
  put(w.track[0], L::track_program, pick(in.byte(), 0));
  // The second track leads to the program whatever the input says, so a path to the program stays
  // open even when the first track's link is null.
  put(w.track[1], L::track_program, at(w.program));
  put(w.program, L::program_pads_begin, pick(in.byte(), in.take<uintptr_t>()));
  // Here raw is the list's own header, so remainder 7 makes the header link to itself, while the
  // others lead into unrelated objects or to null.
  for (auto& list : w.list)
    for (size_t f : {L::rb_parent, L::rb_left, L::rb_right})
      put(list, L::clip_evheader + f, pick(in.byte(), at(list) + L::clip_evheader));
}

// Runs the job before the post returns, so it sees the world built for this input and nothing is
// left pending for the next one.
void run_now(ui_closure* c) { c->invoker(c->captured); }
int tracks(uintptr_t out[16]) {
  out[0] = at(w.track[0]), out[1] = at(w.track[1]);
  return 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The text ends at the first newline, and the world's bytes start with that newline itself.
  // Input without one is all text and leaves no bytes for the world.
  const uint8_t* nl = static_cast<const uint8_t*>(memchr(data, '\n', size));
  const size_t len = nl ? size_t(nl - data) : size;
  const std::string line(reinterpret_cast<const char*>(data), len);
  fuzz_input in{data + len, size - len};
  build(in);

  tvprobe_stock t{};
  t.post_to_ui = run_now;
  t.event_list = [](uintptr_t, uintptr_t track, int) { return track == at(w.track[0]) ? at(w.list[0]) : at(w.list[1]); };
  // Odd indexes find the sequence and even ones null, so both answers can come up.
  t.sequence_at = [](uintptr_t, int i) { return i & 1 ? at(w.sequence) : 0; };
  t.erase_events = [](uintptr_t, uintptr_t, const stock_filter_closure*, const void*) { return stock_cmd_ref{0, 0}; };
  t.group_begin = [](uintptr_t, const char*) { return 0; };
  t.group_end = [] {};
  t.string_make = [](void* s, const char*) { memset(s, 0, L::stock_string_size); };
  t.string_free = [](void*) {};
  t.led_override = [](int) {};
  t.project = [] { return at(w.project); };
  t.drum_tracks = tracks;
  t.controller = [] { return at(w.controller); };
  t.sequencer = [] { return at(w.project); };
  tvprobe_use(t);

  automate_probe_stock a{};
  a.post_to_ui = run_now;
  a.project = [] { return at(w.project); };
  a.drum_tracks = tracks;
  a.controller = [] { return at(w.controller); };
  a.event_list = t.event_list;
  // This fake is a check: a state set on another program, for a parameter other than 7 or outside
  // 0..2 ends the run.
  a.set_automation_state = [](uintptr_t program, int, int param, int state) {
    if (program != at(w.program) || param != 7 || state < 0 || state > 2) abort();
  };
  a.insert_find = [](uintptr_t, int) { return -1; };
  a.insert_add = [](uintptr_t, int, int slot) { return slot; };
  a.insert_get = [](uintptr_t, int, int) { return 0.5f; };
  a.insert_set = [](uintptr_t, int, int, float) {};
  a.now_ns = [] { return int64_t(0); };
  automate_probe_use(a);

  automate_cmd(line.c_str());
  char word[16] = "";
  int v[3] = {0, 0, 0};
  // The result counts the word too: "x 0x10 3" gives n = 3 and v = {16, 3, 0}, as %i also reads
  // hex. An empty line gives EOF, which is passed on as 0. The width 15 leaves room for the
  // terminator.
  int n = sscanf(line.c_str(), "%15s %i %i %i", word, &v[0], &v[1], &v[2]);
  tvprobe_cmd(word, v[0], v[1], v[2], n < 0 ? 0 : n);
  return 0;
}
