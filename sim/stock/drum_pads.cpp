// What a drum program's pads carry besides their samples: each pad's note number, insert chain
// and Out, the programs' insert chains and their effects, the pad names; the stock's writes of
// them (none of them an undo step).
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "core/builds/layout.h"
#include "project.h"

void inserts_clear(StockInserts* chain) {
  for (StockEffect*& fx : chain->slot) {
    delete fx;
    fx = nullptr;
  }
}

void inserts_copy(StockInserts* to, const StockInserts& from) {
  inserts_clear(to);
  to->on = from.on;
  to->count = from.count;
  for (int s = 0; s < 8; s++)
    if (from.slot[s]) to->slot[s] = new StockEffect(*from.slot[s]);
}

STOCK int stock_count_inserts(const StockInserts* chain) { return chain ? chain->count : 0; }

STOCK StockEffect* stock_get_insert(const StockInserts* chain, int slot) {
  return chain && slot >= 0 && slot < chain->count && slot < 8 ? chain->slot[slot] : nullptr;
}

// Bit 0: the slot holds an effect that is enabled.
STOCK int stock_insert_enabled(const StockInserts* chain, int slot) {
  const StockEffect* e = stock_get_insert(chain, slot);
  return e && (e->enabled & 1);
}

// A route written at once: the stock's undo history does not see it.
STOCK void stock_set_output_route(RouteRecord* cell, const RouteRecord* value) {
  if (cell && value) *cell = *value;
}

std::vector<StockProgram*> submix_programs() {
  std::vector<StockProgram*> buses;
  for (int i = 0; i < 8; i++) {
    buses.push_back(new SubmixProgram());
    stock_string_make(&buses.back()->name, ("Submix " + std::to_string(i + 1)).c_str());
  }
  return buses;
}

namespace {

constexpr int kSlotSelect = 320, kChainOn = 324, kSlotEnable = 326, kEffectParams = 0x6000;

StockEffect* effect_of_id(int id) {
  auto* fx = new StockEffect();
  fx->id = id;
  fx->uid = 0x46580000u | uint32_t(id);  // "FX" and the id
  for (int i = 0; i < fx->count; i++) fx->value[i] = 0.125f * float(i);
  return fx;
}

}  // namespace

int insert_param_get(const StockProgram* p, int param, float* value) {
  const StockInserts& c = p->inserts;
  int slot = param >= kEffectParams ? (param - kEffectParams) >> 12 : param >= kSlotEnable ? param - kSlotEnable
                                                                                          : param - kSlotSelect;
  if (param == kChainOn) return *value = c.on & 1, 1;
  if (slot < 0 || slot >= 4) return 0;
  const StockEffect* fx = c.slot[slot];
  if (param < kChainOn) return *value = fx ? float(fx->id) : 0, 1;
  if (param < kSlotEnable + 4) return *value = fx && fx->enabled, 1;
  int n = (param - kEffectParams) & 0xfff;
  if (param < kEffectParams || param >= kEffectParams + 0x4000) return 0;
  return *value = fx && n < fx->count ? fx->value[n] : 0, 1;
}

