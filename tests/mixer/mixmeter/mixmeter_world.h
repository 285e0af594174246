// A stock world for the mixer model: programs holding a channel, pads that are channels, drum
// tracks with event lists per sequence, submixes, master and input, and a record of the stock
// calls the model makes.
#pragma once
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/peek.h"
#include "mixer/mixmeter/mixmeter.h"
#include "tests/event_tree.h"

namespace mixmeter_world {

// the test's own channel layout
constexpr size_t kMute = 0, kSolo = 1, kSilent = 2, kUsers = 8, kPan = 28, kGain = 32, kLevel = 36, kRoute = 40;
// A program keeps its channel fields this far in, leaving its first word for the vtable: the level
// is at 64 + 36 = 100 in a program and at 36 in a pad.
constexpr size_t kProgramChannel = 64;
// Only the addresses matter. A program's first word holds one of them, and the stock table carries
// drum_vtable's for comparison.
inline const uintptr_t drum_vtable[2] = {}, other_vtable[2] = {};

// Raw memory whose address serves as the object's identity, so a block must not move once at() was
// handed out. Offsets are not checked: offset plus size has to stay within 256.
struct block {
  alignas(8) unsigned char b[256] = {};
  uintptr_t at() { return uintptr_t(b); }
  // The type of v decides how many bytes are written. Flags need put<uint8_t>: a plain int 1 at
  // kMute would also overwrite kSolo and kSilent.
  template <typename T>
  void put(size_t o, T v) {
    memcpy(b + o, &v, sizeof v);
  }
  template <typename T>
  T get(size_t o) const {
    T v;
    memcpy(&v, b + o, sizeof v);
    return v;
  }
};

// A channel's fields at the test's offsets; base is 0 for a pad, kProgramChannel in a program.
inline void chan_init(block& c, size_t base) {
  // This default is the start value gestures report, as in "change 257 7 1 1.000 0.700".
  c.put(base + kLevel, 0.7f);
  c.put(base + kGain, 1.0f);
  c.put(base + kPan, 0.5f);
}

// Either a drum program with 128 pads or a bus (submix, master, input) with none. Pads are
// allocated one by one, so their addresses stay fixed while the vector grows.
struct program {
  block bytes;
  bool drum = false;
  std::vector<std::unique_ptr<block>> pads;  // 128 for a drum program
  int notes[128];                             // a pad's note, -1 none
  bool in_use[128] = {};
  explicit program(bool is_drum) : drum(is_drum) {
    bytes.put<uintptr_t>(0, uintptr_t(is_drum ? drum_vtable : other_vtable));
    chan_init(bytes, kProgramChannel);
    // Pad 0 plays note 36 and pad 91 note 127; from pad 92 on the sum passes 127 and the pad gets
    // -1.
    for (int p = 0; p < 128; p++) notes[p] = 36 + p < 128 ? 36 + p : -1;
    if (!is_drum) return;
    for (int p = 0; p < 128; p++) {
      pads.push_back(std::make_unique<block>());
      chan_init(*pads.back(), 0);
    }
  }
  uintptr_t at() { return bytes.at(); }
  block& chan() { return bytes; }  // fields at kProgramChannel + offset
  // The index counts from 0: route(1, 1) sends the program to Submix 2.
  void route(int type, int index) {
    bytes.put(kProgramChannel + kRoute, int32_t(type));
    bytes.put(kProgramChannel + kRoute + 4, int32_t(index));
  }
  // Valid for drum programs only, since a bus has an empty pads vector.
  void pad_route(int pad, int type, int index) {
    pads[size_t(pad)]->put(kRoute, int32_t(type));
    pads[size_t(pad)]->put(kRoute + 4, int32_t(index));
  }
};

// The bytes give the track an address; its real state is in the fields beside them, which the
// fakes find through track_of.
struct track {
  block bytes;
  program* prog = nullptr;
  std::string name;
  uint32_t colour = 0;
  bool muted = false;
  uintptr_t at() { return bytes.at(); }
};

struct world;
// The stock entries are plain function pointers and can capture nothing, so they reach the world
// through this. Only one world may exist at a time.
inline world* current;

// Owns all the fake objects and fills the stock table with functions that answer from them.
// Requests of the model land in posted, the calls it makes in calls; a test sets fields, triggers
// an action, runs what was posted and compares the record.
struct world {
  block project, sequence, sequence2;
  // Deques, because adding at the end leaves existing elements where they are; addresses and
  // references given out earlier stay valid.
  std::deque<program> programs;
  std::deque<track> tracks;
  std::vector<track*> drum;
  track* cur = nullptr;
  program* master = nullptr;
  program* input = nullptr;
  std::vector<program*> submixes;
  std::vector<bool> asleep = std::vector<bool>(8, false);
  std::map<std::pair<uintptr_t, uintptr_t>, std::unique_ptr<test_list>> lists;
  uintptr_t current_sequence = 0;
  int selected = -1;
  bool has_writer = true;
  block writer, controller;
  std::vector<ui_closure> posted;
  std::vector<std::string> calls;  // "take P", "release P", "reset P", "set ..." in order
  // Peaks waiting to be read; input_meter clears them, so a test sets them anew for each peak.
  float input_now[2] = {0, 0};
  int monitor = 1;
  int armed = 0;
  int param_mode = 0, fader_mode = 0;
  // Submix number, counted from 1, to its group; a submix not in the map reads as group 0.
  std::map<int, int> submix_groups;
  mixmeter_stock s{};

