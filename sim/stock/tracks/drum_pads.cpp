// What a drum program's pads carry besides their samples: each pad's note number, insert chain
// and Out, the programs' insert chains and their effects, the pad names; the stock's writes of
// them (none of them an undo step).
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <string>

#include "core/builds/layout.h"
#include "sim/stock/audio/resample.h"  // the chains' on switch
#include "sim/stock/commands.h"
#include "sim/stock/mixer/effect_dsp.h"
#include "sim/stock/mixer/mixer.h"
#include "sim/stock/mixer/perf_objects.h"
#include "sim/stock/project/project.h"
#include "sim/stock/project/qlink.h"
#include "sim/stock/project/undo.h"

namespace {
// First use may come before this file's statics exist (the first project is a static's).
std::mutex& owners_lock() {
  static auto* m = new std::mutex();
  return *m;
}
std::map<const StockInserts*, EffectLocation>& owners() {
  static auto* o = new std::map<const StockInserts*, EffectLocation>();
  return *o;
}

// An effect placed into a slot learns where it lives.
void place(StockInserts* chain, int slot, StockEffect* fx) {
  delete chain->slot[slot];
  chain->slot[slot] = fx;
  if (!fx) return;
  std::lock_guard g(owners_lock());
  auto it = owners().find(chain);
  fx->location = it == owners().end() ? EffectLocation{} : it->second;
  fx->location.slot = slot;
}

void set_enabled(StockInserts* chain, int slot, bool on) {
  chain->enabled = uint8_t(on ? chain->enabled | (1u << slot) : chain->enabled & ~(1u << slot));
}
}  // namespace

void inserts_owner(const StockInserts* chain, void* program, int target) {
  std::lock_guard g(owners_lock());
  owners()[chain] = {program, target, -1};
}

void inserts_forget(const StockInserts* chain) {
  std::lock_guard g(owners_lock());
  owners().erase(chain);
}

void inserts_clear(StockInserts* chain) {
  for (int s = 0; s < 8; s++) place(chain, s, nullptr);
}

void inserts_copy(StockInserts* to, const StockInserts& from) {
  inserts_clear(to);
  to->on = from.on;
  to->count = from.count;
  to->enabled = from.enabled;
  for (int s = 0; s < 8; s++)
    if (from.slot[s]) place(to, s, effect_clone(*from.slot[s]));
}

STOCK StockInserts* stock_insert_chain_ctor(StockInserts* chain, void* owner, int64_t target, uint64_t,
                                            uint64_t count) {
  chain->on = 1;
  chain->enabled = 0xff;
  chain->count = int32_t(count > 8 ? 8 : count);  // the stand-in's chains hold 8 slots at most
  for (StockEffect*& fx : chain->slot) fx = nullptr;
  inserts_owner(chain, owner, int(target));
  return chain;
}

STOCK void stock_mixable_program_ctor(StockProgram* program) {
  stock_insert_chain_ctor(&program->inserts, program, 257, 0, 4);
  program->strip.level = 1.0f;
}

STOCK void stock_set_insert(StockInserts* chain, int slot, StockEffect* effect, int enable) {
  if (!chain || slot < 0 || slot >= chain->count || slot >= 8) return;
  place(chain, slot, effect);
  set_enabled(chain, slot, enable & 1);
  perf_slot_set(chain, slot, effect);
}

// The stock effect list's picks: each places the chosen effect, enabled, from its own screen.
STOCK void stock_list_pick_master(StockInserts* chain, int slot, StockEffect* fx) {
  stock_set_insert(chain, slot, fx, 1);
  asm volatile("" ::: "memory");  // a call, not a tail jump
}
STOCK void stock_list_pick_submix(StockInserts* chain, int slot, StockEffect* fx) {
  stock_set_insert(chain, slot, fx, 1);
  asm volatile("" ::: "memory");  // a call, not a tail jump
}
STOCK void stock_list_pick_track(StockInserts* chain, int slot, StockEffect* fx) {
  stock_set_insert(chain, slot, fx, 1);
  asm volatile("" ::: "memory");  // a call, not a tail jump
}
STOCK void stock_list_pick_pad(StockInserts* chain, int slot, StockEffect* fx) {
  stock_set_insert(chain, slot, fx, 1);
  asm volatile("" ::: "memory");  // a call, not a tail jump
}

