// The Knob FX object's own code, as the stock has it: it believes its effect lives in slot 0 of
// Submix 1, reads that slot at three places (attach, a knob turn, the knobs' refresh) and its
// enable at two (the bypassed query, the bypass toggle), bypasses by disabling it, routes the
// pads of its pad set to Submix 1, and registers a listener on the effect it drives. Also the
// stock's refill of the master's performance-effect rows, an effect's start, and the SAMPLE
// RECORD screen's own undo and redo listeners.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/mixer/effect_dsp.h"
#include "sim/stock/mixer/effects.h"
#include "sim/stock/mixer/fx_select.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"

namespace {
constexpr int kKnobs = 3;
constexpr int32_t kFadingOut = 2;  // an effect's fade state while it fades out
// The effects fading out, for the audio thread (an effect's memory is never reused).
std::atomic<StockEffect*> fading[8];
constexpr uint32_t kPadFx = 0x5043746cu, kFlexBeat = 0x464c4250u, kColorComp = 0x43434d50u;

AC50KnobFxInserts* kfx() { return static_cast<AC50KnobFxInserts*>(stock_object("AC50KnobFxInserts")); }

// Its own place: slot 0 of the holder's first submix.
__attribute__((noinline)) StockInserts* own_chain(const AC50KnobFxInserts* k) {
  return k && k->holder && !k->holder->submixes.empty() ? &k->holder->submixes[0]->inserts : nullptr;
}

bool in_set(const AC50KnobFxInserts* k, int pad) { return (k->padset[pad / 8] >> (pad % 8)) & 1; }

// The stock's route for a pad: Submix 1 in the pad set, else its default Out (its program's own).
void route_pad(const AC50KnobFxInserts* k, StockProgram* drum, int pad) {
  if (!drum || !drum->pads_begin || pad < 0 || pad >= int(drum->pads_end - drum->pads_begin)) return;
  RouteRecord r;
  r.type = in_set(k, pad) ? 1 : 0;
  r.index = 0;
  stock_set_output_route(&drum->pads_begin[pad]->out, &r);
}

StockProgram* current_drum() {
  StockProject* p = stock_app().project;
  StockProgram* program = p && p->current ? p->current->program : nullptr;
  return program && !strcmp(program->kind(), "drum") ? program : nullptr;
}
}  // namespace

// An effect switched off fades out; the audio period ends the fade (knobfx_object_period).
STOCK void stock_set_insert_enabled(StockInserts* chain, int slot, int on) {
  if (!chain || slot < 0 || slot >= chain->count || slot >= 8) return;
  if (StockEffect* fx = chain->slot[slot]; !(on & 1) && (chain->enabled >> slot & 1) && fx) {
    fx->fade_state = kFadingOut;
    for (auto& f : fading) {
      StockEffect* none = nullptr;
      if (f.compare_exchange_strong(none, fx)) break;
    }
  }
  chain->enabled = uint8_t(on & 1 ? chain->enabled | (1u << slot) : chain->enabled & ~(1u << slot));
}

STOCK void stock_effect_listen(void** list, void* listener, int on) {
  auto* fx = reinterpret_cast<StockEffect*>(reinterpret_cast<char*>(list) - stock_layout::effect_listeners);
  if (!on || fx->listener_count >= 4) return;
  for (int i = 0; i < fx->listener_count; i++)
    if (fx->listeners[i] == listener) return;
  fx->listeners[fx->listener_count++] = listener;
}

// A fresh effect starts fading in and is ready once its state is set.
STOCK void stock_effect_start(StockEffect* fx) {
  fx->started = 1;
  fx->fade_state = 1;
  fx->fade_position = 0.5f;
  fx->ready = 0;
}
STOCK void stock_effect_set_state(StockEffect* fx, int state) { fx->ready = state; }

// The object takes the effect in its slot as the one it drives.
STOCK void stock_knobfx_attach(AC50KnobFxInserts* k, MasterProgram*) { k->effect = stock_get_insert(own_chain(k), 0); }

