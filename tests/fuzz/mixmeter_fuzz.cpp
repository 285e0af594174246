// The mixer model's refresh, actions and erase filter over stock memory of any bytes: programs and
// pads whose channel fields, routes and meters hold anything, event lists whose links point
// anywhere and whose counts say anything. Every read stays a safe one, the snapshot holds at most
// 128 rows, and every undo group closes.
#include <cstring>

#include <vector>

#include "core/builds/layout.h"
#include "core/peek.h"
#include "mixer/mixmeter/mixmeter.h"
#include "mixer/padmix/padmix.h"
#include "core/settings.h"
#include "ui/dialog.h"
#include "ui/ktake.h"

namespace {
constexpr int kTracks = 3;
}  // namespace
#include "tests/fuzz/hostile_events.h"

// Pad Mix and the dialog as the model reaches them, played here.
kphys_state* padmix_kphys(int) {
  static kphys_state k;
  return &k;
}
void padmix_kshow(int, ktake_state*) {}
int dialog_ask(const dialog_spec*) { return 0; }
// the step screen's settings its walk links with
int settings_follow_playhead() { return 0; }
int settings_tv_names() { return 0; }

namespace {

// Adds the master, input and two submix buses to the event memory. Each input clears the whole
// object with memset, so it must stay plain data.
struct world : hostile_events {
  alignas(8) unsigned char master[512], input[512], bus[2][512];
};
world* w;
// Global because the captureless stubs below draw from it too: the current track, selected pad and
// takeover answers can differ between two calls within one tick.
fuzz_input in;
std::vector<ui_closure> posted;
int open_groups;

// Knows only the programs of this world and gives 0 for others. The mask keeps a pad number inside
// the 128 entries, so -1 reads entry 127.
uintptr_t pad_at(uintptr_t program, int pad) {
  for (int t = 0; t < kTracks; t++)
    if (program == uintptr_t(w->program[t])) return w->pads[pad & 127];
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static world the_world;
  w = &the_world;
  events_now = w;
  memset(w, 0, sizeof *w);
  in = {data, size};
  posted.clear();
  open_groups = 0;
  w->drum_vtable = 1;
  for (int t = 0; t < kTracks; t++) {
    lay_track(t);
    hostile_tree(t, in);
    // Fills bytes 96 to 351 of each program, which take in every offset listed in s.program below.
    for (size_t i = 0; i < 256; i++) w->program[t][96 + i] = in.byte();  // the channel's fields
  }
  for (size_t i = 0; i < 256; i++) w->instrument[i] = in.byte();
  // Pads are either null or all the same instrument, so a change made through one pad shows on the
  // others.
  for (int p = 0; p < 128; p++) w->pads[p] = in.byte() & 1 ? uintptr_t(w->instrument) : 0;
  static mixmeter_stock s{};
  // Posting only queues a copy of the closure; it runs later in the round, once the model's calls
  // have returned.
  s.post = [](ui_closure* c) { posted.push_back(*c); };
  s.meter_take = s.meter_release = s.meter_reset = [](uintptr_t) {};
  s.set_param = [](uintptr_t, uintptr_t, int, int, float) {};
  s.event_list = [](uintptr_t seq, uintptr_t track) { return event_list(seq, track, 0); };
  s.pad_in_use = pad_in_use;
  s.set_output_route = [](uintptr_t, const void*) {};
  // Undo groups must not nest, and a name must fit 64 bytes with its terminator; either breach
  // aborts.
  s.group_begin = [](uintptr_t, const char* name) {
    if (open_groups || strlen(name) >= 64) abort();
    open_groups++;
    return 1;
  };
  s.group_end = [] {
    if (!open_groups) abort();
    open_groups--;
  };
  s.erase_events = [](uintptr_t, uintptr_t, const ui_closure*, const char*) {};
  s.erase_filter_match = [](const void*, uintptr_t e) { return int(e & 1); };
  s.write_param = [](uintptr_t, int, int, float) {};
  s.param_change = [](uintptr_t, uintptr_t, int, int, int, float, float) {};
  s.drum_vtable = uintptr_t(&w->drum_vtable);
  s.program = {96, 100, 101, 104, 124, 128, 132, 136, 136};
  s.pad = {96, 200, 201, 204, 224, 228, 232, 240, 240};
  s.project = [] { return uintptr_t(w->project); };
  s.sequence = [] { return uintptr_t(w->sequence); };
  // Picks again on each call, so the current track may change under the model between two reads.
  s.current_track = [] { return w->tracks[in.byte() % kTracks]; };
  s.drum_tracks = [](uintptr_t out[16]) {
    for (int t = 0; t < kTracks; t++) out[t] = w->tracks[t];
    return kTracks;
  };
  s.master = [] { return uintptr_t(w->master); };
  s.input = [] { return uintptr_t(w->input); };
  s.submix = [](int i) { return i < 2 ? uintptr_t(w->bus[i]) : uintptr_t(0); };
  s.submix_count = [] { return 2; };
  s.writer = [] { return uintptr_t(w->controller); };
  s.controller = [](uintptr_t) { return uintptr_t(w->controller); };
  s.selected_pad = [] { return int(int8_t(in.byte())); };
  s.track_program = [](uintptr_t t) { return peek_ptr(t + L::track_program); };
  s.pad_instr = pad_at;
  s.pad_note = [](uintptr_t, int pad) { return int(int8_t(in.byte())) + (pad & 0); };
  // For notes from 0 up this gives -1 to 5: note 35 has no pad (35 % 7 - 1 = -1) and note 36 gives
  // pad 0.
  s.note_pad = [](uintptr_t, int note) { return note % 7 - 1; };
  s.param_takeover = s.fader_takeover = [] { return int(in.byte() % 3); };
  mixmeter_use(&s);
  mixmeter_forget();
  for (int round = 0; round < 4; round++) {
    int view = in.byte() % 3;
    mixmeter_tick(view);
    mixmeter_action(in.small(-1, 4), in.small(0, 17), in.small(1, 9), in.small(-130, 130));
    mixmeter_ctl(in.small(0, 2), in.small(0, 17), in.byte() & 1 ? 9 : 3, in.small(0, 127));
    // Each closure is copied out and erased before it runs, because running it may post more and
    // move the vector's storage. The loop goes on until nothing is left, so later rounds start
    // with an empty queue.
    while (!posted.empty()) {
      ui_closure c = posted.front();
      posted.erase(posted.begin());
      c.invoker(c.captured);
    }
    static mixer_snapshot snap;
    mixmeter_snapshot(&snap);
    if (snap.count < 0 || snap.count > 128) abort();
  }
  // Both endings come before the check, since a control or turn still in progress may hold its
  // undo group open until then.
  mixmeter_ctl_end();
  mixmeter_turn_end();
  if (open_groups) abort();
  return 0;
}
