// Mute Type Event for pads and tracks: a muted pad starts no new note while the notes already
// sounding play on. A wrap of the stock's pad-note entry drops the notes of muted pads, and
// veneers on the stock's loads of the mute flag (padevmute: voice start, gain ramp, ramp reset,
// mix, mix reset; mutefade: the mute fade of a voice) leave the value that suits the setting.
#pragma once
#include "core/common.h"

BKN_EXPORT void padevmute_init(uintptr_t base);
BKN_EXPORT void mutefade_init(uintptr_t base);

// ---- what each veneer leaves (the reference the veneers are checked against) ----

enum padevmute_class { PEM_OTHER, PEM_CLASS_A, PEM_CLASS_B };
// A mixer object as the veneers see it.
struct padevmute_object {
  int cls;             // padevmute_class
  int flag;            // its mute bit
  uint32_t count;      // class A: the count (its low 31 bits count)
  int route;           // route type
  int second_flag;     // the mute bit of its second object (absent: 0)
};
enum padevmute_site { PEM_VOICE, PEM_RAMP, PEM_RAMPRESET, PEM_MIX, PEM_MIXRESET, PEM_FADE, PEM_SITES };
// The value a veneer leaves for the stock code; `event` is the setting (nonzero Event).
// PEM_MIXRESET reads the owner in the caller's frame; PEM_FADE reads the voice's fade flag
// (`fade`), its counter and its owner.
int padevmute_value(int site, int event, const padevmute_object& object, const padevmute_object* owner);
int mutefade_value(int event, int fade, uint32_t counter, const padevmute_object* owner);

// ---- the veneers' words ----

// Where the veneers find what they test (per stock build).
struct padevmute_layout {
  uintptr_t setting;   // the Mute Type word (32-bit, nonzero Event)
  uintptr_t class_a, class_b;  // the two classes' virtual tables
  int mute;            // every mixer object's mute byte
  int count, route, second;  // a class A object's count, route type and second object
  int voice_owner, voice_counter;  // a voice's owner and fade counter
  int frame_owner;     // the mix reset's owner: at x29 + this
};
constexpr int kPadevmuteMaxWords = 28, kPadevmuteBufferWords = 40;
// The veneer for `site` whose stock word is `load` (LDRB w<t>, [x<n>, #off]) into `words` (room
// for kPadevmuteBufferWords): the load itself, the value into w<t>, then the word at *back, which
// becomes the branch back, and the literals. Returns the word count, or -1 when the load is
// another form, its registers clash with x16/x17 or each other, or it would pass the limit.
int padevmute_veneer(int site, uint32_t load, const padevmute_layout& layout, uint32_t* words, int* back);
// Installs that veneer at the stock load `insn` of the build (arm64 library only); 0 when in.
int padevmute_install(uintptr_t base, int insn, int site, const char* name);

// ---- the note wrap ----

struct padevmute_note {
  int note;          // the note event's first byte (signed)
  int pad;           // the program's pad for it (-1 none)
  int pads;          // the program's pad count
  int flag;          // that pad's mute bit
  int silent;        // the pad is the silenced pad of a take being recorded
  int event;         // Mute Type Event
};
// 1 when the note is dropped instead of played.
int padevmute_drops(const padevmute_note& n);
