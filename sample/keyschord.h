// Chord voices: each 16 Levels pad remembers the tones it started, and the stock's release of a
// note ends only the voices of the released pad or tone, where the stock would end every voice of
// the note. Log tag "kchord".
#pragma once
#include "core/common.h"

// Installs the hooks once; verbose: a thread logs the counters.
void keyschord_init(uintptr_t base, int verbose);
// Inside a 16 Levels note-on of pad 0-15 whose list has room: appends the event's tone.
BKN_EXPORT void keyschord_add_tone(uintptr_t event) BKN_WEAK;
// 1 with the pad and whether it is a note-on while active and inside a 16 Levels pad call.
BKN_EXPORT int keyschord_live(int* pad, int* note_on) BKN_WEAK;
// Inside a note-off from a known caller: 1 with the released tone's tune (1000: none).
BKN_EXPORT int keyschord_off_tune(int* tune) BKN_WEAK;
// The pad's tones' tunes (1000: none), at most max; a count above 8 reads 0.
BKN_EXPORT int keyschord_pad_tunes(int pad, int* out, int max) BKN_WEAK;
// The slice byte of the pad's first tone, -1 without one.
BKN_EXPORT int keyschord_pad_slice(int pad) BKN_WEAK;
// Skips this thread's next held-note call: 1 while active.
BKN_EXPORT int keyschord_keep_owner() BKN_WEAK;

// ---- the logic, with the stock calls it needs (tests give their own) ----

constexpr int kKeyschordPads = 16, kKeyschordTones = 8, kKeyschordNoTune = 1000;
constexpr int kKeyschordCallers = 3;
constexpr size_t kKeyschordMaxVoices = 1024;

struct keyschord_stock {
  uintptr_t base;
  void (*note_release)(uintptr_t owner, uint64_t a, uint64_t b, uint64_t value, int note);
  void (*voice_release)(uintptr_t voice, int how, int zero, float time);
  void (*note_off)(uintptr_t owner, uint64_t a, uint64_t b, int note, uint64_t value);
  void (*held)(uintptr_t owner, int note);
  int (*map_pad)(uintptr_t levels, int pad, uintptr_t event);
  int (*play_pad)(uintptr_t owner, int pad, int zero, int velocity);
  uintptr_t callers[kKeyschordCallers];  // return addresses of the known note-off calls, from the base
  uintptr_t drum_vtable;
  int class_check;
};
struct keyschord_counts {
  uint32_t filtered, live, kept;
  int l16_offs;
};

// Keeps the stock table; off_installed and active as the installer reached them.
void keyschord_start(const keyschord_stock* stock, int off_installed, int active);
keyschord_counts keyschord_counters();
// The hooks' bodies.
void keyschord_rel(uintptr_t owner, uint64_t a, uint64_t b, uint64_t value, int note);
void keyschord_voice(uintptr_t voice, int how, int zero, float time);
void keyschord_off(uintptr_t return_address, uintptr_t owner, uint64_t a, uint64_t b, int note, uint64_t value);
void keyschord_held(uintptr_t owner, int note);
int keyschord_mods(uintptr_t levels, int pad, uintptr_t event);
int keyschord_16l(uintptr_t owner, int pad, int zero, int velocity);
