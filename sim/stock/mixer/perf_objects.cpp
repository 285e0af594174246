// The objects that keep a pointer to the effect they serve, as the stock keeps them: it clears
// none of them when an effect leaves a slot (it only removes these effects in ways that detach
// them first), so a pointer can outlive its effect. Each object reads its effect after every UI
// job; a dead effect read is reported as a stock fault ("stock-fault" in `trace`, a count in
// `masters`), where the device would crash.
#include "sim/stock/mixer/perf_objects.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"

namespace {
constexpr uint32_t kPadFx = 0x5043746cu, kFlexBeat = 0x464c4250u;  // 'PCtl', 'FLBP'
constexpr int kFlexBeatRow = 1;       // the stock keeps its Flex Beat in the master's second row
constexpr size_t kMaxScreens = 16;    // effect screens open at once

PadFxProperties* padfx;
FlexBeatProperties* flexbeat;
std::vector<InsertHandler*> screens;  // the open effect screens' handlers, newest last
int faults;
std::set<std::pair<const void*, const void*>> reported;

CompressorScreen* compressor() { return static_cast<CompressorScreen*>(stock_object("CompressorScreen")); }

void read(const void* object, const char* cls, const StockEffect* fx) {
  if (!fx || !effect_dead(fx) || !reported.insert({object, fx}).second) return;
  faults++;
  char line[128];
  snprintf(line, sizeof line, "stock-fault %s %p read a dead effect %p\n", cls, object, static_cast<const void*>(fx));
  fputs(line, stderr);
  trace_line(line);
}

// Where an effect is: "-" none, "dead", "slot S" of the Out 1/2 master, else "other".
std::string where(const StockEffect* fx) {
  if (!fx) return "-";
  if (effect_dead(fx)) return "dead";
  const StockInserts& c = master_program()->inserts;
  for (int s = 0; s < c.count && s < 8; s++)
    if (c.slot[s] == fx) return "slot " + std::to_string(s);
  return "other";
}
}  // namespace

void InsertHandler::shown() {}
void PadFxProperties::shown() {}
void CompressorMeter::shown() {}
void FlexBeatProperties::shown() {}

STOCK InsertHandler* stock_insert_handler_ctor(void* memory, StockProgram* owner, int64_t slot, StockEffect* effect) {
  auto* h = new (memory) InsertHandler();
  h->owner = owner;
  h->slot = int32_t(slot);
  h->effect = effect;
  h->inner = new InsertInner{effect};
  return h;
}

STOCK void stock_insert_handler_dtor1(InsertHandler* h) {
  delete h->inner;
  h->inner = nullptr;
}

STOCK void stock_insert_handler_dtor0(InsertHandler* h) {
  stock_insert_handler_dtor1(h);
  operator delete(h);
}

STOCK void stock_insert_handler_reset(InsertInner* inner, int) {
  if (inner) inner->effect = nullptr;
}

// The handler takes its slot's effect again.
STOCK void stock_insert_handler_refresh(InsertHandler* h, StockProgram* owner) {
  StockEffect* fx = owner ? stock_get_insert(&owner->inserts, h->slot) : nullptr;
  h->effect = fx;
  if (h->inner) h->inner->effect = fx;
}

STOCK PadFxProperties* stock_padfx_props_ctor(void* memory) { return new (memory) PadFxProperties(); }
STOCK void stock_padfx_props_dtor1(PadFxProperties* p) { p->effect = nullptr; }
STOCK void stock_padfx_props_dtor0(PadFxProperties* p) {
  stock_padfx_props_dtor1(p);
  operator delete(p);
}
STOCK void stock_padfx_props_reset(PadFxProperties* p, int) { p->effect = nullptr; }

// A Pad FX in that slot of the master becomes the properties' effect.
STOCK void stock_padfx_props_scan(PadFxProperties* p, MasterProgram* master, int slot) {
  StockEffect* fx = master ? stock_get_insert(&master->inserts, slot) : nullptr;
  if (fx && fx->uid == kPadFx) p->effect = fx;
}

// A set-up with a handler points the screen's view at the handler's effect.
STOCK void stock_compressor_setup(CompressorScreen* screen, InsertHandler* h) {
  screen->handler = h;
  screen->meter.effect = h ? h->effect : nullptr;
  screen->set_up = 1;
  if (h) screen->view.effect = h->effect, screen->view.program = h->owner;
}

STOCK FlexBeatProperties* stock_flexbeat_props_ctor(void* memory) {
  auto* p = new (memory) FlexBeatProperties();
  p->link = new FlexBeatLink();
  return p;
}

STOCK void stock_flexbeat_restart(FlexBeatProperties* p, MasterProgram*, int, int slot) {
  p->link->timer_on = 1;
  p->link->timer_slot = slot;
}

PadFxProperties* perf_padfx_props() { return padfx; }
PadFxProperties* perf_padfx_make() { return padfx = stock_padfx_props_ctor(operator new(sizeof(PadFxProperties))); }
FlexBeatProperties* perf_flexbeat_make() {
  return flexbeat = stock_flexbeat_props_ctor(operator new(sizeof(FlexBeatProperties)));
}

