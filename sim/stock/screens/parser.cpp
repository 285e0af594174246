// The stock control parser: a thread that takes the control port's messages in order and
// dispatches them to the stock controller and note handlers.
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "core/builds/layout.h"
#include "sim/stock/chop.h"
#include "sim/stock/commands.h"
#include "sim/stock/mixer/fx_select.h"
#include "sim/stock/mixer/padfx.h"
#include "sim/stock/objects.h"
#include "sim/stock/screens/browser.h"
#include "sim/stock/screens/fader_menu.h"
#include "sim/stock/screens/responders.h"
#include "sim/stock/sequences/rec_quantize.h"
#include "sim/stock/sequences/recorder.h"
#include "sim/stock/stock.h"
#include "sim/stock/tracks/midi_notes.h"

namespace {
// On the heap from the start, as the stock program makes it before anything reads a control
// (also when the objects are built before static initialisation).
ControlParser& the_parser() {
  static ControlParser* p = new ControlParser();
  return *p;
}
ControlParser& parser = the_parser();
std::mutex mu;
std::condition_variable cv;
std::deque<StockMidiMessage> inbox;
bool busy, stopping;
std::thread thread;
// What reached the stock handlers, one line each, until the "trace" command prints it.
std::mutex trace_mu;
std::string trace;

void trace_event(const char* kind, int number, int value) {
  char line[48];
  snprintf(line, sizeof line, "%s %d %d\n", kind, number, value);
  trace_line(line);
}

// Pads 1 to 16 play these notes on channel 10.
constexpr uint8_t kPadNotes[16] = {37, 36, 42, 82, 40, 38, 46, 44, 48, 47, 45, 43, 49, 55, 51, 53};
int pad_of_note(int note) {
  for (int i = 0; i < 16; i++)
    if (kPadNotes[i] == note) return i;
  return -1;
}

void parser_loop() {
  std::unique_lock lock(mu);
  for (;;) {
    cv.wait(lock, [] { return stopping || !inbox.empty(); });
    if (inbox.empty()) return;
    StockMidiMessage m = inbox.front();
    inbox.pop_front();
    busy = true;
    lock.unlock();
    stock_dispatch_midi(&parser, &m);
    lock.lock();
    busy = false;
    cv.notify_all();
  }
}
}  // namespace

STOCK void stock_dispatch_midi(ControlParser* p, const StockMidiMessage* msg) {
  if (msg->count < 3) return;
  const uint8_t* b = msg->count > 8 ? msg->heap_bytes : msg->inline_bytes;
  // the pads play on channel 10: every message of a pad's note goes to the pad handler
  const int kind = b[0] & 0xf0, pad = pad_of_note(b[1]);
  if ((b[0] & 0x0f) == 9 && pad >= 0 && (kind == 0x80 || kind == 0x90 || kind == 0xa0)) {
    stock_pad_press(p, pad, msg);
    return;
  }
  switch (b[0] & 0xf0) {
    case 0xb0: stock_handle_cc(p, b[1], b[2]); break;
    case 0x90: stock_handle_note(p, b[1], b[2]); break;
    case 0x80: stock_handle_note(p, b[1], 0); break;
  }
}

STOCK int stock_handle_cc(ControlParser* p, int controller, int value) {
  p->cc_count++;
  p->last_cc = controller;
  p->last_cc_value = value;
  trace_event("cc", controller, value);
  takeover_on_cc(controller, value);
  fader_menu_on_cc(controller, value);
  responders_on_cc(controller, value);
  fx_select_on_cc(controller, value);
  browser_on_cc(controller, value);
  chop_on_cc(controller, value);
  return 1;
}

STOCK int stock_handle_note(ControlParser* p, int note, int velocity) {
  p->note_count++;
  p->last_note = note;
  p->last_velocity = velocity;
  trace_event("note", note, velocity);
  screens_on_note(note, velocity);
  return 1;
}

