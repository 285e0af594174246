// The stock MIDI ports: the internal control port that carries the pad, button and fader lights,
// and MIDI out. Both are raw MIDI handles, written through snd_rawmidi_write (which the library
// interposes).
#include <alsa/asoundlib.h>

#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/builds/layout.h"
#include "sim/alsa/rawmidi_sim.h"
#include "sim/stock/commands.h"
#include "sim/stock/stock.h"
#include "sim/stock/tracks/midi_notes.h"

namespace {

constexpr const char* kControl = "hw:VazControl";
constexpr const char* kMidiOut = "hw:VazMidiOut";
constexpr const char* kControlFile = "/dev/snd/midiC0D0";  // the kernel device behind the control port

std::once_flag opened;
snd_rawmidi_t *control, *midi_out;
MidiNoteChannel note_state[16];
StockMidiOut midi_out_object{0, note_state};

// What the control port shows, as the `lights` command last read it.
int light[17][3];
int button[128];

void open_ports() {
  std::call_once(opened, [] {
    snd_rawmidi_open(nullptr, &control, kControl, 0);
    int fd = open(kControlFile, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) sim_rawmidi_back(control, fd);
    snd_rawmidi_open(nullptr, &midi_out, kMidiOut, 0);
    for (MidiNoteChannel& c : note_state) {
      for (uint32_t& s : c.slots) s = 0x7ffffffc;
      c.last = 0x7ffffffc;
    }
    for (auto& l : light) l[0] = l[1] = l[2] = -1;
    for (int& b : button) b = -1;
  });
}

void learn(const uint8_t* b, long n) {
  int status = 0, have = 0, data[2];
  for (long i = 0; i < n; i++) {
    if (i + 12 <= n && !memcmp(b + i, "\xf0\x47\x7f\x5c\x65\x00\x04", 7) && b[i + 11] == 0xf7 && b[i + 7] < 17) {
      for (int c = 0; c < 3; c++) light[b[i + 7]][c] = b[i + 8 + c];
      i += 11;
      status = 0;
      continue;
    }
    if (b[i] >= 0x80) {
      status = b[i] == 0xb0 ? 0xb0 : 0;
      have = 0;
      continue;
    }
    if (!status) continue;
    data[have++] = b[i];
    if (have == 2) {
      button[data[0]] = data[1];
      have = 0;
    }
  }
}

void print_port(const char* label, const char* name) {
  static uint8_t bytes[1 << 16];
  long n = sim_rawmidi_take(name, bytes, sizeof bytes);
  if (n < 0) return;
  if (!strcmp(name, kControl)) learn(bytes, n);
  printf("lights %s:", label);
  for (long i = 0; i < n; i++) printf(" %02X", bytes[i]);
  printf("\n");
}

// What each handle was given since the last `lights`, then the lights as the control port shows
// them: "light L R G B" (7-bit) and "button N V".
int lights_command(const char*) {
  parser_wait_idle();
  midi_notes_wait_idle();
  open_ports();
  print_port("control", kControl);
  print_port("midi-out", kMidiOut);
  for (int port = 0; port < 8; port++) {
    char label[16], name[24];
    snprintf(label, sizeof label, "port-%d", port);
    snprintf(name, sizeof name, "hw:VazPort%d", port);
    print_port(label, name);
  }
  for (int l = 0; l < 17; l++)
    if (light[l][0] >= 0) printf("light %d %02x %02x %02x\n", l, light[l][0], light[l][1], light[l][2]);
  for (int b = 0; b < 128; b++)
    if (button[b] >= 0) printf("button %d %d\n", b, button[b]);
  printf("lights end\n");
  return 1;
}

// MIDI out: hex bytes, e.g. "midi-send 90 3C 64".
int midi_send_command(const char* args) {
  uint8_t bytes[256];
  size_t n = 0;
  unsigned v;
  int used;
  while (n < sizeof bytes && sscanf(args, "%x%n", &v, &used) == 1 && v <= 0xff) {
    bytes[n++] = uint8_t(v);
    args += used;
  }
  while (*args == ' ') args++;
  if (!n || *args) return 0;
  open_ports();
  snd_rawmidi_write(midi_out, bytes, n);
  return 1;
}

// "note-state CH N on|off": note N (0-127) sounding or silent on output channel CH (1-16).
int note_state_command(const char* args) {
  int channel, note;
  char word[4];
  if (sscanf(args, "%d %d %3s", &channel, &note, word) != 3 || channel < 1 || channel > 16 || note < 0 || note > 127)
    return 0;
  if (strcmp(word, "on") && strcmp(word, "off")) return 0;
  open_ports();
  note_state[channel - 1].slots[note] = strcmp(word, "on") ? 0x7ffffffc : 100;
  return 1;
}

}  // namespace

// Scans every channel, sends a note-off for each sounding note and traces "notes-off scan N".
STOCK void stock_all_notes_off(StockMidiOut* out, uint64_t, uint64_t) {
  int ended = 0;
  for (int c = 0; c < 16; c++)
    for (int n = 0; n < 128; n++) {
      if (out->notes[c].slots[n] == 0x7ffffffc) continue;
      out->notes[c].slots[n] = 0x7ffffffc;
      const uint8_t off[3] = {uint8_t(0x80 | c), uint8_t(n), 0};
      snd_rawmidi_write(midi_out, off, sizeof off);
      ended++;
    }
  char line[48];
  snprintf(line, sizeof line, "notes-off scan %d\n", ended);
  trace_line(line);
}

void* midi_out_handle() {
  open_ports();
  return midi_out;
}

void midi_transport_stopped() {
  midi_notes_stopped();
  open_ports();
  stock_all_notes_off(&midi_out_object, 0, 0);
}

void midi_start() { open_ports(); }

void midi_control_write(const uint8_t* bytes, size_t length) {
  open_ports();
  snd_rawmidi_write(control, bytes, length);
}

const sim_command midi_commands[] = {
    {"lights", lights_command}, {"midi-send", midi_send_command},
    {"note-state", note_state_command}, {nullptr, nullptr}};

// The note state must match the layout the library was built for.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(StockMidiOut, notes) == L::midiout_notes &&
              sizeof(MidiNoteChannel) == L::stand_in.notestate_record &&
              offsetof(MidiNoteChannel, words) == L::stand_in.notestate_words &&
              sizeof(MidiNoteChannel::words) == size_t(L::stand_in.notestate_word_count) * 8 &&
              offsetof(MidiNoteChannel, last) == L::stand_in.notestate_last);
