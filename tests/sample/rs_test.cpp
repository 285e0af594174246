// The Resample Pad's render rules: the busy window, the tail and the kind-3 arguments.
#include <gtest/gtest.h>

#include <vector>

#include "sample/rs.h"

namespace {

TEST(ResamplePad, APressWhileARenderWaitsOrRunsIsIgnoredForAWhile) {
  struct {
    uint32_t after;
    int started, ignored;
  } cases[] = {{3000, 0, 1}, {6000, 0, 0}, {6000, 1, 1}, {60000, 1, 0}};
  for (auto c : cases) EXPECT_EQ(rs_press_ignored(1001, 1001 + c.after, c.started), c.ignored) << c.after;
  EXPECT_EQ(rs_press_ignored(0, 5, 1), 0);
  EXPECT_EQ(rs_press_ignored(0xfffff001u, 0x00000201u, 0), 1) << "across the 32-bit wrap";
}

TEST(ResamplePad, TheTailIsTheLongestThatApplies) {
  struct {
    int stock, fx, insert, setting, sample, tail;
  } cases[] = {{0, 0, 0, 2, 3, 3}, {1, 1, 0, 2, 0, 2}, {1, 0, 1, 4, 0, 4}, {5, 0, 0, 9, 0, 5}};
  for (auto c : cases) EXPECT_EQ(rs_tail(uint32_t(c.stock), c.fx, c.insert, c.setting, c.sample), c.tail);
}

TEST(ResamplePad, TheMasterKeepsTheKnobFxAndThePadFxSlots) {
  EXPECT_EQ(rs_keep_mask(1, 7, -1), 0x80u);
  EXPECT_EQ(rs_keep_mask(0, 7, 2), 0x4u);
  EXPECT_EQ(rs_keep_mask(1, 64, -1), 0u);
}

TEST(ResamplePad, Kind3TakesTheTailAndOneZeroFewerOnStock130) {
  const uint64_t k2[7] = {10, 11, 12, 13, 14, 15, 16};
  uint64_t out[kRsKind3Max];
  int n = rs_kind3_args(k2, 3, 1, 0, out);
  EXPECT_EQ(std::vector<uint64_t>(out, out + n), (std::vector<uint64_t>{10, 11, 12, 3, 14, 15, 16, 1, 0, 0}));
  n = rs_kind3_args(k2, 3, 0, 1, out);
  EXPECT_EQ(std::vector<uint64_t>(out, out + n), (std::vector<uint64_t>{10, 11, 12, 3, 14, 15, 16, 0, 0}));
}

}  // namespace

// ---- the handlers over a fake stock ----

#include <cstring>
#include <string>

#include "core/builds/layout.h"
#include "tests/fake_object.h"

namespace {
namespace L = stock_layout;
constexpr uintptr_t kDrumClass = 0x7700, kMasterBus = 0x9900;
constexpr size_t kInserts = 1144;
constexpr float kGain = 0.5f;

template <typename T>
T get(uintptr_t at) {
  T v;
  memcpy(&v, reinterpret_cast<const void*>(at), sizeof v);
  return v;
}
template <typename T>
void set(uintptr_t at, T v) {
  memcpy(reinterpret_cast<void*>(at), &v, sizeof v);
}

struct world {
  fake_object<64> controller, controller_ref, sample_ref, setter, ctx, manager;
  fake_object<512> project;
  fake_object<128> track, tracks;
  fake_object<2048> program, master, submix;
  fake_object<1024> pads[4];
  uintptr_t pad_vector[4];
  rs_stock s{};
  std::vector<std::string> calls;
  uint32_t clock = 1000;
  int enter_kind2 = 1;       // the stock pad handler reaches the render entry
  int64_t kind3_answer = 0;  // 0: the render started
  std::vector<uint64_t> kind3_args;
  int event_scope = -1, event_bus = -1;
  uintptr_t new_sample = 0x5a5a0, group = 0x6b6b0;
  static inline world* w;

