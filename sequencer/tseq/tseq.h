// To Seq: a Looper take on the Sample Record screen becomes one note of its pad in the current
// sequence, in one undo step with the stock completion, heard in time from its first pass.
#pragma once
#include "core/common.h"

BKN_EXPORT void tseq_init(uintptr_t base);  // the library only (tseq_a64.cpp)

// B2 (13) on Sample Record toggles To Seq: 1 consumed. The painter of region 4.
BKN_EXPORT int tseq_note(int note, int velocity);
BKN_EXPORT void tseq_paint(uint32_t* pixels, int stride, int height);
// The Tuner screen's thread, each cycle: posts the pad tapped while the Tuner was open.
BKN_EXPORT void tseq_tuner_tick();

// The looper's view of the take.
BKN_EXPORT int tseq_take(void** take, long* length, double* tempo);
BKN_EXPORT int tseq_loop_now(void** take, long* length, double* tempo);
BKN_EXPORT void* tseq_rec();
BKN_EXPORT int tseq_label_shown();
BKN_EXPORT float tseq_pad_gain();
BKN_EXPORT uintptr_t tseq_pad_instr(uintptr_t* program);
BKN_EXPORT long tseq_probe_t(long* loop_start, long* length, int* armed);  // T
BKN_EXPORT int tseq_arm_gen();
BKN_EXPORT void tseq_rebase_t(long tick);
BKN_EXPORT int tseq_base_pad();
// 1 while To Seq silences that pad's old take (its sequence notes are dropped).
BKN_EXPORT int tseq_silent(uintptr_t program, int pad) BKN_WEAK;
BKN_EXPORT int tseq_busy() BKN_WEAK;  // Knob FX asks it; absent in trees without To Seq

// The tick of the note the take layers onto, or -1 (pad, loop start, sequence end, length).
BKN_EXPORT long tseq_find_base(int pad, long s, long e, long l);
// Sets the sample's tempo and keeps it against the stock's next guess (ten minutes, used once).
BKN_EXPORT void tseq_tempo_pin(uintptr_t sample, float bpm);

// Timed pad hits on the next audio tick (a pending one is replaced), and the tick itself.
BKN_EXPORT void tseq_trigger_post(int pad, long hold_ms) BKN_WEAK;
BKN_EXPORT void tseq_trigger_post_vel(int pad, long hold_ms, float velocity);
BKN_EXPORT void tseq_audio_tick(int frames);
