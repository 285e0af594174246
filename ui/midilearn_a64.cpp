// MIDI learn's hooks on the stock: the wrap of the parser dispatch, through which every control
// and every played mapping passes, and the wrap of the stock dispatcher of incoming MIDI.
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/gate.h"
#include "core/init.h"
#include "core/patch.h"
#include "ui/midilearn.h"

namespace {

using midi_in_fn = void (*)(void* handler, const void* message, uint64_t a, uint64_t b, int32_t port);
midi_in_fn stock_midi_in;

void midi_in_hook(void* handler, const void* message, uint64_t a, uint64_t b, int32_t port) {
  if (midilearn_ingress(message, port)) return;
  stock_midi_in(handler, message, a, b, port);
}

}  // namespace

void midilearn_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  void* real = install_wrap(stock_addr(base, SYM_stock_dispatch_midi), reinterpret_cast<const void*>(midilearn_dispatch),
                            "midilearn-disp");
  if (!real) return;
  midilearn_set_installed(1, 0);
  midilearn_stock stock{reinterpret_cast<midilearn_dispatch_fn>(real), core_stock_cells()->post_to_ui};
  if (midilearn_start(stock, debug_on()) != 0) return;
  void* in = install_wrap(stock_addr(base, SYM_stock_midi_in_dispatch), reinterpret_cast<const void*>(midi_in_hook),
                          "midilearn-in");
  if (!in) return;
  stock_midi_in = reinterpret_cast<midi_in_fn>(in);
  midilearn_set_installed(1, 1);
}
