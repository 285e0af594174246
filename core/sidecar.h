// The library's own values of the current stock project (pad names, track MIDI channels and mute
// groups, effect states, rest values), kept in the side file ".brakken" in the project's
// "_[ProjectData]" folder and carried along by the stock load, new and save.
#pragma once
#include "core/common.h"
#include "core/hook.h"

struct sidecar_fx_params {
  int32_t effect_id;
  int32_t enabled;  // 0/1
  int32_t count;    // 0..64
  float params[64];
};
static_assert(sizeof(sidecar_fx_params) == 268);

struct sidecar_padname_entry {
  char program[64];  // program or track name
  int32_t pad;       // 0..127
  char name[32];
};
static_assert(sizeof(sidecar_padname_entry) == 100);

struct sidecar_track_entry {
  char name[64];
  int32_t midich;   // 0 none, 1..16, 17 Off
  int32_t mutegrp;  // 0 none, 1..8
};

struct sidecar_autorest_entry {
  char target[64];
  int32_t param;
  float value;
};

constexpr int kSidecarPadnames = 512, kSidecarTracks = 16, kSidecarAutorest = 64, kSidecarOther = 512;

struct sidecar_state {
  int32_t kfx = -2;               // -2 unset, -1 off, 0..3 a choice, 4 and above hidden
  int32_t rows[3] = {-2, -2, -2};  // padfx, flexbeat, colorcomp: -2 unset, 0 off, 1 insert, 2 hidden
  int32_t fx_set[2] = {};
  sidecar_fx_params fx[2] = {};  // Knob FX, Color Comp
  char other[kSidecarOther] = {};  // lines of keys this version does not know, each ending in "\n"
  int32_t other_len = 0;
  sidecar_padname_entry padnames[kSidecarPadnames] = {};
  int32_t padname_count = 0;
  sidecar_track_entry tracks[kSidecarTracks] = {};
  int32_t track_count = 0;
  int32_t submixgrp[8] = {};
  sidecar_autorest_entry autorest[kSidecarAutorest] = {};
  int32_t autorest_count = 0;
  int32_t recq_strength = -2;  // 0..99; -2 unset (100)
  int32_t found = 0;           // the last loaded project had a side file
};

// ---- the file format (sidecar_file.cpp) ----

constexpr size_t kSidecarReadMax = 256 * 1024;  // far above what the writer makes
constexpr size_t kSidecarTextMax = 96 * 1024;   // the most the writer makes

void sidecar_state_reset(sidecar_state* s);
bool sidecar_state_empty(const sidecar_state& s);
// Reads the file's text into a reset state: bad lines are skipped with a log line each.
void sidecar_parse(sidecar_state* s, const char* text, size_t len);
// The file's text (without a terminating zero); its length, never more than kSidecarTextMax.
size_t sidecar_format(const sidecar_state& s, char* out);
// "<project without .xpj>_[ProjectData]/.brakken"; false when the path has no side file.
bool sidecar_file_path(const char* project, char* out, size_t size);

// ---- the module ----