// The stock pad handler: plays the pad (note-on, note-off or pressure).
STOCK int stock_pad_press(ControlParser* p, int pad, const StockMidiMessage* msg) {
  p->pad_count++;
  int status = msg->inline_bytes[0] & 0xf0;
  trace_event(status == 0xa0 ? "pad-pressure" : "pad", pad, status == 0x80 ? 0 : msg->inline_bytes[2]);
  if (padfx_on_pad(pad, status, msg->inline_bytes[2])) return 1;  // the Pad FX screen's pads play effects
  if (status == 0x90) screens_on_pad(pad, msg->inline_bytes[2]);
  midi_notes_pad(pad, status, msg->inline_bytes[2]);
  recorder_on_pad(pad, status, msg->inline_bytes[2]);
  rec_quantize_on_pad(pad, status, msg->inline_bytes[2]);
  return 1;
}

void parser_send(uint8_t status, uint8_t d1, uint8_t d2) {
  StockMidiMessage m{};
  m.inline_bytes[0] = status;
  m.inline_bytes[1] = d1;
  m.inline_bytes[2] = d2;
  m.count = 3;
  std::lock_guard lock(mu);
  inbox.push_back(m);
  cv.notify_all();
}

void parser_start() { thread = std::thread(parser_loop); }

void parser_stop() {
  {
    std::lock_guard lock(mu);
    stopping = true;
    cv.notify_all();
  }
  thread.join();
}

void parser_wait_idle() {
  std::unique_lock lock(mu);
  cv.wait(lock, [] { return inbox.empty() && !busy; });
}

ControlParser* parser_object() { return &the_parser(); }

void trace_line(const char* line) {
  std::lock_guard lock(trace_mu);
  trace += line;
}

void parser_dump() {
  printf("cc count=%d last=%d value=%d\n", parser.cc_count, parser.last_cc, parser.last_cc_value);
  printf("note count=%d last=%d velocity=%d\n", parser.note_count, parser.last_note, parser.last_velocity);
}

static int cc_command(const char* args) {
  int n, v;
  if (sscanf(args, "%d %d", &n, &v) != 2) return 0;
  parser_send(0xb0, n & 0x7f, v & 0x7f);
  return 1;
}

static int note_command(const char* args) {
  int n, v;
  if (sscanf(args, "%d %d", &n, &v) != 2) return 0;
  parser_send(v ? 0x90 : 0x80, n & 0x7f, v & 0x7f);
  return 1;
}

// "N V [N V...]": several pairs arrive together, as one USB packet brings them.
static int pad_command(const char* args) {
  StockMidiMessage burst[8];
  int count = 0, n, v, used;
  const char* at = args;
  for (; count < 8 && sscanf(at, "%d %d%n", &n, &v, &used) == 2; at += used) {
    if (n < 0 || n > 15) return 0;
    burst[count] = StockMidiMessage{};
    burst[count].inline_bytes[0] = v ? 0x99 : 0x89;
    burst[count].inline_bytes[1] = kPadNotes[n];
    burst[count].inline_bytes[2] = v & 0x7f;
    burst[count++].count = 3;
  }
  while (*at == ' ') at++;
  if (!count || *at) return 0;
  std::lock_guard lock(mu);
  inbox.insert(inbox.end(), burst, burst + count);
  cv.notify_all();
  return 1;
}

static int pad_pressure_command(const char* args) {
  int n, v;
  if (sscanf(args, "%d %d", &n, &v) != 2 || n < 0 || n > 15) return 0;
  parser_send(0xa9, kPadNotes[n], v & 0x7f);
  return 1;
}

static int trace_command(const char*) {
  parser_wait_idle();
  std::lock_guard lock(trace_mu);
  printf("%strace end\n", trace.c_str());
  trace.clear();
  return 1;
}

const sim_command parser_commands[] = {{"cc", cc_command},       {"note", note_command},
                                       {"pad", pad_command},     {"pad-pressure", pad_pressure_command},
                                       {"trace", trace_command}, {nullptr, nullptr}};

// The message must match the layout the library was built for.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(StockMidiMessage, storage) == stock_layout::midi_storage &&
              offsetof(StockMidiMessage, count) == stock_layout::midi_count &&
              sizeof(StockMidiMessage) == stock_layout::midi_size);