  program& add_program(bool drum_program) { return programs.emplace_back(drum_program); }
  // The first track added becomes the current one. Without a program a track stays out of what
  // drum_tracks returns.
  track& add_track(const std::string& name, bool with_program = true) {
    track& t = tracks.emplace_back();
    t.name = name;
    if (with_program) t.prog = &add_program(true);
    drum.push_back(&t);
    if (!cur) cur = &t;
    return t;
  }
  // Creates the list on first use. A seq of 0 means the first sequence, even when current_sequence
  // points to the second.
  test_list& list(track& t, uintptr_t seq = 0) {
    auto& l = lists[{seq ? seq : sequence.at(), t.at()}];
    if (!l) l = std::make_unique<test_list>();
    return *l;
  }
  void note(track& t, int note, int64_t tick = 0) {
    test_list& l = list(t);
    l.add(test_note(tick, note));
    // The list's count is stored apart from its tree and has to be brought up to date after each
    // add.
    l.put_count(int64_t(l.tree().size()));
  }
  std::string call_list() const {
    std::string out;
    for (const auto& c : calls) out += (out.empty() ? "" : ", ") + c;
    return out;
  }
  // Turns an address in a stock call into a readable name. Meter calls pass the address of the
  // users count, so 72 bytes into a program or 8 into a pad; all programs share the name "prog".
  std::string name_of(uintptr_t a) const {
    for (const auto& p : programs) {
      if (p.bytes.b == reinterpret_cast<const unsigned char*>(a) ||
          reinterpret_cast<uintptr_t>(p.bytes.b) + kProgramChannel + kUsers == a)
        return "prog";
      for (size_t i = 0; i < p.pads.size(); i++)
        if (p.pads[i]->b == reinterpret_cast<const unsigned char*>(a - kUsers)) return "pad" + std::to_string(i);
    }
    return "?";
  }
  // Runs closures in posting order, including those posted meanwhile. Each is copied out and
  // removed before the call, as a closure that posts may reallocate the vector.
  void run_posted() {
    while (!posted.empty()) {
      ui_closure c = posted.front();
      posted.erase(posted.begin());
      c.invoker(c.captured);
    }
  }