// A knob on the KNOB FX screen sets its parameter of the effect the object drives, while that
// effect is still the one in its slot.
STOCK void stock_knobfx_knob_turn(AC50KnobFxInserts* k, int knob, float value) {
  StockEffect* fx = stock_get_insert(own_chain(k), 0);
  if (!fx || fx != k->effect || knob < 0 || knob >= kKnobs) return;
  fx->set_param_value(knob, value);
  k->knobs[knob] = value;
}

STOCK int stock_knobfx_bypassed(AC50KnobFxInserts* k) { return !stock_insert_enabled(own_chain(k), 0); }

// The knobs show the effect's values, except while it is bypassed: then they keep what they showed.
STOCK void stock_knobfx_knobs_refresh(AC50KnobFxInserts* k) {
  StockEffect* fx = stock_get_insert(own_chain(k), 0);
  if (!fx || stock_knobfx_bypassed(k)) return;
  for (int i = 0; i < kKnobs; i++) k->knobs[i] = fx->param_value(i);
}

STOCK void stock_knobfx_set_bypass(AC50KnobFxInserts* k, int bypass) {
  stock_set_insert_enabled(own_chain(k), 0, !bypass);
}

// B3 on the KNOB FX screen.
STOCK void stock_knobfx_toggle(AC50KnobFxInserts* k) {
  stock_knobfx_set_bypass(k, stock_insert_enabled(own_chain(k), 0) ? 1 : 0);
}

// Recording through the Knob FX: the input program's slot 0 follows.
STOCK void stock_knobfx_record_input(AC50KnobFxInserts* k, int on) {
  if (k->holder && k->holder->input) stock_set_insert_enabled(&k->holder->input->inserts, 0, on);
}

// The route writers: every pad, or the one pad given, to Submix 1 when in the pad set.
STOCK void stock_knobfx_route_all(StockProgram* drum) {
  for (int pad = 0; kfx() && pad < 128; pad++) route_pad(kfx(), drum, pad);
}
// Their bodies are alike: noipa keeps the compiler from folding one into the other, so each call
// reaches its own function.
STOCK __attribute__((noipa)) void stock_knobfx_route_v16(StockProgram* drum, int pad) {
  if (kfx()) route_pad(kfx(), drum, pad % 128);
}
STOCK __attribute__((noipa)) void stock_knobfx_route_plv10(StockProgram* drum, int pad) {
  if (kfx()) route_pad(kfx(), drum, pad % 128);
}

// The pad-set page (a sub-object of the Knob FX object) takes a set and routes the pads.
STOCK void stock_knobfx_pad_select(KnobFxPadPage* sub, const uint8_t* set) {
  auto* k = reinterpret_cast<AC50KnobFxInserts*>(reinterpret_cast<char*>(sub) - stock_layout::stand_in.kfx_pad_page);
  memcpy(k->padset, set, sizeof k->padset);
  stock_knobfx_route_all(current_drum());
}

// The stock's refill of the master's performance rows: row 2 is read first (the refill asks its
// effect for its sync record, trusting that the row holds one: an empty row faults here), then
// each row reloaded with its own creator's effect.
STOCK StockFxSync stock_refill_row2(MasterProgram* m) {
  StockEffect* fx = stock_get_insert(&m->inserts, 1);
  StockFxSync sync = fx->sync_state();
  char line[64];
  snprintf(line, sizeof line, "refill row 2 sync %llu/%llu\n", (unsigned long long)sync.steps,
           (unsigned long long)sync.phase);
  trace_line(line);
  return sync;
}
STOCK StockEffect* stock_refill_padfx(MasterProgram* m) {
  StockEffectDesc d = stock_effect_creator(kPadFx);
  StockEffect* fx = stock_load_insert(&m->inserts, 0, &d, 0, nullptr, 0, 1);
  asm volatile("" ::: "memory");  // a call, not a tail jump
  return fx;
}
STOCK StockEffect* stock_refill_flexbeat(MasterProgram* m) {
  StockEffectDesc d = stock_effect_creator(kFlexBeat);
  StockEffect* fx = stock_load_insert(&m->inserts, 1, &d, 0, nullptr, 0, 1);
  asm volatile("" ::: "memory");  // a call, not a tail jump
  return fx;
}
STOCK StockEffect* stock_refill_colorcomp(MasterProgram* m) {
  StockEffectDesc d = stock_effect_creator(kColorComp);
  StockEffect* fx = stock_load_insert(&m->inserts, 2, &d, 0, nullptr, 0, 1);
  asm volatile("" ::: "memory");  // a call, not a tail jump
  return fx;
}

