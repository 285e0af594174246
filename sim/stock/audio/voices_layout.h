// Offsets the voice engine's hand-written code (voices.S) reads, checked against the stock
// classes in voices.cpp.
#pragma once
#define MIX_MUTE 96          // every mixer object's mute byte: pads and programs
#define PAD_HOLD 60          // a pad's hold count (32-bit)
#define PAD_PROGRAM 64       // a pad's program
#define PAD_ROUTE 72         // where a pad's sound goes (32-bit; 2 through its program)
#define VOICE_OWNER 0        // a voice's pad
#define VOICE_FADE 40        // a voice's fade flag byte (bit 0)
#define VOICE_COUNTER 44     // a voice's fade frames left (32-bit, counts down)
#define PASS_OWNER 24        // the mix pass keeps its object here in its frame
