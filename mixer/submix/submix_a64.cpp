// Submixes 2 to 8 on the device: the fourteen wraps of the stock mixer and buffer functions, the
// caller of the buffer-set constructor told by the wrap's own return address, and the line
// thread that writes what the audio hooks only counted (when it cannot start, the module stays
// armed and those lines are not written); then the lazy buses' wraps, the safety net and, with
// verbose, the isolation guard, the render probe and the statistics thread.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "audio/usb16.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/sidecar.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "core/uipost.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/submix/submix.h"
#include "tracks/trkcolour.h"

namespace {
constexpr uintptr_t kAddrBits = 0x0000ffffffffffff;  // drops pointer-authentication bits
constexpr size_t kLineStack = 256 * 1024;

submix_stock stock;
uintptr_t stock_base;

// Expands inside the wrap itself: its return address is the stock caller's.
#define CALLER_OFFSET() ((uintptr_t(__builtin_return_address(0)) & kAddrBits) - stock_base)
void on_obctor(void* set, const void* config, uint32_t outs) { submix_obctor_hook(CALLER_OFFSET(), set, config, outs); }
#undef CALLER_OFFSET

uintptr_t ret_of(stock_call c) { return this_build.call[c].site + 4; }

// A thread that runs one cycle a second inside the teardown read lock, until teardown.
template <void (*cycle)()>
void* each_second(void*) {
  for (;;) {
    sleep(1);
    if (!teardown_enter()) return nullptr;
    cycle();
    teardown_leave();
  }
}

bool switch_on(const char* name) {
  const char* v = getenv(name);
  return v && !strcmp(v, "1");
}

// The second half of the start: bus sleep, lazy buses, the safety net, the verbose extras.
void start_lazy(uintptr_t base, int verbose) {
  submix_stock& s = stock;
  submix_start start{!switch_on("BRAKMOD_OFF_SLEEP"), 0, 0, 0};
  if (!switch_on("BRAKMOD_OFF_LAZY")) {
    s.mixer_reset = stock_wrap(base, SYM_stock_mixer_reset, submix_mreset_hook, "submix_mreset");
    s.mixer_rate = stock_wrap(base, SYM_stock_mixer_rate, submix_rate_hook, "submix_rate");
    start.lazy_wraps = s.mixer_reset && s.mixer_rate;
    if (!start.lazy_wraps) bkn_log("submix: lazy wraps failed -- Submix 2-8 stay live\n");
  }
  // a wrap not in place passes through: its hook only adds to the stock call
  if (!s.mixer_reset) s.mixer_reset = stock_fn<decltype(s.mixer_reset)>(base, SYM_stock_mixer_reset);
  if (!s.mixer_rate) s.mixer_rate = stock_fn<decltype(s.mixer_rate)>(base, SYM_stock_mixer_rate);
  s.set_route = stock_fn<decltype(s.set_route)>(base, SYM_stock_set_output_route);
  if (start.lazy_wraps || start.sleep) {
    if (auto* t = stock_wrap(base, SYM_stock_set_output_route, submix_setroute_hook, "submix_setroute")) {
      s.set_route = t;
      start.route_wrap = 1;
    } else {
      bkn_log("submix: route setter wrap failed -- routed buses by scan only\n");
    }
    start.net_started = thread_start_detached(each_second<submix_safety_net>, nullptr, kLineStack) == 0;
  }
  submix_start_lazy(start);
  if (!verbose) return;
  s.mixer_pass = stock_fn<decltype(s.mixer_pass)>(base, SYM_stock_mixer_pass);
  if (switch_on("BRAKMOD_SUBMIX_HIDE")) {
    if (auto* t = stock_wrap(base, SYM_stock_mixer_pass, submix_hide_hook, "submix_hide")) {
      s.mixer_pass = t;
      bkn_log("submix: isolation guard on: audio sees bus 0 only\n");
    }
  }
  s.render = stock_fn<decltype(s.render)>(base, SYM_stock_render_probe);
  if (auto* t = stock_wrap(base, SYM_stock_render_probe, submix_probe_hook, "submix_probe_render")) s.render = t;
  thread_start_detached(each_second<submix_stats>, nullptr, kLineStack);
}

// One wrap of the table: its trampoline into the slot, or the failure line.
template <typename F>
bool wrap(stock_sym s, F* handler, F** slot, const char* name) {
  if (*slot) return true;
  *slot = stock_wrap(stock_base, s, handler, name);
  if (!*slot) bkn_log("submix: wrap %s failed -- no extra submixes\n", name);
  return *slot != nullptr;
}

}  // namespace

