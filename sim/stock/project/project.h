// The stock project model: the application object, its project loader, and the project with
// its tracks, their programs and the programs' mixer strips. Laid out as core/builds/layout.h
// says (checked in project.cpp).
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/stock/mixer/effects.h"
#include "sim/stock/stock.h"

// Where a strip's sound goes.
struct RouteRecord {
  int32_t type = 2;  // 0 track, 1 submix, 2 output group (index 0 Master)
  int32_t index = 0;
  int64_t mode = 3;  // 3 stereo, 1 left, 2 right
  int32_t source_left = 0, source_right = 1;
  float gain = 1.0f;
  int32_t reserved = 0;
};

struct MixerStrip {
  float level = 1.0f;
  int32_t reserved = 0;
  RouteRecord route;
};

// An insert chain: the on bit, each slot's enable (a bit per slot), how many slots it has and the
// effect in each (null: empty).
struct StockInserts {
  uint8_t on = 1;
  uint8_t enabled = 0xff;
  uint8_t reserved[2] = {};
  int32_t count = 4;
  StockEffect* slot[8] = {};
};
// Which program (and target: 257, or the pad) a chain belongs to, for its effects' locations.
void inserts_owner(const StockInserts* chain, void* program, int target);
void inserts_forget(const StockInserts* chain);
// A program's parameter owner: its linear gain and the volume position (parameter 7) it follows.
struct StockParamOwner {
  const void* vtable = nullptr;
  float gain = 1.0f;
  float volume = 0.70794576f;
};
// A stock value cell: a 32-bit value that `stock_set_int` sets.
struct StockValue {
  int32_t value = 0;
  int32_t reserved = 0;
};
// An integer cell that commands listen to: its listener list's head (a node's back pointer
// names the word that points to it, the head or the previous node's next). A cell that goes
// away detaches its listeners, so a command that outlives it never writes into freed memory.
struct CellListener {
  const void* const* vtable;
  void** back;
  CellListener* next;
};
struct StockIntCell : StockValue {
  CellListener* listeners = nullptr;
  StockIntCell() = default;
  StockIntCell(const StockIntCell&) = delete;
  StockIntCell& operator=(const StockIntCell&) = delete;
  ~StockIntCell() {
    for (CellListener* l = listeners; l; l = l->next) l->back = nullptr;
  }
};

// A pad instrument and its parameter values by id, normalised 0..1.
constexpr int kPadParams = 1200;  // parameter ids below this
constexpr int kPadPanParam = 517;  // 0.5 centre
constexpr int kPadLevelParam = 518;  // 0.70794576 unit gain
// A fresh or reset pad's values: Semi and Fine at their centres, pan centred, the level at unit
// gain (as the pad's own volume starts), everything else 0.
// A pad's parameters at the stock's defaults: Semi and Fine and the pan at their centres, the level
// at unit gain, the EQ's band gains and low crossover at their knobs' centres, the high
// crossover's centre 0, Stereo 0 (St).
struct StockPadParams {
  float value[kPadParams] = {};
  StockPadParams() {
    value[1043] = value[1044] = 0.5f;
    value[kPadPanParam] = 0.5f;
    value[kPadLevelParam] = 0.70794576f;
    value[617] = value[618] = value[619] = 0.375f;
    value[614] = 6.0f / 127;
  }
};

