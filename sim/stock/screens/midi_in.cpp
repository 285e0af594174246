// Outside MIDI: one stock thread reads the MIDI ports and hands each message to the stock
// receiver, which passes it to the dispatcher of incoming MIDI; the stock plays it there
// (traced "midi-in PORT BYTES"). Ports 0x7ffffff0 and above are the device's own (0x7ffffff6 the
// DIN socket); lower ids are outside devices on USB.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "sim/stock/audio/voices.h"
#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"
#include "sim/stock/sequences/sequences.h"
#include "sim/stock/stock.h"

struct MidiInHandler {
  int received;
};

namespace {

MidiInHandler handler;
// Never destroyed: the reader waits on it until the process ends, and a condition variable
// destroyed under a waiter blocks the exit.
struct reader_state {
  std::mutex mu;
  std::condition_variable cv;
  const StockMidiMessage* waiting;
  int32_t port;
  bool handled;
};
reader_state* reader;
std::once_flag started;

void reader_loop() {
  std::unique_lock lock(reader->mu);
  for (;;) {
    reader->cv.wait(lock, [] { return reader->waiting != nullptr; });
    const StockMidiMessage* m = reader->waiting;
    lock.unlock();
    stock_midi_in_receive(&handler, m, 0, 0, reader->port);
    lock.lock();
    reader->waiting = nullptr;
    reader->handled = true;
    reader->cv.notify_all();
  }
}

// "midi-in PORT HEX...": one message from that port, handled on the MIDI thread before the
// command answers.
int midi_in_command(const char* args) {
  char* end;
  unsigned long port = strtoul(args, &end, 0);
  if (end == args) return 0;
  uint8_t bytes[64];
  int n = 0;
  for (const char* at = end; n < 64;) {
    unsigned long v = strtoul(at, &end, 16);
    if (end == at) break;
    if (v > 0xff) return 0;
    bytes[n++] = uint8_t(v);
    at = end;
  }
  if (!n) return 0;
  StockMidiMessage m{};
  m.count = n;
  if (n > 8) m.heap_bytes = bytes;
  else memcpy(m.inline_bytes, bytes, size_t(n));
  std::call_once(started, [] {
    reader = new reader_state{};
    std::thread(reader_loop).detach();
  });
  std::unique_lock lock(reader->mu);
  reader->waiting = &m;
  reader->port = int32_t(port);
  reader->handled = false;
  reader->cv.notify_all();
  reader->cv.wait(lock, [] { return reader->handled; });
  return 1;
}

}  // namespace

// A note-off from outside MIDI (context, note, port, channel, Sequencer), on the current track.
STOCK void stock_midi_in_note_off(void* context, int note, int32_t, int, Sequencer*) {
  if (context) voicepart_release(note, kMidiRelease);
}

STOCK void stock_midi_in_dispatch(MidiInHandler* h, const StockMidiMessage* m, uint64_t, uint64_t, int32_t port) {
  h->received++;
  const uint8_t* b = m->count > 8 ? m->heap_bytes : m->inline_bytes;
  char line[256];
  int at = snprintf(line, sizeof line, "midi-in 0x%08x", uint32_t(port));
  for (int i = 0; i < m->count && at < int(sizeof line) - 4; i++) at += snprintf(line + at, sizeof line - size_t(at), " %02x", b[i]);
  snprintf(line + at, sizeof line - size_t(at), "\n");
  trace_line(line);
  // a note-on plays its pad, the port its source
  if (m->count >= 3 && (b[0] & 0xf0) == 0x90 && b[2] > 0) {
    StockEvent e = note_event(0, b[1] & 0x7f, b[2] / 127.0f, 0);
    stock_add_pad_event(stock_app().project, 0, &e, port);
  } else if (m->count >= 3 && ((b[0] & 0xf0) == 0x80 || (b[0] & 0xf0) == 0x90)) {
    stock_midi_in_note_off(stock_app().project, b[1] & 0x7f, port, b[0] & 0x0f, static_cast<Sequencer*>(stock_object("Sequencer")));
  }
}

STOCK void stock_midi_in_receive(MidiInHandler* h, const StockMidiMessage* m, uint64_t a, uint64_t b, int32_t port) {
  stock_midi_in_dispatch(h, m, a, b, port);
}

const sim_command midi_in_commands[] = {{"midi-in", midi_in_command}, {nullptr, nullptr}};
