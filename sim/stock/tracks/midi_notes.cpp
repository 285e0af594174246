// MIDI out of drum programs. A pad played on the current drum track becomes a note event that the
// stock MIDI thread sends through the note senders: the note mapping picks the pad's MIDI note
// and channel (the pad's own note: the stock sends no tune), the sender writes it to the track's
// output port. While 16 Levels is on, the pad input sends the notes the pads play (each tone of a
// chord in turn) on the thread that plays them, inside the pad's call, and the 16 Levels release
// its note-off there too. Each audio period renders the programs whose pads are held (the
// stand-in's voices); STOP runs the MIDI flush, which ends no note itself.
#include "sim/stock/tracks/levels.h"
#include "sim/stock/tracks/midi_notes.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/tracks/mutes.h"

void* midi_out_handle();  // midi.cpp: the DIN socket's raw MIDI handle

namespace {

constexpr uint32_t kDinPort = 0x7ffffff6;
constexpr int kOutsidePorts = 8;
constexpr int kFirstNote = 36;  // pad p plays note 36 + p
constexpr int32_t kPadsSource = 0x7FFFFFFD;

struct Job {
  enum Kind { on, off, pressure, flush } kind;
  StockNoteTable* table;
  uint64_t port;
  StockNoteEvent event;  // on: the event; off and pressure: note, value and velocity (pressure)
};

// The MIDI thread's queue, never destroyed: the thread waits on it until the process ends.
struct Queue {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Job> jobs;
  bool busy = false;
};
Queue& queue() {
  static Queue* q = new Queue;
  return *q;
}
std::once_flag started;
StockMidiOutput output;

// What each pad (0-15) holds down, for its release; the parser thread, the audio thread's render
// and a project load share it under held_mu.
struct Held {
  bool down;
  StockProgram* program;
  StockNoteTable* table;
  uint64_t port;
  int note;
  uint32_t value;
};
std::mutex held_mu;
Held held[16];
uint32_t next_value = 1;
int levels_source = -1;  // 16 Levels (Tune) plays this pad, -1 off

std::mutex port_mu;
snd_rawmidi_t* outside[kOutsidePorts];

void run(const Job& j) {
  switch (j.kind) {
    case Job::on: stock_midi_note_on(j.table, 0, j.port, &j.event); break;
    case Job::off: stock_midi_note_off(j.table, 0, j.port, j.event.value, j.event.note); break;
    case Job::pressure:
      stock_midi_aftertouch(j.table, 0, j.port, j.event.value, j.event.note, j.event.velocity);
      break;
    case Job::flush: stock_midi_flush(&output, 0, 0); break;
  }
}

void midi_loop() {
  Queue& q = queue();
  std::unique_lock lock(q.mu);
  for (;;) {
    q.cv.wait(lock, [&] { return !q.jobs.empty(); });
    Job j = q.jobs.front();
    q.jobs.pop_front();
    q.busy = true;
    lock.unlock();
    run(j);
    lock.lock();
    q.busy = false;
    q.cv.notify_all();
  }
}

void post(const Job& j) {
  midi_notes_start();
  Queue& q = queue();
  std::lock_guard lock(q.mu);
  q.jobs.push_back(j);
  q.cv.notify_all();
}

StockTrack* track_at(int number) {  // from 1
  StockProject* p = stock_app().project;
  return p && number >= 1 && size_t(number) <= p->tracks.size() ? p->tracks[size_t(number - 1)] : nullptr;
}

bool is_drum(const StockProgram* p) { return p && !strcmp(p->kind(), "drum"); }

int note_of_pad(const StockNoteTable* t, int pad) {
  for (int n = 0; n < 128; n++)
    if (note_table_pad(t, n) == pad) return n;
  return -1;
}

void write_port(uint32_t port, uint8_t status, int d1, int d2) {
  const uint8_t bytes[3] = {status, uint8_t(d1 & 0x7f), uint8_t(d2 & 0x7f)};
  midi_port_write(port, bytes, sizeof bytes);
}

// ---- commands ----

struct PortsArgs {
  int track, out, in;
};

// "track-port T [OUT IN]": sets track T's (from 1) MIDI output port and input choice through the
// stock setter (0x7fffffff leaves one), then answers "track-port T out=0xO in=0xI".
int track_port_command(const char* args) {
  static PortsArgs a;
  char out[24], in[24];
  int n = sscanf(args, "%d %23s %23s", &a.track, out, in);
  if ((n != 1 && n != 3) || !track_at(a.track)) return 0;
  if (n == 3) {
    a.out = int32_t(strtoul(out, nullptr, 0));
    a.in = int32_t(strtoul(in, nullptr, 0));
    ui_run([](void*) { stock_set_track_ports(track_at(a.track), a.out, a.in); }, nullptr);
  }
  StockTrack* t = track_at(a.track);
  printf("track-port %d out=0x%x in=0x%x\n", a.track, unsigned(t->midi_out.value), unsigned(t->midi_in.value));
  return 1;
}

struct ParamArgs {
  int pad, id;
  float value;
};

// "param PAD ID VALUE": the stock's own edit of a parameter of the current track's pad (an undo
// step), on the UI thread.
int param_command(const char* args) {
  static ParamArgs a;
  if (sscanf(args, "%d %d %f", &a.pad, &a.id, &a.value) != 3 || a.pad < 0 || a.pad > 127 || a.id < 0) return 0;
  ui_run(
      [](void*) {
        StockProject* p = stock_app().project;
        if (p && p->current)
          stock_set_param(static_cast<AutomationParameterSetter*>(stock_object("AutomationParameterSetter")),
                          p->current->program, a.pad, a.id, a.value);
      },
      nullptr);
  printf("param %d %d %g\n", a.pad, a.id, double(a.value));
  return 1;
}

// "midi-pads T": the MIDI channel and mode of track T's pads 0-15, "CHANNEL/MODE" each.
int midi_pads_command(const char* args) {
  int number;
  if (sscanf(args, "%d", &number) != 1 || !track_at(number)) return 0;
  StockProgram* p = track_at(number)->program;
  if (!is_drum(p)) return 0;
  ui_wait_idle();
  printf("midi-pads %d", number);
  for (int i = 0; i < 16; i++) printf(" %d/%d", p->pads_begin[i]->midi_channel, p->pads_begin[i]->midi_mode);
  printf("\n");
  return 1;
}

// "l16 PAD|off": the stock's 16 Levels of type Tune on pad PAD of the current track (pad i plays
// it i - 8 semitones off), or off.
int l16_command(const char* args) {
  if (!strncmp(args, "button", 6) || !strncmp(args, "type ", 5) || !strncmp(args, "scale ", 6)) return levels_command(args);
  int pad;
  if (!strcmp(args, "off")) pad = -1;
  else if (sscanf(args, "%d", &pad) != 1 || pad < 0 || pad > 127) return 0;
  parser_wait_idle();
  levels_source = pad;
  printf("l16 %d\n", pad);
  return 1;
}

// "pad-root PAD R": the stored key root value of the current track's pad (0 default, 1 none,
// 2-128 the root + 1).
int pad_root_command(const char* args) {
  int pad, value;
  StockProject* p = stock_app().project;
  if (sscanf(args, "%d %d", &pad, &value) != 2 || pad < 0 || pad > 127 || !p || !p->current ||
      !is_drum(p->current->program))
    return 0;
  stock_set_int(&p->current->program->pads_begin[pad]->key_root, value);
  printf("pad-root %d %d\n", pad, value);
  return 1;
}

// "midi-flush": the stock flushes its MIDI output on the MIDI thread.
int midi_flush_command(const char*) {
  post({Job::flush, nullptr, 0, {}});
  midi_notes_wait_idle();
  printf("midi-flush %d\n", output.flushes);
  return 1;
}

}  // namespace

