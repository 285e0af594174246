// MIDI learn's hooks on the stock: the wrap of the parser dispatch, through which every control
// and every played mapping passes, the wraps of the stock takeover functions, and the wrap of
// the stock dispatcher of incoming MIDI.
#include <utility>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/builds/build.h"
#include "core/gate.h"
#include "core/init.h"
#include "core/patch.h"
#include "ui/midilearn/midilearn.h"
#include "ui/midilearn/midilearn_takeover.h"

namespace {

void (*stock_midi_in)(void* handler, const void* message, uint64_t a, uint64_t b, int32_t port);

void midi_in_hook(void* handler, const void* message, uint64_t a, uint64_t b, int32_t port) {
  if (midilearn_ingress(message, port)) return;
  stock_midi_in(handler, message, a, b, port);
}

// ---- the stock takeover functions: a record with a new position, or an owner of records ----

int (*stock_st_int)(void* record, int position, int value);  // position 0 to 127
float (*stock_st_float)(void* record, float position, float value);
double (*stock_st_double)(void* record, double position, double value);

int st_int(void* record, int position, int value) {
  if (!record) return stock_st_int(record, position, value);
  const uintptr_t r = uintptr_t(record);
  midilearn_takeover_scope scope(&r, 1, float(position) / 127.0f);
  return stock_st_int(record, position, value);
}

float st_float(void* record, float position, float value) {
  if (!record) return stock_st_float(record, position, value);
  const uintptr_t r = uintptr_t(record);
  midilearn_takeover_scope scope(&r, 1, position);
  return stock_st_float(record, position, value);
}

double st_double(void* record, double position, double value) {
  if (!record) return stock_st_double(record, position, value);
  const uintptr_t r = uintptr_t(record);
  midilearn_takeover_scope scope(&r, 1, float(position));
  return stock_st_double(record, position, value);
}

// The owners, by where they hold their records; the pair owner holds two.
struct owner_kind {
  stock_sym function;
  const char* name;
  size_t first, second;  // second 0: one record
};
// Stock 1.3.0 hands its float takeover an owner too, holding the record at a place of that build.
const owner_kind kOwners[] = {
    {SYM_stock_takeover_a0, "midilearn-st-a0", stock_layout::stowner_a0, 0},
    {SYM_stock_takeover_e0, "midilearn-st-e0", stock_layout::stowner_e0, 0},
    {SYM_stock_takeover_c0, "midilearn-st-c0", stock_layout::stowner_c0, 0},
    {SYM_stock_takeover_70, "midilearn-st-70", stock_layout::stowner_70, 0},
    {SYM_stock_takeover_68, "midilearn-st-68", stock_layout::stowner_68, 0},
    {SYM_stock_takeover_pair, "midilearn-st-158", stock_layout::stowner_pair_first,
     stock_layout::stowner_pair_second},
    {SYM_stock_takeover_float, "midilearn-st-fader", this_build.traits.takeover_float_owner, 0},
};
constexpr int kFloatOwner = 6;
constexpr int kOwnerKinds = int(sizeof kOwners / sizeof kOwners[0]);
void (*stock_st_owner[kOwnerKinds])(void* owner, float position);

template <int K>
void st_owner(void* owner, float position) {
  if (!owner) return stock_st_owner[K](owner, position);
  const owner_kind& kind = kOwners[K];
  const uintptr_t records[2] = {uintptr_t(owner) + kind.first, uintptr_t(owner) + kind.second};
  midilearn_takeover_scope scope(records, kind.second ? 2 : 1, position);
  stock_st_owner[K](owner, position);
}

bool float_has_owner() { return this_build.traits.takeover_float_owner != 0; }

template <int... K>
void wrap_owners(uintptr_t base, std::integer_sequence<int, K...>) {
  ((stock_st_owner[K] = K == kFloatOwner && !float_has_owner()
                            ? nullptr
                            : stock_wrap(base, kOwners[K].function, st_owner<K>, kOwners[K].name)),
   ...);
}

// Each wrap that fails leaves its stock function alone.
void wrap_takeover(uintptr_t base) {
  stock_st_int = stock_wrap(base, SYM_stock_takeover_int, st_int, "midilearn-st-i");
  if (!float_has_owner()) stock_st_float = stock_wrap(base, SYM_stock_takeover_float, st_float, "midilearn-st-f");
  stock_st_double = stock_wrap(base, SYM_stock_takeover_double, st_double, "midilearn-st-d");
  wrap_owners(base, std::make_integer_sequence<int, kOwnerKinds>());
}

}  // namespace

void midilearn_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  auto real = stock_wrap(base, SYM_stock_dispatch_midi, midilearn_dispatch, "midilearn-disp");
  if (!real) return;
  midilearn_set_installed(1, 0);
  midilearn_stock stock{real, core_stock_cells()->post_to_ui};
  if (midilearn_start(stock, debug_on()) != 0) return;
  wrap_takeover(base);
  stock_midi_in = stock_wrap(base, SYM_stock_midi_in_dispatch, midi_in_hook, "midilearn-in");
  if (!stock_midi_in) return;
  midilearn_set_installed(1, 1);
}
