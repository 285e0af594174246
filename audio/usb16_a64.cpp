// The 16 USB outputs on the device: the switch at start and the hook on the stock's call of
// the gadget constructor, where the configuration is still the stock's to change.
#include <unistd.h>

#include <cstdlib>

#include "audio/usb16.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/patch.h"
#include "core/settings.h"
#include "core/teardown.h"
#include "core/thread.h"

namespace {

constexpr const char* kChmask = "/sys/kernel/config/usb_gadget/ac50/functions/uac2.audio/p_chmask";
constinit int gadget_channels = 0;
constinit bool started = false;

void gadget_ctor_hook(uint64_t* regs) { usb16_gadget_config(reinterpret_cast<void*>(regs[1]), gadget_channels); }

// Debug: once a second, the peaks of the widened set's buffers, until shut-down.
void* peaks_thread(void*) {
  for (;;) {
    sleep(1);
    if (!teardown_enter()) return nullptr;
    char line[512];
    if (usb16_peaks_line(line, sizeof line - 1)) bkn_log("%s\n", line);
    teardown_leave();
  }
}

}  // namespace

void usb16_init(uintptr_t base, int debug) {
  if (started) return;
  started = true;
  gadget_channels = usb16_gadget_channels(kChmask);
  const char* env = getenv("BRAKMOD_USB16");
  bool on = usb16_switch(env, settings_usb16(), gadget_channels);
  bkn_log("usb16: setting %s, gadget %d ch%s%s: %s\n", settings_usb16() ? "On" : "Off", gadget_channels,
          env ? ", env BRAKMOD_USB16=" : "", env ? env : "", on ? "on (10 Out pairs at mixer start)" : "off");
  usb16_use(on, stock_fn<void (*)(void*, int)>(base, SYM_stock_resize_out_buffers));
  usb16_route_use(stock_fn<void (*)(uintptr_t, const void*)>(base, SYM_stock_set_output_route), nullptr);
  if (!on) return;
  const stock_call_site& site = this_build.call[CALL_gadget_ctor];
  install_call_regs(base + site.site, stock_addr(base, SYM_stock_gadget_ctor), gadget_ctor_hook, "usb16_gadget");
  if (debug) thread_start_detached(peaks_thread, nullptr, 256 * 1024);
}