// ---- the stock functions ----

STOCK StockNoteMapping stock_midi_map(StockNoteTable* table, int note, uint32_t) {
  if (!table || note < 0 || note > 127) return {0, 0};
  int pad = note_table_pad(table, note);
  if (pad < 0 || pad >= table->pads_end - table->pads_begin) return {0, 0};
  const StockPadInstrument* instr = table->pads_begin[pad];
  if (instr->midi_mode == 0) return {0, 0};
  int channel = instr->midi_channel >= 1 && instr->midi_channel <= 16 ? instr->midi_channel - 1 : 0;
  return {uint64_t(uint32_t(note)) | uint64_t(uint32_t(channel)) << 32, 1};
}

STOCK void stock_midi_note_on(StockNoteTable* table, uint64_t, uint64_t port, const StockNoteEvent* event) {
  if (!event) return;
  StockNoteMapping m = stock_midi_map(table, event->note, event->value);
  if (m.flags & 1) write_port(uint32_t(port), uint8_t(0x90 | ((m.value >> 32) & 15)), int(m.value & 0x7f), event->velocity);
}

STOCK void stock_midi_note_off(StockNoteTable* table, uint64_t, uint64_t port, uint32_t value, int note) {
  StockNoteMapping m = stock_midi_map(table, note, value);
  if (m.flags & 1) write_port(uint32_t(port), uint8_t(0x80 | ((m.value >> 32) & 15)), int(m.value & 0x7f), 0);
}

