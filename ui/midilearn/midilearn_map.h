// MIDI learn's map: which outside controller or note (a source) stands for which of the
// device's controls or commands (a target), the file "brakmod-midi.txt" that keeps it, and the
// edits of the MIDI Learn page. Pure data and files; the worker and the hooks use it.
#pragma once
#include <stdio.h>

#include "core/common.h"
#include "core/setscreen/setscreen.h"

// Source key: bit 11 kind (0 controller, 1 note), bits 7-10 channel - 1, bits 0-6 number.
constexpr int kLearnSources = 4096;
constexpr int kLearnEntries = 128;
constexpr int kLearnCommands = 92;  // 0 to 91; 43 and above are value targets
constexpr int kLearnLineMax = 159;

enum learn_kind : uint8_t { kLearnButton = 1, kLearnKnob = 2, kLearnPad = 3, kLearnCommand = 4 };
enum learn_mode : uint8_t { kLearnHold = 0, kLearnTap = 1 };

struct midilearn_entry {
  uint8_t kind, arg, mode;
};
struct midilearn_map {
  uint8_t index[kLearnSources];  // 1-based entry number, 0 not mapped
  midilearn_entry entry[kLearnEntries];
  int32_t count;
};
static_assert(sizeof(midilearn_map) == 4484);

inline uint32_t midilearn_key(int note, int channel, int number) {
  return uint32_t(note) << 11 | uint32_t(channel - 1) << 7 | uint32_t(number);
}
// Target code: kind << 8 | argument; 0 none.
inline uint32_t midilearn_target(int kind, int arg) { return uint32_t(kind) << 8 | uint32_t(arg); }
// Knobs and commands 43 to 91 take values; mode means nothing for them.
inline bool midilearn_value_target(midilearn_entry e) {
  return e.kind == kLearnKnob || (e.kind == kLearnCommand && e.arg > 42);
}

BKN_EXPORT char* midilearn_cmd_name(int command, char* buffer, int size);
// "K1", "PAD 3", "Play/Stop", a button's name ... into out (24 bytes).
const char* midilearn_target_name(uint32_t target, char* out);
// "CC 7 ch1" / "Note 36 ch10" into out.
void midilearn_source_text(uint32_t key, char* out, size_t size);

// The file's lines that hold no mapping (comments, blank lines, words the reader does not know),
// kept so that a rewrite puts them back in place: each before the mapping line of its anchor
// source, or after every mapping. Lines past the bounds are not kept.
constexpr int kLearnKeptLines = 128;
constexpr size_t kLearnKeptText = 8192;
struct midilearn_kept {
  int count;
  uint16_t anchor[kLearnKeptLines];  // a source key, or kLearnSources: after every mapping
  uint16_t start[kLearnKeptLines];   // in text, each line ends with its 0
  size_t used;
  char text[kLearnKeptText];
};

// One line of the file (cut at '#'): 1 a mapping, 0 nothing on it, -1 ignored.
int midilearn_parse_line(const char* line, uint32_t* key, midilearn_entry* entry);
// The whole file into `map` (cleared first) and its other lines into `kept` (when given); a
// UTF-8 byte-order mark and CRLF line ends are read as a text editor writes them. Logs ignored
// lines and the count. Returns the number of entries, or -1 with errno (ENOENT: no file) when
// the file could not be opened as a regular file or read to its end.
int midilearn_read(const char* path, midilearn_map* map, midilearn_kept* kept = nullptr);
// The header and one line per mapped source, controllers first, in key order, with the kept
// lines in their places.
bool midilearn_write(FILE* f, const midilearn_map& map, const midilearn_kept* kept = nullptr);
// Replaces the file safely; 0 or -1.
int midilearn_save(const char* path, const midilearn_map& map, const midilearn_kept* kept = nullptr);
// `file`'s mappings joined by those of `memory` whose sources the file lacks, while there is
// room; returns how many of memory's did not fit.
int midilearn_merge(const midilearn_map& file, const midilearn_map& memory, midilearn_map* out);

enum learn_edit_op { kLearnDelete = 1, kLearnToggle = 2, kLearnClear = 3, kLearnWake = 4 };
// The map after an edit, rebuilt from `from` in key order; returns the number of changes.
int midilearn_rebuild(const midilearn_map& from, midilearn_map* to, int op, uint32_t key);
// Binds `key` to `e` in place: 1 new, 2 replaced, 0 the map is full.
int midilearn_bind(midilearn_map* map, uint32_t key, midilearn_entry e);
// The MIDI Learn page's rows in source-key order.
int midilearn_rows(const midilearn_map& map, settings_learn_row* rows, int max);