// A pad's layer: a flag byte (bit 0: the stock keeps the layer's loop as it is), the loop flag
// cell (a bool cell), the start-relative byte (bit 0: the tail runs from the region's start),
// the loop cell, and the region of the layer's sample, which the layer owns (its copy copies the
// region). The region: its frames, the loop point and the tail's two parameters (Tail Length
// 1178, Tail Start 1182), in another order on stock 1.3.0.
struct LayerRegion {
  int32_t start = 0;
  int32_t loop = -1;  // the sample's loop point, -1 none
  int32_t end = 0;
#ifdef VAZ_STOCK_130
  float tail_start = 0, tail_length = 0;
#else
  float tail_length = 0, tail_start = 0;
#endif
};
struct StockLayer {
  uint8_t flags = 0;
  uint8_t loop_flag = 0;
#ifdef VAZ_STOCK_130
  uint8_t reserved = 0, start_relative = 0;
#else
  uint8_t start_relative = 0, reserved = 0;
#endif
  int32_t loop = 0;
  LayerRegion* region = new LayerRegion();
  StockLayer() = default;
  StockLayer(const StockLayer& o) : flags(o.flags), loop_flag(o.loop_flag), start_relative(o.start_relative), loop(o.loop) {
    *region = *o.region;
  }
  StockLayer& operator=(const StockLayer& o) {
    flags = o.flags, loop_flag = o.loop_flag, start_relative = o.start_relative, loop = o.loop;
    *region = *o.region;
    return *this;
  }
  ~StockLayer() { delete region; }
};
// Layers 2 to 8 lie past the pad's other fields, a slot apart (a wider slot on stock 1.3.0).
struct StockLayerSlot {
  StockLayer layer;
#ifdef VAZ_STOCK_130
  uint64_t reserved_130 = 0;
#endif
};
// A mixer channel's own fields past the ones the object already keeps (its mute byte, gain,
// level and route): solo and silent bits, the meter the mixer views take (its user count, the
// peaks and holds the audio thread writes while it has users, the block's peaks gathered so
// far) and a pad's pan. A copy starts unmetered.
struct StockChannelTail {
  uint8_t solo = 0;
  uint8_t silent = 0;  // a solo elsewhere leaves it out
  uint8_t reserved[2] = {};
  int32_t meter_users = 0;
  float peak_l = 0, peak_r = 0, hold_l = 0, hold_r = 0;
  float pan = 0.5f;
  float block_l = 0, block_r = 0;
  uint32_t reserved2 = 0;
  StockChannelTail() = default;
  StockChannelTail(const StockChannelTail& o) : solo(o.solo), pan(o.pan) {}
  StockChannelTail& operator=(const StockChannelTail& o) {
    solo = o.solo, pan = o.pan;
    return *this;
  }
};
struct StockProgram;
// An object's automation states (automation_apply.cpp): a byte per parameter id, as far as one
// was set.
using StockAutomationStates = std::vector<uint8_t>;
// A pad's chop settings (chop.h), and what a save of them keeps: the type and the second cell.
struct StockChopSettings;
struct StockChopSaved {
  int32_t type = -1;
  uint32_t second = 0;
};
struct StockPadInstrument {
  const void* vtable;  // the pad instrument class (stock_pad_class)
  StockPadParams* params;
  bool sample = false;  // holds a sample
  uint8_t loop_mode = 0;    // bit 0: the pad plays its sample in a loop
  int32_t layers = 1;
  StockLayer layer1;
  // The voices playing the pad; the stand-in's pads never list any.
  const void* sample_ref = nullptr;
  void* voices = nullptr;
  int32_t voice_count = 0;
  // The mixer's view of the pad (voices.cpp): a hold count (bit 31 a flag of its own), its
  // program, where its sound goes (2: through its program) and its mute flag (bit 0, kept with
  // parameter 526) where the mixer reads every object's, a program's too.
  uint32_t hold = 0;
  StockProgram* program = nullptr;
  int32_t route = 2;
  uint8_t mix_reserved[20] = {};
  uint8_t mute = 0;
  uint8_t mute_rest[7] = {};
  char file[64] = "";   // the sample's file name, when it was loaded from one
  StockInserts inserts;
  RouteRecord out{0};  // the pad's Out (its program's own output by default)
  // MIDI out of the pad: its channel (0 to 16) and mode (0: no MIDI notes), which the stock's
  // MIDI parameters 1019 and 1018 set.
  int32_t midi_channel = 10;
  int32_t midi_mode = 1;
  StockValue poly_mono;  // Poly 0, Mono 1
  // The sample of each of the pad's 8 layers (null: none); the stand-in fills layer 1 alone.
  const void* layer_samples[8] = {};
  // Layer 1's play range in frames (the stand-in keeps it here, past the layers).
  int32_t play_start = 0, play_end = 0;
  // The pad's level (parameter 518) as the mixer reads it: linear gain and position.
  float gain = 1.0f;
  float volume = 0.70794576f;
  // Where each layer's voice starts in its sample (frames).
  int32_t layer_offsets[8] = {};
  // Recording fixes: what the stock prepares before it releases the pad's voices, and the pad's
  // index in its program (its notifications point to it); a drum pad's preparation is its own
  // count of them.
  void* release_prep = nullptr;
  int32_t pad_index = 0;
  StockAutomationStates automation;
  int64_t release_preps = 0;
  // Layer 1's chop: the one slice the pad plays (0-127; any other value: its whole region) and
  // its reverse bit (bit 0).
  int32_t chop_index = -1;
  uint8_t reverse = 0;
  uint8_t one_chop = 0;  // 1 once an edit gave layer 1 one slice of its own (the Chop view shows 129)
  // The key root cell: 0 default, 1 Off, 2-128 a root + 1.
  StockIntCell key_root;
  StockChannelTail chan;
  // Its chop settings (made on first use, chop.cpp) and what the last save of them kept.
  StockChopSettings* chop_settings = nullptr;
  StockChopSaved chop_saved{};
  // How the pad plays, each cell set through its own stock setter: its trigger (0 One Shot, 1
  // Note On), four indexed integer and four indexed float cells, a parameter cell, an integer
  // cell, Poly/Mono (1 Poly), and the responder that lets a muted pad sound (value 1). The float
  // cells hold their float's bits (`stock_set_float` writes one).
  StockValue trigger{0, 0};
  StockValue slot_int[4] = {};
  StockValue slot_float[4] = {};
  StockValue param_cell{0x3f800000, 0};
  StockValue int_cell{0, 0};
  StockValue reserved_cell{};
  StockSwitchCell mute_override;
  StockLayerSlot more_layers[7];  // layers 2 to 8
};
// The pad's layer 1 to 8 (index 0 to 7); its Tail Length or Tail Start parameter written, every
// layer's region follows.
StockLayer* pad_layer(StockPadInstrument* pad, int index);
constexpr int kTailLengthParam = 1178, kTailStartParam = 1182;
void pad_tail_follow(StockPadInstrument* pad, int id, float value);
// A pad's sample: its slices {start frame, end frame, loop frame}.
struct StockSlice {
  int32_t start, end, loop;
};
// The shared pointer's control block the sample pool holds a sample by (samples.cpp).
struct SampleControl;
// A sample: its information record first (length, format, tempo, key, name, slices), then what
// the stand-in keeps of its audio (samples.cpp decodes it on a loader thread after the load).
struct StockSample {
  uint8_t reserved[8] = {};
  int64_t frames = 0;  // its length
  uint32_t rate = 0;
  uint16_t channels = 0;
  uint16_t reserved_format = 0;
  int32_t key_pitch = 0;  // 0-11 from A
  int32_t key_mode = 0;   // 1 major, 2 minor
  uint8_t has_key = 0;
  uint8_t reserved_key[3] = {};
  float tempo = 0;
  uint8_t changed = 0;  // bit 0: edited since its file was written
  uint8_t warp = 0;       // bit 0: warp on
  uint8_t warp_mode = 0;  // 13: pitch warp
  uint8_t reserved2[21] = {};
  std::vector<StockSlice> slices;
  // What a layer past the first plays (stereo; the first plays its pad's sample reference).
  const std::vector<float>* wave = nullptr;
  StockString path{};  // its file ("" none)
  StockString name{};  // its file name without the extension
  SampleControl* control = nullptr;  // while the pool holds it
  int32_t ready = 0;                 // its audio is decoded
  int32_t reserved_ready = 0;
  std::vector<float> audio;          // interleaved, once ready
};
extern "C" const void* const stock_pad_class[2];
// The pad holds a sample or not: the stock's byte and its first layer's sample.
void pad_sample_put(StockPadInstrument* pad, bool on);

