// Fuzz helper: the step screen's stock objects laid out in memory for fuzz targets that fill them
// with hostile bytes: drum tracks whose programs point at one pad instrument, and each track's
// event list with a tree of nodes whose links a byte picks. The stock hooks the step screen calls
// answer from the world in `events_now`. The includer defines kTracks (its count of tracks)
// before it includes this, and includes it in one file only.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/builds/layout.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

namespace L = stock_layout;
constexpr int kNodes = 24;
constexpr size_t kNode = L::rb_value + L::ev_size;
constexpr size_t kInstrument =
    std::max(L::instr_layer_samples + 8 * L::instr_layer_count, L::instr_layer1 + L::layer_play_end + 4) + 8;

struct hostile_events {
  alignas(8) unsigned char project[256], controller[256], sequence[256], padbank[64], bank[16];
  alignas(8) unsigned char track[kTracks][128], program[kTracks][2048];
  alignas(8) unsigned char instrument[kInstrument], sample[128];
  alignas(8) unsigned char list[kTracks][128];
  alignas(8) unsigned char nodes[kTracks][kNodes][kNode];
  int32_t slices[256];
  uintptr_t pads[128];
  uintptr_t tracks[kTracks];
  uintptr_t drum_vtable;
  int groups_open;
};
hostile_events* events_now;

// A link byte: a node of the same tree, its header, a stray address, or none.
uintptr_t link(int t, uint8_t b) {
  hostile_events* w = events_now;
  if (b < kNodes) return uintptr_t(w->nodes[t][b]);
  if (b == 0xFE) return uintptr_t(w->list[t] + L::clip_evheader);
  if (b == 0xFD) return uintptr_t(0x10);
  if (b == 0xFC) return uintptr_t(w->nodes[t][0]) + 3;  // misaligned, inside a node
  return 0;
}

// A tree node's (or the header's) parent, left and right links, from three bytes in that order.
void link_node(int t, unsigned char* node, fuzz_input& in) {
  put(node, L::rb_parent, link(t, in.byte()));
  put(node, L::rb_left, link(t, in.byte()));
  put(node, L::rb_right, link(t, in.byte()));
}

// Track t's list as an ordered chain of its first n nodes (each the right child of the one
// before), whatever their records hold, with that count.
void chain_nodes(int t, int n, uint64_t count) {
  hostile_events* w = events_now;
  unsigned char* header = w->list[t] + L::clip_evheader;
  put(header, L::rb_parent, n ? uintptr_t(w->nodes[t][0]) : uintptr_t(0));
  put(header, L::rb_left, n ? uintptr_t(w->nodes[t][0]) : uintptr_t(header));
  put(header, L::rb_right, n ? uintptr_t(w->nodes[t][n - 1]) : uintptr_t(header));
  for (int k = 0; k < n; k++) {
    put(w->nodes[t][k], L::rb_parent, k ? uintptr_t(w->nodes[t][k - 1]) : uintptr_t(header));
    put(w->nodes[t][k], L::rb_left, uintptr_t(0));
    put(w->nodes[t][k], L::rb_right, k + 1 < n ? uintptr_t(w->nodes[t][k + 1]) : uintptr_t(0));
  }
  put(w->list[t], L::clip_evcount, count);
}

// Track t's list as a tree whose links point anywhere, with any count, half its records of any
// bytes.
void hostile_tree(int t, fuzz_input& in) {
  hostile_events* w = events_now;
  link_node(t, w->list[t] + L::clip_evheader, in);
  put(w->list[t], L::clip_evcount, uint64_t(in.take<uint16_t>() % 1024));
  for (int k = 0; k < kNodes; k++) link_node(t, w->nodes[t][k], in);
  for (int k = 0; k < kNodes / 2; k++)
    for (size_t i = 0; i < L::ev_size; i++) w->nodes[t][k][L::rb_value + i] = in.byte();
}

// Track t as a drum track whose program starts its pad list at the world's pads.
void lay_track(int t) {
  hostile_events* w = events_now;
  w->tracks[t] = uintptr_t(w->track[t]);
  put(w->track[t], L::track_program, uintptr_t(w->program[t]));
  put(w->program[t], 0, uintptr_t(&w->drum_vtable));
  put(w->program[t], L::program_pads_begin, uintptr_t(w->pads));
}

uintptr_t event_list(uintptr_t, uintptr_t track, int) {
  for (int t = 0; t < kTracks; t++)
    if (track == events_now->tracks[t]) return uintptr_t(events_now->list[t]);
  return 0;
}
int pad_in_use(uintptr_t, int pad) { return pad & 1; }

// The stock's strings, references and undo groups: a group never opens inside another, nor
// without a manager, and never closes unopened.
void string_make(void* s, const char* text) {
  if (!text || strlen(text) >= 64) abort();
  memcpy(s, &text, sizeof text);
}
void string_free(void*) {}
void release_ref(uintptr_t) {}
void group_begin(void* record, uintptr_t manager, const void*, const void*) {
  if (!manager || events_now->groups_open++) abort();
  memset(record, 0x5a, 24);
}
void group_end(void*) {
  if (events_now->groups_open-- != 1) abort();
}

}  // namespace

uintptr_t padroute_project() { return uintptr_t(events_now->project); }
int padroute_drum_tracks(uintptr_t tracks[16]) {
  memcpy(tracks, events_now->tracks, sizeof events_now->tracks);
  return kTracks;
}
int padroute_drum_program(uintptr_t program) {
  uintptr_t vt;
  memcpy(&vt, reinterpret_cast<const void*>(program), sizeof vt);
  return vt == uintptr_t(&events_now->drum_vtable);
}
uintptr_t context_stepedit_object() { return uintptr_t(events_now->controller); }
uintptr_t context_padbank_object() { return uintptr_t(events_now->padbank); }
int context_step_edit_active() { return 1; }
