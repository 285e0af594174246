// The "autoseq" developer word of the command file (debug only): the registry's status and work
// on stock objects, all posted to the stock UI thread.
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "sequencer/autoseq/autoseq.h"
#include "sequencer/autoseq/autoseq_lanes.h"
#include "sequencer/autoseq/autoseq_reg.h"

namespace {

namespace L = stock_layout;
constexpr int kLpFilter = 45;  // the effect id of the LP Filter
constexpr int kSubmixes = 8;

// The kind crosses to the UI thread in a single byte, so pack and unpack hold only while these
// values stay below 256.
enum posted { kAddLp, kScan, kEnds, kFilter, kBusFilter, kVolume, kStatus };

// One parsed command on its way to run. The slot is an insert's, 0 to 3; a submix of 0 stands for
// no bus, 1 to 8 for a bus track. Kinds that need no arguments leave the other fields at 0.
struct order {
  int kind, slot, submix;
  float value;
};

// The three small numbers share one word, a byte each, and the value travels beside it. Kind 4
// with slot 2 and submix 3 packs to 0x030204.
uint64_t pack(const order& o) {
  return uint64_t(uint8_t(o.kind)) | uint64_t(uint8_t(o.slot)) << 8 | uint64_t(uint8_t(o.submix)) << 16;
}

// Reverses pack and post: the captured block holds the eight-byte word first and the float's bits
// at offset 8. A change to either layout must be made on both sides. memcpy avoids any demand on
// the block's alignment.
order unpack(const void* captured) {
  uint64_t a;
  uint32_t bits;
  memcpy(&a, captured, sizeof a);
  memcpy(&bits, static_cast<const char*>(captured) + 8, sizeof bits);
  order o{int(a & 0xff), int(a >> 8 & 0xff), int(a >> 16 & 0xff), 0};
  memcpy(&o.value, &bits, sizeof bits);
  return o;
}

uintptr_t program_of(uintptr_t track) { return track ? peek_ptr(track + L::track_program) : 0; }

// Drum track 1's program, or the program of bus track `submix` (1..8); 0 none.
uintptr_t target_program(const autoseq_stock* s, int submix) {
  uintptr_t drums[16];
  int n = s->drum_tracks ? s->drum_tracks(drums) : 0;
  if (!submix) return n > 0 ? program_of(drums[0]) : 0;
  uintptr_t tracks[kAutoseqTracks];
  // Bus tracks are taken to follow the drum tracks in the registry's list, so with 16 drum tracks
  // submix 3 is at index 18. An index past the list's end gives 0.
  int all = autoseq_tracks(tracks), at = n + submix - 1;
  return at < all ? program_of(tracks[at]) : 0;
}

void status() {
  autoseq_counters c;
  autoseq_debug_counters(&c);
  int used = autoseq_used();
  bkn_log(
      "autoseq: on %d used %d calls %ld captures %ld applies %ld hand %ld dtors %ld cleared %ld ours max_ns %ld "
      "avg_ns %ld dtor_other %ld parked %ld bound %ld ring %d\n",
      autoseq_enabled(), used, long(c.restores), long(c.captures), long(c.applies), long(c.hand_changes),
      long(c.dtor_calls), long(c.cleared), long(c.restore_ns_max),
      long(c.restores ? c.restore_ns_total / c.restores : 0), long(c.dtor_other_thread), long(c.parked), long(c.bound),
      autoseq_parked_in_use());
  for (int i = 0; i < used; i++) {
    const autoseq_entry& e = autoseq_at(i);
    // A track of 0 marks a free entry, which can lie between used ones, so the loop skips it and
    // goes on.
    uintptr_t track = e.track.load(std::memory_order_acquire);
    if (!track) continue;
    bkn_log("autoseq: [%d] T %p param %#x rest %.4f curve %d fx %p ver %u\n", i, reinterpret_cast<void*>(track),
            unsigned(e.param.load()), double(e.rest.load()), e.curve_here.load(),
            reinterpret_cast<void*>(e.effect.load()), e.sequence.load());
  }
}

// The UI thread's half of every command. Scan, ends and status return early because they need
// neither an open Step Edit nor a track; the remaining kinds write to stock objects and must pass
// the check below first.
void run(void* captured) {
  order o = unpack(captured);
  const autoseq_stock* s = autoseq_stock_now();
  if (o.kind == kScan) {
    autoseq_scan();
    return;
  }
  if (o.kind == kEnds) {
    // With save false this only logs the end points and changes no event.
    autoseq_sync_ends(false);
    return;
  }
  // the parked ring is the UI thread's own, so the status is read there
  if (o.kind == kStatus) {
    status();
    return;
  }
  uintptr_t writer = s->writer ? s->writer() : 0, program = target_program(s, 0);
  // One check serves all the writing kinds, so a bus filter write also needs the Step Edit writer
  // and a program on drum track 1.
  if (!writer || !program || !s->insert_add || !s->insert_set || !s->inserts_on || !s->insert_get || !s->set_param) {
    bkn_log("autoseq: vol: no writer (open Step Edit) / track\n");
    return;
  }
  switch (o.kind) {
    case kAddLp: {
      // A negative slot means nothing was added; the log then shows a Frequency of 0 instead of
      // reading a slot that does not exist.
      int slot = s->insert_add(program, kLpFilter, -1);
      int inserts = s->inserts_on(program);
      bkn_log("autoseq: addlp: slot %d, inserts_on %d, Frequency %.4f\n", slot, inserts,
              double(slot >= 0 ? s->insert_get(program, slot, kAutoseqFilterFreq) : 0));
      break;
    }
    case kFilter:
      s->insert_set(program, o.slot, kAutoseqFilterFreq, o.value);
      bkn_log("autoseq: flt: T01 slot %d set %.4f\n", o.slot, double(o.value));
      break;
    case kBusFilter: {
      uintptr_t bus = target_program(s, o.submix);
      if (bus) s->insert_set(bus, o.slot, kAutoseqFilterFreq, o.value);
      bkn_log("autoseq: flt: Submix %d slot %d set %.4f%s\n", o.submix, o.slot, double(o.value),
              bus ? "" : " -- no bus");
      break;
    }
    case kVolume:
      s->set_param(writer, program, kAutoseqProgramTarget, kAutoseqVolume, o.value);
      bkn_log("autoseq: vol: T01 set %.4f\n", double(o.value));
      break;
  }
}

// Returns false when there is no stock table or no way to post. The float goes over as raw bits,
// so run gets exactly the value that was typed.
bool post(const order& o) {
  const autoseq_stock* s = autoseq_stock_now();
  if (!s || !s->post_to_ui) return false;
  uint32_t bits;
  memcpy(&bits, &o.value, sizeof bits);
  ui_post(s->post_to_ui, run, pack(o), bits);
  return true;
}

// NaN fails both comparisons, so it is refused along with values outside 0 to 1.
bool unit(float v) { return v >= 0 && v <= 1; }

}  // namespace