// The SAMPLE RECORD screen's own Undo and Redo (SHIFT and - or +): the stand-in has no take of its
// own to undo, so they only tell the trace.
STOCK void stock_recundo_undo(void*, uint64_t flags) {
  trace_line(flags & 1 ? "recundo-stock undo\n" : "recundo-stock undo (no shift)\n");
}
STOCK void stock_recundo_redo(void*, uint64_t flags) {
  trace_line(flags & 1 ? "recundo-stock redo\n" : "recundo-stock redo (no shift)\n");
}

void knobfx_object_period() {
  for (auto& f : fading)
    if (StockEffect* fx = f.exchange(nullptr); fx && fx->fade_state == kFadingOut) fx->fade_state = 0;
}

void knobfx_object_on_note(int note, int velocity, bool shift) {
  if (!velocity || !shift || (note != 54 && note != 55) || !screen_shown("SampleRecordScreen")) return;
  void* screen = stock_object("SampleRecordScreen");
  note == 55 ? stock_recundo_undo(screen, 1) : stock_recundo_redo(screen, 1);
}

void knobfx_object_on_knob(int knob, int value) {
  if (AC50KnobFxInserts* k = kfx()) stock_knobfx_knob_turn(k, knob, float(value) / 127.0f);
}

namespace {
// Where an effect is: "-", "dead", "master S", "submix1", else "other".
std::string where(const StockEffect* fx) {
  if (!fx) return "-";
  if (effect_dead(fx)) return "dead";
  const StockInserts& c = master_program()->inserts;
  for (int s = 0; s < c.count && s < 8; s++)
    if (c.slot[s] == fx) return "master " + std::to_string(s);
  AC50KnobFxInserts* k = kfx();
  if (own_chain(k) && own_chain(k)->slot[0] == fx) return "submix1";
  return "other";
}

void state_line(void*) {
  AC50KnobFxInserts* k = kfx();
  if (!k) return;
  bool listening = false;
  if (k->effect && !effect_dead(k->effect))
    for (int i = 0; i < k->effect->listener_count; i++) listening |= k->effect->listeners[i] == &k->listener;
  int pads = 0;
  for (int pad = 0; pad < 128; pad++) pads += in_set(k, pad);
  printf("kfx row=%d effect=%s listening=%d knobs=%.3f,%.3f,%.3f pads=%d\n", k->row, where(k->effect).c_str(),
         listening, k->knobs[0], k->knobs[1], k->knobs[2], pads);
}

// "fx-select ROW": the stock FX Select loads that Knob FX table row (enabled); its list's own
// words are fx_select.cpp's.
int fx_select_command(const char* args) {
  static int row;
  if (sscanf(args, "%d", &row) != 1) return fx_select_list_command(args);
  if (row < 0) return 0;
  ui_run([](void*) {
    if (AC50KnobFxInserts* k = kfx()) stock_knobfx_load_row(k, row, 1);
  }, nullptr);
  printf("fx-select %d\n", row);
  return 1;
}

// "kfx WHAT": the Knob FX object's own actions on the UI thread: "state" (its row, the effect it
// drives, whether its listener is on it, its knobs), "bypass" (B3), "bypassed", "refresh",
// "record on|off", "pads all|none", "route v16|plv10 PAD", "refill" (the stock's row refill).
int kfx_command(const char* args) {
  static char what[16], arg[16];
  static int result;
  what[0] = arg[0] = 0;
  if (sscanf(args, "%15s %15s", what, arg) < 1) return 0;
  result = 0;
  ui_run([](void*) {
    AC50KnobFxInserts* k = kfx();
    if (!k) return;
    if (!strcmp(what, "bypass")) stock_knobfx_toggle(k);
    else if (!strcmp(what, "bypassed")) result = stock_knobfx_bypassed(k);
    else if (!strcmp(what, "refresh")) stock_knobfx_knobs_refresh(k);
    else if (!strcmp(what, "record")) stock_knobfx_record_input(k, !strcmp(arg, "on"));
    else if (!strcmp(what, "pads")) {
      uint8_t set[16];
      memset(set, !strcmp(arg, "all") ? 0xff : 0, sizeof set);
      stock_knobfx_pad_select(k->pad_page(), set);
    } else if (!strcmp(what, "refill")) {
      stock_refill_row2(master_program());
      stock_refill_padfx(master_program());
      stock_refill_flexbeat(master_program());
      stock_refill_colorcomp(master_program());
    }
  }, nullptr);
  int pad;
  if (!strcmp(what, "route") && sscanf(args, "%*s %15s %d", arg, &pad) == 2) {
    static int p;
    p = pad;
    ui_run(!strcmp(arg, "v16") ? +[](void*) { stock_knobfx_route_v16(current_drum(), p); }
                               : +[](void*) { stock_knobfx_route_plv10(current_drum(), p); },
           nullptr);
  }
  if (!strcmp(what, "state")) ui_run(state_line, nullptr);
  else printf("kfx %s%s%s -> %d\n", what, arg[0] ? " " : "", arg, result);
  return 1;
}

namespace L = stock_layout;
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(StockEffect, started) == L::effect_started &&
              offsetof(StockEffect, fade_state) == L::effect_fade_state &&
              offsetof(StockEffect, fade_position) == L::effect_fade_position &&
              offsetof(StockEffect, ready) == L::effect_ready && offsetof(StockEffect, listeners) == L::effect_listeners);
