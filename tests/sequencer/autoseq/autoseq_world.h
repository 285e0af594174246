// A restore context of the stock in memory, as the rest values read it: the context with its
// track and one clip slot, the track's program with its current volume, the clip's list of event
// references and the events it points to. The guard's players are laid out by tests of their own.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/builds/layout.h"
#include "sequencer/autoseq/autoseq.h"

struct autoseq_world {
  static constexpr int kEvents = 300;
  alignas(8) unsigned char context[64] = {}, track[64] = {}, program[2048] = {}, clip[256] = {}, slots[16] = {};
  alignas(8) unsigned char nodes[kEvents][24] = {};
  alignas(8) unsigned char events[kEvents][stock_layout::ev_size] = {};
  char name[64] = "Track 1";
  int count = 0;

  template <class T>
  static void put(unsigned char* at, size_t offset, T v) {
    memcpy(at + offset, &v, sizeof v);
  }
  static uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

  autoseq_world() {
    namespace L = stock_layout;
    put(context, L::restore_track, addr(track));
    put(context, L::restore_values, addr(slots));
    put(context, L::restore_values + 8, addr(slots) + L::restore_slot_size);
    put(slots, L::restore_slot_clip, addr(clip));
    put(track, L::track_program, addr(program));
    put(track, L::track_name + L::string_data, addr(name));
    put(track, L::track_name + L::string_size, uint64_t(strlen(name)));
    relink();
  }
  uintptr_t ctx() const { return addr(context); }
  uintptr_t track_id() const { return addr(track); }
  uintptr_t header() const { return addr(clip) + stock_layout::clip_refs; }
  void volume(float v) { put(program, stock_layout::program_owner + stock_layout::owner_volume, v); }
  // The restore hook's work around the stock's own restore, which `stock_restore` stands for.
  template <class F>
  void restore(F stock_restore) const {
    autoseq_restoring before;
    bool rests = autoseq_before_restore(ctx(), &before);
    stock_restore();
    if (rests) autoseq_restored(ctx(), before);
  }
  void restore() const {
    restore([] {});
  }
  // The list of references, node i pointing at event i, in order.
  void relink() {
    namespace L = stock_layout;
    uintptr_t next = header();
    for (int i = count; i-- > 0;) {
      put(nodes[i], L::refs_node_next, next);
      put(nodes[i], L::refs_node_event, addr(events[i]));
      next = addr(nodes[i]);
    }
    put(clip, L::clip_refs + L::refs_node_next, next);
  }
  // An event record of that kind byte, target and parameter at the end of the list.
  void add(int kind, int target, int param) {
    namespace L = stock_layout;
    put(events[count], L::ev_kind, uint8_t(kind));
    put(events[count], L::ev_target, int32_t(target));
    put(events[count], L::ev_param, int32_t(param));
    count++;
    relink();
  }
};