int autoseq_cmd(const char* line) {
  while (*line == ' ') line++;
  // Returning 0 says the line is not for this module, which is also the answer outside debug mode.
  // The character after the word must be a space or the end, so a longer word that merely begins
  // the same is refused.
  if (strncmp(line, "autoseq", 7) != 0 || (line[7] && line[7] != ' ') || !autoseq_debug()) return 0;
  const char* args = line + 7;
  char word[8] = "";
  int a = -1, b = -1, used = 0;
  float v = -1;
  // The width of 7 leaves room for the terminator in word. With no word on the line used stays 0,
  // and rest is then simply args.
  sscanf(args, " %7s%n", word, &used);
  const char* rest = args + used;
  bool posted = false;
  if (!strcmp(word, "addlp"))
    posted = post({kAddLp, 0, 0, 0});
  else if (!strcmp(word, "scan"))
    posted = post({kScan, 0, 0, 0});
  else if (!strcmp(word, "ends"))
    posted = post({kEnds, 0, 0, 0});
  else if (!strcmp(word, "flt") && sscanf(rest, "%d %f", &a, &v) == 2 && a >= 0 && a < kAutoseqInsertSlots && unit(v))
    posted = post({kFilter, a, 0, v});
  else if (!strcmp(word, "sflt") && sscanf(rest, "%d %d %f", &b, &a, &v) == 3 && b >= 1 && b <= kSubmixes && a >= 0 &&
           a < kAutoseqInsertSlots && unit(v))
    posted = post({kBusFilter, a, b, v});
  else if (!strcmp(word, "vol") && sscanf(rest, "%f", &v) == 1 && unit(v))
    posted = post({kVolume, 0, 0, v});
  // An unknown word, a missing argument or one out of range ends here too: "flt 1 0.5" sets slot
  // 1, while "flt 4 0.5" fails the slot check and prints the status. The line counts as handled
  // either way.
  if (!posted) post({kStatus, 0, 0, 0});
  return 1;
}
