// Per-build data of the one stock build this library is made for: its build-id, where its
// note lies, and the offsets (from the stock load address) of every stock function, data word
// and patch site the library touches. The table of the simulated build is generated from the
// linked stand-in by core/builds/gen_build.py; a real build would carry a hand-checked table.
#pragma once
#include "core/common.h"

// Stock functions and objects, reached as base + offset.
#define STOCK_FUNCTIONS(X)   \
  X(stock_post_to_ui)        \
  X(stock_handle_cc)         \
  X(stock_handle_note)       \
  X(stock_audition_entry)    \
  X(stock_audition_play)     \
  X(stock_audition_stop)     \
  X(stock_path_is_file)      \
  X(stock_string_free)       \
  X(stock_get_selected_file) \
  X(stock_dispatch_midi)

// Stock data words: the I2S playback buffer (frames per period, then period count).
#define STOCK_DATA(X) X(stock_i2s_playback_buffer)

// Single instructions patched in place: the site, the stock word and the replacement.
#define STOCK_INSNS(X) X(tapled)

enum stock_sym : int {
#define X(name) SYM_##name,
  STOCK_FUNCTIONS(X) STOCK_DATA(X)
#undef X
  SYM_COUNT
};

enum stock_insn : int {
#define X(name) INSN_##name,
  STOCK_INSNS(X)
#undef X
  INSN_COUNT
};

struct stock_insn_site {
  uintptr_t site;     // offset of the instruction
  uint32_t stock;     // the word the stock build holds there
  uint32_t patched;   // the word the library writes
};

struct stock_build {
  const char* build_id;    // 40 lower-case hex digits
  uintptr_t note_offset;   // the GNU build-id note, from the first mapping
  uintptr_t off[SYM_COUNT];
  stock_insn_site insn[INSN_COUNT];
};

extern const stock_build this_build;

inline uintptr_t stock_addr(uintptr_t base, stock_sym s) { return base + this_build.off[s]; }