STOCK void stock_midi_aftertouch(StockNoteTable* table, uint64_t, uint64_t port, uint32_t value, int note,
                                 int pressure) {
  StockNoteMapping m = stock_midi_map(table, note, value);
  if (m.flags & 1) write_port(uint32_t(port), uint8_t(0xa0 | ((m.value >> 32) & 15)), int(m.value & 0x7f), pressure);
}

// The stand-in's programs have no voices to render.
STOCK void stock_program_render(StockProgram* program, int frames) {
  asm volatile("" : : "r"(program), "r"(frames) : "memory");
}

STOCK void stock_midi_flush(StockMidiOutput* out, uint64_t, uint64_t) { out->flushes++; }

STOCK void stock_midi_send(StockMidiOutput*, uint32_t port, const StockMidiMessage* message) {
  if (!message || message->count <= 0) return;
  midi_port_write(port, message->count > 8 ? message->heap_bytes : message->inline_bytes, size_t(message->count));
}

STOCK void stock_set_choice(StockValue* cell, int32_t value) { cell->value = value; }

STOCK void stock_set_track_ports(StockTrack* track, int32_t out, int32_t in) {
  if (!track) return;
  if (out != 0x7fffffff) stock_set_int(&track->midi_out, out);
  if (in != 0x7fffffff) stock_set_choice(&track->midi_in, in);
}

// ---- the stand-in's own ----

void midi_port_write(uint32_t port, const uint8_t* bytes, size_t length) {
  snd_rawmidi_t* handle = nullptr;
  if (port == kDinPort) {
    handle = static_cast<snd_rawmidi_t*>(midi_out_handle());
  } else if (port < kOutsidePorts) {
    std::lock_guard lock(port_mu);
    if (!outside[port]) {
      char name[24];
      snprintf(name, sizeof name, "hw:VazPort%u", port);
      snd_rawmidi_open(nullptr, &outside[port], name, 0);
    }
    handle = outside[port];
  }
  if (handle) snd_rawmidi_write(handle, bytes, length);
}

void midi_notes_table_init(StockProgram* program) {
  StockNoteTable& t = program->notes;
  for (int n = 0; n < 128; n++) {
    int pad = n - kFirstNote;
    t.pad_of_note[n] = pad == 0 ? kPadZero : pad > 0 && pad < 128 ? pad : kNoPad;
  }
  t.pads_begin = program->pads_begin;
  t.pads_end = program->pads_end;
}

