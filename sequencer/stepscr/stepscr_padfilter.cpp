// The pad-event filter: which events of a list belong to a pad, through the program's notes, with
// the stock erase filter test asked about each parameter event.
#include <cstring>

#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "sequencer/stepscr/stepscr_stock.h"

namespace {

namespace L = stock_layout;

constexpr int kPads = 128;

// The closure lives only during the stock call that takes it: nothing to copy or free.
int manager_none(void*, const void*, int) { return 0; }

// A pad of 0 or more in the filter picks that single pad; otherwise the two words are a 128-bit
// set. Pad 70 is bit 6 of pads[1].
bool pad_set(const stepscr_pad_filter& f, int pad) {
  if (pad < 0 || pad >= kPads) return false;
  return f.pad >= 0 ? pad == f.pad : (f.pads[pad >> 6] >> (pad & 63) & 1);
}

}  // namespace

// Lays out the record that the stock's erase test reads. With id_alone the id is written in place;
// otherwise a begin and end pointer span the one id kept in r->id. Those pointers lead back into
// the record itself, so it must stay where it was made until the test has run.
void stepscr_erase_record_make(stepscr_erase_record* r, uintptr_t program, int pad, int32_t id, int id_alone) {
  memset(r->bytes, 0, sizeof r->bytes);
  r->id = id;
  if (id_alone) {
    memcpy(r->bytes + L::efilter_id, &id, sizeof id);
  } else {
    const int32_t* begin = &r->id;
    const int32_t* end = begin + 1;
    memcpy(r->bytes + L::efilter_ids_begin, &begin, sizeof begin);
    memcpy(r->bytes + L::efilter_ids_end, &end, sizeof end);
  }
  int32_t p = pad;
  memcpy(r->bytes + L::efilter_program, &program, sizeof program);
  memcpy(r->bytes + L::efilter_pad, &p, sizeof p);
}

int stepscr_pad_filter_make(stepscr_pad_filter* f, uintptr_t program, int pad, int64_t from, int64_t to,
                            const uint64_t* pads) {
  *f = stepscr_pad_filter{};
  f->program = program;
  f->pad = pad;
  f->from = from;
  f->to = to;
  if (pads) memcpy(f->pads, pads, sizeof f->pads);
  // Every note starts without a pad, so when the table below cannot be read the filter matches no
  // event, even for a caller that ignores the 0 returned.
  for (int16_t& p : f->note_pad) p = -1;
  uint32_t table[kPads];
  if (!program || peek_bytes(table, program + L::program_note_table + L::notetable_pads, sizeof table) != 0) return 0;
  for (int n = 0; n < kPads; n++)
    f->note_pad[n] = int16_t(L::notetable_pad(table[n], this_build.traits.note_258_no_pad));
  return 1;
}

int stepscr_pad_filter_match(const stepscr_pad_filter& f, uintptr_t event) {
  return stepscr_pad_filter_match_in(f, event, this_build.traits.erase_id_alone);
}

int stepscr_pad_filter_match_in(const stepscr_pad_filter& f, uintptr_t event, int id_alone) {
  step_event e;
  if (!stepscr_read_event(event, &e)) return 0;
  int kind = e.bytes[L::ev_kind];
  int64_t tick = stepscr_ev<int64_t>(e, L::ev_tick);
  // The range takes in `from` and leaves out `to`. Kinds above the note kind belong to no pad.
  if (kind > L::ev_kind_note || tick < f.from || tick >= f.to) return 0;
  // A parameter event's target is looked up like a note number, so both kinds reach their pad
  // through the same table.
  int value = kind == L::ev_kind_note ? e.bytes[L::ev_note] : stepscr_ev<int32_t>(e, L::ev_target);
  if (value < 0 || value >= kPads) return 0;
  int pad = f.note_pad[value];
  if (!pad_set(f, pad)) return 0;
  if (kind == L::ev_kind_note) return 1;
  auto match = stepscr_fn().erase_filter_match;
  if (!match) return 0;  // without the stock's test only notes go
  stepscr_erase_record r;
  stepscr_erase_record_make(&r, f.program, pad, stepscr_ev<int32_t>(e, L::ev_param), id_alone);
  // Masking to the low bit gives 0 or 1, which stepscr_pad_filter_count adds up directly.
  return match(r.bytes, event) & 1;
}

int stepscr_pad_filter_cb(const void* payload, uintptr_t event) {
  const stepscr_pad_filter* f;
  memcpy(&f, payload, sizeof f);
  return f ? stepscr_pad_filter_match(*f, event) : 0;
}

// The callback reads a pointer to the filter back from the payload, so the filter must outlive the
// stock call that uses the closure.
stock_filter_closure stepscr_pad_filter_closure(const stepscr_pad_filter* f) {
  stock_filter_closure c = stepscr_filter_closure(f, stepscr_pad_filter_cb);
  c.manager = manager_none;
  return c;
}

int stepscr_pad_filter_count(uintptr_t list, const stepscr_pad_filter& f) {
  int n = 0;
  step_walk w = stepscr_walk(list);
  while (uintptr_t at = stepscr_walk_next(&w)) n += stepscr_pad_filter_match(f, at);
  return n;
}
