// The stand-in stock application: the stock functions and objects the library reaches.
// Stock functions are plain out-of-line functions with C names, so the per-build table can
// be read off the linked binary; member functions take their object as the first argument.
#pragma once
#include <cstddef>
#include <cstdint>

#define STOCK extern "C" __attribute__((noinline, used))

// The stock type-erased callable that the UI queue holds.
struct StockClosure {
  unsigned char captured[16];
  int (*manager)(void* dst, const void* src, int op);  // 2 copies, 3 destroys
  void (*invoker)(void* captured);
};

// A byte vector as the control parser passes MIDI around: 16 bytes of storage (up to 8 bytes
// inline, else a pointer at its start), then the signed byte count.
struct StockMidiMessage {
  union {
    uint8_t inline_bytes[8];
    uint8_t* heap_bytes;
    uint8_t storage[16];
  };
  int32_t count;
  int32_t pad;
  uint64_t reserved;
};

// The stock string: heap text, or up to 15 bytes in place.
struct StockString {
  char* data;
  uint64_t size;
  char local[16];
};

// What the stock automation eraser is asked to erase: a label and a list of parameter ids.
struct EraseRecord {
  StockString label;
  int32_t* ids_begin;
  int32_t* ids_end;
  int32_t* ids_cap;
};

struct ControlParser;
struct SampleFileAudition;

STOCK void stock_string_make(StockString* s, const char* text);
STOCK void stock_string_free(StockString* s);
STOCK void stock_string_append(StockString* s, const StockString* more);
STOCK void stock_string_assign(StockString* to, const StockString* from);

STOCK void stock_post_to_ui(const StockClosure* closure);
STOCK void stock_dispatch_midi(ControlParser* parser, const StockMidiMessage* msg);
STOCK int stock_handle_cc(ControlParser* parser, int controller, int value);
STOCK int stock_handle_note(ControlParser* parser, int note, int velocity);
STOCK int stock_pad_press(ControlParser* parser, int pad, const StockMidiMessage* msg);

struct MidiInHandler;
STOCK void stock_midi_in_receive(MidiInHandler* handler, const StockMidiMessage* msg, uint64_t a, uint64_t b,
                                 int32_t port);
STOCK void stock_midi_in_dispatch(MidiInHandler* handler, const StockMidiMessage* msg, uint64_t a, uint64_t b,
                                  int32_t port);

struct VazApplication;
STOCK int stock_set_shutdown_request(VazApplication* app, int how);
STOCK void stock_stop_dispatch_loop();
// The stock shut-down path, run on the UI thread: the request, then the dispatch loop ends.
void app_shutdown();

// The display's render thread, and the stock screens it has painted on the UI thread, one
// frame at a time (screens.cpp).
void display_start();
void display_stop();
void screens_paint(uint32_t* pixels, int stride, int frame);

// UI thread and control parser thread
// The dispatch loop, on the calling thread (the process's main thread, as the stock's), until it
// is told to stop.
void ui_main();
void ui_join();  // after the dispatch loop was told to stop: waits for its end
void ui_wait_idle();
// Runs fn(arg) on the UI thread, as a closure the stock posts; ui_run waits until it ran.
void ui_post(void (*fn)(void*), void* arg);
void ui_run(void (*fn)(void*), void* arg);
// Runs fn(arg) on the UI thread between two closures and waits for it: 0 once the dispatch
// loop has ended.
int ui_paint(void (*fn)(void*), void* arg);
void parser_start();
void parser_stop();
void parser_send(uint8_t status, uint8_t d1, uint8_t d2);
void parser_wait_idle();
ControlParser* parser_object();
// One line (ending in a line feed) for the next `trace`.
void trace_line(const char* line);
// A cell the stock switches on and off (`stock_responder_enable`): a track's record arm, a
// control responder's part. Its value, and the filter the stock passes values through.
struct StockSwitchCell {
  int32_t value = 0;
  int32_t reserved = 0;
  int32_t (*filter)(int32_t value) = nullptr;
};
// K1 to K3 and the fader moved: their soft takeover (takeover.cpp).
void takeover_on_cc(int controller, int value);
// PLAY starts the sequencer, asking whether to count in; SHIFT+PAD 4 counts in (transport.cpp).
void transport_on_note(int note, int velocity);
void transport_on_pad(int pad, int velocity, bool shift);
// MIDI out's note state: what sounds on each of the 16 output channels.
struct MidiNoteChannel {
  uint32_t slots[128];  // 0x7ffffffc: silent
#ifdef VAZ_STOCK_130
  uint32_t last;  // stock 1.3.0: right after the slots, then two words
  uint64_t words[2];
#else
  uint64_t words[4];
  uint32_t last;
#endif
};
struct StockMidiOut {
  uint64_t id;
  MidiNoteChannel* notes;  // 16 records
};
// Ends every sounding note; the transport calls it when it stops.
STOCK void stock_all_notes_off(StockMidiOut* out, uint64_t a, uint64_t b);
void midi_transport_stopped();

// The stock control port (midi.cpp): light messages to the surface.
void midi_start();  // opens the control port and MIDI out
void midi_control_write(const uint8_t* bytes, size_t length);

// The stock state a test can look at with "dump".
void stock_dump();
