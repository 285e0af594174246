// The developer command file: a watcher takes "/tmp/brakmod.cmd" away every 100 ms and runs its
// lines, which play MIDI into the stock input path, write raw bytes to the stock MIDI device and
// call debug entry points of the modules. Only a private regular file of ours is obeyed.
#pragma once
#include "core/common.h"
#include "core/hook.h"

// One parsed line: a word of at most 15 characters and up to four integers (decimal, 0x hex or
// 0 octal; those not given are 0). n counts the items read, the word included.
struct synth_line {
  const char* text;  // the whole line
  char word[16];
  int v[4];
  int n;
};

inline bool synth_in(int v, int lo, int hi) { return v >= lo && v <= hi; }

// A word of the command file: run answers 1 taken, 0 not taken (later rows and the error
// follow), -1 refused (a value out of range).
struct synth_word {
  const char* word;
  int needs;                         // the least number of integers
  int (*run)(const synth_line& l);  // null: the module is not in this build, so the word is not taken
};
// The modules' words: delegates offered the whole line before the core's own words, the words,
// and delegates offered it last.
struct synth_table {
  const synth_word* first;
  size_t first_count;
  const synth_word* words;
  size_t words_count;
  const synth_word* last;
  size_t last_count;
};
// The wiring hands its table over before the watcher starts; until then only the core's own
// words are taken.
void synth_use_words(const synth_table* table);
// 1 parsed (n may be 0 for a blank line); 0 when a word is too long or a number does not fit
// in an int (the line is refused whole, never wrapped).
int synth_parse(const char* text, synth_line* out);

// Starts the watcher once; `dispatch_midi` is the stock parser dispatch the events go through.
void synth_start(uintptr_t dispatch_midi);
// Offers one line to the delegates and the word table; logs "synth: bad cmd" when nobody took it.
BKN_EXPORT void synth_run_line(const char* line);
// Splits text at carriage returns and line feeds and runs each line.
void synth_run_text(const char* text);
// Renames `path` to "<path>.work", keeps it only when it is a private regular file (a refused
// one is deleted with a log line), reads at most `cap` bytes and deletes it. Returns the byte
// count, 0 when there was nothing to take or it was refused.
size_t synth_take(const char* path, char* buf, size_t cap);

BKN_EXPORT void synth_event(int status, int data1, int data2);
// The modules above that a played event tells; each one's installer fills its own.
struct synth_upper {
  bkn_hook<void()> stepscr_lat_mark;  // a pad hit goes in: the step screen's latency mark
};
synth_upper& synth_up();
// Hex bytes written in one write to the first descriptor open for writing on `device`.
void synth_out_to(const char* text, const char* device);
// Tests: where synth_event finds the parser and dispatches (the chains' parser and the stock
// function otherwise).
void synth_use_stock(void* (*parser)(), void (*dispatch)(void* parser, const void* event));
// "ldwav": a regular ".wav" file under one of the storage roots.
int synth_wav_path_ok(const char* path);
