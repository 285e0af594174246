// The stock sequences: the Sequencer's list of them, each with its name and clip table, and the
// selection that waits for the next bar while the transport plays.
#pragma once
#include <pthread.h>

#include <atomic>

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/stock/objects.h"
#include "sim/stock/project/undo.h"
#include "sim/stock/stock.h"

struct StockTrack;  // project.h
// A clip (one track in one sequence) and its control block: the clip lives while the block's
// use count is above 0 (`stock_release_ref` drops one).
// Its per-sequence values (parameter id on a target, e.g. 256 on 256: the track's mute) are a
// list under the clip's mutex.
struct ClipValue {
  ClipValue* next;
  int32_t id, target;
  float value;
  int32_t reserved;
};
// A clip's event: the stock's 56-byte record. Kind 3 is a note, 2 an automation point, 0 and 1
// other parameter events; a parameter event's target holds the pad's note (or 256 the track,
// 257 the program).
struct StockEvent {
  int64_t tick;      // 960 a quarter note
  uint8_t kind;
  uint8_t flag;      // bit 0: the anchor (0x100 of the kind word)
  uint8_t varkind;   // 15 after a slice variation, 0 after a tune
  uint8_t reserved0;
  union {
    float velocity;  // a note's, 0..1
    int32_t target;  // a parameter event's
  };
  uint16_t varmask;  // bit k: a variation of kind k
  uint8_t var[16];   // one byte per kind: 0 the tune (semitones + 120), 15 the slice
  uint8_t tag[2];    // a note's record tag and its check (0: untagged), which the stock keeps
  float value;       // a parameter event's
  int64_t length;
  uint8_t note;      // the note word: the note, then its third byte the play byte (0 muted)
  uint8_t reserved2;
  uint8_t play;
  uint8_t reserved3;
  int32_t param;     // a parameter event's id
};
static_assert(sizeof(StockEvent) == 56);
// 1 when every field of the two records is the same.
bool same_event(const StockEvent& a, const StockEvent& b);
// A note record as the stock makes one.
StockEvent note_event(int64_t tick, int note, float velocity, int64_t length);
// Lists and event sets order their records by tick; equal ticks stack in the order they came.
struct EventTicks {
  bool operator()(const StockEvent& a, const StockEvent& b) const { return a.tick < b.tick; }
};
using EventSet = std::multiset<StockEvent, EventTicks>;
// A replacement list: old record -> new record, each old record once.
struct EventOrder {
  bool operator()(const StockEvent& a, const StockEvent& b) const;
};
using EventPairs = std::map<StockEvent, StockEvent, EventOrder>;
// The list's RT Swing as the stock keeps it.
struct RtSwing {
  int64_t amount = 0;
  float a = 0, b = 0;
};
// A clip: its per-sequence values and its event list, an ordered tree of records.
struct StockClip {
  int32_t id;
  int32_t reserved;
  pthread_mutex_t mutex;
  ClipValue* values;
  EventSet events{};
  RtSwing swing{};
  void* player = nullptr;                // a link into the clip's player, once it played (restore.cpp)
  std::list<const StockEvent*> refs{};   // its parameter events, as the restore last listed them
  int64_t tick_bound = 0;                // the record writer's end of the list: its sequence's length
};
// Every change of a clip's events adds 1: the UI thread's followers of the current sequence
// (lanes, dispatch) rebuild only when it or the clips they follow moved.
extern std::atomic<uint64_t> clip_edits;
struct StockProject;
struct StockProgram;
// What a follower saw of the current sequence's clips: each clip of a track of the project, with
// its track, program (and that program's note table) and event count, and the edits so far.
struct ClipsSeen {
  std::vector<unsigned char> clips;
  uint64_t edits = ~uint64_t(0);
  StockProject* project = nullptr;
  StockSequence* sequence = nullptr;
};
// 1 when the project's sequence q holds its clips as `seen` saw them; else `seen` takes them now.
bool clips_as_seen(ClipsSeen* seen, StockProject* p, StockSequence* q);
// The list's records in tree order, and the list set to these (the Step Edit controller follows).
std::vector<StockEvent> clip_events(const StockClip* clip);
void clip_events_set(StockClip* clip, const std::vector<StockEvent>& events);
void clip_event_add(StockClip* clip, const StockEvent& event);
// A sequence's time-signature entries, a list all sequences share through {list, control block}.
struct TimeSigEntry {
  int32_t numerator;
  int32_t beat;   // ticks a beat
  int64_t start;  // tick
};
using TimeSigList = std::vector<TimeSigEntry>;
struct ClipKey {
  StockTrack* track;
  StockSequence* sequence;
  int32_t create;  // 1: a sequence without the track's clip gets one
};
struct ClipControl {
  void* vtable;
  int32_t uses, weak;  // the shared pointer's counts
  StockClip* clip;
};
struct ClipRef {
  StockClip* clip;
  ClipControl* control;
};
struct StockSequence {
  std::map<StockTrack*, ClipRef> clips;  // the clip table, by track
  StockString name;                      // "Sequence %02d", "(unused)" for one never used
  int32_t index;
  int32_t reserved;
  int64_t length = 4 * 3840;  // in ticks: four bars of 4/4
  int64_t loop_start = 0, loop_end = 4 * 3840;  // the playback loop, in ticks
  TimeSigList* timesig = nullptr;                // the shared list and its control block
  ClipControl* timesig_control = nullptr;
  int32_t bars = 4;                              // the bar count
  int32_t loop_bar_start = 0, loop_bar_end = 4;  // the loop in bars: its first, the first after it
  float tempo = 120;  // its own BPM, played while the global tempo is off
  uint8_t used = 0;  // the stock's mark of a used sequence: set once it was the current one
#ifdef VAZ_STOCK_130
  // stock 1.3.0: the sequence's own time-signature list and its property (timesig_own.h)
  struct TsNode130* own_timesig = nullptr;
  struct TsProperty130* timesig_property = nullptr;
#endif
};