STOCK int stock_count_inserts(const StockInserts* chain) { return chain ? chain->count : 0; }

STOCK StockEffect* stock_get_insert(const StockInserts* chain, int slot) {
  return chain && slot >= 0 && slot < chain->count && slot < 8 ? chain->slot[slot] : nullptr;
}

// Bit 0: the slot holds an effect that is enabled.
STOCK int stock_insert_enabled(const StockInserts* chain, int slot) {
  const StockEffect* e = stock_get_insert(chain, slot);
  return e && ((chain->enabled >> slot) & 1);
}

// A route written at once: the stock's undo history does not see it.
STOCK void stock_set_output_route(RouteRecord* cell, const RouteRecord* value) {
  if (cell && value) *cell = *value;
}

// The stock's only submix.
std::vector<StockProgram*> submix_programs() {
  auto* bus = new SubmixProgram();
  stock_string_make(&bus->name, "Submix 1");
  return {bus};
}

const char* MasterProgram::kind() const { return "master"; }
const char* InputProgram::kind() const { return "input"; }

// The input stage renders through it; Pad FX sits in slot 0, the chain starts off.
InputProgram* input_program() {
  static auto* in = [] {
    auto* p = new InputProgram();
    stock_string_make(&p->name, "Input");
    p->inserts.on = 0;
    p->inserts.slot[0] = effect_make(1);
    if (p->inserts.slot[0]) p->inserts.slot[0]->location = {p, 257, 0};
    return p;
  }();
  return in;
}

void holder_follow(StockProject* p) {
  program_holder()->submixes = p ? p->submixes : std::vector<StockProgram*>{};
  if (!p || !p->bus_tracks.empty()) return;
  for (size_t i = 0; i < p->submixes.size(); i++) {
    auto* t = new StockTrack();
    stock_string_make(&t->name, ("Submix " + std::to_string(i + 1)).c_str());
    t->type = 8;
    t->program = p->submixes[i];
    t->colour.value = 0xFF6D17;
    p->bus_tracks.push_back(t);
  }
}

// The voices read the gain on the audio thread.
void owner_set_volume(float* gain, float* volume, float position) {
  *volume = position;
  float g = position / 0.70794576f;
  g *= g;
  __atomic_store(gain, &g, __ATOMIC_RELAXED);
}

// The automation-mode cell of a program takes the mode.
STOCK void stock_set_automation_mode(int32_t* cell, int mode) {
  if (cell) *cell = mode;
}

namespace {

constexpr int kVolumeParam = 7, kSlotSelect = 320, kChainOn = 324, kSlotEnable = 326, kEffectParamBase = 0x6000;

}  // namespace

int insert_param_get(const StockProgram* p, int param, float* value) {
  const StockInserts& c = p->inserts;
  if (param == kVolumeParam) return *value = p->owner.volume, 1;
  int slot = param >= kEffectParamBase ? (param - kEffectParamBase) >> 12 : param >= kSlotEnable ? param - kSlotEnable
                                                                                          : param - kSlotSelect;
  if (param == kChainOn) return *value = c.on & 1, 1;
  if (slot < 0 || slot >= 4) return 0;
  const StockEffect* fx = c.slot[slot];
  if (param < kChainOn) return *value = fx ? float(fx->id) : 0, 1;
  if (param < kSlotEnable + 4) return *value = fx && ((c.enabled >> slot) & 1), 1;
  int n = (param - kEffectParamBase) & 0xfff;
  if (param < kEffectParamBase || param >= kEffectParamBase + 0x4000) return 0;
  return *value = fx && n < fx->count ? fx->value[n] : 0, 1;
}