// Stock functions the hooks call (their trampolines) and the record they read.
struct sidecar_load_result {  // the stock load's result: its error list
  uintptr_t errors_begin, errors_end, errors_cap;
};
struct sidecar_stock {
  sidecar_load_result (*load)(uintptr_t loader, uintptr_t path, uint64_t a2, uint64_t a3);
  void (*make_new)(uintptr_t loader, uint64_t a1, uint64_t a2, uint64_t a3);
  int (*save)(uintptr_t loader, uintptr_t path, uint64_t a2, uint64_t a3);
  const char* (*temp_xpj)();  // the temp project's file
  void (*tell)(const char* text);  // a Message popup on the stock UI thread; may be null
};
// Calls into modules not built yet: null until their module fills them.
struct sidecar_neighbours {
  void (*stepscr_project_change)(uintptr_t loader, uintptr_t path);
  int (*stepscr_save_begin)();
  void (*stepscr_save_end)(int token);
  void (*autoseq_save_begin)();
  void (*autoseq_save_end)();
  void (*recq_strength_load)(int strength);
  void (*knobfx_hidden_refresh)();
  void (*midiout_sync)();
};
const sidecar_neighbours& sidecar_library_neighbours();
// MIDI output, the step screen and the rest values, above this module; their installers fill these.
struct sidecar_upper {
  bkn_hook<void()> midiout_sync;
  bkn_hook<void(uintptr_t loader, uintptr_t path)> stepscr_project_change;
  bkn_hook<int()> stepscr_save_begin;  // the value for the save's end, -1 none
  bkn_hook<void(int value)> stepscr_save_end;
  bkn_hook<void()> autoseq_save_begin, autoseq_save_end;  // inside the step screen's pair
  bkn_hook<void()> knobfx_hidden_refresh;
  bkn_hook<void(int strength)> recq_strength_load;
};
sidecar_upper& sidecar_up();

// Installs the three wraps; on only when all three are in (sidecar_a64.cpp).
void sidecar_init(uintptr_t base);
// The module on over the given stock functions (a missing one leaves it off) and neighbours;
// starts the writer.
void sidecar_use(const sidecar_stock& stock, const sidecar_neighbours& nb);

// The wraps.
sidecar_load_result sidecar_on_load(uintptr_t loader, uintptr_t path, uint64_t a2, uint64_t a3);
void sidecar_on_new(uintptr_t loader, uint64_t a1, uint64_t a2, uint64_t a3);
int sidecar_on_save(uintptr_t loader, uintptr_t path, uint64_t a2, uint64_t a3);

// Getters: any thread; a pointer result is the calling thread's own copy, valid until its next
// call of the same getter.
BKN_EXPORT int sidecar_kfx();
BKN_EXPORT int sidecar_row(int n);
BKN_EXPORT const sidecar_fx_params* sidecar_fx(int slot);
BKN_EXPORT const sidecar_padname_entry* sidecar_padname(const char* program, int pad);
BKN_EXPORT int sidecar_midich(const char* track);
BKN_EXPORT int sidecar_mutegrp(const char* track);
BKN_EXPORT int sidecar_submixgrp(int n);
BKN_EXPORT int sidecar_recq_strength();
BKN_EXPORT int sidecar_autorest(const char* target, int param, float* out);
BKN_EXPORT int sidecar_busy();
BKN_EXPORT int sidecar_found();
BKN_EXPORT int sidecar_save_hooked();
BKN_EXPORT uintptr_t sidecar_project();
BKN_EXPORT const char* sidecar_live_xpj();
// The state as the file would hold it; its length.
BKN_EXPORT size_t sidecar_state_text(char* out, size_t size);

// Setters: refused while the module is off or a load or new runs; a change queues a write of
// the live project's side file.
BKN_EXPORT void sidecar_set_kfx(int v);
BKN_EXPORT void sidecar_set_row(int n, int v);
BKN_EXPORT void sidecar_set_fx(int slot, const sidecar_fx_params* record);
BKN_EXPORT int sidecar_set_padname(const char* program, int pad, const char* name);
BKN_EXPORT int sidecar_set_midich(const char* track, int channel);
BKN_EXPORT int sidecar_set_mutegrp(const char* track, int group);
BKN_EXPORT int sidecar_set_submixgrp(int n, int group);
BKN_EXPORT void sidecar_set_recq_strength(int s);
BKN_EXPORT void sidecar_set_autorest(const sidecar_autorest_entry* entries, int n);
BKN_EXPORT void sidecar_padname_rekey(const char* old_name, const char* new_name);
BKN_EXPORT void sidecar_padname_drop(const char* name);
BKN_EXPORT void sidecar_padname_copy(const char* from, const char* to, const uint64_t mask[2]);

// Waits until every queued write has been written (tests, and the stand-in's hooks).
BKN_EXPORT void sidecar_flush();
