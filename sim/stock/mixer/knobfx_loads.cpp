// Effects loaded into insert slots from descriptors: the stock's creators (Pad FX, Flex Beat, any
// effect by uid), its load into a slot, which places through the stock set-slot, and the Knob FX
// object's load of a table row into its own place, slot 0 of Submix 1. A switch makes loads fail.
#include <cstdio>

#include "sim/stock/commands.h"
#include "sim/stock/mixer/effects.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"

namespace {
constexpr uint32_t kPadFx = 0x5043746cu, kFlexBeat = 0x464c4250u;  // 'PCtl', 'FLBP'
constexpr int kMaxEffectId = 64;  // above every id the plugin lists give
int loads_to_fail;

// The descriptor's strings: the caller frees them, so one set serves every descriptor in turn.
StockString desc_strings[7];

StockEffectDesc describe(uint32_t uid) {
  StockEffectDesc d{};
  const char* name = "";
  uint32_t u;
  for (int id = 1; id < kMaxEffectId; id++)
    if (plugins_entry(id, &u, &name) && u == uid) break;
  for (int i = 0; i < 7; i++) {
    stock_string_make(&desc_strings[i], i == 0 ? name : "");
    d.strings[i] = &desc_strings[i];
  }
  d.uid = uid;
  return d;
}

int effect_id_of(uint32_t uid) {
  uint32_t u;
  const char* name;
  for (int id = 1; id < kMaxEffectId; id++)
    if (plugins_entry(id, &u, &name) && u == uid) return id;
  return 0;
}

const StockKnobFxRow* rows_of(const AC50KnobFxInserts* k, size_t* n) {
#ifdef VAZ_STOCK_130
  *n = size_t(k->rows_end - k->rows_begin);
  return k->rows_begin;
#else
  *n = k->table ? size_t(k->table->rows_end - k->table->rows_begin) : 0;
  return k->table ? k->table->rows_begin : nullptr;
#endif
}
}  // namespace

STOCK StockEffectDesc stock_padfx_creator() { return describe(kPadFx); }
STOCK StockEffectDesc stock_flexbeat_creator() { return describe(kFlexBeat); }
STOCK StockEffectDesc stock_effect_creator(uint32_t uid) { return describe(uid); }

// A fresh effect of the descriptor's uid into the slot; the effect, or null when it failed.
STOCK StockEffect* stock_load_insert(StockInserts* owner, int64_t slot, const StockEffectDesc* desc, uint64_t,
                                     const StockString*, uint64_t, int64_t enable) {
  if (loads_to_fail > 0) {
    loads_to_fail--;
    trace_line("load-insert failed\n");
    return nullptr;
  }
  int id = desc ? effect_id_of(desc->uid) : 0;
  if (!owner || !id || slot < 0 || slot >= owner->count) return nullptr;
  StockEffect* fx = effect_make(id);
  stock_set_insert(owner, int(slot), fx, int(enable));
  return fx;
}

STOCK void stock_knobfx_load_row(AC50KnobFxInserts* k, int64_t row, int64_t enable) {
  size_t n;
  const StockKnobFxRow* rows = rows_of(k, &n);
  ProgramHolder* h = k->holder;
  if (row < 0 || size_t(row) >= n || !h || h->submixes.empty()) return;
  StockEffectDesc d = stock_effect_creator(rows[row].uid);
  k->effect = stock_load_insert(&h->submixes[0]->inserts, 0, &d, 0, nullptr, 0, enable);
  for (StockString* s : d.strings) stock_string_free(s);
  if (k->effect) k->row = int32_t(row);
}

// The table row of the effect's uid, -1 none. The later build asks the table owner, stock 1.3.0
// the Knob FX object, where its rows lie.
#ifdef VAZ_STOCK_130
STOCK int stock_knobfx_row_of(const AC50KnobFxInserts* owner, const StockEffect* fx) {
  const StockKnobFxRow* rows = owner ? owner->rows_begin : nullptr;
  size_t n = owner ? size_t(owner->rows_end - owner->rows_begin) : 0;
#else
STOCK int stock_knobfx_row_of(const KnobFxTable* owner, const StockEffect* fx) {
  const StockKnobFxRow* rows = owner ? owner->rows_begin : nullptr;
  size_t n = owner ? size_t(owner->rows_end - owner->rows_begin) : 0;
#endif
  for (size_t r = 0; fx && r < n; r++)
    if (rows[r].uid == fx->uid) return int(r);
  return -1;
}

namespace {
// "load-fail N": the next N loads into slots fail.
int load_fail_command(const char* args) {
  int n;
  if (sscanf(args, "%d", &n) != 1 || n < 0) return 0;
  ui_run([](void* v) { loads_to_fail = *static_cast<int*>(v); }, &n);
  printf("load-fail %d\n", n);
  return 1;
}

}  // namespace

const sim_command knobfx_load_commands[] = {{"load-fail", load_fail_command}, {nullptr, nullptr}};