// A drum program's pad colours: one colour for every pad (0x229ed0 marks the Universal colour),
// two stock options (the first the colour mode, pad_colours.h), and each pad's own colour (low 24
// bits; 0: none).
struct PadColourBlock {
  uint32_t universal = 0x00ff00;
  int32_t option_a = 0;
  int32_t option_b = 0;
  uint32_t pad[128] = {};
};

// The object through which a drum program sends its MIDI notes: the pad each incoming note plays
// (258 is pad 0; other values of 128 and above, no pad) and the program's pad vector. Stock
// 1.3.0 writes 0 for pad 0 and 258 for no pad.
#ifdef VAZ_STOCK_130
constexpr int32_t kNoPad = 258, kPadZero = 0;
#else
constexpr int32_t kNoPad = 128, kPadZero = 258;
#endif
struct StockNoteTable {
  int32_t pad_of_note[128];
  StockPadInstrument** pads_begin;
  StockPadInstrument** pads_end;
};
// The pad the note (0-127) plays, -1 none.
inline int note_table_pad(const StockNoteTable* t, int note) {
  int v = t->pad_of_note[note];
  return v == kPadZero ? 0 : v >= kNoPad ? -1 : v;
}

struct StockProgram;
// The construction every mixable program runs: its insert chain (4 slots) built through
// `stock_insert_chain_ctor` (this, owner, target, reserved, slot count), then its mixer strip.
STOCK StockInserts* stock_insert_chain_ctor(StockInserts* chain, void* owner, int64_t target, uint64_t reserved,
                                            uint64_t count);