  world() {
    current = this;
    current_sequence = sequence.at();
    controller.put<uintptr_t>(0, 1);
    s.post = [](ui_closure* c) { current->posted.push_back(*c); };
    // Only records: the users count is raised by the model, while the release below lowers it.
    s.meter_take = [](uintptr_t m) { current->calls.push_back("take " + current->name_of(m)); };
    s.meter_release = [](uintptr_t m) {
      current->calls.push_back("release " + current->name_of(m));
      int32_t n;
      memcpy(&n, reinterpret_cast<void*>(m), 4);
      n--;
      memcpy(reinterpret_cast<void*>(m), &n, 4);
    };
    s.meter_reset = [](uintptr_t m) { current->calls.push_back("reset " + current->name_of(m)); };
    // Records the call and applies it, so the model reads the new value back. Values are rounded
    // to three places: 70 / 127 shows as 0.551.
    s.set_param = [](uintptr_t, uintptr_t program, int index, int id, float v) {
      char t[96];
      snprintf(t, sizeof t, "set %d %d %.3f", index, id, double(v));
      current->calls.push_back(t);
      current->apply(program, index, id, v);
    };
    // A list no test has asked for gives 0, which stands for a track without events in that
    // sequence.
    s.event_list = [](uintptr_t seq, uintptr_t t) -> uintptr_t {
      auto it = current->lists.find({seq, t});
      return it == current->lists.end() ? 0 : it->second->addr();
    };
    s.pad_in_use = [](uintptr_t program, int pad) {
      program_of(program);
      auto* p = program_of(program);
      return p && p->in_use[pad] ? 1 : 0;
    };
    s.group_begin = [](uintptr_t, const char* name) {
      current->calls.push_back(std::string("group ") + name);
      return 1;
    };
    s.group_end = [] { current->calls.push_back("end"); };
    // Same effect as set_param but recorded as "write", which lets tests tell live writes from
    // undoable edits.
    s.write_param = [](uintptr_t program, int index, int id, float v) {
      char t[96];
      snprintf(t, sizeof t, "write %d %d %.3f", index, id, double(v));
      current->calls.push_back(t);
      current->apply(program, index, id, v);
    };
    // Changes no channel, since the live writes have already done so. The new value is printed
    // first, then the one before the gesture.
    s.param_change = [](uintptr_t, uintptr_t, int index, int id, int how, float v, float before) {
      char t[96];
      snprintf(t, sizeof t, "change %d %d %d %.3f %.3f", index, id, how, double(v), double(before));
      current->calls.push_back(t);
    };
    s.drum_vtable = uintptr_t(drum_vtable);
    // Pads and programs share one set of offsets; program_channel carries the 64 bytes by which a
    // program's are shifted.
    s.pad = {kMute, kSolo, kSilent, kUsers, kPan, kGain, kLevel, kRoute, kRoute};
    s.program = s.pad;
    s.program_channel = kProgramChannel;
    s.project = [] { return current->project.at(); };
    s.sequence = [] { return current->current_sequence; };
    s.sequence_index = [] { return current->current_sequence == current->sequence2.at() ? 1 : 0; };
    s.current_track = [] { return current->cur ? current->cur->at() : uintptr_t(0); };
    // At most 16 entries; tracks without a program are skipped, so the later ones move up.
    s.drum_tracks = [](uintptr_t out[16]) {
      int n = 0;
      for (track* t : current->drum)
        if (n < 16 && t->prog) out[n++] = t->at();
      return n;
    };
    s.master = [] { return current->master ? current->master->at() : uintptr_t(0); };
    s.input = [] { return current->input ? current->input->at() : uintptr_t(0); };
    s.submix = [](int i) {
      return i < int(current->submixes.size()) ? current->submixes[size_t(i)]->at() : uintptr_t(0);
    };
    s.submix_count = [] { return int(current->submixes.size()); };
    s.bus_track = [](int) -> uintptr_t { return 0; };
    s.writer = [] { return current->has_writer ? current->writer.at() : uintptr_t(0); };
    s.controller = [](uintptr_t) { return current->controller.at(); };
    s.selected_pad = [] { return current->selected; };
    s.track_program = [](uintptr_t t) -> uintptr_t {
      track* tr = track_of(t);
      return tr && tr->prog ? tr->prog->at() : 0;
    };
    s.pad_instr = [](uintptr_t program, int pad) -> uintptr_t {
      auto* p = program_of(program);
      return p && p->drum && pad >= 0 && pad < 128 ? p->pads[size_t(pad)]->at() : 0;
    };
    s.pad_note = [](uintptr_t program, int pad) {
      auto* p = program_of(program);
      return p ? p->notes[pad] : -1;
    };
    // When two pads share a note the lowest pad wins.
    s.note_pad = [](uintptr_t program, int note) {
      auto* p = program_of(program);
      for (int i = 0; p && i < 128; i++)
        if (p->notes[i] == note) return i;
      return -1;
    };
    s.track_name = [](uintptr_t t, char* out, size_t n) {
      snprintf(out, n, "%s", track_of(t) ? track_of(t)->name.c_str() : "");
      return 1;
    };
    s.track_colour = [](uintptr_t t) { return track_of(t) ? track_of(t)->colour : 0u; };
    s.track_short = [](int number, char* out, size_t n) { snprintf(out, n, "T%02d", number); };
    s.track_of_program = [](uintptr_t program) -> uintptr_t {
      for (auto& t : current->tracks)
        if (t.prog && t.prog->at() == program) return t.at();
      return 0;
    };
    s.pad_own_colour = [](uintptr_t, int) { return 0u; };
    // Only pad 5 has a label. For the others the buffer is left untouched, so the caller must have
    // initialised it.
    s.pad_label = [](uintptr_t, uintptr_t, int pad, char* out, size_t n) {
      if (pad == 5) snprintf(out, n, "Snare");
    };
    s.track_muted = [](uintptr_t t) { return track_of(t) && track_of(t)->muted ? 1 : 0; };
    // A track's mute lives in the track, apart from the kMute byte of its program's channel.
    s.track_mute_write = [](uintptr_t, uintptr_t t, int mute) {
      current->calls.push_back("trkmute " + std::to_string(mute));
      if (track_of(t)) track_of(t)->muted = mute;
    };
    s.track_mute_link = [](uintptr_t, uintptr_t, float v) {
      current->calls.push_back("link " + std::to_string(int(v)));
    };
    // Looks with count first, so asking about an ungrouped submix adds no entry to the map.
    s.submixgrp = [](int n) { return current->submix_groups.count(n) ? current->submix_groups[n] : 0; };
    s.submix_live = [](int b) { return b >= 0 && b < 8 && current->asleep[size_t(b)] ? 0 : 1; };
    // Reading takes the peak away: the next refresh finds 0, and the shown 0.8 falls to 0.8 * 0.85
    // = 0.68.
    s.input_meter = [](float out[2]) {
      out[0] = current->input_now[0], out[1] = current->input_now[1];
      current->input_now[0] = current->input_now[1] = 0;
    };
    s.monitor_on = [] { return current->monitor; };
    s.rec_armed = [](uintptr_t) { return current->armed; };
    s.param_takeover = [] { return current->param_mode; };
    s.fader_takeover = [] { return current->fader_mode; };
    // Done last, once the table is complete. The model's state outlives a world, so it is cleared
    // for a fresh start.
    mixmeter_use(&s);
    mixmeter_forget();
  }
  ~world() {
    // Must come before current is cleared: a stock call made while forgetting, such as a meter
    // release, still goes through it, and the blocks still exist here.
    mixmeter_forget();
    current = nullptr;
  }