int insert_param_set(StockProgram* p, int param, float value) {
  float old;
  if (!insert_param_get(p, param, &old)) return 0;
  StockInserts& c = p->inserts;
  if (param == kVolumeParam) {
    owner_set_volume(&p->owner.gain, &p->owner.volume, value);
    return 1;
  }
  if (param == kChainOn) {
    c.on = value >= 0.5f;
    return 1;
  }
  int slot = param >= kEffectParamBase ? (param - kEffectParamBase) >> 12 : param >= kSlotEnable ? param - kSlotEnable
                                                                                          : param - kSlotSelect;
  StockEffect* fx = c.slot[slot];
  if (param < kChainOn && &c == &master_program()->inserts) {
    stock_set_insert(&c, slot, value >= 1 ? effect_make(int(value)) : nullptr, 1);
  } else if (param < kChainOn) {
    if (value >= 1 && slot_load_fails()) return 1;
    place(&c, slot, value >= 1 ? effect_make(int(value)) : nullptr);
    set_enabled(&c, slot, true);
  } else if (fx && param < kSlotEnable + 4) {
    set_enabled(&c, slot, value >= 0.5f);
  } else if (fx && ((param - kEffectParamBase) & 0xfff) < fx->count) {
    stock_effect_set_param(fx, (param - kEffectParamBase) & 0xfff, value);
  }
  return 1;
}

namespace {
constexpr int kPadSlotSelect = 1105, kPadSlotEnable = 1146, kPadEffectBase = 0x2000, kPadSlots = 4;

// The slot a pad parameter addresses, -1 for none.
int pad_slot_of(int param) {
  if (param >= kPadSlotSelect && param < kPadSlotSelect + kPadSlots) return param - kPadSlotSelect;
  if (param >= kPadSlotEnable && param < kPadSlotEnable + kPadSlots) return param - kPadSlotEnable;
  if (param >= kPadEffectBase && param < kPadEffectBase + kPadSlots * 0x1000) return (param - kPadEffectBase) >> 12;
  return -1;
}
}  // namespace

int pad_insert_param_get(const StockPadInstrument* pad, int param, float* value) {
  int slot = pad_slot_of(param);
  if (!pad || slot < 0) return 0;
  const StockEffect* fx = pad->inserts.slot[slot];
  if (param < kPadSlotEnable) return *value = fx ? float(fx->id) : 0, 1;
  if (param < kPadEffectBase) return *value = fx && ((pad->inserts.enabled >> slot) & 1), 1;
  int n = (param - kPadEffectBase) & 0xfff;
  return *value = fx && n < fx->count ? fx->value[n] : 0, 1;
}

int pad_insert_param_set(StockPadInstrument* pad, int param, float value) {
  int slot = pad_slot_of(param);
  if (!pad || slot < 0) return 0;
  StockInserts& c = pad->inserts;
  StockEffect* fx = c.slot[slot];
  if (param < kPadSlotEnable) {
    if (value >= 1 && slot_load_fails()) return 1;
    place(&c, slot, value >= 1 ? effect_make(int(value)) : nullptr);
    set_enabled(&c, slot, true);
  } else if (param < kPadEffectBase) {
    if (fx) set_enabled(&c, slot, value >= 0.5f);
  } else if (fx && ((param - kPadEffectBase) & 0xfff) < fx->count) {
    stock_effect_set_param(fx, (param - kPadEffectBase) & 0xfff, value);
  }
  return 1;
}

void StockProgram::pad_name(StockString* out, int pad) const {
  char name[64] = "";
  if (pads_begin && pad >= 0 && pad < int(pads_end - pads_begin) && pads_begin[pad]->file[0]) {
    snprintf(name, sizeof name, "%s", pads_begin[pad]->file);
    if (char* dot = strrchr(name, '.')) *dot = 0;
  } else {
    snprintf(name, sizeof name, "%c%02d", 'A' + pad / 16, pad % 16 + 1);
  }
  stock_string_make(out, name);
}

