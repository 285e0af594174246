// Stock drum tracks, programs, pads and note senders laid out in memory as the stock build lays
// them out, for MIDI output: the senders ask the (wrapped) note mapping and record what they send.
#pragma once
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "tracks/midiout/midiout.h"

namespace midiout_fake {

namespace L = stock_layout;

// Copies with memcpy, so the target needs no alignment and no matching C++ type. Exactly sizeof(T)
// bytes are written, so callers cast to the field's width, as with uint64_t for the string size.
template <typename T>
inline void put(uintptr_t at, size_t offset, T v) {
  memcpy(reinterpret_cast<void*>(at + offset), &v, sizeof v);
}
template <typename T>
inline T get(uintptr_t at, size_t offset) {
  T v;
  memcpy(&v, reinterpret_cast<const void*>(at + offset), sizeof v);
  return v;
}

struct pad {
  alignas(8) unsigned char bytes[L::instr_key_root + 8] = {};
  float params[1200] = {};
  uintptr_t at() { return uintptr_t(bytes); }
};

// A drum program with 16 pads; note 36 + p plays pad p (36 stored as the stock's 258).
struct program {
  alignas(8) unsigned char bytes[L::program_note_table + L::notetable_pads_end + 8] = {};
  pad pads[16];
  uintptr_t vector[16];
  // The pointers set here lead back into this same object, the vector to its pads and each pad to
  // its own params. A copied program would still point at the old one, so it has to be built in
  // place.
  program() {
    for (int p = 0; p < 16; p++) {
      vector[p] = pads[p].at();
      put(pads[p].at(), L::instr_params, uintptr_t(pads[p].params));
      put(pads[p].at(), L::instr_midi_channel, int32_t(10));
      put(pads[p].at(), L::instr_midi_mode, int32_t(1));
    }
    put(at(), L::program_pads_begin, uintptr_t(vector));
    put(at(), L::program_pads_end, uintptr_t(vector + 16));
    // Notes 36 to 51 hold pads 0 to 15 and the rest hold 128, which is no pad: 36 gives 258, 40
    // gives 4, 52 gives 128.
    for (int n = 0; n < 128; n++) {
      int p = n - 36;
      put(table(), L::notetable_pads + 4 * size_t(n), int32_t(p == 0 ? 258 : p > 0 && p < 16 ? p : 128));
    }
    put(table(), L::notetable_pads_begin, uintptr_t(vector));
    put(table(), L::notetable_pads_end, uintptr_t(vector + 16));
  }
  uintptr_t at() { return uintptr_t(bytes); }
  uintptr_t table() { return at() + L::program_note_table; }
  int channel(int p) { return get<int32_t>(pads[p].at(), L::instr_midi_channel); }
  int mode(int p) { return get<int32_t>(pads[p].at(), L::instr_midi_mode); }
  // `stored` is one above the root: 61 means root 60. The 0 a fresh pad starts with also plays
  // from 60.
  void root(int p, int stored) { put(pads[p].at(), L::instr_key_root, int32_t(stored)); }
  void mute_pad(int p, bool on) { pads[p].params[526] = on ? 1.0f : 0.0f; }
  void mute(bool on) { bytes[L::program_mute] = on; }
};

struct track {
  alignas(8) unsigned char bytes[128] = {};
  std::string name;
  uintptr_t at() { return uintptr_t(bytes); }
};

// The note event a pad plays.
struct event {
  alignas(8) unsigned char bytes[16] = {};
  event(int note, uint32_t value, int tune = kMidioutNoTune) {
    bytes[L::noteev_note] = uint8_t(note);
    put(uintptr_t(bytes), L::noteev_value, value);
    // The tune byte is offset by 120 so that negative tunes fit: 3 becomes 123 and -12 becomes
    // 108. An untuned event leaves the flag at 0.
    if (tune != kMidioutNoTune) {
      bytes[L::noteev_flags] = 1;
      bytes[L::noteev_tune] = uint8_t(tune + 120);
    }
  }
  uintptr_t at() { return uintptr_t(bytes); }
};

// What the stock sent: "on N", "off N", "at N P" (the MIDI note), one a line.
struct world {
  // Deques, since appending leaves earlier elements where they are: their addresses sit in `drum`
  // and in the tracks.
  std::deque<program> programs;
  std::deque<track> tracks;
  std::vector<uintptr_t> drum;  // what drum_tracks answers
  std::vector<std::pair<std::string, int>> stored;
  std::vector<std::string> params;  // what reached the stock setter
  // Guards `sent` alone; the other members are not locked.
  std::mutex mu;
  std::string sent;
  int mute_type = 0;
  int posted = 0;
  midiout_stock stock{};
};
// The stock fakes capture nothing and find their world here. start() points it at the test's own
// world, so they may run only while that world lives.
inline world* w;

// Puts the note in the low 32 bits and the channel in the high 32, with flag bit 0 set: note 41 on
// channel 10 gives 41 | 10 << 32. A note outside 0-127, without a pad, or on a pad in mode 0 gets
// flags 0, and the senders then record nothing.
inline midiout_mapping map(uintptr_t table, int note, uint32_t) {
  if (note < 0 || note > 127) return {0, 0};
  int32_t p = get<int32_t>(table, L::notetable_pads + 4 * size_t(note));
  p = p == 258 ? 0 : p;
  if (p >= 16) return {0, 0};
  uintptr_t instr = get<uintptr_t>(get<uintptr_t>(table, L::notetable_pads_begin), 8 * size_t(p));
  if (get<int32_t>(instr, L::instr_midi_mode) == 0) return {0, 0};
  return {uint64_t(note) | uint64_t(get<int32_t>(instr, L::instr_midi_channel)) << 32, 1};
}
inline void record(const std::string& line) {
  std::lock_guard lock(w->mu);
  w->sent += line + "\n";
}
// Asks midiout_map rather than map(), so the code under test can change or refuse the note before
// it is recorded. The cast turns a note byte above 127 negative, which map() refuses.
inline void note_on(uintptr_t table, uint64_t, uint64_t, uintptr_t ev) {
  midiout_mapping m = midiout_map(table, int8_t(ev ? get<uint8_t>(ev, L::noteev_note) : 0), 0);
  if (m.flags & 1) record("on " + std::to_string(m.value & 0xffffffff));
}
inline void note_off(uintptr_t table, uint64_t, uint64_t, uint32_t value, int note) {
  midiout_mapping m = midiout_map(table, note, value);
  if (m.flags & 1) record("off " + std::to_string(m.value & 0xffffffff));
}
inline void aftertouch(uintptr_t table, uint64_t, uint64_t, uint32_t value, int note, int pressure) {
  midiout_mapping m = midiout_map(table, note, value);
  if (m.flags & 1) record("at " + std::to_string(m.value & 0xffffffff) + " " + std::to_string(pressure));
}

// A fresh world with the drum tracks named; every stock function faked.
inline void start(world& fresh) {
  w = &fresh;
  midiout_stock& s = w->stock;
  // Runs the closure at once on the calling thread, so posted work is done when the call returns
  // and tests need not wait.
  s.post = [](ui_closure* c) {
    w->posted++;
    c->invoker(c->captured);
  };
  // Records the call and writes nothing into the pads, so a channel or mode found in a pad never
  // came from here.
  s.set_param = [](uintptr_t, uintptr_t, int target, int id, float value) {
    char line[64];
    snprintf(line, sizeof line, "%d %d %g", target, id, double(value));
    w->params.push_back(line);
  };
  s.set_ports = [](uintptr_t track, int32_t out, int32_t in) {
    if (out != kMidioutUnsetPort) put(track, L::track_midi_out, out);
    if (in != kMidioutUnsetPort) put(track, L::track_midi_in, in);
  };
  s.set_int = [](uintptr_t cell, int32_t v) { put(cell, 0, v); };
  s.set_choice = [](uintptr_t cell, int32_t v) { put(cell, 0, v); };
  s.drum_tracks = [](uintptr_t out[16]) {
    int n = 0;
    for (uintptr_t t : w->drum)
      if (n < 16) out[n++] = t;
    return n;
  };
  s.stored_channel = [](const char* name) {
    for (auto& [n, c] : w->stored)
      if (n == name) return c;
    return 0;
  };
  s.map = map;
  s.note_on = note_on;
  s.note_off = note_off;
  s.aftertouch = aftertouch;
  s.mute_type = [] { return w->mute_type; };
  s.keys_default = [] { return -1; };
  midiout_notes_reset();
  midiout_use(&s);
}

// A drum track named `name` with a program of its own; stored channel `stored`.
inline program& add_track(const char* name, int stored = 0) {
  program& p = w->programs.emplace_back();
  track& t = w->tracks.emplace_back();
  t.name = name;
  // Points at the characters of t.name, so the name must be set before this and not change after
  // it.
  put(t.at(), L::track_name + L::string_data, uintptr_t(t.name.c_str()));
  put(t.at(), L::track_name + L::string_size, uint64_t(t.name.size()));
  put(t.at(), L::track_program, p.at());
  put(t.at(), L::track_midi_out, int32_t(1));
  w->drum.push_back(t.at());
  if (stored) w->stored.push_back({name, stored});
  return p;
}

// Empties the record too, so each expectation sees only what was sent since the last call.
inline std::string take_sent() {
  std::lock_guard lock(w->mu);
  std::string s = w->sent;
  w->sent.clear();
  return s;
}

}  // namespace midiout_fake
