/*
 * Decides which sequence a mute command belongs to and whether its do or undo changes stored or
 * live mutes. trkmute_bind fixes the sequence when a command is made, taking a pending explicit
 * target if there is one. trkmute_redirect later compares that sequence with the current one, and
 * trkmute_command_step writes the stored mute or falls back to the stock step.
 */
#include <atomic>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "tracks/trkmute/trkmute.h"

namespace {

namespace L = stock_layout;
constexpr int kSequences = 128;
constexpr int kMaxNodes = 1024;

std::atomic<int> explicit_target{-1};

}  // namespace

void trkmute_set_target(int sequence) { explicit_target.store(sequence); }
int trkmute_target() { return explicit_target.load(); }

int trkmute_bind(int mute_command, int current) {
  if (!mute_command) return 0;
  // The exchange clears the target, so it binds one command; a command that is no mute has
  // returned above and leaves it pending. Target 4 is returned as 5, because 0 means unbound.
  int target = explicit_target.exchange(-1);
  if (target < 0) target = current;
  return target >= 0 && target < kSequences ? target + 1 : 0;
}

int trkmute_redirect(int bound, int current, int sequences) {
  int b = bound - 1;
  // -1 means run the stock step. Bound 5 with current 2 of 8 sequences gives 4; bound 3 gives -1,
  // since that sequence is the current one.
  if (b < 0 || b >= sequences || current < 0 || current >= sequences || b == current) return -1;
  return b;
}

uint64_t trkmute_command_step(const trkmute_step& s) {
  if (s.target < 0 || (!s.undo && (*s.first & 1))) return s.stock(s.command);
  if (s.write(s.track, s.mute, s.target, s.value)) {
    // With bit 0 cleared, the redo that follows is not taken for a first execution and can be
    // redirected too.
    if (s.undo) *s.first &= ~1;
    return 0;
  }
  bkn_log("trkmute: undo: no clip in sequence %d -- the %s mute changes live\n", s.target + 1,
          s.mute == 256 ? "track" : s.mute == 257 ? "program" : "pad");
  return s.stock(s.command);
}

int trkmute_walk_value(uintptr_t node, int id, int target, float* value) {
  for (int n = 0; node && n < kMaxNodes; n++, node = peek_ptr(node + L::value_next)) {
    int32_t fields[3];
    if (peek_bytes(fields, node + L::value_id, sizeof fields) != 0) return 0;
    if (fields[0] != id) continue;
    if (fields[1] != target) continue;
    float v;
    __builtin_memcpy(&v, &fields[2], sizeof v);
    if (value) *value = v;
    return 1;
  }
  return 0;
}