// Moving an insert: one undoable command that swaps the effects (and enables) of two locations.
namespace {
struct MoveInsertCommand : StockCommand {
  EffectLocation from, to;
};

StockInserts* chain_at(const EffectLocation& l) {
  auto* program = static_cast<StockProgram*>(l.owner);
  if (!program || l.slot < 0 || l.slot >= 8) return nullptr;
  if (l.target == 257) return &program->inserts;
  return program->pads_begin && l.target >= 0 && l.target < 128 ? &program->pads_begin[l.target]->inserts : nullptr;
}

void swap_slots(MoveInsertCommand* c) {
  StockInserts *a = chain_at(c->from), *b = chain_at(c->to);
  if (!a || !b) return;
  StockEffect *fa = a->slot[c->from.slot], *fb = b->slot[c->to.slot];
  bool ea = (a->enabled >> c->from.slot) & 1, eb = (b->enabled >> c->to.slot) & 1;
  a->slot[c->from.slot] = nullptr;
  b->slot[c->to.slot] = nullptr;
  place(a, c->from.slot, fb);
  place(b, c->to.slot, fa);
  set_enabled(a, c->from.slot, eb);
  set_enabled(b, c->to.slot, ea);
}
}  // namespace

STOCK uint64_t stock_move_insert_do(MoveInsertCommand* c) { return swap_slots(c), 0; }
STOCK uint64_t stock_move_insert_dtord(MoveInsertCommand* c) { return delete c, 0; }

STOCK void stock_move_insert(StockController* controller, const EffectLocation* where, int) {
  if (!where || !chain_at(where[0]) || !chain_at(where[1])) return;
  qlink_use(controller ? controller : stock_app().controller);
  static const void* const vtable[] = {reinterpret_cast<const void*>(stock_move_insert_do),
                                       reinterpret_cast<const void*>(stock_move_insert_do), nullptr,
                                       reinterpret_cast<const void*>(stock_move_insert_dtord), nullptr};
  auto* c = new MoveInsertCommand{};
  c->vtable = vtable;
  c->refs = 1;
  c->from = where[0];
  c->to = where[1];
  stock_submit_command(controller && controller->commands ? controller->commands : command_manager(), c, nullptr);
  command_release(c);
}

