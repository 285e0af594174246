// The filter's wrap on the stock receiver of MIDI port messages.
#include "core/builds/build.h"
#include "core/context.h"
#include "core/patch.h"
#include "ui/pcchan.h"

namespace {

using receive_fn = void (*)(void* handler, const void* message, uint64_t a, uint64_t b, int32_t port);
receive_fn stock_receive;

void receive_hook(void* handler, const void* message, uint64_t a, uint64_t b, int32_t port) {
  if (pcchan_filter(message, port)) return;
  stock_receive(handler, message, a, b, port);
}

}  // namespace

void pcchan_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  pcchan_use({context_filemgmt_object, stock_vtable(base, VT_AC50MidiSettings)});
  void* real = install_wrap(stock_addr(base, SYM_stock_midi_in_receive), reinterpret_cast<const void*>(receive_hook),
                            "pcchan");
  if (real) stock_receive = reinterpret_cast<receive_fn>(real);
}