int insert_param_set(StockProgram* p, int param, float value) {
  float old;
  if (!insert_param_get(p, param, &old)) return 0;
  StockInserts& c = p->inserts;
  if (param == kChainOn) {
    c.on = value >= 0.5f;
    return 1;
  }
  int slot = param >= kEffectParams ? (param - kEffectParams) >> 12 : param >= kSlotEnable ? param - kSlotEnable
                                                                                          : param - kSlotSelect;
  StockEffect*& fx = c.slot[slot];
  if (param < kChainOn) {
    delete fx;
    fx = value >= 1 ? effect_of_id(int(value)) : nullptr;
  } else if (fx && param < kSlotEnable + 4) {
    fx->enabled = value >= 0.5f;
  } else if (fx && ((param - kEffectParams) & 0xfff) < fx->count) {
    fx->value[(param - kEffectParams) & 0xfff] = value;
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

// "outs T": the Out of track T's program, its insert effects ("fxS=ID", "off" when disabled) and
// the Out of its pads that are not on Master.
int outs_command(const char* args) {
  int t;
  StockProgram* program = sscanf(args, "%d", &t) == 1 ? program_of(t) : nullptr;
  if (!program) return 0;
  static StockProgram* shown;
  static std::string text;
  shown = program;
  ui_run([](void*) {
    char item[48];
    snprintf(item, sizeof item, "program=%d,%d", shown->strip.route.type, shown->strip.route.index);
    text = item;
    for (int s = 0; s < 4; s++)
      if (const StockEffect* fx = shown->inserts.slot[s]) {
        snprintf(item, sizeof item, " fx%d=%d%s", s, fx->id, fx->enabled ? "" : "off");
        text += item;
      }
    for (int p = 0; p < 128; p++) {
      const RouteRecord& r = shown->pads_begin[p]->out;
      if (r.type == 2 && r.index == 0) continue;
      snprintf(item, sizeof item, " %c%02d=%d,%d", 'A' + p / 16, p % 16 + 1, r.type, r.index);
      text += item;
    }
  }, nullptr);
  printf("outs %d %s\n", t, text.c_str());
  return 1;
}

// The program of track T (from 1), or of submix -T.
StockProgram* target_of(int t) { return t < 0 && t >= -8 ? stock_app().project->submixes[size_t(-t - 1)] : program_of(t); }

// "insert T SLOT ID [PAD]": an effect of id ID (0: none) into slot SLOT (from 0) of track T's
// program (of submix -T), or of its pad PAD (from 1).
int insert_command(const char* args) {
  static int t, slot, id, pad;
  pad = 0;
  int n = sscanf(args, "%d %d %d %d", &t, &slot, &id, &pad);
  if (n < 3 || !target_of(t) || slot < 0 || slot > 3 || id < 0 || pad < 0 || pad > 128 || (pad && t < 0)) return 0;
  ui_run([](void*) {
    StockProgram* program = target_of(t);
    StockInserts* chain = pad ? &program->pads_begin[pad - 1]->inserts : &program->inserts;
    delete chain->slot[slot];
    chain->slot[slot] = id ? effect_of_id(id) : nullptr;
  }, nullptr);
  printf("insert %d %d %d %d\n", t, slot, id, pad);
  return 1;
}

// "submix N": submix N's (from 1) effects by slot ("-" empty, else the effect id, "off" when its
// slot is disabled) and the chain's on bit.
int submix_command(const char* args) {
  static int n;
  static std::string text;
  if (sscanf(args, "%d", &n) != 1 || n < 1 || n > 8) return 0;
  ui_run([](void*) {
    const StockInserts& c = stock_app().project->submixes[size_t(n - 1)]->inserts;
    text = c.on & 1 ? "on" : "off";
    for (int s = 0; s < 4; s++) {
      const StockEffect* fx = c.slot[s];
      char item[32] = " -";
      if (fx) snprintf(item, sizeof item, " %d%s/%.3f", fx->id, fx->enabled ? "" : "off", double(fx->value[1]));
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
    for (int s, e, n; sscanf(rest, "%d:%d %n", &s, &e, &n) == 2 && n; rest += n) slices.push_back({s, e}), set_slices = true;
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
              offsetof(StockProgram, inserts) == L::program_inserts &&
              offsetof(StockPadInstrument, inserts) == L::instr_inserts &&
              offsetof(StockPadInstrument, out) == L::instr_out && offsetof(StockInserts, on) == L::inserts_on &&
              offsetof(StockInserts, count) == L::inserts_count && offsetof(StockEffect, id) == L::effect_id &&
              offsetof(StockEffect, uid) == L::effect_uid && offsetof(StockEffect, enabled) == L::effect_enabled &&
              offsetof(StockEffect, count) == L::effect_count && offsetof(StockEffect, value) == L::effect_values &&
              offsetof(StockProject, submixes) == L::project_submixes);

}  // namespace

const sim_command drum_pad_commands[] = {{"track-pad", track_pad_command},
                                         {"outs", outs_command},
                                         {"insert", insert_command},
                                         {"submix", submix_command},
                                         {"track-route", route_command},
                                         {"pad-slices", pad_slices_command},
                                         {"silence", silence_command},
                                         {nullptr, nullptr}};
