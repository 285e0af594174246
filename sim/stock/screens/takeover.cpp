// The stock soft takeover of the knobs and the fader: each soft-taken-over control keeps a
// record of its last position, and its parameter follows the control only once the control has
// reached or crossed the parameter's value (caught). K1 to K3 and the fader feed their
// records through nine stock takeover functions, picked by the screen in front.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/mixer/effects.h"
#include "sim/stock/objects.h"
#include "sim/stock/stock.h"

struct StockTakeoverRecord {
  uint8_t caught = 0;
  float last = -1.0f;    // 0 to 1, -1 none
  float second = -1.0f;  // where the control's current move began, -1 none
};

// Controls whose record lies inside an owner, next to the parameter value it drives.
template <size_t At>
struct TakeoverOwner {
  uint8_t head[At];
  StockTakeoverRecord record;
  float value = 0.5f;
};
struct TakeoverPair {
  uint8_t head[stock_layout::stowner_pair_first];
  StockTakeoverRecord first, second;
  float values[2] = {0.5f, 0.25f};
};

namespace {

std::mutex mu;
StockTakeoverRecord int_record, double_record;
int int_value = 64;  // 0 to 127
#ifndef VAZ_STOCK_130
StockTakeoverRecord float_record;
float float_value = 0.5f;
#endif
double double_value = 0.5;
TakeoverOwner<stock_layout::stowner_a0> owner_a0;
TakeoverOwner<stock_layout::stowner_e0> owner_e0;
TakeoverOwner<stock_layout::stowner_c0> owner_c0;
TakeoverOwner<stock_layout::stowner_70> owner_70;
TakeoverOwner<stock_layout::stowner_68> owner_68;
TakeoverPair pair;
#ifdef VAZ_STOCK_130
TakeoverOwner<stock_layout::build_130.takeover_float_owner> owner_float;
#endif

// The parameter's value after the control moved to `position`.
float pickup(StockTakeoverRecord* r, float position, float value) {
  if (!r->caught) {
    bool crossed = r->last >= 0 && (r->last - value) * (position - value) <= 0;
    if (crossed || std::fabs(position - value) < 0.01f) r->caught = 1;
  }
  if (r->second < 0) r->second = position;
  r->last = position;
  return r->caught ? position : value;
}

}  // namespace

STOCK int stock_takeover_int(StockTakeoverRecord* r, int position, int value) {
  return int(std::lround(pickup(r, float(position) / 127.0f, float(value) / 127.0f) * 127.0f));
}
#ifdef VAZ_STOCK_130
// Stock 1.3.0's float takeover works on an owner of its record.
STOCK void stock_takeover_float(TakeoverOwner<stock_layout::build_130.takeover_float_owner>* o, float position) {
  o->value = pickup(&o->record, position, o->value);
}
#else
STOCK float stock_takeover_float(StockTakeoverRecord* r, float position, float value) {
  return pickup(r, position, value);
}
#endif
STOCK double stock_takeover_double(StockTakeoverRecord* r, double position, double value) {
  return pickup(r, float(position), float(value));
}
STOCK void stock_takeover_a0(TakeoverOwner<stock_layout::stowner_a0>* o, float position) {
  o->value = pickup(&o->record, position, o->value);
}
STOCK void stock_takeover_e0(TakeoverOwner<stock_layout::stowner_e0>* o, float position) {
  o->value = pickup(&o->record, position, o->value);
}
STOCK void stock_takeover_c0(TakeoverOwner<stock_layout::stowner_c0>* o, float position) {
  o->value = pickup(&o->record, position, o->value);
}
STOCK void stock_takeover_70(TakeoverOwner<stock_layout::stowner_70>* o, float position) {
  o->value = pickup(&o->record, position, o->value);
}
STOCK void stock_takeover_68(TakeoverOwner<stock_layout::stowner_68>* o, float position) {
  o->value = pickup(&o->record, position, o->value);
}
// The fader drives two parameters at once.
STOCK void stock_takeover_pair(TakeoverPair* o, float position) {
  o->values[0] = pickup(&o->first, position, o->values[0]);
  o->values[1] = pickup(&o->second, position, o->values[1]);
}