  uintptr_t instr(int pad) { return pads[pad].at(); }
  world() {
    w = this;
    rs_reset();
    controller.put(L::rsctl_project, project.at());
    controller.put(L::rsctl_dest_pad, int32_t(2));
    controller.put(L::rsctl_tail, uint32_t(1));
    controller_ref.put(0, controller.at());
    project.put(L::project_current_track, track.at());
    project.put(L::project_current_pad, int32_t(1));
    tracks.put(0, track.at());
    project.put(L::project_tracks, tracks.at());
    track.put(L::track_program, program.at());
    program.put(0, kDrumClass);
    for (int i = 0; i < 4; i++) pad_vector[i] = instr(i);
    program.put(L::program_pads_begin, uintptr_t(pad_vector));
    program.put(L::program_pads_end, uintptr_t(pad_vector + 4));
    for (auto* chain : {&program, &master, &submix}) chain->put(kInserts + L::inserts_on, uint8_t(1)), chain->put(kInserts + L::inserts_enabled, uint8_t(0xff));
    // the source pad: Note On, routed to a submix, muted, with cells of its own
    fake_object<1024>& src = pads[1];
    src.put(L::instr_trigger, uint32_t(1));
    src.put(L::instr_out, int32_t(1));
    src.put(L::instr_out + 4, int32_t(2));
    for (int k = 0; k < 4; k++) src.put(L::instr_slot_ints + 8 * k, uint32_t(10 + k)), src.put(L::instr_slot_floats + 8 * k, float(k + 0.25f));
    src.put(L::instr_param_cell, 0.75f);
    src.put(L::instr_int_cell, int32_t(4));
    src.put(L::instr_polymono, uint32_t(1));  // Mono
    src.put(L::instr_gain, kGain);
    src.put(L::instr_key_root, int32_t(61));
    src.put(L::mix_mute, uint8_t(1));
    program.put(L::program_mute, uint8_t(1));
    setter.put(L::setter_controller, ctx.at());
    ctx.put(L::controller_commands, manager.at());

    s.pad = [](uintptr_t c, long pad) -> uint64_t {
      w->calls.push_back("pad " + std::to_string(pad));
      if (w->enter_kind2) rs_on_kind2(c, 2, 3, 44, 5, 6, 7);
      return 0;
    };
    s.kind2 = [](uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) -> uint64_t {
      w->calls.push_back("kind2");
      return 0;
    };
    s.kind3 = [](const uint64_t* a, int n) -> int64_t {
      w->kind3_args.assign(a, a + n);
      return w->kind3_answer;
    };
    s.pad_event = [](uintptr_t ev, uint64_t, uint64_t, uint64_t, uintptr_t) -> uint64_t {
      w->event_scope = get<int32_t>(ev + L::rsev_scope), w->event_bus = get<int32_t>(ev + L::rsev_bus);
      return 0;
    };
    s.done = [](uintptr_t, uintptr_t sample_ref) {
      w->calls.push_back("done");
      set(sample_ref, w->new_sample);
    };
    s.dest_track = [](uintptr_t, uintptr_t) -> uintptr_t { return 0x4444; };
    s.set_trigger = [](uintptr_t i, long m) { set(i + L::instr_trigger, uint32_t(m)); };
    s.set_route = [](uintptr_t cell, const void* r) { memcpy(reinterpret_cast<void*>(cell), r, 32); };
    s.set_slot_int = [](uintptr_t i, long k, long v) { set(i + L::instr_slot_ints + 8 * k, uint32_t(v)); };
    s.set_slot_float = [](uintptr_t i, long k, float v) { set(i + L::instr_slot_floats + 8 * k, v); };
    s.set_float = [](uintptr_t c, float v) { set(c, v); };
    s.set_int = [](uintptr_t c, long v) { set(c, int32_t(v)); };
    s.set_u32 = [](uintptr_t c, uint32_t v) { set(c, v); };
    s.set_level = [](uintptr_t i, float v) { set(i + L::instr_gain, v); };
    s.set_bool = [](uintptr_t c, long v) { set(c, uint8_t(v)); };
    s.responder_enable = [](uintptr_t c, long v) { set(c, int32_t(v)); };
    s.set_inserts_on = [](uintptr_t, long) {};
    s.handle_init = [](void* h) { memset(h, 0, 16); };
    s.master_bus = kMasterBus;
    s.drum_vtable = kDrumClass;
    s.program_inserts = kInserts;
    s.track_redirected = 1;
    s.mode_pad = [] { return 1; };
    s.print_pfx = [] { return 0; };
    s.print_kfx = [] { return 0; };
    s.setting_tail = [] { return 2; };
    s.drum_tracks = [](uintptr_t t[16]) { return t[0] = w->track.at(), 1; };
    s.setter = [] { return w->setter.at(); };
    s.kfx_master = [] { return w->master.at(); };
    s.kfx_slot = [] { return 7; };
    s.kfx_master_on = [] { return 1; };
    s.kfx_perf_slot = [](int) { return -1; };
    s.kfx_any_insert_on = [](uintptr_t) { return 0; };
    s.kfx_submix = [](int) { return w->submix.at(); };
    s.kfx_submix_count = [] { return 1; };
    s.last_group = [](uintptr_t m) { return m == w->manager.at() ? w->group : 0; };
    s.padfx_on = [] { return 0; };
    s.keydet_auto = [](uintptr_t sample) { w->calls.push_back("keydet " + std::to_string(sample == w->new_sample)); };
    s.undo_label = [](int on) { w->calls.push_back("label " + std::to_string(on)); };
    s.warn = [](const char* t) { w->calls.push_back(std::string("warn ") + t); };
    s.sample_tail = [](uintptr_t) { return 3u; };
    s.now = [] { return w->clock; };
    rs_use(&s);
  }
  float gain(int pad) { return get<float>(instr(pad) + L::instr_gain); }
  uint32_t u32(int pad, size_t at) { return get<uint32_t>(instr(pad) + at); }
  void press(int pad) { rs_on_pad(controller.at(), pad); }
  void done() { rs_on_done(controller_ref.at(), sample_ref.at()); }
};

// The source pad's settings as the test made them, on `pad`; `level` with its level.
void expect_kept(world& w, int pad, bool level) {
  EXPECT_EQ(w.u32(pad, L::instr_trigger), 1u) << pad;
  EXPECT_EQ(w.u32(pad, L::instr_out), 1u) << pad;
  EXPECT_EQ(w.u32(pad, L::instr_out + 4), 2u) << pad;
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(w.u32(pad, L::instr_slot_ints + 8 * k), uint32_t(10 + k)) << pad;
    EXPECT_EQ(get<float>(w.instr(pad) + L::instr_slot_floats + 8 * k), float(k + 0.25f)) << pad;
  }
  EXPECT_EQ(get<float>(w.instr(pad) + L::instr_param_cell), 0.75f);
  EXPECT_EQ(w.u32(pad, L::instr_int_cell), 4u);
  EXPECT_EQ(w.u32(pad, L::instr_polymono), 1u);
  EXPECT_EQ(w.u32(pad, L::instr_key_root), 61u);
  if (level) {
    EXPECT_EQ(w.gain(pad), kGain) << pad;
  }
}