STOCK void stock_mixable_program_ctor(StockProgram* program);

// A stock level meter: on or off, and its left and right reading (falling while silent).
struct StockMeter {
  uint8_t enabled = 1;
  uint8_t reserved[3] = {};
  float left = 0, right = 0;
};
// What the bus pass keeps of a program that plays as a bus: pan (0.5 centre), solo, the level
// word (blocks of signal still held, 0 once silent), the three meters (input, inserts, output)
// and the rate its output stage is prepared for (0: none; the pass skips a bus not prepared for
// the mixer's rate).
struct StockBusFields {
  float pan = 0.5f;
  uint8_t solo = 0;
  uint8_t reserved[3] = {};
  uint32_t level = 0;
  StockMeter meter[3];
  float rate = 0;
  uint32_t reserved2 = 0;
};

// The drum program and the keygroup program are the stock program classes.
struct StockProgram {
  StockProgram() { stock_mixable_program_ctor(this); }
  virtual ~StockProgram();
  virtual const char* kind() const = 0;
  // The pad's name into out (a fresh string the caller frees): its sample's name, else its code.
  virtual void pad_name(StockString* out, int pad) const;
  StockPadInstrument** pads_begin = nullptr;  // a drum program's 128 pads; none on others
  StockPadInstrument** pads_end = nullptr;
  StockString name{};
  MixerStrip strip;
  uint8_t mute = 0;  // a bool cell: bit 0, the program is muted
  uint8_t mute_cell_rest[3] = {};
  uint32_t flags2 = 0;  // bit 0: the program is silenced
  PadColourBlock colours;
  int32_t pad_notes[128];  // the note number each pad plays
#ifdef VAZ_STOCK_130
  // Stock 1.3.0 keeps the track insert chain after the type word; the bytes of the later
  // build's chain stay zero here (an empty chain to a reader that looks in the wrong place).
  unsigned char chain_of_later_builds[sizeof(StockInserts)] = {};
#else
  StockInserts inserts;
#endif
  StockNoteTable notes;  // a drum program's MIDI notes go through it
  StockParamOwner owner;
  int32_t automation_mode = 0;  // the automation-mode cell
  int32_t type = 0;             // 8: a submix program
#ifdef VAZ_STOCK_130
  StockInserts inserts;
#endif
  StockBusFields bus;
  StockAutomationStates automation;
  StockChannelTail chan;  // solo and pan are the bus fields'
};
// The listeners a drum program notifies of a pad's change (`stock_post_event`).
struct StockListeners {
  int32_t posts = 0;
  int32_t what = 0;      // the last notification's kind
  int32_t last_pad = -1;
  int32_t reserved = 0;
};
struct StockVoice;
// The voice engine's voices, as a program lists them (voices.cpp): begin, or with `end` its end.
StockVoice** voices_vector(bool end);
struct DrumProgram;
// A drum program's voice part, the owner its note-offs name (audio/note_off.cpp): its program,
// the voices, the notes held (a 128-bit set and its count), a flag set while the part ends all
// its notes, and the held-note record of the note a known caller is ending.
struct StockVoicePart {
  DrumProgram* program;
  StockVoice** voices_begin = voices_vector(false);
  StockVoice** voices_end = voices_vector(true);
  uint64_t held[2] = {0, 0};
  uint32_t held_count = 0;
  uint32_t flag = 0;
  int32_t ending_note = -1;
  uint8_t ending_tone[18] = {};
};
struct DrumProgram : StockProgram {
  DrumProgram();
  ~DrumProgram() override;
  const char* kind() const override;
  // Recording fixes: the voices it plays and its listeners.
  StockVoice** voices_begin = voices_vector(false);
  StockVoice** voices_end = voices_vector(true);
  StockListeners listeners;
  StockVoicePart voicepart{this};
};
struct KeygroupProgram : StockProgram {
  const char* kind() const override;
};
// A submix bus's program: its insert chain and Out.
struct SubmixProgram : StockProgram {
  SubmixProgram() { type = 8; }
  const char* kind() const override;
};
// The master's and the input's programs: one each, for every project.
struct MasterProgram : StockProgram {
  const char* kind() const override;
};
struct InputProgram : StockProgram {
  const char* kind() const override;
};
MasterProgram* master_program();  // the Out 1/2 master (masters.cpp)
InputProgram* input_program();
// The stock MasterProgram constructor on raw memory: (this, mixer, type, arg4, name).
STOCK MasterProgram* stock_master_program_ctor(void* memory, void* mixer, uint32_t type, uint32_t arg4,
                                               const StockString* name);
