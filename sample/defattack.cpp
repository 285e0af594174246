/*
 * Writes the attack setting into pads as parameter 519, scaled to 0..1, at three moments. After a
 * project load it walks the drum tracks' pads and fills those without a sample; for a new sample
 * it writes one pad of the current program; after a pad reset it posts a job that looks the pad up
 * and writes it. All go through the table set by defattack_use; with no table or a negative
 * setting nothing is written.
 */
#include "sample/defattack.h"

#include <string.h>

#include <atomic>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"

namespace L = stock_layout;

namespace {

constexpr int kAttack = 519;
std::atomic<const defattack_stock*> table{nullptr};

// The pad's parameter block when the pad holds no sample in its first layer and the block reads.
bool empty_pad(uintptr_t instr, uintptr_t* params) {
  if (!instr || peek_ptr(instr + L::instr_layer_samples)) return false;
  *params = peek_ptr(instr + L::instr_params);
  // Reads the attack slot itself, 4 * 519 = 2076 bytes into the values, so a block that cannot be
  // read there does not count as an empty pad.
  uint32_t probe;
  return *params && peek_bytes(&probe, *params + L::params_values + 4 * kAttack, 4) == 0;
}

// Unlike empty_pad this ignores the sample, as its callers write to pads that may hold one.
bool readable(uintptr_t instr) {
  uintptr_t params = instr ? peek_ptr(instr + L::instr_params) : 0;
  uint32_t probe;
  return params && peek_bytes(&probe, params + L::params_values + 4 * kAttack, 4) == 0;
}

// Setting 0 gives 0.0, 64 about 0.504 and 127 gives 1.0.
float attack_value(int attack) { return float(attack) / 127.0f; }

// The pad instrument's index in the program's first 128 pads, -1 none.
int pad_index(uintptr_t program, uintptr_t instr) {
  uintptr_t begin = peek_ptr(program + L::program_pads_begin), end = peek_ptr(program + L::program_pads_end);
  if (!begin || end < begin) return -1;
  size_t n = (end - begin) / 8;
  for (size_t i = 0; i < n && i < 128; i++)
    if (peek_ptr(begin + 8 * i) == instr) return int(i);
  return -1;
}

// The setting and program are read when the job runs, not when it was posted: if the setting is
// Off by then, or the pad is not among the current program's first 128, nothing is written.
void defattack_reset_apply(void* captured) {
  const defattack_stock* s = table.load(std::memory_order_acquire);
  uintptr_t instr;
  memcpy(&instr, captured, sizeof instr);
  int attack = s ? s->setting() : -1;
  uintptr_t program = s && s->current_program ? s->current_program() : 0;
  int pad = program ? pad_index(program, instr) : -1;
  if (attack < 0 || pad < 0 || !s->write_param || !readable(instr)) return;
  s->write_param(program, pad, kAttack, attack_value(attack));
  bkn_log("defattack: %s: pad %d Attack %d\n", "pad reset", pad, attack);
}

}  // namespace

void defattack_use(const defattack_stock* stock) { table.store(stock, std::memory_order_release); }

void defattack_loaded() {
  const defattack_stock* s = table.load(std::memory_order_acquire);
  int attack = s ? s->setting() : -1;
  if (attack < 0 || !s->write_param) return;
  float value = attack_value(attack);
  uint32_t want;
  memcpy(&want, &value, 4);
  uintptr_t tracks[16];
  int n = s->drum_tracks(tracks), written = 0;
  for (int t = 0; t < n; t++) {
    uintptr_t program = s->track_program(tracks[t]);
    uintptr_t begin = program ? peek_ptr(program + L::program_pads_begin) : 0;
    uintptr_t end = program ? peek_ptr(program + L::program_pads_end) : 0;
    if (!begin || end < begin) continue;
    size_t pads = (end - begin) / 8;
    for (size_t i = 0; i < pads && i < 128; i++) {
      uintptr_t params;
      if (!empty_pad(peek_ptr(begin + 8 * i), &params)) continue;
      // Compares bit patterns; the fallback ~want can never equal want, so a value that cannot be
      // read is written rather than skipped.
      if (peek_u32(params + L::params_values + 4 * kAttack, ~want) == want) continue;
      s->write_param(program, int(i), kAttack, value);
      written++;
    }
  }
  bkn_log("defattack: project loaded: %d empty pad(s) of %d track(s) set to Attack %d\n", written, n, attack);
}

void defattack_on_load(int pad) {
  const defattack_stock* s = table.load(std::memory_order_acquire);
  int attack = s ? s->setting() : -1;
  uintptr_t program = s ? s->current_program() : 0;
  // A null table gives attack -1, which ends this test before s is used, so that check must stay
  // first.
  if (attack < 0 || !program || pad < 0 || pad > 127 || !readable(s->pad_instr(pad)) || !s->write_param) return;
  s->write_param(program, pad, kAttack, attack_value(attack));
  bkn_log("defattack: %s: pad %d Attack %d\n", "new sample", pad, attack);
}

void defattack_after_reset(uintptr_t instrument) {
  const defattack_stock* s = table.load(std::memory_order_acquire);
  if (!s || !instrument || !s->write_param || s->setting() < 0 || !s->post) return;
  s->post(defattack_reset_apply, instrument);
}
