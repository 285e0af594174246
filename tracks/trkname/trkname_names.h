// Renames of tracks, submixes, sequences, pads and free text: the pure rules (kinds and titles,
// trimming, free names, the seen-name table and the side-file rekey, the preset lists and the
// K1 colour steps), apart from the stock screens they run on.
#pragma once
#include "core/common.h"

enum trkname_kind : int { kNameTrack = 0, kNameSubmix = 1, kNameSequence = 2, kNamePad = 3, kNameText = 4 };
constexpr int kNameKinds = 5;
constexpr int kNameMax = 64;  // 63 characters and the end

// "Track Name", "Submix Name", "Sequence Name", "Pad", "Folder Name"; "" outside 0..4.
const char* trkname_kind_label(int kind);
// The name entry's title: "Pad Name A01" for pad 0..127, the caller's title (or "Folder Name")
// for free text, else the kind's label.
void trkname_title(int kind, int pad, const char* text_title, char* out, size_t size);
// text without leading and trailing spaces, cut at a character to size - 1 bytes.
void trkname_trim(const char* text, char* out, size_t size);
// "T%02d".
BKN_EXPORT void track_short(int number, char* buf, size_t size);

// The name a track may take: `wanted` itself, or the first free "%s-%d" when another track (not
// `self`) carries it; 0 when every suffix is taken (out then holds wanted).
int trkname_free_name(const char* wanted, const char (*names)[128], int count, int self, char* out, size_t size);

// ---- the seen-name table ----

constexpr int kSeenMax = 64;
struct trkname_seen_entry {
  uintptr_t track;
  uintptr_t program;
  char name[kNameMax];
};
// Moves side-file pad names from the names seen to the names now for every track (same object
// and program) whose name changed: old -> temporary key j, then temporary key j -> new, so that
// swapped names never collide. Returns the pairs moved.
using trkname_rekey_fn = void (*)(const char* from, const char* to);
int trkname_rekey(const trkname_seen_entry* seen, int seen_count, const trkname_seen_entry* now, int now_count,
                  trkname_rekey_fn rekey);

// ---- presets ----

struct trkname_preset_list {
  int count;
  const char* const* full;
  const char* const* abbreviated;
};
// The presets of a kind (count 0 for free text).
trkname_preset_list trkname_presets(int kind);
// The indices of the presets not hidden (at most 32); hidden(kind, n) answers the setting.
int trkname_visible(int kind, int (*hidden)(int kind, int n), int out[32]);
// The row the list opens on: the last pick when visible, else 0.
int trkname_first_row(const int* visible, int count, int last_pick);
// The first row drawn so that the selection stays in view among 7 rows.
int trkname_first_shown(int selected, int count);

// ---- K1 colour steps ----

constexpr uint32_t kGestureGapMs = 999;
struct trkname_k1_state {
  int last = -1;      // last K1 value, -1 none
  uint32_t at = 0;    // and its time
};
// One K1 value: +1 or -1 for a step, 0 when it only arms the gesture or repeats.
int trkname_k1_step(trkname_k1_state* st, int value, uint32_t now);
// The colour index after `steps`: no colour yet (-1) counts as 24 stepping down, -1 stepping up.
int trkname_colour_after(int index, int steps);

// ---- drawing (trkname_list.cpp) ----

// The list's soft keys (320 x 27 from screen row 13), its rows (320 x 200 from screen row 40:
// up to 7 rows of 26 from row 44, the selected one on a bar) and the K1 swatch (100 x 32 from
// screen row 206; colour 0: none).
constexpr int kListKeysH = 27, kListRowsH = 200, kSwatchW = 100, kSwatchH = 32;
void trkname_paint_keys(uint32_t* px, int kind, int abbreviate);
void trkname_paint_rows(uint32_t* px, const char* const* names, int count, int selected);
void trkname_paint_swatch(uint32_t* px, uint32_t colour);