// A program's level written as parameter 7 (a pad's as 518): the position and the gain from it.
void owner_set_volume(float* gain, float* volume, float position);

// A track's record-arm cell.
using ArmCell = StockSwitchCell;
struct StockTrack {
  StockString name;
  int32_t type = 0;  // 0 plain, 7 to 11 buses
  StockProgram* program = nullptr;
  ArmCell arm;
  StockValue colour;  // 0xRRGGBB
  uint8_t mute = 0;     // bit 0: the track mute
  StockValue midi_out{1, 0};  // the MIDI output port (0x7ffffff0 and above: the device's own)
  StockValue midi_in{0, 0};            // the MIDI input choice (a choice cell)
};

// The submix programs a project starts with: Submix 1, the stock's only one (drum_pads.cpp).
std::vector<StockProgram*> submix_programs();

// A per-sequence value as the project file holds it, until the load makes the clips.
struct StoredValue {
  int track_number;  // from 1
  int sequence;      // from 1
  int id, target;
  float value;
};

// A song: its steps {sequence index, repeats}, played in order; repeats below 2 play once.
struct SongStep {
  int32_t sequence, repeats;
};
struct StockSong {
  std::vector<SongStep> steps;
};

// A sequence's loop as a project file holds it, and the file's loop lines (play.cpp): the save
// writes them through stock_save_snapshot, a load reads them back.
struct SequenceLoop {
  int32_t bars = 0, start_bar = 0, end_bar = 0;
  int64_t from = 0, to = 0;
};
std::string sequence_loops_text();
bool sequence_loop_parse(const std::string& line, std::map<int, SequenceLoop>* loops);
void sequence_loops_load(const std::map<int, SequenceLoop>& loops);
struct StockProject {
  std::vector<StockTrack*> tracks;  // all tracks, in project order
  StockTrack* current = nullptr;    // the current track
  std::vector<StockTrack*> nonbus;  // the tracks that are no bus, in project order
  std::map<int, std::string> sequence_names;  // as loaded, by sequence index; given to the Sequencer
  std::vector<StoredValue> stored;            // as loaded; given to the clips
  std::vector<std::string> pool;              // the sample pool: the files loaded into pads
  std::vector<StockProgram*> submixes = submix_programs();  // the submix buses' programs (the holder lists them)
  int32_t song_index = -1;  // the current song: below 0 the project's own, else one of `songs`
  int32_t song_target = -1;  // the sequence a song converts into, -1 the first unused one
  StockSong song;
  std::vector<StockSong> songs;
  struct StockSequence* current_sequence = nullptr;  // the Sequencer's, and how many it holds
  int32_t sequence_count = 0;
  int32_t current_pad = 0;  // the pad played last, 0..127
  std::vector<StockTrack*> bus_tracks;  // one bus track per submix program
  std::map<int, SequenceLoop> sequence_loops;  // as loaded, by sequence index; given to the sequences
  // the project's global tempo, in use while bit 0 of its flags is set (the Song rows' "BPM: GBL")
  uint32_t tempo_flags = 0;
  float global_tempo = 120;
#ifdef VAZ_STOCK_130
  // stock 1.3.0: the Sequencer's sequences as an array and their count
  StockSequence** sequence_array = nullptr;
  int32_t sequence_array_count = 0;
  std::map<int, std::vector<std::pair<int, int>>> timesigs;  // as loaded: by sequence index, {numerator, beat}
#endif
  struct StockCommandManager* commands = nullptr;  // the command manager (undo.cpp)
  std::mutex pool_lock;                     // held while `pool` changes
};