// K1 to K3 (controllers 16 to 18) and the fader (20): on the Knob FX screen the knobs feed the
// three owners at 0xa0, 0xe0 and 0xc0, on the Pad Mix screen K1 and K2 those at 0x70 and 0x68,
// elsewhere the float, double and int records; the fader always feeds the pair.
void takeover_on_cc(int controller, int value) {
  int knob = controller == 20 ? 3 : controller - 16;
  if (knob < 0 || knob > 3) return;
  const float position = float(value) / 127.0f;
  const char* front = screen_in_front();
  const bool knobfx = front && !strcmp(front, "KnobFxScreen"), padmix = front && !strcmp(front, "PadMixScreen");
  if (knobfx && knob < 3) knobfx_object_on_knob(knob, value);
  std::lock_guard lock(mu);
  if (knob == 3) stock_takeover_pair(&pair, position);
  else if (knobfx) knob == 0 ? stock_takeover_a0(&owner_a0, position) : knob == 1 ? stock_takeover_e0(&owner_e0, position)
                                                                               : stock_takeover_c0(&owner_c0, position);
  else if (padmix && knob == 0) stock_takeover_70(&owner_70, position);
  else if (padmix && knob == 1) stock_takeover_68(&owner_68, position);
#ifdef VAZ_STOCK_130
  else if (knob == 0) stock_takeover_float(&owner_float, position);
#else
  else if (knob == 0) float_value = stock_takeover_float(&float_record, position, float_value);
#endif
  else if (knob == 1) double_value = stock_takeover_double(&double_record, position, double_value);
  else int_value = stock_takeover_int(&int_record, value, int_value);
}

namespace {

void print(const char* name, const StockTakeoverRecord& r, double value) {
  printf("takeover %s caught=%d last=%.3f second=%.3f value=%.3f\n", name, r.caught, r.last, r.second, value);
}

int takeover_command(const char*) {
  parser_wait_idle();
  std::lock_guard lock(mu);
#ifdef VAZ_STOCK_130
  print("float", owner_float.record, owner_float.value);
#else
  print("float", float_record, float_value);
#endif
  print("double", double_record, double_value);
  print("int", int_record, int_value / 127.0);
  print("a0", owner_a0.record, owner_a0.value);
  print("e0", owner_e0.record, owner_e0.value);
  print("c0", owner_c0.record, owner_c0.value);
  print("70", owner_70.record, owner_70.value);
  print("68", owner_68.record, owner_68.value);
  print("pair.1", pair.first, pair.values[0]);
  print("pair.2", pair.second, pair.values[1]);
  return 1;
}

}  // namespace

const sim_command takeover_commands[] = {{"takeover", takeover_command}, {nullptr, nullptr}};

// The records and owners must match the layout the library was built for.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(StockTakeoverRecord, caught) == L::strec_caught &&
              offsetof(StockTakeoverRecord, last) == L::strec_last &&
              offsetof(StockTakeoverRecord, second) == L::strec_second && sizeof(StockTakeoverRecord) == L::strec_size);
static_assert(offsetof(TakeoverOwner<L::stowner_a0>, record) == L::stowner_a0 &&
              offsetof(TakeoverOwner<L::stowner_e0>, record) == L::stowner_e0 &&
              offsetof(TakeoverOwner<L::stowner_c0>, record) == L::stowner_c0 &&
              offsetof(TakeoverOwner<L::stowner_70>, record) == L::stowner_70 &&
              offsetof(TakeoverOwner<L::stowner_68>, record) == L::stowner_68);
static_assert(offsetof(TakeoverPair, first) == L::stowner_pair_first &&
              offsetof(TakeoverPair, second) == L::stowner_pair_second);
