// Input monitoring in the library: the nine wraps on the stock's input, Monitor, speaker and
// volume functions, and the 50 ms thread.
#include <unistd.h>

#include <atomic>

#include "audio/inmon.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "core/uipost.h"

namespace L = stock_layout;

namespace {

// The stock entries past each wrap; inmon_insert_fn's shape is also the input render's.
std::atomic<inmon_insert_fn> stock_render, stock_insert;
std::atomic<inmon_set_bool_fn> stock_set_bool;
std::atomic<inmon_call_fn> stock_act, stock_sync, stock_volume, stock_speaker, stock_speaker_update, stock_listener;

template <typename F>
F entry(const std::atomic<F>& stock) {
  return stock.load(std::memory_order_relaxed);
}

// The stock stage runs first, so the block already holds the rendered input when it is copied to
// the ring.
long render_wrap(void* stage, stock_audio_block* block, long frames) {
  long result = entry(stock_render)(stage, block, frames);
  // Only the low 32 bits of the count are kept, as a signed value: 0x100000100 becomes 256, which
  // passes inmon_capture's limit of 4096.
  inmon_capture(block, long(int(frames)));
  return result;
}

// The stock setter serves other cells too, so the Monitor one is picked out by address. Until the
// monitor object is known, every call goes straight to the stock.
long set_bool_wrap(void* cell, long value) {
  auto stock = entry(stock_set_bool);
  uintptr_t monitor = __atomic_load_n(&inmon_found()->monitor, __ATOMIC_ACQUIRE);
  if (monitor && uintptr_t(cell) == monitor + L::monitor_cell) return inmon_gate(cell, value, stock);
  return stock(cell, value);
}

// The objects are stored before the stock call, so a Monitor cell set from within it already
// reaches the gate.
long act_wrap(void* record, long a1, long a2, long a3) {
  inmon_objects* f = inmon_found();
  uintptr_t monitor = peek_ptr(uintptr_t(record) + L::act_monitor), props = peek_ptr(uintptr_t(record) + L::act_props);
  uintptr_t had = __atomic_load_n(&f->props, __ATOMIC_ACQUIRE);
  if (had && props && props != had)
    bkn_log("inmon: recording props 0x%lx, boot had 0x%lx\n", (unsigned long)props, (unsigned long)had);
  if (monitor) __atomic_store_n(&f->monitor, monitor, __ATOMIC_RELEASE);
  if (props) __atomic_store_n(&f->props, props, __ATOMIC_RELEASE);
  return entry(stock_act)(record, a1, a2, a3);
}

// Swallows the sync while this module itself runs the stock setter with 0, which keeps that off
// value from spreading as if the user had chosen it.
long sync_wrap(void* object, long value, long a2, long a3) {
  if (inmon_skip_sync()) return 0;
  return entry(stock_sync)(object, value, a2, a3);
}

long volume_wrap(void* object, long a1, long a2, long a3) {
  long result = entry(stock_volume)(object, a1, a2, a3);
  // A nonzero volume object is one of the conditions for the gate to take over. The exchange also
  // yields the old pointer, so only a change is logged.
  uintptr_t was = __atomic_exchange_n(&inmon_found()->volume, uintptr_t(object), __ATOMIC_ACQ_REL);
  if (was != uintptr_t(object)) bkn_log("inmon: main volume object 0x%lx\n", (unsigned long)object);
  return result;
}

long speaker_wrap(void* rule, long a1, long a2, long a3) {
  inmon_objects* f = inmon_found();
  if (!__atomic_load_n(&f->rule, __ATOMIC_ACQUIRE)) {
    uintptr_t record = peek_ptr(uintptr_t(rule) + L::rule_record);
    uintptr_t props = record ? peek_ptr(record + L::record_props) : 0;
    uintptr_t none = 0;
    // Fills props only if still empty: a value act_wrap stored meanwhile wins.
    if (props) __atomic_compare_exchange_n(&f->props, &none, props, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    __atomic_store_n(&f->rule, uintptr_t(rule), __ATOMIC_RELEASE);
    bkn_log("inmon: speaker rule 0x%lx\n", (unsigned long)rule);
  }
  return inmon_forced(entry(stock_speaker), rule, a1, a2, a3);
}

long speaker_update_wrap(void* rule, long a1, long a2, long a3) {
  return inmon_forced(entry(stock_speaker_update), rule, a1, a2, a3);
}

long listener_wrap(void* closure, long a1, long a2, long a3) {
  long result = entry(stock_listener)(closure, a1, a2, a3);
  uintptr_t owner = peek_ptr(uintptr_t(closure) + L::listener_owner);
  if (owner) {
    uintptr_t flag = owner + L::owner_auto_flag;
    __atomic_store_n(&inmon_found()->auto_flag, flag, __ATOMIC_RELEASE);
    // Cleared after the stock listener has run, so a value it just wrote does not survive while
    // this module monitors.
    if (inmon_monitor_on()) *reinterpret_cast<volatile uint8_t*>(flag) = 0;
  }
  return result;
}

long insert_wrap(void* chain, stock_audio_block* block, long frames) {
  return inmon_insert(chain, block, frames, entry(stock_insert));
}

// Runs until teardown refuses entry. The sleep lies outside the enter/leave pair, and 20 cycles
// make about one second, the period of the n % 20 work in inmon_cycle.
void* inmon_thread(void*) {
  for (unsigned n = 0;; n++) {
    if (!teardown_enter()) return nullptr;
    inmon_cycle(n);
    teardown_leave();
    usleep(50000);
  }
}

// Stores the entry that leads past the wrap, or null on failure, which the caller sees as false.
template <typename F>
bool wrap(std::atomic<F*>& stock, uintptr_t base, stock_sym sym, F* handler, const char* name) {
  F* entry = stock_wrap(base, sym, handler, name);
  stock.store(entry);
  return entry != nullptr;
}

}  // namespace

void inmon_init(uintptr_t base, int debug) {
  static std::atomic<int> once;
  if (once.exchange(1)) return;
  // the first eight are required
  bool required = wrap(stock_render, base, SYM_stock_input_render, render_wrap, "inmon_render");
  // The call stands left of && so that it runs even after an earlier failure; the other way round,
  // one missing hook would skip all later ones.
  required = wrap(stock_set_bool, base, SYM_stock_set_bool, set_bool_wrap, "inmon_bset") && required;
  required = wrap(stock_act, base, SYM_stock_monitor_act, act_wrap, "inmon_act") && required;
  required = wrap(stock_sync, base, SYM_stock_monitor_sync, sync_wrap, "inmon_sync") && required;
  required = wrap(stock_volume, base, SYM_stock_main_volume_knob, volume_wrap, "inmon_vknob") && required;
  required = wrap(stock_speaker, base, SYM_stock_speaker_rule, speaker_wrap, "inmon_spk") && required;
  required = wrap(stock_speaker_update, base, SYM_stock_speaker_update, speaker_update_wrap, "inmon_spkl") && required;
  required = wrap(stock_listener, base, SYM_stock_monitor_listener, listener_wrap, "inmon_mlam") && required;
  // Optional: without it inmon_input_fx writes the chain switch directly instead of fading.
  bool insert = wrap(stock_insert, base, SYM_stock_insert_process, insert_wrap, "inmon_insproc");
  // These are the stock entries, not the wraps: through set_bool_wrap, handover_finish would land
  // in the gate again and count as a request to switch off.
  inmon_set_stock(uipost_addr(), entry(stock_set_bool), entry(stock_speaker_update));
  // The thread may run cycles before ready is set below; the boot gate waits for that flag. If the
  // thread fails to start, ready stays 0 and the wraps leave monitoring to the stock.
  int ready = required && thread_start_detached(inmon_thread, nullptr, 256 * 1024) == 0;
  inmon_set_ready(ready, insert, debug);
  bkn_log("inmon: %s\n", ready ? "on" : "OFF (a hook is missing: stock monitor)");
}