// The program holder the Knob FX object links to: the master list, the submix list (the current
// project's) and the input program.
struct ProgramHolder {
  virtual ~ProgramHolder();
#ifdef VAZ_STOCK_130
  uint64_t reserved_130[2] = {};
#endif
  std::vector<StockProgram*> masters;
  std::vector<StockProgram*> submixes;
  StockProgram* input = nullptr;
};
ProgramHolder* program_holder();
// The holder and the bus tracks follow the project (project_changed).
void holder_follow(StockProject* p);

// The stock's answer to a load: its error messages (none when the load went well).
struct StockLoadResult {
  StockString* errors_begin;
  StockString* errors_end;
  StockString* errors_cap;
};

struct ProjectLoader {
  StockString current_path;  // the current project's file: the temp project once one is loaded
  StockProject* project;
};

// The command context the stock's edits run in: the current project, the Sequencer, the command
// manager, the two program factories and the services an edit reaches (the Q-Link X object first).
struct Sequencer;
struct StockCommandManager;
struct StockController {
  StockProject* project;
  Sequencer* sequencer;
  StockCommandManager* commands;
  void* factories[2];
  void* services[2];
  const void* const* factory_class;  // stock_command_factory_vtable: its command-factory part
};

struct VazApplication {
  int32_t how_to_shutdown;  // 0 running, else the requested kind of shut-down
  ProjectLoader* loader;
  StockProject* project;
  int32_t last_load_errors;
  StockController* controller;
  void* track_service;
};

VazApplication& stock_app();
// The application's project changed: the controller and the non-bus list follow.
void project_changed();

// Drum pads (drum_pads.cpp): insert chains own their effects.
void inserts_copy(StockInserts* to, const StockInserts& from);
void inserts_clear(StockInserts* chain);
STOCK int stock_count_inserts(const StockInserts* chain);
STOCK StockEffect* stock_get_insert(const StockInserts* chain, int slot);
STOCK int stock_insert_enabled(const StockInserts* chain, int slot);
STOCK void stock_set_output_route(RouteRecord* cell, const RouteRecord* value);
// A slot takes an effect (or none) and its enable; the effect it held is destroyed.
STOCK void stock_set_insert(StockInserts* chain, int slot, StockEffect* effect, int enable);
STOCK void stock_set_insert_enabled(StockInserts* chain, int slot, int on);
STOCK void stock_list_pick_master(StockInserts* chain, int slot, StockEffect* fx);
STOCK void stock_list_pick_submix(StockInserts* chain, int slot, StockEffect* fx);
STOCK void stock_list_pick_track(StockInserts* chain, int slot, StockEffect* fx);
STOCK void stock_list_pick_pad(StockInserts* chain, int slot, StockEffect* fx);
// A program's insert parameters (target 257): 320 + slot loads the effect of that id (0 empties
// the slot), 324 the chain's on bit, 326 + slot a slot's enable, 0x6000 + slot x 0x1000 + n the
// slot's effect's parameter n. 1 when the id is one of them.
int insert_param_get(const StockProgram* program, int param, float* value);
int insert_param_set(StockProgram* program, int param, float value);
// A pad's own slots the same way: 1105 + slot loads, 1146 + slot enables, 0x2000 + slot x 0x1000
// + n an effect parameter.
int pad_insert_param_get(const StockPadInstrument* pad, int param, float* value);
int pad_insert_param_set(StockPadInstrument* pad, int param, float value);

