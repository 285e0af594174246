// Explode: the pads of the current drum track that have notes become new drum tracks, one per
// pad or per mute group, in one undo step; Dup. Track with its effects copied or moved to a free
// submix; the questions that lead there; the submix routes those steps set, put back at Undo
// and Redo.
#pragma once
#include "core/common.h"

// ---- counts and plan (explode_plan.cpp, pure) ----

enum explode_status {
  kExplodeReady = 0,
  kExplodeNoProject = 1,
  kExplodeNotDrum = 2,
  kExplodeNoList = 3,
  kExplodeNoNotes = 4,
  kExplodeTooMany = 5,
  kExplodeNotDone = 6,
  kExplodePlaying = 7,
  kExplodeNoAllSeqs = 8,
  kExplodeNoMemory = 9,
};

struct explode_counts {
  int32_t status;
  int32_t track;     // among the drum tracks, -1 none
  int32_t drums;     // drum tracks
  int32_t sequence;  // current sequence index, -1 none
  int32_t pads;      // pads with notes
  int32_t new_tracks;
  int32_t memory;    // 1: the run would fit without the pad effects
};

constexpr int kExplodeMax = 16;  // drum tracks a project holds; plan entries

// A 128-bit set (pads or note numbers).
struct explode_set {
  uint64_t w[2];
  bool has(int i) const { return i >= 0 && i < 128 && ((w[i / 64] >> (i % 64)) & 1); }
  void add(int i) {
    if (i >= 0 && i < 128) w[i / 64] |= uint64_t(1) << (i % 64);
  }
  bool empty() const { return !w[0] && !w[1]; }
};

// The mute group of a pad's mute-group value (1097, 0..1): 0 none, 1..32; -1 when the value is
// outside what a group can be (NaN, infinite, or rounding above 32).
int explode_mute_group(float value);
// The pad a linked-pad value (1028-1031) names, 0..127, or -1.
int explode_linked_pad(float value);

// What a drum program's pads say, as read for one evaluation.
struct explode_pads {
  int32_t note[128];   // the note each pad plays (0-127 valid)
  int8_t group[128];   // explode_mute_group of each pad (-1 counts as 0, logged)
  int32_t effects;     // occupied insert slots over the pads
};

struct explode_eval {
  explode_set pads;     // pads with notes
  uint32_t groups;      // bit g - 1: group g has a pad with notes
  int32_t pad_count, ungrouped, new_tracks;
};
explode_eval explode_evaluate(const explode_pads& pads, const explode_set& notes);

// MiB the run needs (with the 250 MiB reserve).
long explode_need_mib(int effects, int new_tracks);
// Short of memory: free is known (not negative) and below the need. The memory flag: short,
// pad effects above 0, and the second reading enough without them.
bool explode_short(long free_mib, int effects, int new_tracks);
int explode_memory_flag(bool short_now, int effects, long free_again, int new_tracks);
// The status of an evaluation: 4 no notes, 9 short (when it fits), 5 too many tracks, else 0
// (the caller checks the play state after).
int explode_status_of(int new_tracks, int drums, bool short_of_memory);

// One new track: its mute group (0 none), its highest pad and its pads' note numbers.
struct explode_entry {
  int32_t group;
  int32_t pad;
  explode_set notes;
};
// The plan: pads from 127 down; a grouped pad joins its group's entry (the first met makes it),
// an ungrouped pad of the set gets its own. The entries, or -1 for a 17th.
int explode_plan(const explode_pads& pads, const explode_eval& eval, explode_entry plan[kExplodeMax]);
// The entry a pad belongs to, or -1.
int explode_entry_of(const explode_entry* plan, int count, const explode_pads& pads, int pad);

// Event types of a stock event list.
constexpr int kEventAutomation = 1, kEventNote = 3;
// Which plan entries (bit j) an event goes to: a note to the entries playing it; automation of
// a per-pad parameter to the entries playing the note it applies to; other automation and types
// 0 and 2 to all; other types to none.
uint32_t explode_event_entries(const explode_entry* plan, int count, int type, int note, int param);

// "A01"-style sequence name ("%c%02d"), or "?" for a negative index.
void explode_sequence_name(int index, char out[8]);
// The status text: up to three lines of 32 bytes (empty lines "").
void explode_status_text(const explode_counts& c, char lines[3][32]);

// ---- the questions' texts (explode_questions.cpp, pure) ----

struct explode_question {
  char title[32];
  char lines[3][32];
  char alt_lines[3][32];  // while the B2 toggle is on
  char b2[16], b3[16];
  int highlight;  // B3 light blue
  int b3_off;
  int toggle;     // B2 is a toggle
  int flags;      // the answers it accepts
};
// The flags' bits: first question 0 Explode, 1 Dup. Track; scope 0 This Seq, 1 All Seqs, 2 the
// source has effects; effects questions 0 Copy FX, 1 To Submix.
enum { kAskExplode = 1, kAskDup = 2, kAskThisSeq = 1, kAskEffects = 4, kAskCopyFx = 1, kAskToSubmix = 2 };