// Every pad named in the 128-bit mask loses its sample, effects and settings.
namespace {

StockProgram* program_of(int track) {
  StockProject* p = stock_app().project;
  if (!p || track < 1 || track > int(p->tracks.size())) return nullptr;
  StockProgram* program = p->tracks[size_t(track - 1)]->program;
  return program && program->pads_begin ? program : nullptr;
}

// "track-pad T P ID [V]": pad P (from 1) of track T's drum program, its parameter ID set to V.
int track_pad_command(const char* args) {
  int t, pad, id;
  static float value;
  int n = sscanf(args, "%d %d %d %f", &t, &pad, &id, &value);
  StockProgram* program = n >= 3 ? program_of(t) : nullptr;
  if (!program || pad < 1 || pad > 128 || id < 0 || id >= kPadParams) return 0;
  float* cell = &program->pads_begin[pad - 1]->params->value[id];
  if (n == 4) ui_run([](void* c) { *static_cast<float*>(c) = value; }, cell);
  printf("track-pad %d %d %d %.6f\n", t, pad, id, double(*cell));
  return 1;
}

// "outs T [volume]": the Out of track T's program (with `volume`, its volume position and gain
// after it), its insert effects ("fxS=ID", "off" when disabled) and the Out of its pads that are
// not on their program's own output.
int outs_command(const char* args) {
  int t, n = 0;
  StockProgram* program = sscanf(args, "%d %n", &t, &n) == 1 ? program_of(t) : nullptr;
  if (!program || (args[n] && strcmp(args + n, "volume"))) return 0;
  static StockProgram* shown;
  static bool volume;
  static std::string text;
  shown = program;
  volume = args[n] != 0;
  ui_run([](void*) {
    char item[64];
    snprintf(item, sizeof item, "program=%d,%d", shown->strip.route.type, shown->strip.route.index);
    text = item;
    if (volume) {
      snprintf(item, sizeof item, " volume=%.6f gain=%.6f", double(shown->owner.volume), double(shown->owner.gain));
      text += item;
    }
    for (int s = 0; s < 4; s++)
      if (const StockEffect* fx = shown->inserts.slot[s]) {
        snprintf(item, sizeof item, " fx%d=%d%s", s, fx->id, (shown->inserts.enabled >> s) & 1 ? "" : "off");
        text += item;
      }
    for (int p = 0; p < 128; p++) {
      const RouteRecord& r = shown->pads_begin[p]->out;
      if (r.type == 0 && r.index == 0) continue;
      snprintf(item, sizeof item, " %c%02d=%d,%d", 'A' + p / 16, p % 16 + 1, r.type, r.index);
      text += item;
    }
  }, nullptr);
  printf("outs %d %s\n", t, text.c_str());
  return 1;
}

// The program of track T (from 1), or of submix -T (the mixer's bus list, hidden buses too).
StockProgram* target_of(int t) { return t < 0 ? mixer_bus_any(-t) : program_of(t); }

}  // namespace

// WHERE: "master", "input", "submix N", "track T" with an optional "pad P" (or, at the end of
// `chain`, a bare P). The chain, or null; `used` counts the characters taken.
StockInserts* where_chain(const char* args, int* used, bool bare_pad, char* label, size_t n) {
  char word[16];
  int a = 0, b = 0, k = 0, k2 = 0;
  if (sscanf(args, "%15s %n", word, &k) != 1) return nullptr;
  *used = k;
  if (!strcmp(word, "master")) return snprintf(label, n, "master"), &master_program()->inserts;
  if (!strcmp(word, "input")) return snprintf(label, n, "input"), &input_program()->inserts;
  if (sscanf(args + k, "%d %n", &a, &k2) != 1) return nullptr;
  *used = k + k2;
  if (!strcmp(word, "submix")) {
    snprintf(label, n, "submix %d", a);
    StockProgram* bus = mixer_bus_any(a);
    return bus ? &bus->inserts : nullptr;
  }
  StockProgram* program = !strcmp(word, "track") ? program_of(a) : nullptr;
  if (!program) return nullptr;
  int k3 = 0;
  if (sscanf(args + *used, "pad %d %n", &b, &k3) == 1 || (bare_pad && sscanf(args + *used, "%d %n", &b, &k3) == 1)) {
    if (b < 1 || b > 128) return nullptr;
    *used += k3;
    snprintf(label, n, "track %d pad %d", a, b);
    return &program->pads_begin[b - 1]->inserts;
  }
  snprintf(label, n, "track %d", a);
  return &program->inserts;
}

