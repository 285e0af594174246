// The COMPRESSOR screen (mode 8356): its show function, which builds what the screen shows and
// meters from its view; the meter update after each UI job; the view's effect reference setter
// and its view-to-program function. A program's four reference entries (a use count each, its
// acquire and release) and the insert chain's destructor, which the stock runs on the UI thread
// or, with SIM_CHAIN_DTOR=thread, on a thread of its own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/mixer/effect_dsp.h"
#include "sim/stock/mixer/mixer.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

// One of a program's reference entries.
struct StockRefEntry {
  int32_t uses = 1;  // the program's own
  int32_t alive = 1;
  StockProgram* program = nullptr;
};

STOCK StockRefEntry* stock_program_ref(StockProgram* program, int64_t index);
STOCK void stock_ref_acquire(StockRefEntry* entry);
STOCK void stock_ref_release(StockRefEntry* entry);
STOCK void stock_inserts_dtor(StockInserts* chain);

namespace {

constexpr uint32_t kColorComp = 0x43434d50u;  // 'CCMP'
constexpr int kRefs = 4;

// Entries are never given back, so a release after the program went reads a dead entry.
std::map<StockProgram*, StockRefEntry*> entries;

void fault(const char* what, const void* object) {
  char line[128];
  snprintf(line, sizeof line, "stock-fault %s %p\n", what, object);
  fputs(line, stderr);
  trace_line(line);
}

StockEffect* first_cc(StockProgram* p) {
  for (int s = 0; p && s < p->inserts.count && s < 8; s++)
    if (p->inserts.slot[s] && p->inserts.slot[s]->uid == kColorComp) return p->inserts.slot[s];
  return nullptr;
}

// "master", "track N", "submix N", "input" or "other" ("-" none).
std::string program_label(const StockProgram* p) {
  if (!p) return "-";
  if (p == master_program()) return "master";
  if (p == input_program()) return "input";
  if (StockProject* project = stock_app().project)
    for (size_t t = 0; t < project->tracks.size(); t++)
      if (project->tracks[t]->program == p) return "track " + std::to_string(t + 1);
  for (int n = 1; n <= 8; n++)
    if (mixer_bus_any(n) == p) return "submix " + std::to_string(n);
  return "other";
}

std::string effect_label(const StockEffect* fx) {
  if (!fx) return "-";
  if (effect_dead(fx)) return "dead";
  const auto* owner = static_cast<const StockProgram*>(fx->location.owner);
  return program_label(owner) + " slot " + std::to_string(fx->location.slot);
}

}  // namespace

STOCK void stock_cview_set_effect(CompressorView* view, StockEffect* effect) { view->effect = effect; }

STOCK void stock_cview_program(CompressorView* view, StockProgram* program) {
  view->program = program;
  view->effect = first_cc(program);
}

// The stock builds the screen from its view: what it shows and meters.
STOCK void stock_cscreen_show(CompressorScreen* s, uint64_t flag) {
  if (!(flag & 1)) {
    s->state &= ~2u;
    return;
  }
  s->state |= 2;
  if (!s->set_up) stock_compressor_setup(s, nullptr);
  if (!s->view.program) stock_cview_program(&s->view, master_program());
  s->shows = s->view.effect;
  s->meter.effect = s->view.effect;
  s->meter.program = s->view.program;
}

// The meter follows the screen's effect for the master, the screen's own program.
STOCK void stock_cscreen_meter(CompressorScreen* s, StockEffect* effect) {
  s->meter.effect = effect;
  s->meter.program = master_program();
}

STOCK StockRefEntry* stock_program_ref(StockProgram* program, int64_t index) {
  if (!program || index < 0 || index >= kRefs) return nullptr;
  StockRefEntry*& e = entries[program];
  if (!e) {
    e = new StockRefEntry[kRefs];
    for (int i = 0; i < kRefs; i++) e[i].program = program;
  }
  return &e[index];
}

// Stock 1.3.0's acquire counts; the later build's leaves the count to its caller.
STOCK void stock_ref_acquire(StockRefEntry* e) {
  if (!e->alive) return fault("RefEntry acquired dead", e);
#ifdef VAZ_STOCK_130
  e->uses++;
#endif
}

STOCK void stock_ref_release(StockRefEntry* e) {
  if (!e->alive) return fault("RefEntry released dead", e);
  e->uses--;
}

STOCK void stock_inserts_dtor(StockInserts* chain) {
  inserts_clear(chain);
  inserts_forget(chain);
}

void compressor_read(CompressorScreen* c) {
  if (!(c->state & 2)) return;
  stock_cscreen_meter(c, c->view.effect);
  const StockEffect* fx = c->meter.effect;
  if (fx && !effect_dead(fx) && fx->location.owner != c->meter.program) fault("CompressorMeter metered another program's effect", c);
}

void compressor_program_gone(StockProgram* program, StockInserts* chain) {
  const char* how = getenv("SIM_CHAIN_DTOR");
  if (how && !strcmp(how, "thread")) std::thread([chain] { stock_inserts_dtor(chain); }).join();
  else stock_inserts_dtor(chain);
  auto it = entries.find(program);
  if (it == entries.end()) return;
  for (int i = 0; i < kRefs; i++) it->second[i].alive = 0;
  entries.erase(it);
}

namespace {

// "refs WHERE": the use counts of the program's four reference entries.
int refs_command(const char* args) {
  static StockInserts* chain;
  static int uses[kRefs];
  static bool found;
  char label[40];
  int used = 0;
  chain = where_chain(args, &used, false, label, sizeof label);
  if (!chain) return 0;
  found = false;
  ui_run([](void*) {
    auto* p = reinterpret_cast<StockProgram*>(reinterpret_cast<char*>(chain) - offsetof(StockProgram, inserts));
    for (int i = 0; i < kRefs; i++) uses[i] = stock_program_ref(p, i)->uses;
    found = true;
  }, nullptr);
  if (!found) return 0;
  printf("refs %s %d %d %d %d\n", label, uses[0], uses[1], uses[2], uses[3]);
  return 1;
}

// "cscreen": what the COMPRESSOR screen shows and meters.
int cscreen_command(const char*) {
  static std::string text;
  ui_run([](void*) {
    auto* c = static_cast<CompressorScreen*>(stock_object("CompressorScreen"));
    if (!c) {
      text = "cscreen none\n";
      return;
    }
    text = "cscreen shown=" + std::to_string((c->state >> 1) & 1) + " shows=" + effect_label(c->shows) +
           " view=" + effect_label(c->view.effect) + " meter=" + effect_label(c->meter.effect) +
           " meter-program=" + program_label(c->meter.program) + "\n";
  }, nullptr);
  fputs(text.c_str(), stdout);
  return 1;
}

namespace L = stock_layout;
static_assert(offsetof(CompressorScreen, view) == L::cscreen_view && offsetof(CompressorView, effect) == L::view_effect &&
              offsetof(CompressorView, program) == L::view_program && offsetof(CompressorMeter, program) == L::meter_program &&
              offsetof(StockRefEntry, uses) == L::ref_uses);

}  // namespace

const sim_command compressor_commands[] = {{"refs", refs_command}, {"cscreen", cscreen_command}, {nullptr, nullptr}};