void submix_init(uintptr_t base, int verbose) {
  static bool done;
  if (done) return;
  done = true;
  stock_base = base;
  submix_stock& s = stock;
  s.resolve_hooked = stock_fn<decltype(s.resolve_hooked)>(base, SYM_stock_bus_resolve);
  s.copy_samples = stock_fn<decltype(s.copy_samples)>(base, SYM_stock_copy_samples);
  s.add_samples = stock_fn<decltype(s.add_samples)>(base, SYM_stock_add_samples);
  s.clear_channel = stock_fn<decltype(s.clear_channel)>(base, SYM_stock_clear_channel);
  s.op_new = reinterpret_cast<void* (*)(size_t)>(dlsym(RTLD_DEFAULT, "_Znwm"));
  s.op_delete = reinterpret_cast<void (*)(void*, size_t)>(dlsym(RTLD_DEFAULT, "_ZdlPvm"));
  s.string_make = stock_fn<decltype(s.string_make)>(base, SYM_stock_string_make);
  s.string_free = stock_fn<decltype(s.string_free)>(base, SYM_stock_string_free);
  s.master_ctor = stock_fn<decltype(s.master_ctor)>(base, SYM_stock_master_program_ctor);
  s.attach_bus = stock_fn<decltype(s.attach_bus)>(base, SYM_stock_mixer_attach_bus);
  s.submix_class_words = reinterpret_cast<const uintptr_t*>(stock_addr(base, SYM_stock_submix_vtables));
  s.master_size = this_build.traits.master_program_size;
  s.program_inserts = this_build.traits.program_inserts;
  s.global_ret = ret_of(CALL_submix_global_ob);
  s.track_ret = ret_of(CALL_submix_track_ob);
  s.bus_ret = ret_of(CALL_submix_bus_ob);
  s.usb_outs = usb16_outs;
  s.usb_global = usb16_global_ob;
  s.program_bus = this_build.traits.program_bus;
  s.post = uipost_fn();
  s.add_bus_track = stock_fn<decltype(s.add_bus_track)>(base, SYM_stock_add_bus_track);
  s.remove_bus_track = stock_fn<decltype(s.remove_bus_track)>(base, SYM_stock_remove_bus_track);
  s.delete_track = stock_fn<decltype(s.delete_track)>(base, SYM_stock_delete_track);
  s.sequence_at = stock_fn<decltype(s.sequence_at)>(base, SYM_stock_sequence_at);
  s.event_list = stock_fn<decltype(s.event_list)>(base, SYM_stock_event_list);
  s.drum_tracks = padroute_drum_tracks;
  s.drum_program = padroute_drum_program;
  s.group_of = sidecar_submixgrp;
  s.any_insert = knobfx_any_insert;
  s.track_colour = track_colour;
  s.project = padroute_project;
  s.app = padroute_ac50;
  submix_use(&s, verbose);
  bool ok = wrap(SYM_stock_resize_out_buffers, +[](void* set, int frames) { submix_resize_hook(set, frames); }, &s.resize,
                 "submix_resize") &&
            wrap(SYM_stock_mixer_clear, +[](void* m) { submix_clear_hook(m); }, &s.mixer_clear, "submix_clear") &&
            wrap(SYM_stock_bus_resolve, +[](void* set, const void* r, int x) { return submix_resolve_hook(set, r, x); },
                 &s.resolve, "submix_resolve") &&
            wrap(SYM_stock_mix_buses, +[](int f, void* l, void* set, void* m) { submix_bus_hook(f, l, set, m); },
                 &s.mix_buses, "submix_bus") &&
            wrap(SYM_stock_mix_into_bus, +[](const void* src, void* bus, int f) { submix_v57_hook(src, bus, f); },
                 &s.mix_into_bus, "submix_v57") &&
            wrap(SYM_stock_input_tap,
                 +[](void* stage, const void* in, int f, long a, uint64_t b) { return submix_tap_hook(stage, in, f, a, b); },
                 &s.input_tap, "submix_tap") &&
            wrap(SYM_stock_end_clear, +[](void* set) { submix_eclear_hook(set); }, &s.end_clear, "submix_eclear") &&
            wrap(SYM_stock_stem_writer, +[](void* w, void* b, unsigned long i, int f) { submix_stem_hook(w, b, i, f); },
                 &s.stem_writer, "submix_stem") &&
            wrap(SYM_stock_recorder_ctor, +[](void* r, void* b) { submix_rec_hook(r, b); }, &s.recorder_ctor, "submix_rec") &&
            wrap(SYM_stock_mixer_create, +[](void* m, const void* c) { submix_create_hook(m, c); }, &s.mixer_create,
                 "submix_create") &&
            wrap(SYM_stock_program_sum, +[](void* p, void* set, int f) { return submix_psum_hook(p, set, f); },
                 &s.program_sum, "submix_psum") &&
            wrap(SYM_stock_program_dtor, +[](void* p) { submix_dtor_hook(p); }, &s.program_dtor, "submix_dtor");
  // The issue and constructor wraps serve the extra USB outputs too, which need no buses: they
  // go in even when a wrap before them failed.
  auto issue = +[](void* l, int type, const void* name, void* r) { return submix_issue_hook(l, type, name, r); };
  ok = wrap(SYM_stock_load_issue, issue, &s.load_issue, "submix_issue") && ok;
  ok = wrap(SYM_stock_out_buffers_ctor, on_obctor, &s.obctor, "submix_obctor") && ok;
  if (!ok) return;
  padroute_join(kLoadSubmix, submix_topup);
  if (thread_start_detached(each_second<submix_flush_lines>, nullptr, kLineStack) != 0)
    bkn_log("submix: line thread failed -- resize, stem and recorder lines not written\n");
  start_lazy(base, verbose);
}