namespace {

// "insert WHERE SLOT ID [PAD]": an effect of id ID (0: none) into slot SLOT (from 0) of track T's
// program (of submix -T), of its pad PAD, or of the master or the input.
int insert_command(const char* args) {
  static int t, slot, id, pad;
  static StockInserts* chain;
  pad = 0;
  char word[16] = "";
  int n;
  if (sscanf(args, "%15s", word) == 1 && (!strcmp(word, "master") || !strcmp(word, "input"))) {
    chain = !strcmp(word, "master") ? &master_program()->inserts : &input_program()->inserts;
    if (sscanf(args + strlen(word), "%d %d", &slot, &id) != 2 || slot < 0 || slot >= chain->count || id < 0) return 0;
    t = 0;
  } else {
    n = sscanf(args, "%d %d %d %d", &t, &slot, &id, &pad);
    if (n < 3 || !target_of(t) || slot < 0 || slot > 3 || id < 0 || pad < 0 || pad > 128 || (pad && t < 0)) return 0;
    chain = nullptr;
  }
  ui_run([](void*) {
    StockProgram* program = chain ? nullptr : target_of(t);
    StockInserts* c = chain ? chain : pad ? &program->pads_begin[pad - 1]->inserts : &program->inserts;
    StockEffect* fx = id ? effect_make(id) : nullptr;
    if (c == &master_program()->inserts) {
      stock_list_pick_master(c, slot, fx);
      perf_master_chosen(slot, fx);
    } else if (chain) {
      place(c, slot, fx);
      set_enabled(c, slot, true);
    } else if (pad) {
      stock_list_pick_pad(c, slot, fx);
    } else if (t < 0) {
      stock_list_pick_submix(c, slot, fx);
    } else {
      stock_list_pick_track(c, slot, fx);
    }
  }, nullptr);
  if (chain)
    printf("insert %s %d %d\n", word, slot, id);
  else
    printf("insert %d %d %d %d\n", t, slot, id, pad);
  return 1;
}

std::string uid_text(uint32_t uid) {
  std::string s;
  for (int i = 0; i < 4; i++) {
    char c = char((uid >> (24 - 8 * i)) & 0xFF);
    s += c >= 32 && c <= 126 ? c : '.';
  }
  return s;
}

// "chain WHERE [on|off]": the user switches the chain on or off first; then "chain LABEL on=B
// count=N" and per slot " S=-" or " S=ID'ABCD'[off]".
int chain_command(const char* args) {
  static StockInserts* chain;
  static std::string text;
  static char label[40];
  static int turn;
  int used = 0;
  chain = where_chain(args, &used, true, label, sizeof label);
  turn = !strcmp(args + used, "on") ? 1 : !strcmp(args + used, "off") ? 0 : -1;
  if (!chain || (args[used] && turn < 0)) return 0;
  ui_run([](void*) {
    if (turn >= 0) stock_set_inserts_on(chain, turn);
    char item[64];
    snprintf(item, sizeof item, "on=%d count=%d", chain->on & 1, chain->count);
    text = item;
    for (int s = 0; s < chain->count && s < 8; s++) {
      const StockEffect* fx = chain->slot[s];
      if (fx)
        snprintf(item, sizeof item, " %d=%d'%s'%s", s, fx->id, uid_text(fx->uid).c_str(), (chain->enabled >> s) & 1 ? "" : "off");
      else
        snprintf(item, sizeof item, " %d=-", s);
      text += item;
    }
  }, nullptr);
  printf("chain %s %s\n", label, text.c_str());
  return 1;
}

// "fx-param WHERE SLOT N [V]": parameter N of the slot's effect, set to V first through the
// effect's own setter (no undo step); "fx-param LABEL SLOT N VALUE".
int fx_param_command(const char* args) {
  static StockInserts* chain;
  static int slot, index, has_value;
  static float value, shown;
  static bool found;
  static char label[40];
  int used = 0;
  chain = where_chain(args, &used, false, label, sizeof label);
  if (!chain) return 0;
  int n = sscanf(args + used, "%d %d %f", &slot, &index, &value);
  if (n < 2 || slot < 0 || slot >= 8) return 0;
  has_value = n == 3;
  ui_run([](void*) {
    StockEffect* fx = slot < chain->count ? chain->slot[slot] : nullptr;
    found = fx && index >= 0 && index < fx->param_count();
    if (!found) return;
    if (has_value) fx->set_param_value(index, value);
    shown = fx->param_value(index);
  }, nullptr);
  if (!found) {
    printf("error: fx-param: no parameter %d in %s slot %d\n", index, label, slot);
    return 1;
  }
  printf("fx-param %s %d %d %.6f\n", label, slot, index, double(shown));
  return 1;
}

// "automode WHERE [MODE]": WHERE "track T" or "submix N"; the user sets the program's automation
// mode to MODE first; "automode LABEL MODE".
int automode_command(const char* args) {
  static StockProgram* program;
  static int mode, has_mode;
  char word[16];
  int n = 0, used = 0;
  if (sscanf(args, "%15s %d %n", word, &n, &used) != 2) return 0;
  program = !strcmp(word, "track") ? program_of(n) : !strcmp(word, "submix") && n >= 1 && n <= 8 ? target_of(-n) : nullptr;
  has_mode = sscanf(args + used, "%d", &mode) == 1;
  if (!program) return 0;
  ui_run([](void*) {
    if (has_mode) stock_set_automation_mode(&program->automation_mode, mode);
    mode = program->automation_mode;
  }, nullptr);
  printf("automode %s %d %d\n", word, n, mode);
  return 1;
}

// "submix N": submix N's (from 1) effects by slot ("-" empty, else the effect id, "off" when its
// slot is disabled) and the chain's on bit.
int submix_command(const char* args) {
  static int n;
  static std::string text;
  if (sscanf(args, "%d", &n) != 1 || !mixer_bus_any(n)) return 0;
  ui_run([](void*) {
    const StockInserts& c = mixer_bus_any(n)->inserts;
    text = c.on & 1 ? "on" : "off";
    for (int s = 0; s < 4; s++) {
      const StockEffect* fx = c.slot[s];
      char item[32] = " -";
      if (fx) snprintf(item, sizeof item, " %d%s/%.3f", fx->id, (c.enabled >> s) & 1 ? "" : "off", double(fx->value[1]));
      text += item;
    }
  }, nullptr);
  printf("submix %d %s\n", n, text.c_str());
  return 1;
}

// "track-route T TYPE INDEX [PAD]": the user sets the Out of track T's program, or of its pad
// PAD (from 1).
int route_command(const char* args) {
  static int t, type, index, pad;
  pad = 0;
  if (sscanf(args, "%d %d %d %d", &t, &type, &index, &pad) < 3 || !program_of(t) || pad < 0 || pad > 128) return 0;
  ui_run([](void*) {
    RouteRecord r;
    r.type = type;
    r.index = index;
    StockProgram* p = program_of(t);
    stock_set_output_route(pad ? &p->pads_begin[pad - 1]->out : &p->strip.route, &r);
  }, nullptr);
  printf("track-route %d %d %d %d\n", t, type, index, pad);
  return 1;
}

// "pad-slices T P [START END [S:E ...]]": pad P (from 1) of track T's drum program: with START
// and END its layer 1's play range in frames, with slices its sample's slices {start, end} (the
// pad must hold a sample); then "pad-slices T P play=START..END slices=S:E,..." ("-" none).
int pad_slices_command(const char* args) {
  static int t, pad, start, end, have_range;
  static std::vector<StockSlice> slices;
  static bool set_slices, no_sample;
  int used = 0;
  if (sscanf(args, "%d %d %n", &t, &pad, &used) != 2 || !used || !program_of(t) || pad < 1 || pad > 128) return 0;
  const char* rest = args + used;
  have_range = sscanf(rest, "%d %d %n", &start, &end, &used) == 2 && used;
  slices.clear();
  set_slices = false;
  if (have_range) {
    rest += used;
    for (int s, e, n; sscanf(rest, "%d:%d %n", &s, &e, &n) == 2 && n; rest += n) slices.push_back({s, e, s}), set_slices = true;
  }
  if (*rest) return 0;
  static std::string text;
  ui_run([](void*) {
    StockPadInstrument* instrument = program_of(t)->pads_begin[pad - 1];
    auto* sample = static_cast<StockSample*>(const_cast<void*>(instrument->layer_samples[0]));
    no_sample = set_slices && !sample;
    if (no_sample) return;
    if (have_range) instrument->play_start = start, instrument->play_end = end;
    if (set_slices) sample->slices = slices;
    char item[48];
    snprintf(item, sizeof item, "play=%d..%d slices=", instrument->play_start, instrument->play_end);
    text = item;
    for (size_t i = 0; sample && i < sample->slices.size(); i++) {
      snprintf(item, sizeof item, "%s%d:%d", i ? "," : "", sample->slices[i].start, sample->slices[i].end);
      text += item;
    }
    if (!sample || sample->slices.empty()) text += "-";
  }, nullptr);
  if (no_sample)
    printf("error: pad-slices: pad %d holds no sample\n", pad);
  else
    printf("pad-slices %d %d %s\n", t, pad, text.c_str());
  return 1;
}

// "silence T [0|1]": bit 0 of track T's program's second flag word, which silences the program;
// then "silence T F".
int silence_command(const char* args) {
  static int t, on, n;
  n = sscanf(args, "%d %d", &t, &on);
  if (n < 1 || !program_of(t) || (n == 2 && on != 0 && on != 1)) return 0;
  ui_run([](void*) {
    StockProgram* p = program_of(t);
    if (n == 2) p->flags2 = on ? (p->flags2 | 1) : (p->flags2 & ~1u);
  }, nullptr);
  printf("silence %d %u\n", t, program_of(t)->flags2 & 1);
  return 1;
}

namespace L = stock_layout;
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(StockProgram, pad_notes) == L::program_pad_notes &&
              offsetof(StockProgram, inserts) == L::stand_in.program_inserts &&
              offsetof(StockPadInstrument, inserts) == L::instr_inserts &&
              offsetof(StockPadInstrument, out) == L::instr_out && offsetof(StockInserts, on) == L::inserts_on &&
              offsetof(StockInserts, count) == L::inserts_count && offsetof(StockInserts, enabled) == L::inserts_enabled &&
              offsetof(StockProgram, owner) == L::program_owner && offsetof(StockParamOwner, gain) == L::owner_gain &&
              offsetof(StockParamOwner, volume) == L::owner_volume &&
              offsetof(StockProgram, automation_mode) == L::program_automode &&
              offsetof(StockProgram, type) == L::program_type && offsetof(StockPadInstrument, gain) == L::instr_gain &&
              offsetof(StockPadInstrument, volume) == L::instr_volume &&
              offsetof(StockProject, bus_tracks) == L::project_bus_tracks &&
              offsetof(ProgramHolder, masters) == L::stand_in.holder_masters &&
              offsetof(ProgramHolder, submixes) == L::stand_in.holder_submixes &&
              offsetof(ProgramHolder, input) == L::stand_in.holder_input);
static_assert(offsetof(StockProgram, bus) == L::stand_in.program_bus && offsetof(StockBusFields, pan) == L::bus_pan &&
              offsetof(StockBusFields, solo) == L::bus_solo && offsetof(StockBusFields, level) == L::bus_level &&
              offsetof(StockBusFields, meter) == L::bus_meters && offsetof(StockBusFields, rate) == L::bus_rate &&
              sizeof(StockMeter) == L::meter_size && offsetof(StockMeter, enabled) == L::meter_enabled &&
              offsetof(StockMeter, left) == L::meter_left && offsetof(StockMeter, right) == L::meter_right &&
              std::size(StockBusFields{}.meter) == L::bus_meter_count);

}  // namespace

const sim_command drum_pad_commands[] = {{"track-pad", track_pad_command},
                                         {"outs", outs_command},
                                         {"insert", insert_command},
                                         {"chain", chain_command},
                                         {"fx-param", fx_param_command},
                                         {"submix", submix_command},
                                         {"automode", automode_command},
                                         {"track-route", route_command},
                                         {"pad-slices", pad_slices_command},
                                         {"silence", silence_command},
                                         {nullptr, nullptr}};
