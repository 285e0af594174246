// To Seq inside the module: the stock calls and neighbours its parts use (the installer fills
// the table, tests give their own) and the take state they share.
#pragma once
#include <atomic>

#include "core/common.h"
#include "core/peek.h"

struct tseq_stock {
  // stock functions, null when not taken at installation
  stock_post_fn post;
  void (*add_event)(uintptr_t controller, int pad, int zero, float velocity);
  void (*pad_on)(uintptr_t handler, int zero, int pad, uintptr_t none, int port, float velocity);
  void (*pad_off)(uintptr_t handler, int one, int pad, int port);
  void (*rec_start_after)(uintptr_t recorder, int64_t ticks);
  void (*play_start)(uintptr_t sequencer, int flag);
  void (*take_stop)(uintptr_t looper);
  void (*select_pad)(uintptr_t selection, int pad);
  void (*evset_insert)(uintptr_t set, uintptr_t record);
  int (*evset_has)(uintptr_t set, uintptr_t record);
  int (*group_begin)(uintptr_t manager, const char* name);  // 0 when the group opened
  void (*group_end)();
  long (*submit)(uintptr_t manager, uintptr_t command, uintptr_t control);
  void (*set_tempo)(uintptr_t sample, float bpm);
  // neighbours (null: absent)
  int (*play_at)(uintptr_t sequencer, long tick);
  uintptr_t (*controller)();
  uintptr_t (*project)();
  uintptr_t (*sequencer)();
  int (*sequencer_valid)(uintptr_t sequencer, uintptr_t transport);
  int (*relocate)();
  uintptr_t (*midi_handler)();
  uintptr_t (*setter)();
  int (*sample_record)();
  int (*toseq)();
  int (*overdub)();
  void (*set_toseq)(int on);
  int (*tuner_open)();
  int (*recfx_label)();
  int (*looper_gen)();
  int (*looper_note_added)(int generation);
  uintptr_t (*pad_sample)(int pad);
  void (*keydet)(uintptr_t sample);
  int (*choke)(uintptr_t program, uintptr_t instrument, int how);
  int (*overlay_update)(int region, const uint32_t* pixels, int show);
  float (*param_value)(uintptr_t object, int target, int id);
  int64_t (*now_ms)();
  int64_t (*now_ns)();
  int note_258_no_pad;  // the build's note table: 258 is no pad
};

constexpr int kTseqPads = 128;
constexpr int kTseqRegion = 4;
constexpr uint32_t kTseqPort = 0x7FFFFFFA;  // the internal source of the pad hits

// The one take; every word atomic (stock threads, the audio thread, the watch thread, getters).
struct tseq_take_state {
  std::atomic<uintptr_t> take{0};
  std::atomic<int> armed{0}, pad{-1};
  std::atomic<int64_t> t{-1}, s{0}, l{0};
  std::atomic<int> arm_gen{0}, skip_gen{0}, seq_flag{0}, stopped{0};
  std::atomic<uintptr_t> pending_sequencer{0};
  std::atomic<int> recheck{0}, base_pad{-1}, finished{0}, in_group{0};
  std::atomic<int> note_pad{-1};
  std::atomic<int64_t> note_t{0}, note_l{0};
  std::atomic<uintptr_t> note_clock{0};
  std::atomic<int> looper_gen{0};
  std::atomic<int> replace_pad{-1};
  std::atomic<uintptr_t> replace_list{0}, replace_program{0};
  std::atomic<int> rec_state{-2}, relocate{0}, tuner_pad{-1}, label_shown{0}, label_key{-1};
  // the old take of a pad recorded over
  std::atomic<uintptr_t> silent_program{0}, silent_instr{0}, choke{0};
  std::atomic<int> silent_pad{-1}, choke_pad{-1};  // choke_pad: the request's, written before it
  std::atomic<int64_t> silent_ns{0};
  // reports of other threads for the watch thread, taken once
  std::atomic<uint64_t> choked{0};  // the request's pad << 32 | voices + 1: one word, read whole
  std::atomic<int> started{0}, started_mode{0}, started_counting{0};
  std::atomic<int64_t> started_n{0};
  std::atomic<uintptr_t> padtap{0};  // the kept pad-tap record
};

tseq_take_state& tseq_state();
const tseq_stock& tseq_calls();
int tseq_verbose();

// Layer table (tseq_layer.cpp): one entry per note number of the current clip.
struct tseq_layer_entry {
  int32_t count;  // 0, 1, or 2 for two or more
  int64_t tick, length;  // of the last note seen
};
void tseq_layer_walk(uintptr_t list, tseq_layer_entry out[kTseqPads]);
void tseq_layer_watch(int64_t now_ms);  // the watch thread's refresh, at most every 30 ms
void tseq_layer_signal_on();            // both event-list hooks are in
void tseq_layer_counts(int* hits, int* walks);
int tseq_pad_of_note(const int32_t* table, int note);
// The hooks: the stock's tempo guess for a sample, an event list destroyed or changed.
void tseq_tempo_guess(uintptr_t sample, float guess);
int tseq_evl_dtor(uintptr_t list);
int tseq_evl_notify(uintptr_t list);

// Take steps and hooks (tseq_take.cpp).
int tseq_h_start(uintptr_t looper, int pad);
int tseq_h_now(uintptr_t recorder);
int tseq_h_finish(uintptr_t looper);
long tseq_h_undo(uintptr_t manager, uintptr_t command, uintptr_t control);
int tseq_h_done(uintptr_t command);
int tseq_h_seqnote(uintptr_t looper, int pad);
int tseq_h_padtap(uintptr_t record);
int tseq_h_chop(uintptr_t looper, int pad);
void tseq_h_replace(uint64_t* regs);  // x1 the list, x2 the set to remove
int tseq_metro_skips();               // 1: the metronome gate call is not made
void tseq_add_take_note();
void tseq_silence_pad(int pad);
int64_t tseq_loop_start(int64_t end);
int64_t tseq_start_after(int counting, int64_t s, int64_t now, double tempo);
// Readers of the take objects (0, -1 or defaults when unreadable).
int tseq_rec_state(uintptr_t looper);
uintptr_t tseq_transport(uintptr_t looper);
double tseq_take_tempo(uintptr_t looper);
struct tseq_clip_view {
  uintptr_t controller, clip, program, list;
};
tseq_clip_view tseq_view();
uintptr_t tseq_instrument(uintptr_t program, int pad);

// The trigger (tseq_trig.cpp): the take note's first pass, the report to the watch thread.
void tseq_trigger_first_pass(int pad, int64_t t, int64_t l, uintptr_t instrument, uintptr_t clock);
void tseq_trig_report();

// The watch thread (tseq_watch.cpp) and the label (tseq_label.cpp).
void tseq_watch_cycle();
void* tseq_watch_thread(void*);
void tseq_label_update();
void tseq_label_installed();

void tseq_use(const tseq_stock* stock, int verbose);

// Tests.
void tseq_reset_for_tests();  // the take, the layer table, the pins and the trigger
void tseq_layer_reset_for_tests();
void tseq_trig_reset_for_tests();
int tseq_trig_status_for_tests();
