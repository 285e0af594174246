// The stock's note-off of a drum program's voice part: `stock_note_off` (part, a, b, note, value)
// releases every active voice of that note and owner value through the note release, one
// `stock_voice_release` call per voice, then ends the note's hold (`stock_note_held_clear`). The
// release names voices by note alone, so every tone of a note stops together: two 16 Levels pads
// of one source pad share a note. Three known callers leave a held-note record (the tone they end)
// in the part first; the 16 Levels release leaves none.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/builds/layout.h"
#include "sim/stock/audio/voices.h"
#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"

namespace {

std::atomic<long> note_offs, held_clears;

// Keeps each call a BL of its own, as the stock's are (a tail call would be a B).
inline void no_tail_call() { __asm__ volatile("" ::: "memory"); }

bool held(const StockVoicePart* p, int note) {
  return (__atomic_load_n(&p->held[note / 64], __ATOMIC_RELAXED) >> (note % 64)) & 1;
}

// Clears the note's held bit; the count follows the set.
void unhold(StockVoicePart* p, int note) {
  if (note < 0 || note > 127) return;
  uint64_t bit = uint64_t(1) << (note % 64);
  if (__atomic_fetch_and(&p->held[note / 64], ~bit, __ATOMIC_RELAXED) & bit)
    __atomic_fetch_sub(&p->held_count, 1u, __ATOMIC_RELAXED);
}

DrumProgram* current_drum() {
  StockProject* project = stock_app().project;
  StockTrack* t = project ? project->current : nullptr;
  return t ? dynamic_cast<DrumProgram*>(t->program) : nullptr;
}

uint64_t current_value() {
  StockProject* project = stock_app().project;
  return project ? uint64_t(uintptr_t(project->current)) : 0;
}

void leave_record(StockVoicePart* p, int note, const uint8_t* tone) {
  memcpy(p->ending_tone, tone, sizeof p->ending_tone);
  __atomic_store_n(&p->ending_note, note, __ATOMIC_RELEASE);
}

}  // namespace

void voicepart_hold(StockVoicePart* p, int note) {
  if (!p || note < 0 || note > 127) return;
  uint64_t bit = uint64_t(1) << (note % 64);
  if (!(__atomic_fetch_or(&p->held[note / 64], bit, __ATOMIC_RELAXED) & bit))
    __atomic_fetch_add(&p->held_count, 1u, __ATOMIC_RELAXED);
}

// The `voices` line of the current program's held notes.
void voicepart_print() {
  DrumProgram* d = current_drum();
  if (!d) return;
  std::string notes;
  for (int n = 0; n < 128; n++)
    if (held(&d->voicepart, n)) notes += (notes.empty() ? "" : ",") + std::to_string(n);
  printf("held count=%u notes=%s offs=%ld clears=%ld\n", __atomic_load_n(&d->voicepart.held_count, __ATOMIC_RELAXED),
         notes.empty() ? "-" : notes.c_str(), note_offs.load(), held_clears.load());
}

STOCK void stock_note_release(StockVoicePart* part, uint64_t, uint64_t, uint64_t value, int note) {
  for (StockVoice** v = part->voices_begin; v != part->voices_end; v++) {
    StockVoice* voice = *v;
    if ((voice->active & 1) && !voice->released && voice->note == note && voice->owner_value == value)
      stock_voice_release(voice, 1, 0, 0.0f);
  }
  unhold(part, note);
}

STOCK void stock_note_held_clear(StockVoicePart* part, int note) {
  held_clears++;
  unhold(part, note);
  if (__atomic_load_n(&part->ending_note, __ATOMIC_ACQUIRE) == note) __atomic_store_n(&part->ending_note, -1, __ATOMIC_RELEASE);
}

STOCK void stock_note_off(StockVoicePart* part, uint64_t a, uint64_t b, int note, uint64_t value) {
  note_offs++;
  if (!part || note < 0 || note > 127) return;
  stock_note_release(part, a, b, value, note);
  stock_note_held_clear(part, note);
  no_tail_call();
}

// The three callers that know the tone they end.
STOCK void stock_seq_note_end(StockVoicePart* part, int note, uint64_t value, const uint8_t* tone) {
  leave_record(part, note, tone);
  stock_note_off(part, 0, 0, note, value);
  no_tail_call();
}
STOCK void stock_pad_note_end(StockVoicePart* part, int note, uint64_t value, const uint8_t* tone) {
  leave_record(part, note, tone);
  stock_note_off(part, 1, 0, note, value);
  no_tail_call();
}
STOCK void stock_midi_note_end(StockVoicePart* part, int note, uint64_t value, const uint8_t* tone) {
  leave_record(part, note, tone);
  stock_note_off(part, 2, 0, note, value);
  no_tail_call();
}

// A note-off with no record (a 16 Levels release, MIDI input): the current program's note ends.
void voicepart_release(int note, uint64_t caller) {
  if (DrumProgram* d = current_drum()) stock_note_off(&d->voicepart, caller, 0, note, current_value());
}

namespace {

// "note-end WHO NOTE [TUNE]": the current program's note ends through caller WHO (seq, pad, midi;
// other: a caller without a record), its record naming that tune (none: an untuned tone).
int note_end_command(const char* args) {
  char who[8];
  int note, tune = 1000;
  int n = sscanf(args, "%7s %d %d", who, &note, &tune);
  DrumProgram* d = current_drum();
  if (n < 2 || note < 0 || note > 127 || !d) return 0;
  uint8_t tone[18] = {};
  if (n == 3) tone[0] = 1, tone[2] = uint8_t(tune + 120);
  StockVoicePart* p = &d->voicepart;
  uint64_t value = current_value();
  if (!strcmp(who, "seq")) stock_seq_note_end(p, note, value, tone);
  else if (!strcmp(who, "pad")) stock_pad_note_end(p, note, value, tone);
  else if (!strcmp(who, "midi")) stock_midi_note_end(p, note, value, tone);
  else if (!strcmp(who, "other")) stock_note_off(p, 0, 0, note, value);
  else return 0;
  printf("note-end %s %d\n", who, note);
  return 1;
}

}  // namespace

const sim_command note_off_commands[] = {{"note-end", note_end_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(StockVoicePart, program) == L::vpart_program && offsetof(StockVoicePart, voices_begin) == L::vpart_voices &&
              offsetof(StockVoicePart, voices_end) == L::vpart_voices_end && offsetof(StockVoicePart, held) == L::vpart_held &&
              offsetof(StockVoicePart, held_count) == L::vpart_held_count && offsetof(StockVoicePart, flag) == L::vpart_flag &&
              offsetof(StockVoicePart, ending_note) == L::vpart_ending_note &&
              offsetof(StockVoicePart, ending_tone) == L::vpart_ending_tone);
