// Stock objects laid out in memory as the stock build lays them out: an application object with a
// project of tracks, each with a program and its mixer strip.
#pragma once
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "core/builds/layout.h"

namespace stock_world {

namespace L = stock_layout;

inline const uintptr_t drum_vtable[2] = {};
inline const uintptr_t keygroup_vtable[2] = {};

template <typename T>
void put(void* object, size_t offset, T v) {
  memcpy(static_cast<unsigned char*>(object) + offset, &v, sizeof v);
}

struct block {
  alignas(8) unsigned char bytes[128] = {};
  uintptr_t at() { return uintptr_t(bytes); }
};

struct fake_world {
  block app, project;
  std::deque<block> tracks, programs;
  std::vector<uintptr_t> list;

  fake_world() { put(app.bytes, L::app_project, project.at()); }
  uintptr_t add_track(bool drum, int route_type = 2, int route_index = 0, int64_t mode = 3) {
    block& p = programs.emplace_back();
    put(p.bytes, 0, uintptr_t(drum ? drum_vtable : keygroup_vtable));
    route_to(strip_of(p.at()), route_type, route_index, mode);
    block& t = tracks.emplace_back();
    put(t.bytes, L::track_program, p.at());
    list.push_back(t.at());
    put(project.bytes, L::project_tracks, uintptr_t(list.data()));
    put(project.bytes, L::project_tracks + 8, uintptr_t(list.data() + list.size()));
    return t.at();
  }
  static uintptr_t strip_of(uintptr_t program) { return program + L::program_strip; }
  static void route_to(uintptr_t strip, int type, int index, int64_t mode) {
    void* r = reinterpret_cast<void*>(strip + L::strip_route);
    put(r, L::route_type, int32_t(type));
    put(r, L::route_index, int32_t(index));
    put(r, L::route_mode, mode);
  }
};

// The stock load routine the fan-out wraps: keeps the application it was given.
inline uintptr_t loaded_app;
inline void fake_load(uintptr_t app, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {
  loaded_app = app;
}

}  // namespace stock_world