void sequences_attach(Sequencer* s);
// The project's current sequence and sequence count follow the Sequencer.
struct StockProject;
void sequences_project_sync(StockProject* p);
// A new clip holding those events, with its maker's one reference; unnumbered ones have id 0.
ClipRef clip_make(const std::vector<StockEvent>& events, bool numbered = true);
// A duplicate gets a clip in every sequence that has clips: with `clips` a copy of the source's
// (events, RT Swing, per-sequence values), with `events` alone its events and RT Swing, else an
// empty one.
void give_clips_of(StockTrack* t, StockTrack* source, int clips, int events);
// The sequences' names as a project file holds them ("sequence 2 Verse"), but for names a new
// sequence has.
std::string sequences_text();
// A project load: fresh sequences, each given its saved name (index -> name) at the load site.
void sequences_load(const std::map<int, std::string>& names);
// The loader's sequence-name load site.
STOCK void stock_load_sequence_name(StockSequence* q, const StockString* name);

STOCK void stock_select_sequence(Sequencer* s, int index, int a, int b, int c);
// SEQ held + a pad on the main SEQ screen picks sequence bank x 16 + pad (the sequence-pad press).
STOCK void stock_seq_pad_press(Sequencer* s, int pad, float velocity);
// A pick of sequence index as the stock makes it: a request, applied by a job (seq_select.cpp).
void seq_select_pick(int index);
void sequences_on_note(int note, int velocity);
void sequences_on_pad(int pad, int velocity);
// The Sequencer changes to a sequence (now, or at the bar after a selection while playing).
STOCK void stock_sequence_change(Sequencer* s, StockSequence* q);

STOCK StockSequence* stock_sequence_at(void* project, int index);
// Every track of the project has a clip in the sequence, its bus tracks an empty one.
void ensure_clips(StockSequence* q);
STOCK void stock_release_ref(ClipControl* control);
// The clip of a track in a sequence, with one more reference ({null, null}: none).
STOCK void stock_clip_lookup(ClipRef* out, void* project, const ClipKey* key);
// Sets or adds a value of the clip.
void clip_value_set(StockClip* clip, int id, int target, float value);
// 1 and the value when the clip holds it.
int clip_value_get(StockClip* clip, int id, int target, float* value);
// The clip values of a track in every sequence, as the project file holds them.
std::string clip_values_text(StockTrack* track, int number);
StockSequence* sequence_of(int index);
void sequence_set_name(StockSequence* q, const char* text);  // as the stock renames it
int sequence_current();
// The clip-table setter: the track's clip becomes the pair's (one more reference to it).
STOCK void stock_set_clip(StockSequence* q, const ClipRef* pair, StockTrack* track, int flags);
STOCK void stock_set_string(StockString* cell, const StockString* text);

// A command that gives a track's clip a fresh one; its slot keeps the replaced clip when
// something put it there (undo then brings it back).
struct ClipReplaceCommand : StockCommand {
  ClipRef slot;
  void* project;
  ClipKey key;
};
// The command's step: a fresh clip replaces the key's, and the table lets the old one go.
STOCK void stock_clip_replace(ClipReplaceCommand* c);

// The sequence commands (sequences.cpp): each a stock command, submitted to the command manager.
void sequence_copy(int from, int to);
void sequence_clear(int index);
void sequence_convert(int index);