static_assert(offsetof(AC50KnobFxInserts, row) == L::stand_in.kfx_row &&
              offsetof(AC50KnobFxInserts, effect) == L::stand_in.kfx_effect &&
              offsetof(AC50KnobFxInserts, listener) == L::stand_in.kfx_listener &&
              offsetof(AC50KnobFxInserts, padset) == L::stand_in.kfx_padset &&
              offsetof(AC50KnobFxInserts, params) == L::knobfx_params);
#ifdef VAZ_STOCK_130
static_assert(offsetof(AC50KnobFxInserts, chain) == L::stand_in.kfx_pad_page);
#else
static_assert(offsetof(AC50KnobFxInserts, params) == L::stand_in.kfx_pad_page);
#endif
}  // namespace

namespace {
// "fx-fade WHERE SLOT": the slot's effect's start byte, fade state and position and ready word.
int fx_fade_command(const char* args) {
  static StockInserts* chain;
  static int slot;
  static char line[96];
  char label[40];
  int used = 0;
  chain = where_chain(args, &used, false, label, sizeof label);
  if (!chain || sscanf(args + used, "%d", &slot) != 1 || slot < 0 || slot >= 8) return 0;
  line[0] = 0;
  ui_run([](void*) {
    if (StockEffect* fx = slot < chain->count ? chain->slot[slot] : nullptr)
      snprintf(line, sizeof line, "started=%d state=%d position=%.3f ready=%d", fx->started, fx->fade_state,
               double(fx->fade_position), fx->ready);
  }, nullptr);
  if (!line[0]) printf("error: fx-fade: no effect in %s slot %d\n", label, slot);
  else printf("fx-fade %s %d %s\n", label, slot, line);
  return 1;
}
}  // namespace

const sim_command knobfx_object_commands[] = {
    {"fx-select", fx_select_command}, {"kfx", kfx_command}, {"fx-fade", fx_fade_command}, {nullptr, nullptr}};