TEST(ResamplePadRender, APadRendersAsOneHitAtMinus3dBAndBothPadsKeepItsSettings) {
  world w;
  w.press(5);
  // prepared: One Shot, to the master bus at unity, cells zeroed, -3 dB, pad and program sounding
  EXPECT_EQ(w.u32(1, L::instr_trigger), 0u);
  EXPECT_EQ(w.u32(1, L::instr_out + 8), 3u);
  EXPECT_EQ(get<uintptr_t>(w.instr(1) + L::instr_out + L::route_bus_object), kMasterBus);
  EXPECT_EQ(get<float>(w.instr(1) + L::instr_out + L::route_gain), 1.0f);
  EXPECT_EQ(w.u32(1, L::instr_slot_ints + 8), 0u);
  EXPECT_FLOAT_EQ(w.gain(1), 0.70794576f);
  EXPECT_EQ(w.u32(1, L::instr_mute_override), 1u);
  EXPECT_EQ(w.program.bytes[L::program_mute], 0);
  EXPECT_EQ(w.calls.front(), "warn Rendered as one hit (One Shot)");
  // kind 3 with the tail (the pad's own 3 s beats the screen's 1 s) and flag A
  EXPECT_EQ(w.kind3_args, (std::vector<uint64_t>{w.controller.at(), 2, 3, 3, 5, 6, 7, 0, 0, 0}));
  EXPECT_TRUE(rs_active());
  w.calls.clear();
  w.done();
  EXPECT_EQ(w.calls, (std::vector<std::string>{"label 1", "done", "label 0", "keydet 1"}));
  EXPECT_FALSE(rs_active());
  expect_kept(w, 1, true);
  expect_kept(w, 2, true);
  EXPECT_EQ(w.u32(1, L::instr_mute_override), 0u);
  EXPECT_EQ(w.program.bytes[L::program_mute], 1);

  // a redo of the step puts the settings back on the destination while its root reads 0
  w.pads[2].put(L::instr_trigger, uint32_t(0));
  w.pads[2].put(L::instr_key_root, int32_t(0));
  rs_history(0x1234, 1);
  EXPECT_EQ(w.u32(2, L::instr_trigger), 0u) << "another step";
  rs_history(w.group, 1);
  EXPECT_EQ(w.u32(2, L::instr_trigger), 1u);
  w.pads[2].put(L::instr_trigger, uint32_t(0));
  w.pads[2].put(L::instr_key_root, int32_t(5));
  rs_history(w.group, 1);
  w.pads[2].put(L::instr_key_root, int32_t(0));
  rs_history(w.group, 1);
  EXPECT_EQ(w.u32(2, L::instr_trigger), 0u) << "forgotten once the pad's root was set";
}

