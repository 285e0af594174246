// The erase of a strip's automation in one sequence: queued from the dialog, run on the stock UI
// thread through the stock erase with a filter of the strip's events.
#include <atomic>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "mixer/mixmeter/mixmeter.h"
#include "mixer/mixmeter/mixmeter_state.h"
#include "sequencer/stepscr/stepscr.h"
#include "ui/dialog.h"

namespace {

namespace L = stock_layout;

// Parameters from kPerPadFirst to kPerPadLast carry the pad number itself as their event target,
// which the filter relies on to skip the note lookup.
constexpr int kPerPadFirst = 0x2000, kPerPadLast = 0x5FFF, kBusTracks = 64, kPads = 128;

// The filter's captured values: 16 bytes, as a closure holds them.
struct erase_filter_rec {
  uintptr_t program;
  int16_t pad;     // -1 for a track or submix strip
  uint16_t param;
  int32_t all;
};
// The captured values must fill the closure's storage exactly, since they are copied in and out as
// raw bytes.
static_assert(sizeof(erase_filter_rec) == 16);

// Mirrors the closure that the stock erase takes: captured values first, then the two function
// pointers. Their order and the 32-byte size are the binary layout, so no member may be moved or
// added.
struct filter_closure {
  erase_filter_rec captured;
  int (*manager)(void* dst, const void* src, int op);
  int (*invoker)(const void* captured, uintptr_t event);
};
static_assert(sizeof(filter_closure) == 32);

// One request from the dialog, handed to the UI thread. e_posted guards the others.
std::atomic<int> e_kind, e_number, e_param, e_all, e_posted;
std::atomic<uintptr_t> e_sequence;

const mixmeter_stock& S() { return mixmeter_internal::stock(); }

int32_t i32(uintptr_t at) { return int32_t(peek_u32(at, 0)); }

}  // namespace

// Only one erase can wait: a second call before the run starts is ignored. The sequence is stored
// with the request so that the run can tell whether it is still the current one.
void mixmeter_erase(int kind, int number, int param, int all, uintptr_t sequence) {
  if (!mixmeter_installed() || !S().post) return;
  if (e_posted.exchange(1)) return;
  e_kind.store(kind), e_number.store(number), e_param.store(param), e_all.store(all), e_sequence.store(sequence);
  ui_post(S().post, [](void*) { mixmeter_erase_run(); });
}

// Returns 1 for an event that belongs to the strip and should go. It is used twice, for the count
// here and as the invoker inside the stock erase, so both agree on what matches.
int mixmeter_erase_filter(const void* record, uintptr_t event) {
  erase_filter_rec f;
  memcpy(&f, record, sizeof f);
  uint8_t kind;
  // Unreadable events, notes and kinds above notes are kept, so erasing automation cannot remove
  // notes.
  if (peek_bytes(&kind, event + L::ev_kind, 1) != 0 || kind >= L::ev_kind_note) return 0;
  int32_t target = i32(event + L::ev_target), param = i32(event + L::ev_param);
  // For a track or submix, all takes every event that got this far; a single parameter must also
  // be aimed at target 256 or 257.
  if (f.pad < 0) return f.all || ((target == 256 || target == 257) && param == f.param);
  if (param >= kPerPadFirst && param <= kPerPadLast) return (f.all || param == f.param) && target == f.pad;
  // Outside the per-pad range the target is a note number from 0 to 127, which must be mapped to a
  // pad through the program before it can be compared.
  if (target < 0 || target >= kPads) return 0;
  const mixmeter_stock& s = S();
  if (!s.note_pad || s.note_pad(f.program, target) != f.pad || !s.erase_filter_match) return 0;
  stepscr_erase_record one;
  // With all set, the event's own parameter goes into the record in place of the requested one.
  stepscr_erase_record_make(&one, f.program, f.pad, f.all ? param : int32_t(f.param), s.id_alone);
  return s.erase_filter_match(one.bytes, event) & 1;
}

// Refuses unless the sequence from the request is still the current one, so a change of sequence
// in between cannot erase from the wrong one. The matching events are counted first; with none,
// the user gets a notice and the stock erase is not called.
void mixmeter_erase_run() {
  e_posted.store(0);
  int kind = e_kind.load(), number = e_number.load(), param = e_param.load(), all = e_all.load();
  uintptr_t sequence = e_sequence.load();
  mixer_context c;
  mixmeter_context_fill(&c);
  uintptr_t writer = mixmeter_writer();
  mixer_strip_ref r;
  if (!writer || !c.sequence || c.sequence != sequence || !mixmeter_strip_lookup(&c, kind, number, &r) ||
      (kind != 0 && kind != 1 && kind != 3)) {
    bkn_log("mixmeter: erase on strip %d/%d refused (cf %p, seq %p)\n", kind, number, reinterpret_cast<void*>(writer),
            reinterpret_cast<void*>(sequence));
    return;
  }
  const mixmeter_stock& s = S();
  uintptr_t track = kind == 0 ? r.track : kind == 3 ? c.track : 0;
  // A submix has no track in the strip reference, so the bus tracks are searched for the one that
  // plays its program. The list ends at the first null.
  for (int i = 0; kind == 1 && i < kBusTracks && s.bus_track; i++) {
    uintptr_t t = s.bus_track(i);
    if (!t) break;
    if (s.track_program && s.track_program(t) == r.program) {
      track = t;
      break;
    }
  }
  uintptr_t clip = track && s.event_list ? s.event_list(sequence, track) : 0;
  filter_closure closure{};
  // A pad of -1 makes the filter treat the strip as a whole track or submix.
  closure.captured = {r.program, int16_t(kind == 3 ? number : -1), uint16_t(param), all};
  // The captured values are plain data in a local object, so the manager has nothing to copy or
  // free. The closure lives until this function returns.
  closure.manager = [](void*, const void*, int) { return 0; };
  closure.invoker = mixmeter_erase_filter;
  int count = 0;
  if (clip) {
    int64_t total = 0;
    peek_bytes(&total, clip + L::clip_evcount, sizeof total);
    step_walk w = stepscr_walk(clip);
    // Bounded by the clip's event count as well as by the walk's end; if the count cannot be read,
    // total stays 0.
    for (int64_t i = 0; i < total; i++) {
      uintptr_t ev = stepscr_walk_next(&w);
      if (!ev) break;
      if (mixmeter_erase_filter(&closure.captured, ev)) count++;
    }
  }
  if (count > 0 && s.erase_events)
    s.erase_events(writer, clip, reinterpret_cast<const ui_closure*>(&closure), "Erase Automation");
  bkn_log("mixmeter: erase strip %d/%d param %d%s: %d events (list %p)\n", kind, number, param, all ? " (All)" : "",
          count, reinterpret_cast<void*>(clip));
  if (count > 0) return;
  dialog_notice(kNoticeLit,
                kind == 3   ? "ERASE PAD AUTOMATION"
                : kind == 1 ? "ERASE SUBMIX AUTOMATION"
                            : "ERASE TRACK AUTOMATION",
                "No automation to erase.");
}
