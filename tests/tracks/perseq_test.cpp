// Mute commands bound to the sequence they were made in: the stock may merge two commands into
// one undo step only when they belong to the same sequence (and, for the program's volume, follow
// the same curve).
#include <gtest/gtest.h>

#include <cstring>

#include "core/builds/layout.h"
#include "core/padroute.h"
#include "tests/core/log_capture.h"
#include "tests/fake_object.h"
#include "tracks/trkmute/trkmute.h"

namespace {

namespace L = stock_layout;

int merges;

using command = fake_object<256>;

}  // namespace

TEST(PerSequenceMutes, OnlyCommandsOfOneSequenceMerge) {
  static trkmute_perseq_stock stock{};
  stock.stpc_on = stock.sppc_on = 1;
  stock.stpc_merge = [](uintptr_t, uintptr_t) { return uint64_t(++merges); };
  stock.sppc_merge = stock.stpc_merge;
  trkmute_perseq_use(&stock);
  const trkmute_perseq_hooks& hooks = trkmute_perseq_hook_set();
  struct {
    const char* what;
    size_t field;
    unsigned char first, second;
    bool program;
    bool merged;
  } cases[] = {
      {"track mutes of one sequence", L::stpc_bound, 3, 3, false, true},
      {"track mutes of two sequences", L::stpc_bound, 3, 4, false, false},
      {"program mutes of two sequences", L::sppc_bound, 1, 2, true, false},
      {"program volumes on and off the curve", L::sppc_curve, 1, 0, true, false},
      {"program mutes of one sequence", L::sppc_bound, 2, 2, true, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    command a, b;
    a.bytes[k.field] = k.first;
    b.bytes[k.field] = k.second;
    merges = 0;
    uint64_t r = k.program ? hooks.sppc_merge(a.at(), b.at()) : hooks.stpc_merge(a.at(), b.at());
    EXPECT_EQ(r != 0, k.merged);
    EXPECT_EQ(merges, k.merged ? 1 : 0);
  }
  // a wrap set that did not go in whole leaves the merge to the stock
  stock.stpc_on = stock.sppc_on = 0;
  command a, b;
  a.bytes[L::stpc_bound] = 3;
  b.bytes[L::stpc_bound] = 4;
  EXPECT_NE(hooks.stpc_merge(a.at(), b.at()), 0u);
}

namespace {

// A loaded project with one drum track, four sequences (the second current), the Sequencer's
// per-sequence properties and a parameter writer whose controller serves `served`.
struct loaded {
  command app, project, track, program, sequencer, props, setter, controller, clip, other;
  uintptr_t tracks[1], sequences[4];
  static inline int drum_vtable, sequencer_vtable, ctors, writes, stock_steps;
  static inline uintptr_t writer;
  trkmute_stock mute_table{};
  trkmute_perseq_stock stock{};

  loaded() {
    tracks[0] = track.at();
    for (uintptr_t& q : sequences) q = other.at();
    app.put(L::app_project, project.at());
    project.put(L::project_tracks, uintptr_t(tracks));
    project.put(L::project_tracks + 8, uintptr_t(tracks + 1));
    track.put(L::track_program, program.at());
    program.put(0, uintptr_t(&drum_vtable));
    sequencer.put(0, uintptr_t(&sequencer_vtable));
    sequencer.put(L::seq_current, int32_t(1));
    sequencer.put(L::seq_sequences, uintptr_t(sequences));
    sequencer.put(L::seq_sequences + 8, uintptr_t(sequences + 4));
    sequencer.put(L::seq_perseq, props.at());
    props.put(L::perseq_sequencer, sequencer.at());
    props.put(L::perseq_arg, other.at());
    setter.put(L::setter_controller, controller.at());
    serve(project.at());
    padroute_use({[](uintptr_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {},
                  uintptr_t(&drum_vtable)});
    padroute_on_load(app.at(), 0, 0, 0, 0, 0, 0, 0);
    writer = setter.at();
    mute_table.writer = [] { return writer; };
    trkmute_use_stock(mute_table, 0);
    static command* the_clip;
    the_clip = &clip;
    stock.enabled = 1;
    stock.sequencer = [] { return uintptr_t(0); };
    stock.sequencer_vtable = uintptr_t(&sequencer_vtable);
    stock.perseq_ctor = [](uintptr_t w, uintptr_t, uintptr_t project, uintptr_t, uintptr_t) {
      ctors++;
      memcpy(reinterpret_cast<void*>(w + L::perseq_project), &project, sizeof project);
    };
    stock.perseq_flag_set = [](uintptr_t, int) {};
    stock.perseq_set_sequence = [](uintptr_t, int, int) {};
    stock.perseq_write = [](uintptr_t, uintptr_t, int, int, float) { writes++; };
    stock.sequence_at = [](uintptr_t, int i) { return i >= 0 && i < 4 ? uintptr_t(0x1000 + i) : uintptr_t(0); };
    stock.clip_lookup = [](void* out, uintptr_t, const void*) {
      uintptr_t r[2] = {the_clip->at(), 0};
      memcpy(out, r, sizeof r);
    };
    stock.release_ref = [](uintptr_t) {};
    stock.stpc_do = stock.stpc_undo = stock.sppc_do = stock.sppc_undo = [](uintptr_t) {
      return uint64_t(++stock_steps);
    };
    static command* seq;
    seq = &sequencer;
    stock.sequencer = [] { return seq->at(); };
    trkmute_perseq_use(&stock);
  }
  void serve(uintptr_t p) { controller.put(L::controller_project, p); }
};

}  // namespace

// The per-sequence writer object is made only for a checked writer that serves the loaded project;
// once it is, a track or program mute made in another sequence is redirected into that sequence's
// stored values only while the whole wrap set of its command is in: after a partly failed
// install the stock's own do and undo run, so redo and undo change the same (live) state.
TEST(PerSequenceMutes, TheWriterServesTheProjectAndRedirectsNeedTheirWrapSet) {
  loaded w;
  w.serve(w.other.at());
  trkmute_loaded();
  loaded::writer = 0;
  w.serve(w.project.at());
  trkmute_loaded();
  EXPECT_EQ(loaded::ctors, 0);
  EXPECT_NE(log_text().find("trkmute: perseq: no writer/project yet"), std::string::npos);
  loaded::writer = w.setter.at();
  trkmute_loaded();
  ASSERT_EQ(loaded::ctors, 1);
  ASSERT_NE(log_text().find("trkmute: perseq: on"), std::string::npos);

  const trkmute_perseq_hooks& hooks = trkmute_perseq_hook_set();
  command track_mute, program_mute;  // both made in the first sequence
  track_mute.put(L::stpc_track, w.track.at());
  track_mute.put(L::stpc_param, int32_t(256));
  track_mute.put(L::stpc_bound, uint8_t(1));
  program_mute.put(L::sppc_program, w.program.at());
  program_mute.put(L::sppc_target, int32_t(257));
  program_mute.put(L::sppc_param, int32_t(256));
  program_mute.put(L::sppc_bound, uint8_t(1));
  for (int on : {1, 0}) {
    SCOPED_TRACE(on ? "wraps in" : "a wrap missing");
    w.stock.stpc_on = w.stock.sppc_on = on;
    loaded::writes = loaded::stock_steps = 0;
    hooks.stpc_do(track_mute.at());
    hooks.stpc_undo(track_mute.at());
    hooks.sppc_do(program_mute.at());
    hooks.sppc_undo(program_mute.at());
    EXPECT_EQ(loaded::writes, on ? 4 : 0);
    EXPECT_EQ(loaded::stock_steps, on ? 0 : 4);
  }
  padroute_on_load(0, 0, 0, 0, 0, 0, 0, 0);
  trkmute_perseq_use(nullptr);
  static const trkmute_stock none{};
  trkmute_use_stock(none, 0);
}

// A load that outran the object scan (no writer yet) is taken up again by the screen cycle once
// the writer serves the project, and only once.
TEST(PerSequenceMutes, ALoadBeforeTheWriterIsFoundRunsOnceItIs) {
  loaded w;
  w.stock.post = [](ui_closure* c) { c->invoker(c->captured); };
  auto taken_up = [] { return count_of(log_text(), "trkmute: perseq: on") + count_of(log_text(), "trkmute: fill: load"); };
  loaded::writer = 0;
  trkmute_loaded();
  int before = taken_up();
  trkmute_load_retry();
  EXPECT_EQ(taken_up(), before) << "still no writer";
  loaded::writer = w.setter.at();
  trkmute_load_retry();
  EXPECT_EQ(taken_up(), before + 1);
  trkmute_load_retry();
  EXPECT_EQ(taken_up(), before + 1) << "once";
  padroute_on_load(0, 0, 0, 0, 0, 0, 0, 0);
  trkmute_perseq_use(nullptr);
  static const trkmute_stock none{};
  trkmute_use_stock(none, 0);
}