  // Compares addresses and gives null for an unknown one, which the fakes turn into a neutral
  // answer such as 0 or -1.
  static program* program_of(uintptr_t a) {
    for (auto& p : current->programs)
      if (p.at() == a) return &p;
    return nullptr;
  }
  static track* track_of(uintptr_t a) {
    for (auto& t : current->tracks)
      if (t.at() == a) return &t;
    return nullptr;
  }
  // Index 257 is the program's own channel, 0 to 127 a pad of a drum program; anything else gives
  // null and apply then does nothing.
  block* channel(uintptr_t program, int index) {
    auto* p = program_of(program);
    if (!p) return nullptr;
    return index == 257 ? &p->bytes : index >= 0 && index < 128 && p->drum ? p->pads[size_t(index)].get() : nullptr;
  }
  void apply(uintptr_t program, int index, int id, float v) {
    block* c = channel(program, index);
    if (!c) return;
    // Index 257 with id 256 writes the mute at byte 64 of the program; index 4 with id 526 writes
    // byte 0 of pad 4.
    size_t base = index == 257 ? kProgramChannel : 0;
    // A flag is set only above one half; exactly 0.5 clears it.
    uint8_t bit = v > 0.5f;
    if (id == 256 || id == 526) c->put(base + kMute, bit);
    if (id == 257 || id == 527) c->put(base + kSolo, bit);
    if (id == 7 || id == 518) c->put(base + kLevel, v);
    if (id == 10 || id == 517) c->put(base + kPan, v);
  }
  // The snapshot's labels in order.
  std::string labels() {
    static mixer_snapshot snap;
    mixmeter_snapshot(&snap);
    std::string out;
    for (int i = 0; i < snap.count; i++) out += (i ? " " : "") + std::string(snap.rows[i].label);
    return out;
  }
  // One full update: the tick, then everything waiting in the queue, including requests a test
  // posted earlier.
  void refresh(int view) {
    mixmeter_tick(view);
    run_posted();
  }
};

}  // namespace mixmeter_world
