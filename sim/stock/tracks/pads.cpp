// The current drum program, its pads and the selected pad; the stock parameter write and read.
#include "sim/stock/chop.h"
#include "sim/stock/tracks/pads.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/stock.h"
#include "sim/stock/tracks/mutes.h"
#include "sim/stock/tracks/pad_mute.h"

namespace {

std::mutex lock;  // the UI thread writes, the library's threads read through safe reads

// The program the Sample screen edits while no drum track is current.
StockProgram* spare() {
  static StockProgram* program = new DrumProgram();
  return program;
}

StockSelection* make_selection() { return new StockSelection{spare(), 0}; }

}  // namespace

StockSelection* pads_selection() {
  static StockSelection* selection = make_selection();
  return selection;
}

void pads_follow() {
  StockProject* p = stock_app().project;
  StockProgram* program = p && p->current ? p->current->program : nullptr;
  std::lock_guard g(lock);
  StockSelection* s = pads_selection();
  s->program = program && program->pads_begin ? program : spare();
  if (s->program->pads_begin && s->pad >= 0) chop_follow(s->program->pads_begin[s->pad]);
}

// The Sample screen's focus moves to the pad.
STOCK void stock_select_pad(StockSelection* s, int pad) {
  std::lock_guard g(lock);
  if (pad >= 0 && pad < 128) s->pad = pad;
  if (s->program && s->program->pads_begin && s->pad >= 0) chop_follow(s->program->pads_begin[s->pad]);
}

// A pad hit while the Sample or Sample Select screen is shown: its pad becomes the selected one.
STOCK void stock_pad_hit(StockSelection* s, int pad) {
  stock_select_pad(s, pad);
  asm volatile("" ::: "memory");
}

// The selected pad's parameter, written as the stock's own undoable edit (the Sample screen's
// knobs write through here).
STOCK void stock_setter_set_param(AutomationParameterSetter* setter, int id, float value) {
  auto* sel = static_cast<StockSelection*>(setter->target);
  if (!sel || !sel->program || !sel->program->pads_begin || sel->pad < 0 || sel->pad >= 128 || id < 0 || id >= kPadParams) return;
  stock_set_param(setter, sel->program, sel->pad, id, value);
}

STOCK float stock_param_normalized(StockProgram* program, int pad, int id) {
  std::lock_guard g(lock);
  if (!program || !program->pads_begin || pad < 0 || pad >= 128 || id < 0 || id >= kPadParams) return 0;
  return program->pads_begin[pad]->params->value[id];
}

// The stock's direct write of a pad parameter (no undo step), as its pad setup writes them.
STOCK void stock_write_param(StockProgram* program, int pad, int id, float value) {
  // the program's own (257): applied at once, no undo entry either
  if (pad == 257) return stock_apply_param(program, pad, id, value);
  std::lock_guard g(lock);
  if (!program || !program->pads_begin || pad < 0 || pad >= 128 || id < 0 || id >= kPadParams) return;
  program->pads_begin[pad]->params->value[id] = value;
}

// The pad menu's Reset: the pad's parameters go back to the stock's defaults (Attack 0, Semi and
// Fine at their centres, the level at unit gain); its sample stays. Answers 1 when it reset a pad.
STOCK int stock_pad_reset(PadResetRequest* r) {
  if (!r || !r->pad) return 0;
  std::lock_guard g(lock);
  *r->pad->params = StockPadParams{};
  owner_set_volume(&r->pad->gain, &r->pad->volume, r->pad->params->value[kPadLevelParam]);
  return 1;
}

namespace {

// "pad-reset P": the user resets pad P (0-127) of the current drum program in the stock pad menu.
int pad_reset(const char* args) {
  int pad;
  if (sscanf(args, "%d", &pad) != 1 || pad < 0 || pad > 127) return 0;
  static PadResetRequest request;
  StockProgram* program = pads_selection()->program;
  request.pad = program && program->pads_begin ? program->pads_begin[pad] : nullptr;
  static int answer;
  ui_run([](void*) { answer = stock_pad_reset(&request); }, nullptr);
  printf("pad-reset %d %d\n", pad, answer);
  return 1;
}

// "select-pad N" selects pad N; "select-pad" answers "select-pad N", the selected pad.
int select_pad(const char* args) {
  int pad;
  std::lock_guard g(lock);
  if (!args[0]) {
    printf("select-pad %d\n", pads_selection()->pad);
    return 1;
  }
  if (sscanf(args, "%d", &pad) != 1 || pad < -1 || pad > 127) return 0;
  pads_selection()->pad = pad;
  return 1;
}

int pad_param(const char* args) {
  int pad, id;
  float value;
  int n = sscanf(args, "%d %d %f", &pad, &id, &value);
  if (n < 2 || pad < 0 || pad > 127 || id < 0 || id >= kPadParams) return 0;
  StockProgram* program = pads_selection()->program;
  if (n == 3) {
    std::lock_guard g(lock);
    StockPadInstrument* instrument = program->pads_begin[pad];
    instrument->params->value[id] = value;
    pad_mute_flag_follow(instrument);
    if (id == kTailLengthParam || id == kTailStartParam) pad_tail_follow(instrument, id, value);
    if (id == kPadLevelParam) owner_set_volume(&instrument->gain, &instrument->volume, value);
  }
  printf("pad-param %d %d %.6f\n", pad, id, double(stock_param_normalized(program, pad, id)));
  return 1;
}

// "poly PAD [poly|mono]": the current track's pad PAD's Poly/Mono, set on the UI thread.
int poly_command(const char* args) {
  static int pad, mono;
  char word[8] = "";
  if (sscanf(args, "%d %7s", &pad, word) < 1 || pad < 0 || pad > 127) return 0;
  mono = !strcmp(word, "mono") ? 1 : !strcmp(word, "poly") ? 0 : -1;
  if (word[0] && mono < 0) return 0;
  ui_run([](void*) {
    StockTrack* t = stock_app().project ? stock_app().project->current : nullptr;
    StockProgram* p = t ? t->program : nullptr;
    if (!p || !p->pads_begin || pad >= int(p->pads_end - p->pads_begin)) mono = -2;
    else if (mono >= 0) stock_set_u32(&p->pads_begin[pad]->poly_mono, uint32_t(mono));
    else mono = p->pads_begin[pad]->poly_mono.value;
  }, nullptr);
  if (mono == -2) return 0;
  printf("poly %d %s\n", pad, mono ? "mono" : "poly");
  return 1;
}

namespace L = stock_layout;
#pragma GCC diagnostic ignored "-Winvalid-offsetof"  // stock classes with vtables, as the real ones
static_assert(offsetof(StockSelection, program) == L::selection_program && offsetof(StockSelection, pad) == L::selection_pad);
static_assert(offsetof(StockProgram, pads_begin) == L::program_pads_begin &&
              offsetof(StockProgram, pads_end) == L::program_pads_end);
static_assert(offsetof(StockPadInstrument, params) == L::instr_params &&
              offsetof(StockPadInstrument, poly_mono) == L::instr_polymono);
static_assert(offsetof(StockPadParams, value) == L::params_values && kPadParams == L::params_count);
static_assert(offsetof(PadResetRequest, pad) == L::padreset_pad);

}  // namespace

const sim_command pad_commands[] = {
    {"select-pad", select_pad},
    {"pad-param", pad_param},
    {"pad-reset", pad_reset},
    {"poly", poly_command},
    {nullptr, nullptr},
};

STOCK void stock_set_u32(StockValue* cell, uint32_t value) { cell->value = int32_t(value); }
