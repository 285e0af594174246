// Track lifecycle: drum tracks created, deleted, moved and duplicated as named undo steps, their
// default names kept in step with their positions, samples and kits loaded into them, and what a
// stock Redo of such a step leaves out put back.
#pragma once
#include "core/common.h"

// ---- names (newtrack_names.cpp) ----

constexpr int kNewtrackMax = 16;  // drum tracks a project may hold

// "Track N" or "Track N-M" (N of 1 to 4 digits without a leading zero, M one or more digits).
bool newtrack_default_like(const char* name);

// Gives the drum tracks whose names are default-like but not their position's "Track %d" the
// name of their position, in passes; two that would swap names park one as "Track 0" for a pass.
// names[i] (31 characters) follows every rename; `rename` makes it happen in the project.
using newtrack_rename_fn = void (*)(void* ctx, int index, const char* name);
void newtrack_renumber_names(char (*names)[32], int count, newtrack_rename_fn rename, void* ctx);

// The first "%s-%d" of base, k from 2 to 17, that no name but names[skip] carries (skip -1:
// none), written to out (base cut at a character so the suffix fits); 0 when every k is taken.
int newtrack_free_suffix(const char* base, const char (*names)[128], int count, int skip, char* out, size_t size);

// Later drum tracks that repeat an earlier one's name take the first free "%s-%d" (no undo
// step); returns how many changed. names[i] follows every change.
int newtrack_unique_names_of(char (*names)[128], int count, newtrack_rename_fn write, void* ctx);

// ---- delete check (newtrack.cpp) ----

enum newtrack_delete_code { kDeleteOk = 0, kDeleteLast = 1, kDeletePlaying = 2, kDeleteRefused = 3 };

// What the check asks of the stock, in the order it asks.
struct newtrack_delete_probe {
  int (*owner_guard)();
  int (*dialog_open)();
  int (*context_ok)();
  // the Sequencer's transport (0: none) and whether it plays
  uintptr_t (*transport)(int* playing);
  // drum track `index`: the track, its type, its position among all tracks (-1: not there), how
  // many tracks there are and the track the list holds at that position (0: none)
  uintptr_t (*track)(int index, int* type, long* position, long* tracks, uintptr_t* there);
};
int newtrack_delete_verdict(const newtrack_delete_probe& probe, int index, int count);

// ---- redo fixes (newtrack_redo.cpp) ----

// A drum track made while an undo group was open.
struct newtrack_item {
  uintptr_t track;
  uint64_t zero;
  uint64_t pads[2];  // pads whose Out route Explode set to the track
  uint64_t room[4];
};
static_assert(sizeof(newtrack_item) == 64);

struct newtrack_redo_entry {
  uintptr_t zero;
  int32_t index;     // among the drum tracks
  uint32_t colour;   // 0xRRGGBB
  uint64_t pads[2];
  char name[32];     // "?" when unreadable
};
static_assert(sizeof(newtrack_redo_entry) == 64);

struct newtrack_redo_record {
  uintptr_t key;  // the group's stock compound command; 0: free
  int32_t tracks;
  int32_t count;
  newtrack_redo_entry entry[kNewtrackMax];
  int32_t explode;
  uint64_t children_bytes;
  uintptr_t first_child, last_child;
  int32_t current;  // drum-track index to make current after a Redo, -1 none
  char room[12];
};
static_assert(sizeof(newtrack_redo_record) == 1088);

constexpr int kRedoSlots = 8;

// How the redo fixes read the drum tracks.
struct newtrack_track_reader {
  uint32_t (*colour)(uintptr_t track);
  int (*name)(uintptr_t track, char* out, size_t size);  // 0 when unreadable
};
void newtrack_redo_use(const newtrack_track_reader& reader);

// The group being made: the new-track list (16 items at most, each track once), the pending
// Explode flag and the track to make current after a Redo.
void newtrack_redo_begin();  // clears all three (an outermost group opens)
BKN_EXPORT void newtrack_redo_note(uintptr_t track, const uint64_t* pads);
BKN_EXPORT void newtrack_redo_evfix();
BKN_EXPORT void newtrack_redo_select(uintptr_t track);

// Files the record of the group that just closed at depth 0 (key: the group; tracks: the drum
// tracks now). Returns the slot, or -1 when nothing was filed. Clears the group's inputs.
int newtrack_redo_file(uintptr_t key, const uintptr_t* tracks, int count);
// The slot filed for that group, or null.
newtrack_redo_record* newtrack_redo_find(uintptr_t key);
// The record still describes these drum tracks; when not, its key is cleared with a log line.
bool newtrack_redo_same_tracks(newtrack_redo_record* r, const uintptr_t* tracks, int count);
void newtrack_redo_forget_all();  // a project was loaded