void explode_first_question(const explode_counts& c, explode_question* q);
// Scope question; fx: the source's insert-slot mask.
void explode_scope_question(const explode_counts& c, unsigned fx, explode_question* q);
// Effects questions; submix: the free submix (0-based), -1 none.
void explode_effects_question(const explode_counts& c, unsigned fx, int submix, explode_question* q);
void explode_events_question(const explode_counts& c, explode_question* q);
void explode_dup_fx_question(const explode_counts& c, unsigned fx, int submix, explode_question* q);

// ---- the run (explode.cpp, UI thread) ----

// What the run calls of the stock besides the track lifecycle's table; filled by explode_init.
struct explode_stock {
  float (*param)(uintptr_t program, int pad, int id);  // a pad parameter, 0..1
  void (*set_output_route)(uintptr_t cell, uintptr_t value);
  void (*set_list_swing)(uintptr_t controller, uintptr_t list, int64_t amount, float a, float b);
  int (*count_inserts)(uintptr_t chain);
  uintptr_t (*get_insert)(uintptr_t chain, int slot);
  void (*set_param)(uintptr_t writer, uintptr_t program, int target, int id, float value);
  void (*evset_insert)(uintptr_t set, uintptr_t event);
  void (*erase_pad_mask)(uintptr_t controller, uintptr_t program, uintptr_t mask);
  void (*set_pad_colour)(const uintptr_t* ctx, uintptr_t block, int pad, uint32_t rgb);  // ctx {manager, factory}
  void (*copy_pad)(uintptr_t controller, uintptr_t from, uintptr_t to, int from_pad, int to_pad);
  int (*pad_in_use)(uintptr_t program, int pad);
  int (*undo)(uintptr_t manager);
  void (*pad_name)(uintptr_t program, int pad, char* out, size_t size);  // the program's method
};
void explode_use_stock(const explode_stock* stock);
const explode_stock* explode_stock_table();  // null before explode_init

BKN_EXPORT int explode_count(explode_counts* out);
BKN_EXPORT int explode_count_all(explode_counts* out);
BKN_EXPORT void explode_last(explode_counts* out);
BKN_EXPORT int explode_run(int to_submix, int all);
BKN_EXPORT int explode_pad_to_track(uintptr_t program, int pad) BKN_WEAK;
// The insert slots (bit s) of a drum program's chain that hold an effect; the current track's
// program.
unsigned explode_fx_mask(uintptr_t program);
unsigned explode_fx_mask_of_chain(uintptr_t chain);
uintptr_t explode_current_program();

// ---- the questions (explode_ask.cpp, UI thread; the posts from any thread) ----

BKN_EXPORT void explode_ask(int (*still_valid)());
BKN_EXPORT void explode_post(int run);

// ---- submix routes (explode_rings.cpp pure, explode_submix.cpp on the UI thread) ----

// A route value: the 32 bytes a program's Out cell holds.
struct explode_route {
  unsigned char bytes[32];
};
// A Dup To Submix step: its group, the source and the copy, the source's route before and the
// submix route of the step.
struct explode_dup_record {
  uintptr_t group, source, copy;
  explode_route before, step;
};
static_assert(sizeof(explode_dup_record) == 88);
// An Automate To Submix step: its group and tracks, their routes before and of the step.
struct explode_auto_record {
  uintptr_t group;
  uintptr_t tracks[16];
  int32_t count, reserved;
  explode_route before[16], step[16];
};
static_assert(sizeof(explode_auto_record) == 1168);
constexpr int kExplodeRing = 8;
// The slot for a group: the one holding it, else the next of the rotation.
int explode_ring_slot(const uintptr_t* groups, size_t stride, uintptr_t group, int* rotation);
// The cell's route still starts (16 bytes) with the record's.
bool explode_route_matches(const explode_route& cell, const explode_route& record);

// The first submix with an insert chain, no effect in it and nothing routed to it, or -1.
BKN_EXPORT int explode_free_submix();
// Dup To Submix of the current track (events: the copy takes them).
void explode_dup_to_submix(int events);
// Automate To Submix: the programs' Out of count (1 to 16) drum tracks to the submix, the old
// routes kept pending; 0, or -1 (nothing changed).
BKN_EXPORT int explode_route_sub(const uintptr_t* tracks, int count, int submix);
// Files the pending Automate record under the group the caller just closed; that group, or 0.
BKN_EXPORT uintptr_t explode_route_group(uintptr_t manager);
// The pending Automate record's tracks get their Outs back (the step it was for failed): their count.
BKN_EXPORT int explode_route_back();
// The stock undid (how 0) or redid (1) the group, or a project was loaded (how < 0).
BKN_EXPORT void explode_history(uintptr_t group, int how) BKN_WEAK;
void explode_init(uintptr_t base);  // explode_a64.cpp
