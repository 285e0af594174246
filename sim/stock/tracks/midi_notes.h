// MIDI out of drum programs: the pads' notes go out on the stock MIDI thread through the note
// senders, each on its track's output port, on the channel and in the mode of its pad.
#pragma once
#include <cstdint>

#include "sim/stock/project/project.h"
#include "sim/stock/stock.h"

// The note event a pad plays: the note, a value handed back to the note-off, flags (bit 0: the
// pad plays with a tune) and the tune byte (semitones + 120).
struct StockNoteEvent {
  int8_t note;
  uint8_t velocity;
  uint16_t reserved;
  uint32_t value;
  uint8_t flags;  // bit 0 tuned, bit 1 sliced
  uint8_t tune;   // semitones + 120
  uint8_t slice;
  uint8_t reserved2;
};

// The note mapping's answer: low word the MIDI note, high word the mapping word (the channel,
// 0-15); flags bit 0 when a note goes out.
struct StockNoteMapping {
  uint64_t value;
  uint64_t flags;
};

// The stock MIDI output the senders and the flush work on.
struct StockMidiOutput {
  int32_t flushes;
  int32_t reserved;
};

STOCK StockNoteMapping stock_midi_map(StockNoteTable* table, int note, uint32_t value);
STOCK void stock_midi_note_on(StockNoteTable* table, uint64_t when, uint64_t port, const StockNoteEvent* event);
STOCK void stock_midi_note_off(StockNoteTable* table, uint64_t when, uint64_t port, uint32_t value, int note);
STOCK void stock_midi_aftertouch(StockNoteTable* table, uint64_t when, uint64_t port, uint32_t value, int note,
                                 int pressure);
STOCK void stock_program_render(StockProgram* program, int frames);
STOCK void stock_midi_flush(StockMidiOutput* out, uint64_t a, uint64_t b);
STOCK void stock_midi_send(StockMidiOutput* out, uint32_t port, const StockMidiMessage* message);
// Sets a track's MIDI output port and input choice; 0x7fffffff leaves one as it is.
STOCK void stock_set_track_ports(StockTrack* track, int32_t out, int32_t in);
STOCK void stock_set_choice(StockValue* cell, int32_t value);

// A drum program's note table: incoming note 36 + p plays pad p (note 36 as the stock's 258).
void midi_notes_table_init(StockProgram* program);
// The stock pad handler plays pad 0-15 (status 0x90, 0x80 or 0xa0).
void midi_notes_pad(int pad, int status, int value);
// The pad input's note events of the pads (source 0x7ffffffd: 16 Levels and the tones added to
// it) go out at once on the thread that plays them, and so does the 16 Levels release.
void midi_notes_pad_input(StockTrack* track, const StockNoteEvent* event, int32_t source);
void midi_notes_levels_off(StockTrack* track, int note);
// Each audio period renders the programs with a pad held.
void midi_notes_render(int frames);
// The project's programs are about to go: held pads are forgotten, the MIDI thread drained.
void midi_notes_project_leaving();
// STOP: the flush on the MIDI thread.
void midi_notes_stopped();
void midi_notes_start();
void midi_notes_wait_idle();
// Raw MIDI bytes to a port: 0x7ffffff6 is the DIN socket (MIDI out), 0 to 7 outside devices
// ("hw:VazPortN"); other ports reach nothing.
void midi_port_write(uint32_t port, const uint8_t* bytes, size_t length);
