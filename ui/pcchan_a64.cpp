// The filter's wrap on the stock receiver of MIDI port messages.
#include "core/builds/build.h"
#include "core/context.h"
#include "core/patch.h"
#include "ui/pcchan.h"

namespace {

void (*stock_receive)(void* handler, const void* message, uint64_t a, uint64_t b, int32_t port);

void receive_hook(void* handler, const void* message, uint64_t a, uint64_t b, int32_t port) {
  if (pcchan_filter(message, port)) return;
  stock_receive(handler, message, a, b, port);
}

}  // namespace

void pcchan_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  // A build without the class leaves 0 here, and lookup then accepts no settings object unless
  // by_root is set.
  uintptr_t vtable = stock_has_class(VT_AC50MidiSettings) ? stock_vtable(base, VT_AC50MidiSettings) : 0;
  // Filled before the wrap goes in, since receive_hook can be called as soon as it is installed.
  pcchan_use({context_filemgmt_object, vtable, this_build.traits.midisettings_by_root});
  stock_receive = stock_wrap(base, SYM_stock_midi_in_receive, receive_hook, "pcchan");
}
