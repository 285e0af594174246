// The stock SEQ pad mode: opened by a switch to its screen, painted as it opens, and its commands.
#include "sim/stock/sequences/seq_pads.h"

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/project/project.h"
#include "sim/stock/screens/lights.h"
#include "sim/stock/screens/modes.h"
#include "sim/stock/sequences/sequences.h"

namespace L = stock_layout;

namespace {

// Built at the first call and shared by the command, the paint job and the screen switch, so they
// see the same flags and pointers.
StockSeqPadMode& mode() {
  static StockSeqPadMode m;
  return m;
}

// The open bit is tested when the job runs, not when it is posted, so a mode closed in between is
// not painted.
void paint(void*) {
  if (mode().flags & L::seqmode_open_bit) stock_seq_pads_paint(&mode());
}

// "seq-pads": the mode's state and its 16 pads' lights; "seq-pads paint": the stock repaints.
int seq_pads_command(const char* args) {
  char word[8] = "";
  if (sscanf(args, "%7s", word) == 1) {
    if (std::string_view(word) != "paint") return 0;
    ui_run(paint, nullptr);
  }
  // Waits for the UI jobs, among them the paint just asked for, so that the lights printed below
  // are the repainted ones.
  ui_wait_idle();
  printf("seq-pads %s bank %d:", mode().flags & L::seqmode_open_bit ? "open" : "closed", lights_bank());
  for (int pad = 0; pad < 16; pad++) printf(" %06x", sim_pad_light(nullptr, pad)->rgb);
  printf("\n");
  return 1;
}

}  // namespace

extern "C" int sim_seq_pads_current(StockSeqPadMode*) { return sequence_current(); }
// Pads count on through the banks: in bank 2, pad 5 stands for index 2 x 16 + 5 = 37, counted from
// 0.
extern "C" int sim_seq_pad_index(StockSeqPadMode*, int pad) { return lights_bank() * 16 + pad; }
extern "C" int sim_seq_pad_is_current(StockSeqPadMode*, int index) { return index == sequence_current(); }
extern "C" int sim_sequence_used(const StockSequence* q) { return q ? q->used : 0; }

// Sets the colour at full level. The controller argument is not used, since the light is found by
// pad number alone.
STOCK void stock_pad_led_set(PadLedController*, int pad, uint32_t rgb) {
  stock_padlight_set(sim_pad_light(nullptr, pad), {rgb, 1.0f});
}

// The project, lights and setter are renewed at each switch and the open bit is set before the
// paint, which reads them from the mode. Leaving the screen clears just that bit and keeps the
// other flags.
void seq_pads_on_mode(int screen) {
  StockSeqPadMode& m = mode();
  m.project = stock_app().project;
  m.lights = lights_controller();
  m.led_set = stock_pad_led_set;
  bool open = screen == kSeqPadScreen;
  m.flags = open ? m.flags | L::seqmode_open_bit : m.flags & ~L::seqmode_open_bit;
  if (open) stock_seq_pads_paint(&m);
}

const sim_command seq_pad_commands[] = {{"seq-pads", seq_pads_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(StockSeqPadMode, flags) == L::seqmode_flags &&
              offsetof(StockSeqPadMode, screen) == L::seqmode_screen &&
              offsetof(StockSeqPadMode, project) == L::seqmode_project &&
              offsetof(StockSeqPadMode, colours) == L::seqmode_colours && kSeqPadScreen == L::seqmode_screen_id);
// the hand-written paints read the lights at +32, the LED setter at +40 and note the shown
// sequence at +48
static_assert(offsetof(StockSeqPadMode, lights) == 32 && offsetof(StockSeqPadMode, led_set) == 40 &&
              offsetof(StockSeqPadMode, shown) == 48);
// The used byte must sit where the stock's layout has it, and the object may be larger than the
// stock's but not smaller.
static_assert(offsetof(StockSequence, used) == L::sequence_used && sizeof(StockSequence) >= L::sequence_size);
