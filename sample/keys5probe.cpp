// The k5 probe's ring and its lines (keys5probe.h).
#include "sample/keys5probe.h"

#include <stdio.h>

#include "sample/probering.h"

namespace {

// Gives the %lu and %lx formats the exact type they expect, whatever uint64_t is defined as.
unsigned long ul(uint64_t v) { return static_cast<unsigned long>(v); }

// Each call writes two digits and a terminator that the next pair overwrites, so out needs 2 *
// kK5Mods + 1 bytes, 37 here.
void hex(const uint8_t* bytes, char* out) {
  for (int i = 0; i < kK5Mods; i++) snprintf(out + 2 * i, 3, "%02x", bytes[i]);
}

template <class T>
T as(const k5_slot& s) {
  T v;
  // Copied and not cast, since data is a plain byte array. T must be trivially copyable and no
  // larger than the slot's 72 bytes, which k5_off and k5_rel fill completely.
  memcpy(&v, s.data, sizeof v);
  return v;
}

}  // namespace

int k5_put(k5_ring* ring, uint32_t kind, int64_t tid, const void* data, size_t size) {
  return probering_put(ring, kind, tid, data, size);
}

int k5_take(k5_ring* ring, k5_slot* out) { return probering_take(ring, out); }

// The kind alone decides how the bytes are read, so a writer must store the struct that belongs to
// its kind. Longer lines are cut at size by snprintf.
void k5_format(const k5_slot& s, const char* name, char* out, size_t size) {
  char mods[2 * kK5Mods + 1];
  long tid = long(s.tid);
  switch (s.kind) {
    case kK5Off: {
      auto e = as<k5_off>(s);
      hex(e.rec_mods, mods);
      snprintf(out, size, "k5: OFF tid=%ld(%s) ra=0x%lx note=%lu track=0x%lx rec=0x%lx recnote=%ld rectrack=0x%lx recmods=%s\n",
               tid, name, ul(e.ra), ul(e.note), ul(e.track), ul(e.rec), long(e.rec_note), ul(e.rec_track), mods);
      return;
    }
    case kK5Rel: {
      auto e = as<k5_rel>(s);
      hex(e.rec_mods, mods);
      snprintf(out, size, "k5: REL tid=%ld(%s) self=0x%lx note=%lu in_off_ra=0x%lx sus=%lu bitsAB=%lu voices=%lu recmods=%s\n",
               tid, name, ul(e.self), ul(e.note), ul(e.off_ra), ul(e.sustain), ul(e.bits), ul(e.voices), mods);
      return;
    }
    case kK5Voice: {
      auto e = as<k5_voice>(s);
      hex(e.mods, mods);
      snprintf(out, size, "k5:   voice=0x%lx note=%lu gate=%lu state=%lu eq_rec=%lu mods=%s\n", ul(e.voice), ul(e.note),
               ul(e.gate), ul(e.state), ul(e.same_tone), mods);
      return;
    }
    case kK5RelEnd: {
      auto e = as<k5_rel_end>(s);
      snprintf(out, size, "k5: REL-END self=0x%lx note=%lu same_note=%lu gate_on_eq=%lu gate_on_after=%lu bitsAB_before=%lu\n",
               ul(e.self), ul(e.note), ul(e.same_note), ul(e.gate_on_same), ul(e.gate_on_after), ul(e.bits_before));
      return;
    }
    case kK5Levels: {
      auto e = as<k5_levels>(s);
      snprintf(out, size, "k5: 16L tid=%ld(%s) self=0x%lx pad=%lu vel=%.3f\n", tid, name, ul(e.self), ul(e.pad),
               double(e.velocity));
      return;
    }
    default:
      // An unknown kind gives an empty string, so out is terminated here too; with size 0 nothing
      // may be written.
      if (size) *out = 0;
  }
}
