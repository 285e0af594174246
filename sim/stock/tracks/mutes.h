// Mutes of tracks, programs and pads as the stock writes them, the MUTE light and the stock modes.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"
#include "sim/stock/project/undo.h"
#include "sim/stock/screens/lights.h"
#include "sim/stock/screens/modes.h"
#include "sim/stock/sequences/sequences.h"
#include "sim/stock/stock.h"

struct AutomationParameterSetter;

// The track parameter command: a parameter of a track, its new and old value, the first-execution
// flag (bit 0) the stock sets, and a byte the stock leaves free.
struct TrackParamCommand : StockCommand {
  StockTrack* track;
  int32_t param;
  float value, old;
  uint8_t first, bound, reserved[2];
};
// The program and pad parameter command: target 257 is the program, 0..127 a pad.
struct ProgramParamCommand : StockCommand {
  StockProgram* program;
  int32_t origin, target, param;
  float value, old;
  uint8_t first, bound, curve, reserved;
};

// The light routine's controller: the light set, the MUTE light, the mode object's and the first
// object's flag bytes, and the screen (the pad-mute sub-screen lights MUTE at 2).
constexpr int kPadMuteScreen = 12536;
struct MuteLightController {
  SurfaceLights* set;
  LightCell* cell;
  uint8_t* mode;
  uint8_t* first;
  int32_t screen;
};


STOCK void stock_sppc_ctor(ProgramParamCommand* c, StockProgram* program, int origin, int target, int param,
                           float value, float old);
STOCK void stock_set_track_param(AutomationParameterSetter* writer, StockTrack* track, int param,
                                 const float* previous, int zero, float value);
STOCK void stock_set_param(AutomationParameterSetter* writer, StockProgram* program, int target, int param, float value);
STOCK void stock_set_param_ex(AutomationParameterSetter* writer, StockProgram* program, int target, int param, int zero,
                              float value);
STOCK void stock_apply_param(StockProgram* program, int target, int param, float value);
STOCK void stock_refresh_lights(MuteLightController* c);
STOCK void stock_all_mutes(StockProgram* program);
struct StockSelection;
STOCK void stock_all_mutes_action(StockSelection* selection);

// Per-sequence mutes: the properties the Sequencer holds, and the writer object (made and
// constructed for the stock by whoever turns them on).
struct PerSeqProps {
  uint8_t flag;  // bit 0: mutes belong to each sequence
  uint8_t reserved[7];
  Sequencer* sequencer;
  void* arg;
};
struct PerSeqWriter {
  StockProject* project;
  uint8_t busy;
  uint8_t reserved[3];
  int32_t sequence;
  PerSeqProps* props;
};
PerSeqProps* mutes_perseq_props(Sequencer* s);
STOCK void stock_perseq_ctor(PerSeqWriter* w, PerSeqProps* props, StockProject* project, Sequencer* s, void* arg);
STOCK void stock_perseq_flag_set(PerSeqProps* props, int on);
STOCK void stock_perseq_set_sequence(PerSeqWriter* w, int zero, int sequence);
STOCK void stock_perseq_write(PerSeqWriter* w, StockClip* clip, int target, int param, float value);
// What the stock restores one track's parameters from: the track and its clip slots (the clip
// of the sequence restored first, with the track's player); the restore is handed the embedded
// part, stock 1.3.0's the context itself.
struct ClipSlot {
  StockClip* clip;
  void* player;  // a link into the track's player (restore.cpp)
};
struct RestoreContext {
  StockTrack* track;
  std::vector<ClipSlot> values;
  struct Part {
    void* owner;
  } part;
};
#ifdef VAZ_STOCK_130
STOCK void stock_sequence_restore(RestoreContext* context, uint64_t word);
#else
STOCK void stock_sequence_restore(RestoreContext::Part* part, void* unused, uint64_t flags);
#endif
STOCK float stock_program_param(StockProgram* program, int target, int param);
// Each track restored for `sequence` (a sequence change, PLAY), its stored mutes with the flag on.
void mutes_restore(int sequence);
// The Sequencer leaves sequence `from` for `to`: with the flag on, the live mutes are stored in
// `from`; each track is restored for `to` (its stored mutes with the flag on).
void mutes_sequence_change(int from, int to);
// A loaded project: the writer object serves it from now on.
void mutes_project_loaded(StockProject* p);

void mutes_on_note(int note, int velocity);
int32_t* tracks_mute_mode_on();  // tracks.cpp: the stock Mute mode's on word
