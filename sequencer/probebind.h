// The stock services every sequence probe reads the shown project through (automate_a64.cpp,
// tvprobe_a64.cpp): one binder into any probe table that has these slots.
#pragma once
#include "core/builds/build.h"
#include "core/context.h"
#include "core/padroute.h"
#include "core/uipost.h"

template <typename T>
void probebind_view(T& s, uintptr_t base) {
  s.post_to_ui = uipost_fn();
  stock_bind(s.event_list, base, SYM_stock_event_list);
  s.project = padroute_project;
  s.drum_tracks = padroute_drum_tracks;
  s.controller = context_stepedit_object;
}
