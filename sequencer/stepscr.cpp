/*
 * Wraps stock commands in a single undo group, finds the command manager, and tells whether a
 * parameter id belongs to one pad. Begin and end share one static record and one open flag, so
 * groups cannot nest and each successful begin needs its end. Nothing can be opened until the
 * stock table is bound.
 */
#include "sequencer/stepscr.h"
#include "sequencer/stepscr_state.h"

#include <atomic>

#include "core/builds/build.h"
#include "core/peek.h"

namespace {

namespace L = stock_layout;
std::atomic<const stepscr_stock*> bound;
bool open;  // UI thread only
alignas(8) unsigned char record[24];

}  // namespace

// The table is not copied, so it must stay alive while bound.
void stepscr_use_stock(const stepscr_stock* stock) { bound.store(stock); }

stepscr_upper& stepscr_up() {
  static stepscr_upper upper;
  return upper;
}

int stepscr_group_begin(uintptr_t manager, const char* name) {
  const stepscr_stock* s = bound.load();
  if (!manager || !s || open) return -1;
  alignas(8) unsigned char text[L::stock_string_size], second[L::stock_string_size];
  s->string_make(text, name ? name : "");
  s->string_make(second, "");
  s->group_begin(record, manager, text, second);
  // The two strings are needed only during group_begin; the record is what has to last until the
  // end.
  s->string_free(text);
  s->string_free(second);
  open = true;
  return 0;
}

void stepscr_group_end() {
  const stepscr_stock* s = bound.load();
  if (!open || !s) return;
  open = false;
  s->group_end(record);
}

uintptr_t stepscr_cmdmgr() {
  const stepscr_stock* s = bound.load();
  uintptr_t eraser = s && s->eraser ? s->eraser() : 0;
  uintptr_t pad_context = eraser ? peek_ptr(eraser + L::eraser_context) : 0;
  return pad_context ? peek_ptr(pad_context + L::padctx_manager) : 0;
}

// Both ends of a range count, and the build picks the table. Id 134 is per pad in the current
// table, whose first range is 131 to 136, but not in the 1.3.0 one, where it ends at 133.
int stepscr_per_note_param_in(int id, int stock_130) {
  static constexpr int kCurrent[][2] = {{131, 136},   {513, 553},   {999, 1108},  {1118, 1154}, {1158, 1161},
                                        {1167, 1174}, {1178, 1206}, {1377, 1408}, {2952, 2952}, {3079, 3170},
                                        {3182, 3190}, {3368, 3375}, {3399, 3419}, {8192, 24575}};
  // stock 1.3.0 has fewer per-pad parameters
  static constexpr int k130[][2] = {{131, 133},   {513, 553},   {999, 1108},  {1118, 1154},
                                    {1158, 1161}, {1167, 1174}, {1178, 1206}, {2952, 2952},
                                    {3079, 3170}, {3182, 3190}, {3399, 3419}, {8192, 24575}};
  auto in = [id](const auto& ranges) {
    for (const auto& r : ranges)
      if (id >= r[0] && id <= r[1]) return 1;
    return 0;
  };
  return stock_130 ? in(k130) : in(kCurrent);
}

int stepscr_per_note_param(int id) { return stepscr_per_note_param_in(id, this_build.traits.stock_130); }
