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

namespace L = stock_layout;

namespace {

enum { kRender, kSetBool, kAct, kSync, kVolume, kSpeaker, kSpeakerUpdate, kListener, kInsert, kWraps };
std::atomic<void*> entries[kWraps];

template <typename F>
F entry(int which) {
  return reinterpret_cast<F>(entries[which].load(std::memory_order_relaxed));
}
using call3 = long (*)(void*, long, long, long);

long render_wrap(void* stage, stock_audio_block* block, long frames) {
  long result = entry<long (*)(void*, stock_audio_block*, long)>(kRender)(stage, block, frames);
  inmon_capture(block, long(int(frames)));
  return result;
}

long set_bool_wrap(void* cell, long value) {
  auto stock = entry<inmon_set_bool_fn>(kSetBool);
  uintptr_t monitor = __atomic_load_n(&inmon_found()->monitor, __ATOMIC_ACQUIRE);
  if (monitor && uintptr_t(cell) == monitor + L::monitor_cell) return inmon_gate(cell, value, stock);
  return stock(cell, value);
}

long act_wrap(void* record, long a1, long a2, long a3) {
  inmon_objects* f = inmon_found();
  uintptr_t monitor = peek_ptr(uintptr_t(record) + L::act_monitor), props = peek_ptr(uintptr_t(record) + L::act_props);
  uintptr_t had = __atomic_load_n(&f->props, __ATOMIC_ACQUIRE);
  if (had && props && props != had)
    bkn_log("inmon: recording props 0x%lx, boot had 0x%lx\n", (unsigned long)props, (unsigned long)had);
  if (monitor) __atomic_store_n(&f->monitor, monitor, __ATOMIC_RELEASE);
  if (props) __atomic_store_n(&f->props, props, __ATOMIC_RELEASE);
  return entry<call3>(kAct)(record, a1, a2, a3);
}

long sync_wrap(void* object, long value, long a2, long a3) {
  if (inmon_skip_sync()) return 0;
  return entry<call3>(kSync)(object, value, a2, a3);
}

long volume_wrap(void* object, long a1, long a2, long a3) {
  long result = entry<call3>(kVolume)(object, a1, a2, a3);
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
    if (props) __atomic_compare_exchange_n(&f->props, &none, props, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    __atomic_store_n(&f->rule, uintptr_t(rule), __ATOMIC_RELEASE);
    bkn_log("inmon: speaker rule 0x%lx\n", (unsigned long)rule);
  }
  return inmon_forced(entry<call3>(kSpeaker), rule, a1, a2, a3);
}

long speaker_update_wrap(void* rule, long a1, long a2, long a3) {
  return inmon_forced(entry<call3>(kSpeakerUpdate), rule, a1, a2, a3);
}

long listener_wrap(void* closure, long a1, long a2, long a3) {
  long result = entry<call3>(kListener)(closure, a1, a2, a3);
  uintptr_t owner = peek_ptr(uintptr_t(closure) + L::listener_owner);
  if (owner) {
    uintptr_t flag = owner + L::owner_auto_flag;
    __atomic_store_n(&inmon_found()->auto_flag, flag, __ATOMIC_RELEASE);
    if (inmon_monitor_on()) *reinterpret_cast<volatile uint8_t*>(flag) = 0;
  }
  return result;
}

long insert_wrap(void* chain, stock_audio_block* block, long frames) {
  return inmon_insert(chain, block, frames, entry<inmon_insert_fn>(kInsert));
}

void* inmon_thread(void*) {
  for (unsigned n = 0;; n++) {
    if (!teardown_enter()) return nullptr;
    inmon_cycle(n);
    teardown_leave();
    usleep(50000);
  }
}

}  // namespace

void inmon_init(uintptr_t base, int debug) {
  static std::atomic<int> once;
  if (once.exchange(1)) return;
  const struct {
    stock_sym sym;
    const void* handler;
    const char* name;
  } wraps[kWraps] = {
      {SYM_stock_input_render, reinterpret_cast<const void*>(render_wrap), "inmon_render"},
      {SYM_stock_set_bool, reinterpret_cast<const void*>(set_bool_wrap), "inmon_bset"},
      {SYM_stock_monitor_act, reinterpret_cast<const void*>(act_wrap), "inmon_act"},
      {SYM_stock_monitor_sync, reinterpret_cast<const void*>(sync_wrap), "inmon_sync"},
      {SYM_stock_main_volume_knob, reinterpret_cast<const void*>(volume_wrap), "inmon_vknob"},
      {SYM_stock_speaker_rule, reinterpret_cast<const void*>(speaker_wrap), "inmon_spk"},
      {SYM_stock_speaker_update, reinterpret_cast<const void*>(speaker_update_wrap), "inmon_spkl"},
      {SYM_stock_monitor_listener, reinterpret_cast<const void*>(listener_wrap), "inmon_mlam"},
      {SYM_stock_insert_process, reinterpret_cast<const void*>(insert_wrap), "inmon_insproc"},
  };
  int required = 1;
  for (int i = 0; i < kWraps; i++) {
    void* e = install_wrap_raw(stock_addr(base, wraps[i].sym), wraps[i].handler, wraps[i].name);
    entries[i].store(e);
    if (i < kInsert && !e) required = 0;
  }
  inmon_set_stock(stock_addr(base, SYM_stock_post_to_ui), entry<inmon_set_bool_fn>(kSetBool),
                  entry<inmon_call_fn>(kSpeakerUpdate));
  int ready = required && thread_start_detached(inmon_thread, nullptr, 256 * 1024) == 0;
  inmon_set_ready(ready, entries[kInsert].load() != nullptr, debug);
  bkn_log("inmon: %s\n", ready ? "on" : "OFF (a hook is missing: stock monitor)");
}
