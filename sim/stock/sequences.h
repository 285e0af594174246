// The stock sequences: the Sequencer's list of them, each with its name and clip table, and the
// selection that waits for the next bar while the transport plays.
#pragma once
#include <pthread.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "objects.h"
#include "stock.h"
#include "undo.h"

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
// A typed event of a clip's event list: 1 automation (of parameter `param` on the pad that plays
// `note` to `value`, or of a track's parameter with `target` 256), 2 a program's (`target` 257) or a
// pad's (`target` the pad) automation, 3 a note; other types the stock keeps for itself.
struct StockEvent {
  uint8_t type;
  uint8_t note;
  uint16_t reserved;
  int32_t param;
  int64_t tick;  // 960 a quarter note
  int32_t target = 0;
  float value = 0;  // an automation point's
  bool operator<(const StockEvent& o) const {
    if (tick != o.tick) return tick < o.tick;
    if (type != o.type) return type < o.type;
    if (note != o.note) return note < o.note;
    return param != o.param ? param < o.param : target < o.target;
  }
};
// The list's RT Swing as the stock keeps it.
struct RtSwing {
  int64_t amount = 0;
  float a = 0, b = 0;
};
// `events` counts the events the stand-in keeps untyped; `typed` lists the others.
struct StockClip {
  int32_t id;
  int32_t events;
  pthread_mutex_t mutex;
  ClipValue* values;
  std::vector<StockEvent> typed{};
  RtSwing swing{};
};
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
};

void sequences_attach(Sequencer* s);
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
void sequences_on_note(int note, int velocity);
void sequences_on_pad(int pad, int velocity);
// The Sequencer changes to a sequence (now, or at the bar after a selection while playing).
STOCK void stock_sequence_change(Sequencer* s, StockSequence* q);

STOCK StockSequence* stock_sequence_at(void* project, int index);
// Every track of the project has a clip in the sequence.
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