// ---- undo groups (newtrack_group.cpp) ----

// An open undo group: the stock's record of it and the command manager it was opened on.
struct newtrack_group {
  unsigned char record[24];
  uintptr_t manager;
};
static_assert(sizeof(newtrack_group) == 32);

// What the track operations call of the stock; filled once by newtrack_init.
struct newtrack_stock {
  void (*group_begin)(void* record, uintptr_t manager, const void* name, const void* second);
  void (*group_end)(void* record);
  void (*string_make)(void* s, const char* text);
  void (*string_free)(void* s);
  void (*set_string)(uintptr_t cell, const void* text);
  void (*select_track)(uintptr_t project, uintptr_t track);
  uint8_t (*add_drum_track)(uintptr_t controller, int one, int a, int b, int c);  // 0: added
  void (*delete_tracks)(uintptr_t controller, const void* positions, uintptr_t service);
  long (*track_position)(uintptr_t project, uintptr_t track);
  void (*move_track)(uintptr_t controller, uintptr_t track, long nonbus_position);
  int (*duplicate_track)(uintptr_t controller, uintptr_t service, int zero, uintptr_t source, int clips, int events,
                         int zero2);  // 0: done
  void (*rename_track)(uintptr_t controller, uintptr_t track, const void* name);
  void (*set_track_param)(uintptr_t writer, uintptr_t track, int id, const float* previous, int zero, float value);
  void (*set_pad_param)(uintptr_t controller, uintptr_t program, int pad, int id, float value);
  uintptr_t (*program_by_name)(uintptr_t registry, uintptr_t name_cell);
  // {command manager, program factory}, the pad colour block, the value
  void (*set_universal_colour)(const void* ctx, uintptr_t block, uint32_t rgb);
  void (*padcolour_clear)(const void* ctx, uintptr_t block, int value);
  void (*padcolour_option_a)(const void* ctx, uintptr_t block, int value);
  void (*padcolour_option_b)(const void* ctx, uintptr_t block, int value);
  void (*set_layer_loop)(uintptr_t cell, int value);
  uintptr_t (*layer_region)(uintptr_t layer);
  void (*set_bool)(uintptr_t cell, int value);
  int (*pad_in_use)(uintptr_t program, int pad);
  int (*count_inserts)(uintptr_t chain);
  uintptr_t (*get_insert)(uintptr_t chain, int slot);
  void (*set_param)(uintptr_t writer, uintptr_t program, int target, int id, float value);
  void (*post)(struct ui_closure* closure);  // stock_post_to_ui
  uintptr_t (*setter)();                     // the located AutomationParameterSetter
  int (*question)();                         // a stock question is shown
  int (*popup)(const char* title, const char* text);
  uintptr_t (*sequence_at)(uintptr_t project, int index);
  uintptr_t (*event_list)(uintptr_t sequence, uintptr_t track, int zero);
  void (*evset_free)(uintptr_t set, uintptr_t root);
  uintptr_t drum_program_vtable, sequencer_vtable, group_vtable, evlist_vtable;
  int owner_guard;  // both owner redirects are in: deleting is safe
};
void newtrack_use_stock(const newtrack_stock& stock);
const newtrack_stock* newtrack_stock_table();  // null before newtrack_init
void newtrack_init(uintptr_t base);  // once only (newtrack_a64.cpp)

// Opens a named step (undo_name of verb and object) on the manager; the outermost group starts
// a fresh new-track list.
BKN_EXPORT newtrack_group newtrack_group_open(uintptr_t manager, const char* verb, const char* object);
// Closes it; the close that ends the outermost group files what it made.
BKN_EXPORT void newtrack_group_close(newtrack_group token);
// Files the record once the manager's outermost group closed; for callers that close a stock
// group themselves.
BKN_EXPORT void newtrack_redo_done(uintptr_t manager);
// The stock undid (how 0) or redid (1) `group`, or loaded a project (how < 0).
BKN_EXPORT void newtrack_history(uintptr_t group, int how) BKN_WEAK;

// The current drum track's index (-1 none), making one current, and the current clip shown
// again (the previous track, then the current one).
int newtrack_current_index();
void newtrack_set_current(int index);
void newtrack_resync_clip();

// ---- track operations (newtrack_ops.cpp), on the stock UI thread ----

