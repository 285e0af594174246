// Kill EQ: a stock parametric EQ whose parameters 4, 5 and 6 hold 0, 1 and 0.5 plays as a
// three-band kill (silence to +6 dB) through the library's own band split.
#pragma once
#include "core/common.h"

// What the Kill EQ reads and calls of the stock; the installer fills it, tests give their own.
struct killeq_stock {
  float (*get)(uintptr_t effect, int index);             // the effect's own getter
  void (*set)(uintptr_t effect, int index, float value);  // the effect's own setter
  float (*proc_get)(uintptr_t proc, int index);           // the processing object's getter
  void (*process)(uintptr_t effect, uintptr_t block, int frames);  // the stock process, unwrapped
  int (*fresh)(uintptr_t effect, long frames);            // Knob FX's follow-up, null: none
  void (*capture)(uintptr_t source, const float* const* channels, int frames, int count);
  uintptr_t peq_class;     // the parametric EQ's processing object class table
  uint32_t peq_identity;   // and its identity word
  size_t fx_proc, fx_state, proc_identity;
  size_t block_channels, block_flags, block_buffers;  // of StockAudioBlock
};
void killeq_use(const killeq_stock* stock);

void killeq_init(uintptr_t base);
int killeq_marked(float p4, float p5, float p6);
float killeq_hz_from_param(int high, float v);
float killeq_param_from_hz(int high, float hz);
// The wrap of the stock insert-effect process.
void killeq_process(uintptr_t effect, uintptr_t block, int frames);
BKN_EXPORT void killeq_dump() BKN_WEAK;  // "keqdump"
void killeq_reset_for_tests();

BKN_EXPORT int killeq_is_peq2(uintptr_t effect) BKN_WEAK;  // the stock parametric EQ that can carry one
BKN_EXPORT int killeq_is(uintptr_t effect) BKN_WEAK;       // marked as a Kill EQ
// The nine creation pairs (ids, values); returns 9.
BKN_EXPORT int killeq_defaults(int* ids, float* values) BKN_WEAK;
BKN_EXPORT void killeq_setup(uintptr_t effect) BKN_WEAK;
BKN_EXPORT float killeq_knob(uintptr_t effect, int knob) BKN_WEAK;  // 0..1: three band gains, two crossovers
// The 1 or 2 parameters a knob value sets; the pair count.
BKN_EXPORT int killeq_params(uintptr_t effect, int knob, int* ids, float* values, float value) BKN_WEAK;
BKN_EXPORT void killeq_write(uintptr_t effect, int knob, float value) BKN_WEAK;  // direct, no undo