TEST(ResamplePadRender, KnobFxPrintingNarrowsTheChainsForTheRenderAndTapsTheMaster) {
  world w;
  w.s.print_kfx = [] { return 1; };
  w.press(5);
  EXPECT_EQ(w.master.bytes[kInserts + L::inserts_enabled], 0x80);
  EXPECT_EQ(w.program.bytes[kInserts + L::inserts_enabled], 0);
  EXPECT_EQ(w.submix.bytes[kInserts + L::inserts_enabled], 0);
  EXPECT_EQ(w.gain(1), kGain) << "printed effects keep the pad's level";
  EXPECT_EQ(w.kind3_args[3], 3u) << "the pad's own tail";
  EXPECT_EQ(w.kind3_args[7], 1u) << "A";
  // the source pad's first event goes to the master tap, its fields put back after
  fake_object<64> ev;
  ev.put(L::rsev_scope, int32_t(4));
  ev.put(L::rsev_pad, int32_t(0));
  rs_on_pad_event(ev.at(), 0, 0, 0, 0);
  EXPECT_EQ(w.event_scope, 4) << "another pad";
  ev.put(L::rsev_pad, int32_t(1));
  ev.put(L::rsev_bus, int32_t(7));
  rs_on_pad_event(ev.at(), 0, 0, 0, 0);
  EXPECT_EQ(w.event_scope, 0);
  EXPECT_EQ(w.event_bus, 2);
  EXPECT_EQ(get<int32_t>(ev.at() + L::rsev_scope), 4);
  EXPECT_EQ(get<int32_t>(ev.at() + L::rsev_bus), 7);
  rs_on_pad_event(ev.at(), 0, 0, 0, 0);
  EXPECT_EQ(w.event_scope, 4) << "once";
  w.pads[2].put(L::instr_gain, 0.25f);
  w.done();
  EXPECT_EQ(w.master.bytes[kInserts + L::inserts_enabled], 0xff);
  EXPECT_EQ(w.program.bytes[kInserts + L::inserts_enabled], 0xff);
  EXPECT_EQ(w.submix.bytes[kInserts + L::inserts_enabled], 0xff);
  EXPECT_EQ(w.gain(2), 0.25f) << "the destination takes no level when effects were printed";
  expect_kept(w, 2, false);
}

TEST(ResamplePadRender, APressThatStartsNoRenderRestoresTheSourceAndBlocksPressesForFiveSeconds) {
  world w;
  w.enter_kind2 = 0;
  w.press(5);
  EXPECT_FALSE(rs_active());
  expect_kept(w, 1, true);
  w.calls.clear();
  w.clock += 3000;
  w.press(6);
  EXPECT_TRUE(w.calls.empty()) << "ignored";
  w.clock += 3000;
  w.enter_kind2 = 1;
  w.press(6);
  EXPECT_EQ(w.calls.back(), "pad 6");
  EXPECT_TRUE(rs_active());
}

TEST(ResamplePadRender, ARenderThatNeverStartsFinishesWhenTheScreenCloses) {
  struct {
    int64_t answer;
    bool restored;
  } cases[] = {{-1, true}, {0, false}};
  for (auto c : cases) {
    world w;
    w.kind3_answer = c.answer;
    w.press(5);
    rs_screen_closed();
    EXPECT_EQ(!rs_active(), c.restored) << c.answer;
    EXPECT_EQ(w.u32(1, L::instr_trigger), c.restored ? 1u : 0u);
    if (!c.restored) continue;
    w.calls.clear();
    w.clock += 1000;
    w.press(5);
    EXPECT_EQ(w.calls.back(), "pad 5") << "a press after the close is taken";
  }
}

TEST(ResamplePadRender, WithoutACurrentPadOrADrumProgramThePressIsIgnored) {
  for (int which = 0; which < 2; which++) {
    world w;
    if (which == 0) w.project.put(L::project_current_pad, int32_t(-1));
    else w.program.put(0, uintptr_t(0x1));
    w.press(5);
    EXPECT_TRUE(w.calls.empty()) << which;
    EXPECT_FALSE(rs_active());
  }
}

TEST(ResamplePadRender, TheDestinationIsThePressTrackWhenItIsADrumTrack) {
  world w;
  w.s.mode_pad = [] { return 0; };
  w.press(5);
  EXPECT_EQ(rs_on_dest_track(0, 0), w.track.at());
  w.s.drum_tracks = [](uintptr_t[16]) { return 0; };
  EXPECT_EQ(rs_on_dest_track(0, 0), uintptr_t(0x4444));
  w.calls.clear();
  w.done();
  EXPECT_EQ(w.calls, (std::vector<std::string>{"done", "keydet 1"})) << "Seq mode: the key, no label";
}

}  // namespace