void perf_project_changed() {
  if (!padfx) return;
  stock_padfx_props_dtor0(padfx);
  perf_padfx_make();
}

// The stock's row-2 rule: a change of the master's second row stops the Flex Beat timer, and
// only a Flex Beat placed there starts it. A Flex Beat placed anywhere on the master registers
// with its properties.
void perf_slot_set(const StockInserts* chain, int slot, StockEffect* fx) {
  if (!flexbeat || chain != &master_program()->inserts) return;
  if (fx && fx->uid == kFlexBeat) flexbeat->link->effect = fx;
  if (slot != kFlexBeatRow) return;
  flexbeat->link->timer_on = fx && fx->uid == kFlexBeat;
  flexbeat->link->timer_slot = flexbeat->link->timer_on ? slot : -1;
}

void perf_master_chosen(int slot, StockEffect* fx) {
  if (padfx && fx && fx->uid == kPadFx) stock_padfx_props_scan(padfx, master_program(), slot);
}

// The Flex Beat detaches itself when it goes.
void perf_effect_gone(const StockEffect* fx) {
  if (flexbeat && flexbeat->link->effect == fx) *flexbeat->link = FlexBeatLink{};
}

void perf_objects_read() {
  for (InsertHandler* h : screens) read(h, "InsertHandler", h->inner ? h->inner->effect : nullptr);
  if (padfx) read(padfx, "PadFxProperties", padfx->effect);
  if (CompressorScreen* c = compressor()) {
    read(&c->meter, "CompressorMeter", c->meter.effect);
    compressor_read(c);
  }
  if (flexbeat && flexbeat->link->timer_on) read(flexbeat, "FlexBeatProperties", flexbeat->link->effect);
}

std::string perf_objects_text() {
  std::string t = "padfx-props fx=" + where(padfx ? padfx->effect : nullptr) + "\n";
  if (flexbeat)
    t += "flexbeat fx=" + where(flexbeat->link->effect) + " timer=" + (flexbeat->link->timer_on ? "on" : "off") +
         " slot=" + std::to_string(flexbeat->link->timer_slot) + "\n";
  if (CompressorScreen* c = compressor()) t += "compressor meter=" + where(c->meter.effect) + "\n";
  t += "fx-screens " + std::to_string(screens.size()) + "\n";
  for (InsertHandler* h : screens)
    t += "fx-screen slot=" + std::to_string(h->slot) + " fx=" + where(h->effect) +
         " shows=" + where(h->inner ? h->inner->effect : nullptr) + "\n";
  return t + "stock-faults " + std::to_string(faults) + "\n";
}

namespace {
// "fx-screen SLOT": the user opens the screen of the effect in that slot of the Out 1/2 master
// (its insert handler built; a Color Comp also sets up the COMPRESSOR screen); "fx-screen close"
// closes the newest.
int fx_screen_command(const char* args) {
  static int slot;
  static bool ok;
  bool close = !strcmp(args, "close");
  if (!close && (sscanf(args, "%d", &slot) != 1 || slot < 0 || slot >= 8)) return 0;
  ok = false;
  ui_run(close ? +[](void*) {
    if (screens.empty()) return;
    InsertHandler* h = screens.back();
    screens.pop_back();
    if (CompressorScreen* c = compressor(); c && c->handler == h) c->handler = nullptr;
    stock_insert_handler_dtor0(h);
    ok = true;
  } : +[](void*) {
    MasterProgram* m = master_program();
    StockEffect* fx = stock_get_insert(&m->inserts, slot);
    if (!fx || screens.size() >= kMaxScreens) return;
    InsertHandler* h = stock_insert_handler_ctor(operator new(sizeof(InsertHandler)), m, slot, fx);
    screens.push_back(h);
    if (CompressorScreen* c = compressor(); c && (fx->uid == 0x43434d50u || fx->uid == 0x43436d70u))
      stock_compressor_setup(c, h);
    ok = true;
  }, nullptr);
  if (!ok) printf("error: fx-screen: %s\n", close ? "no screen open" : "no effect there");
  else printf("fx-screen %s\n", args);
  return 1;
}

namespace L = stock_layout;
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(InsertHandler, effect) == L::handler_effect && offsetof(InsertHandler, inner) == L::handler_inner &&
              offsetof(InsertHandler, owner) == L::handler_owner && offsetof(PadFxProperties, effect) == L::padfx_effect &&
              offsetof(CompressorScreen, handler) == L::cscreen_handler &&
              offsetof(CompressorScreen, meter) == L::cscreen_meter && offsetof(CompressorMeter, effect) == L::meter_effect &&
              offsetof(FlexBeatProperties, link) == L::flexbeat_link && offsetof(FlexBeatLink, effect) == L::link_effect);
}  // namespace

const sim_command perf_object_commands[] = {{"fx-screen", fx_screen_command}, {nullptr, nullptr}};