void midi_notes_pad(int pad, int status, int value) {
  if (pad < 0 || pad > 15) return;
  std::lock_guard lock(held_mu);
  Held& h = held[pad];
  if (status == 0x90 && value > 0) {
    if (__atomic_load_n(&levels_current()->on, __ATOMIC_RELAXED)) return;  // the pad input sends what 16 Levels plays
    StockProject* p = stock_app().project;
    StockTrack* t = p ? p->current : nullptr;
    if (!t || !is_drum(t->program) || h.down) return;
    int source = levels_source >= 0 ? levels_source : pad;
    int note = note_of_pad(&t->program->notes, source);
    if (note < 0) return;
    StockNoteEvent e{};
    e.note = int8_t(note);
    e.velocity = uint8_t(value);
    e.value = next_value++;
    if (levels_source >= 0) {
      e.flags = 1;
      e.tune = uint8_t(120 + pad - 8);
    }
    h = {true, t->program, &t->program->notes, uint64_t(uint32_t(t->midi_out.value)), note, e.value};
    post({Job::on, h.table, h.port, e});
  } else if (h.down && (status == 0x80 || status == 0x90)) {
    h.down = false;
    StockNoteEvent e{};
    e.note = int8_t(h.note);
    e.value = h.value;
    post({Job::off, h.table, h.port, e});
  } else if (h.down && status == 0xa0) {
    StockNoteEvent e{};
    e.note = int8_t(h.note);
    e.value = h.value;
    e.velocity = uint8_t(value);
    post({Job::pressure, h.table, h.port, e});
  }
}

void midi_notes_pad_input(StockTrack* t, const StockNoteEvent* event, int32_t source) {
  if (source != kPadsSource || !t || !is_drum(t->program) || !event) return;
  stock_midi_note_on(&t->program->notes, 0, uint64_t(uint32_t(t->midi_out.value)), event);
}

void midi_notes_levels_off(StockTrack* t, int note) {
  if (!t || !is_drum(t->program) || note < 0 || note > 127) return;
  stock_midi_note_off(&t->program->notes, 0, uint64_t(uint32_t(t->midi_out.value)), 0, note);
}

void midi_notes_render(int frames) {
  std::lock_guard lock(held_mu);
  StockProgram* done[16];
  int n = 0;
  for (const Held& h : held) {
    if (!h.down || std::find(done, done + n, h.program) != done + n) continue;
    done[n++] = h.program;
    stock_program_render(h.program, frames);
  }
}

void midi_notes_project_leaving() {
  {
    std::lock_guard lock(held_mu);
    for (Held& h : held) h.down = false;
  }
  midi_notes_wait_idle();
}

void midi_notes_stopped() {
  post({Job::flush, nullptr, 0, {}});
  midi_notes_wait_idle();
}

void midi_notes_start() {
  std::call_once(started, [] { std::thread(midi_loop).detach(); });
}

void midi_notes_wait_idle() {
  Queue& q = queue();
  std::unique_lock lock(q.mu);
  q.cv.wait(lock, [&] { return q.jobs.empty() && !q.busy; });
}

const sim_command midi_note_commands[] = {{"track-port", track_port_command}, {"param", param_command},
                                          {"midi-pads", midi_pads_command},   {"l16", l16_command},
                                          {"pad-root", pad_root_command},     {"midi-flush", midi_flush_command},
                                          {nullptr, nullptr}};

namespace L = stock_layout;
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(StockPadInstrument, midi_channel) == L::instr_midi_channel &&
              offsetof(StockPadInstrument, midi_mode) == L::instr_midi_mode &&
              offsetof(StockPadInstrument, key_root) == L::instr_key_root &&
              offsetof(StockIntCell, value) == L::value_cell_value);
static_assert(offsetof(StockProgram, notes) == L::program_note_table && offsetof(StockNoteTable, pad_of_note) == L::notetable_pads &&
              offsetof(StockNoteTable, pads_begin) == L::notetable_pads_begin &&
              offsetof(StockNoteTable, pads_end) == L::notetable_pads_end && (kPadZero == L::notetable_pad_zero) != bool(stock_layout::stand_in.note_258_no_pad));
static_assert(offsetof(StockTrack, midi_out) == L::track_midi_out && offsetof(StockTrack, midi_in) == L::track_midi_in);
static_assert(offsetof(StockNoteEvent, note) == L::noteev_note && offsetof(StockNoteEvent, value) == L::noteev_value &&
              offsetof(StockNoteEvent, flags) == L::noteev_flags && offsetof(StockNoteEvent, tune) == L::noteev_tune &&
              offsetof(StockNoteEvent, slice) == L::noteev_slice &&
              sizeof(StockNoteEvent) == L::noteev_size);