// Projects (project.cpp)
StockTrack* project_add_track(StockProject* p, const char* name, bool drum);
// What the stock's default project holds, at start and in each new project: one drum track
// (none with SIM_NO_TRACKS=1).
void project_add_defaults(StockProject* p);
// The start: the application's first project is the default one.
void project_start();
void autosave_start();  // app.cpp: the autosave timer, with SIM_AUTOSAVE_MS
void project_free(StockProject* p);
// The loader's project becomes `p` (the old one is freed) and its record names `path`.
void loader_install(ProjectLoader* loader, StockProject* p, const char* path);

// A vector of 32-bit values as the stock passes one.
struct Int32Vector {
  int32_t* begin;
  int32_t* end;
  int32_t* cap;
};

// Tracks (tracks.cpp): the current track, and the Mute mode that MUTE switches.
struct MuteMode;
STOCK void stock_select_track(StockProject* p, StockTrack* t);
// The stock track destructor: a deleted track goes through it (track_edits.cpp).
STOCK void stock_track_destroy(StockTrack* t);
STOCK void stock_responder_enable(ArmCell* cell, int value);
STOCK void stock_set_int(StockValue* cell, int32_t value);
STOCK void stock_track_sync(void* object, StockTrack* track);
// A pad (0-127) of a drum program holds a sample (its file's "sample" lines).
STOCK int stock_pad_in_use(StockProgram* program, int pad);
// The program's first pad without a sample: stock 1.3.0 answers the index (-1 none), the later
// build an optional index {pad, engaged byte} in one register.
#ifdef VAZ_STOCK_130
STOCK int stock_first_free_pad(StockProgram* program);
#else
struct StockOptionalPad {
  int32_t pad;
  uint8_t engaged;
};
STOCK StockOptionalPad stock_first_free_pad(StockProgram* program);
#endif
// The stock gives a pad its sample (track_edits.cpp); a sample load goes through it.
STOCK void stock_pad_assign(StockProgram* program, int pad);
// The save step: what the stock saves as the project's current track (its index).
struct SaveStep {
  int32_t current_index;
  int32_t reserved;
  StockProject* project;
};
STOCK void stock_project_save_step(SaveStep* step);
STOCK void stock_mute_mode(MuteMode* m, int on);
void tracks_on_note(int note, int velocity);

STOCK void stock_app_load_project(VazApplication* app, const StockString* path);
STOCK void stock_load_file(ProjectLoader* loader, const StockString* path, int kit);
STOCK StockLoadResult stock_load_project(ProjectLoader* loader, const StockString* path);
STOCK void stock_new_project(ProjectLoader* loader);
STOCK void stock_knobfx_sync(void* knobfx, uint64_t flag);
STOCK int stock_save_project(ProjectLoader* loader, const StockString* path);
// An issue of a load (type 4: a submix, 5: an output, named): 1 recorded, the route reset.
STOCK int stock_load_issue(ProjectLoader* loader, int type, const StockString* name, RouteRecord* route);

// The project file (project_file.cpp): the text, and the temp project the stock works in.
std::string project_text(const StockProject& p, int current_index);
StockProject* project_parse(const std::string& text);  // null: not a project
std::string temp_project_path();  // "/data/" and the temp-project literal
