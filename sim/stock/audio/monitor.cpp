// The stock Monitor: a bool cell the user switches, the stock functions that act on it, the
// speaker rule that decides whether monitoring may reach the speakers, and the main volume.
// SIM_MONITOR=1: the stock restores Monitor on at start-up, as from its saved state.
// SIM_SLOW_SPEAKER=1: an audio period passes inside every speaker update.
#include "sim/stock/audio/monitor.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/builds/layout.h"
#include "sim/stock/audio/input.h"
#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/stock.h"

struct StockMonitor : StockObject {
  StockBoolCell cell;
  uint8_t active = 0;  // set by the activation
  uint8_t synced = 0;  // the stock's routing follows the cell through the sync
};
struct StockMonitorAct {
  StockMonitor* monitor;
  AudioRecordingProperties* props;
};
struct StockLink {
  void* next;
};
struct StockRecordingRecord {
  AudioRecordingProperties* props;
};
struct StockSpeakerRule {
  uint8_t speaker;
  uint8_t attenuate;  // lowers the main-output monitor gain
  uint8_t reserved[6];
  StockRecordingRecord* record;
  StockLink* chain;  // three pointers to the monitor's cell
  uint8_t saw_monitor;
};
struct StockAutoOwner : StockObject {
  uint8_t auto_flag;
};
struct StockListenerClosure {
  StockAutoOwner* owner;
};

namespace {

StockMonitor* monitor;
StockMonitorAct act;
StockSpeakerRule rule;
StockRecordingRecord record;
StockLink links[2];
StockListenerClosure listener;
StockMainVolume volume{1, 0.5f};

uint8_t cell_value() { return monitor ? __atomic_load_n(&monitor->cell.value, __ATOMIC_ACQUIRE) : 0; }

}  // namespace

STOCK void stock_monitor_sync(StockMonitor* m, int value) { m->synced = uint8_t(value); }
STOCK void stock_monitor_listener(StockListenerClosure* c, int value) { c->owner->auto_flag = uint8_t(value); }
STOCK void stock_monitor_act(StockMonitorAct* record_arg) { record_arg->monitor->active = 1; }
// The stock speaker logic: what it decides from the Monitor value it sees.
STOCK void stock_speaker_rule(StockSpeakerRule* r) { r->saw_monitor = cell_value(); }
// SIM_SLOW_SPEAKER=1: an audio period passes while the update runs, as when a busy device
// preempts the UI thread inside it.
STOCK void stock_speaker_update(StockSpeakerRule* r) {
  static const bool slow = getenv("SIM_SLOW_SPEAKER") && !strcmp(getenv("SIM_SLOW_SPEAKER"), "1");
  r->saw_monitor = cell_value();
  if (slow) audio_period_within();
}

STOCK void stock_set_bool(StockBoolCell* cell, int value) {
  __atomic_store_n(&cell->value, uint8_t(value != 0), __ATOMIC_RELEASE);
  if (!monitor || cell != &monitor->cell) return;
  stock_monitor_sync(monitor, value != 0);
  stock_monitor_listener(&listener, value != 0);
  stock_speaker_update(&rule);
}

// The MAIN VOLUME knob, in thousandths.
STOCK void stock_main_volume_knob(StockMainVolume* v, int thousandths) { v->volume = float(thousandths) / 1000.0f; }

StockMainVolume* main_volume() { return &volume; }

float monitor_stock_gain() {
  const AudioRecordingProperties* p = input_recording_props();
  if (cell_value() != 1 || (rule.speaker && __atomic_load_n(&p->route, __ATOMIC_ACQUIRE) == 1)) return 0;
  return rule.attenuate ? 0.9144f * 0.5956621f : 0.9144f;
}

namespace {

void build(void*) {
  monitor = new StockMonitor();
  const char* restore = getenv("SIM_MONITOR");
  monitor->cell.value = restore && !strcmp(restore, "1");
  act = {monitor, input_recording_props()};
  record = {input_recording_props()};
  links[1].next = &monitor->cell;
  links[0].next = &links[1];
  rule.record = &record;
  rule.chain = &links[0];
  listener.owner = new StockAutoOwner();
  stock_monitor_act(&act);
  stock_speaker_rule(&rule);
}

// Runs fn(arg) on the stock UI thread, as the stock's own screens would, and waits for it.
void on_ui(void (*fn)(int), int arg) {
  struct call {
    void (*fn)(int);
    int arg;
  } what{fn, arg};
  ui_run([](void* w) { static_cast<call*>(w)->fn(static_cast<call*>(w)->arg); }, &what);
}

int on_off(const char* args) { return !strcmp(args, "on") ? 1 : !strcmp(args, "off") ? 0 : -1; }

int monitor_command(const char* args) {
  int v = on_off(args);
  if (v < 0 || !monitor) return 0;
  on_ui(
      [](int value) {
        stock_monitor_act(&act);
        stock_set_bool(&monitor->cell, value);
      },
      v);
  return 1;
}

int volume_command(const char* args) {
  double v;
  if (sscanf(args, "%lf", &v) != 1 || v < 0 || v > 2) return 0;
  on_ui([](int thousandths) { stock_main_volume_knob(&volume, thousandths); }, int(lround(v * 1000)));
  return 1;
}

int speaker_command(const char* args) {
  int v = on_off(args);
  if (v < 0) return 0;
  on_ui(
      [](int value) {
        rule.speaker = uint8_t(value);
        stock_speaker_update(&rule);
      },
      v);
  return 1;
}

int route_command(const char* args) {
  int n;
  if (sscanf(args, "%d", &n) != 1) return 0;
  on_ui(
      [](int value) {
        __atomic_store_n(&input_recording_props()->route, value, __ATOMIC_RELEASE);
        stock_speaker_rule(&rule);
      },
      n);
  return 1;
}

namespace L = stock_layout;
#pragma GCC diagnostic ignored "-Winvalid-offsetof"  // stock classes with vtables, as the real ones
static_assert(offsetof(StockMonitor, cell) == L::monitor_cell && L::monitor_chain_distance == L::monitor_cell);
static_assert(offsetof(StockMonitorAct, monitor) == L::act_monitor && offsetof(StockMonitorAct, props) == L::act_props);
static_assert(offsetof(StockMainVolume, volume) == L::volume_value);
static_assert(offsetof(StockSpeakerRule, speaker) == L::rule_speaker &&
              offsetof(StockSpeakerRule, attenuate) == L::rule_attenuate &&
              offsetof(StockSpeakerRule, record) == L::rule_record && offsetof(StockSpeakerRule, chain) == L::rule_chain);
static_assert(offsetof(StockRecordingRecord, props) == L::record_props);
static_assert(offsetof(StockListenerClosure, owner) == L::listener_owner &&
              offsetof(StockAutoOwner, auto_flag) == L::owner_auto_flag);

}  // namespace

void monitor_start() {
  ui_post(build, nullptr);
}

void monitor_dump() {
  printf("monitor cell=%d synced=%d auto=%d volume=%.3f speaker=%d route=%d saw=%d\n", cell_value(),
         monitor ? monitor->synced : 0, listener.owner ? listener.owner->auto_flag : 0, double(volume.volume),
         rule.speaker, input_recording_props()->route, rule.saw_monitor);
}

const sim_command monitor_commands[] = {
    {"monitor", monitor_command},
    {"volume", volume_command},
    {"speaker", speaker_command},
    {"route", route_command},
    {nullptr, nullptr},
};
