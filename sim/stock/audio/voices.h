// The stock's pad voices: a drum program plays a pad's note (`stock_program_note`), the audio
// thread starts a voice for it and mixes the voices into the output, honouring the mute flags of
// pads and programs at six places (voices.S).
#pragma once
#include <cstdint>

#include "sim/stock/project/project.h"
#include "sim/stock/stock.h"
#include "sim/stock/tracks/midi_notes.h"

struct StockVoice {
  StockPadInstrument* owner;
  StockProgram* program;
  const float* data;  // stereo
  uint32_t frames, position;
  float gain, velocity;
  uint8_t fade;  // bit 0: the voice fades out after a mute
  uint8_t active;
  uint8_t layer;     // 0-7: the pad's layer whose sample it plays
  uint8_t released;  // 1: a note-off ends it, moving toward silence as a mute does
  uint32_t counter;  // fade frames left
  uint32_t from;     // where it started in its sample
  uint32_t state;    // 1 sounding, 6 released or ended
  uint32_t blocks;   // blocks rendered: 0 while the first renders
  uint32_t channels; // 1: the sample is mono and renders one channel, else 2
  float target;      // the level the voice's ramp moves toward this period
  // how fast it steps through its sample (2^(tune/12)) and where between two frames it is; the
  // tune and slice of its note (slice -1: the whole sample)
  float rate, frac;
  int32_t tune, slice;
  // what the voice part's note release compares: the program note, the track it came on, and
  // the note's variation block (its tone)
  int32_t note;
  uint64_t owner_value;
  uint8_t tone[18];
};
constexpr uint32_t kVoiceSounding = 1, kVoiceReleased = 6;

// Plays the note: its pad's voice starts at the next period.
STOCK int stock_program_note(StockProgram* program, StockTrack* track, const StockNoteEvent* event);
// The pad input: a note event (kind 3) from a source (a MIDI port, the pads ...) plays the
// current track's pad of its note with the event's tune or slice; traced "pad-event".
struct StockEvent;
STOCK int stock_add_pad_event(void* context, uint64_t a, StockEvent* event, int32_t source);
// What the pad input does with the event (Note Repeat's send plays its notes the same way).
int pad_event_play(void* context, StockEvent* event, int32_t source);
// The voice part's note-off (note_off.cpp): a played note marks itself held; `voices` prints
// the held notes; a 16 Levels release or a MIDI note-off ends the note with no held-note record
// (caller: the note-off's second argument, as the stock's callers pass it).
void voicepart_hold(StockVoicePart* part, int note);
void voicepart_print();
constexpr uint64_t kMidiRelease = 2, kL16Release = 3;
void voicepart_release(int note, uint64_t caller);
STOCK void stock_note_off(StockVoicePart* part, uint64_t a, uint64_t b, int note, uint64_t value);
STOCK void stock_note_release(StockVoicePart* part, uint64_t a, uint64_t b, uint64_t value, int note);
STOCK void stock_note_held_clear(StockVoicePart* part, int note);
// The user plays pad (bank x 16 + pad) of the current track.
void voices_on_pad(int pad, int velocity);
// A period of the voices (audio thread): the queued ones start, then each sounding voice adds
// into the pair of channels `dest` gives for its pad (none: this call leaves it), then the
// output's peak is noted.
void voices_begin();
void voices_mix(float* const* (*dest)(StockPadInstrument* pad, StockProgram* program, void* arg), void* arg,
                int frames);
void voices_end(float output_peak);
// A pad's sample comes from the file (decoded once, kept while the process runs).
void voices_load_wave(StockPadInstrument* pad, const char* path);

extern "C" {
// Renders the voice's next block (at most 128 frames) into out, interleaved when channels is 2:
// its sample at the voice's ramp and velocity, silence past its end.
void stock_voice_render(StockVoice* voice, float* out, int frames, int channels);
// Renders one block through the call of its kind (voice_blocks.S); second: not the period's first.
void stock_voice_block(StockVoice* voice, float* out, int frames, int channels, int second);
int stock_voice_start_muted(StockPadInstrument* pad);
int stock_voice_ramp_reset(StockPadInstrument* pad);
int stock_voice_ramp_muted(StockPadInstrument* pad);
int stock_mix_object_muted(const void* object);
int stock_mix_pass(const void* object);
int stock_voice_fade(StockVoice* voice);
// Releases the voice, as a note-off does (voice_release.S: it begins with BTI c).
void stock_voice_release(StockVoice* voice, int how, int zero, float time);
// The pad's preparation for a release of its voices (voice_release.S).
void stock_release_prep(void* prep);
int stock_voice_active(const StockVoice* voice);  // it plays
int stock_voice_done(const StockVoice* voice);    // a note-off reached it, or it ended
}