// Adds drum tracks up to index target (at most 15) in one step; the drum-track count afterwards.
BKN_EXPORT int newtrack_create(int target);
BKN_EXPORT int newtrack_delete_check(int index);  // newtrack_delete_code
BKN_EXPORT int newtrack_delete(int index);         // the drum-track count afterwards
BKN_EXPORT void newtrack_move(int direction);      // the current drum track, +1 or -1
// The copy's index, or -1.
BKN_EXPORT int newtrack_dup(int source, int clips);
int newtrack_dup_with(int source, int clips, int events);
// A new track right after index: its index, or -1.
BKN_EXPORT int newtrack_insert_after(int index);
BKN_EXPORT void newtrack_renumber(uintptr_t controller);
BKN_EXPORT void newtrack_set_name(uintptr_t controller, uintptr_t track, const char* name);
// The context every operation checks first (one log line): the controller and its command
// manager; 0 when the check fails.
int newtrack_context_check(uintptr_t* controller, uintptr_t* manager);
BKN_EXPORT int newtrack_source_ok(uintptr_t track);
// Every effect of the drum program's insert chain taken out, as stock parameter writes.
BKN_EXPORT void newtrack_clear_inserts(uintptr_t controller, uintptr_t program);
// The fixes after a project load: repeated names made unique, the loop flag on later tracks.
BKN_EXPORT void newtrack_unique_names();
BKN_EXPORT void newtrack_loop_fix();
// Sets the loop flag of layer 1 on every pad of a drum program that can take it (keeping the
// sample's loop point when asked and the pad loops); counts both.
void newtrack_loop_pads(uintptr_t program, int keep_loop_mode, int* set, int* kept);
// One pad: 0 left alone, 1 flag set, 2 flag set and the loop point kept.
int newtrack_loop_pad(uintptr_t program, int pad, int keep_loop_mode);

// Any thread: each keeps one pending request (a later one replaces it) and runs it on the UI thread.
BKN_EXPORT void newtrack_post(int index) BKN_WEAK;
BKN_EXPORT void newtrack_delete_post(int index) BKN_WEAK;
BKN_EXPORT void newtrack_move_post(int direction);
BKN_EXPORT void newtrack_dup_post(int source, int clips, int events) BKN_WEAK;

// ---- the Explode fix (newtrack_evfix.cpp) ----

// What the walk reads: the project's sequences and a track's event list in one, the stock's
// compound-step and event-list-edit classes, and the stock release of a remove set's nodes.
struct newtrack_evfix_stock {
  uintptr_t project;
  uintptr_t (*sequence_at)(uintptr_t project, int index);  // 0 past the last
  uintptr_t (*event_list)(uintptr_t sequence, uintptr_t track, int zero);
  void (*evset_free)(uintptr_t set, uintptr_t root);
  uintptr_t group_vtable, evlist_vtable;
};
// Empties the remove sets of the group's event-list edits (two levels of nested groups deep)
// whose lists belong to the record's tracks in any sequence. A first run records the group's
// children (size, first, last); a redo finds them unchanged or clears the record's Explode flag.
// The events taken out of the sets, or -1.
int newtrack_evfix(newtrack_redo_record* r, int first_run, const newtrack_evfix_stock& stock, const uintptr_t* tracks,
                   int count);

// ---- files (newtrack_files.cpp) ----

// Copies src into folder under name, or under the first free "name001.ext" to "name999.ext";
// nothing existing is overwritten and nothing half-written is left. dest (1,024 bytes) gets the
// path made. 0, or -1.
int newtrack_copy_file(const char* src, const char* folder, const char* name, char* dest);

// The WAV files of a ".vazsample" folder: up to 128 names in byte order, each with the pad its
// name's three characters before ".wav" give (A01 is pad 0) or else the lowest free pad; -1
// when none was left.
struct newtrack_scan {
  int count;
  char name[128][64];
  int pad[128];
  uint64_t taken[2];
};
// Pad index of a three-character pad name, or -1.
using newtrack_pad_lookup = int (*)(const char name[3]);
int newtrack_scan_folder(const char* folder, newtrack_scan* scan, newtrack_pad_lookup lookup);

// A Load Kit request read off a kit path (".xpm", ".xtd", or ".vazsample" when allowed).
struct newtrack_kit_request {
  char folder[512];
  char kit[128];      // the file name without its extension
  char program[512];  // the kit program's path; empty for a ".vazsample" folder
};
bool newtrack_kit_request_of(const char* path, int allow_vazsample, newtrack_kit_request* req);
