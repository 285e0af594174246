// The pad event service and humanize over stock objects of any bytes: event lists whose links
// point anywhere and whose counts say anything, note-to-pad tables of any values (258 among
// them), pads and sequence counts of any kind, and humanize jobs with any settings and notes of
// any bytes. The stock
// calls they make may only touch the world's own lists and records, and every undo group closes.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/builds/layout.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_humanize.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "sequencer/stepscr/stepscr_stock.h"

namespace {
// Builds a world of sequencer records from the fuzz input, installs fake stock calls that work on
// it, then runs up to eight erase, copy, swap, hum_note and humanize operations. One input stream
// feeds everything: make_world and make_list read it first, then the operations and several of the
// fakes, so an added or moved read changes what the later bytes mean. The fakes abort when handed
// a host, list, project or event from outside the world. After each operation the count of open
// undo groups has to be back at zero.
constexpr int kTracks = 3;
}  // namespace
#include "tests/fuzz/hostile_events.h"

namespace {

struct world : hostile_events {
  alignas(8) unsigned char host[64], eraser[128];
  int sequences;
  int64_t set_size;
};
world* w;
fuzz_input in;

void make_list(int t) {
  unsigned char* header = w->list[t] + L::clip_evheader;
  link_node(t, header, in);
  uint8_t how = in.byte();
  // An odd byte stores any 32-bit count, negative ones included; an even one stores a count from 0
  // to kNodes, which the nodes can really back.
  put(w->list[t], L::clip_evcount, how & 1 ? int64_t(in.take<int32_t>()) : int64_t(how >> 1) % (kNodes + 1));
  for (int k = 0; k < kNodes; k++) {
    link_node(t, w->nodes[t][k], in);
    unsigned char* r = w->nodes[t][k] + L::rb_value;
    // One byte shapes the record: the low three bits set both kind and note, and the top three
    // choose how target, param and the timing fields are filled. 0xC5 gives kind 5, note 41, a
    // target from the next byte, param 3079 and the tame timing below.
    uint8_t kind = in.byte();
    r[L::ev_kind] = kind & 7;
    r[L::ev_note] = 36 + kind % 8;
    put(r, L::ev_target, int32_t(kind & 0x80 ? int8_t(in.byte()) : 36 + kind % 8));
    put(r, L::ev_param, int32_t(kind & 0x40 ? 3079 : in.take<int16_t>()));
    if (kind & 0x20) {  // any bytes: ticks and lengths at the int64 ends, velocities NaN or infinite
      put(r, L::ev_tick, in.take<int64_t>());
      put(r, L::ev_length, in.take<int64_t>());
      put(r, L::ev_velocity, in.take<uint32_t>());
    } else {
      // Ticks fall on quarters of the 240-tick step, lengths run from -3840 to 3810, and velocity
      // reaches 1.275, so even this branch yields negative lengths and velocities above 1.
      put(r, L::ev_tick, int64_t(in.byte()) * 60);
      put(r, L::ev_length, int64_t(int8_t(in.byte())) * 30);
      put(r, L::ev_velocity, float(in.byte()) / 200.0f);
    }
  }
}

void make_world() {
  // Clears what the previous input left in the static world, so this has to run before make_list
  // writes any list.
  memset(w, 0, sizeof *w);
  w->drum_vtable = 0x1234;
  put(w->project, L::project_current_sequence, uintptr_t(w->sequence));
  put(w->project, L::project_current_track, uintptr_t(w->track[in.byte() % kTracks]));
  put(w->padbank, L::padbank_bank, uintptr_t(w->bank));
  put(w->controller, L::stepedit_step_ticks, int64_t(240));
  put(w->controller, L::stepedit_seq_ticks, int64_t(in.byte()) * 240);
  // Chosen apart from the current track above, so the edited list may belong to another track.
  put(w->controller, L::stepedit_list, uintptr_t(w->list[in.byte() % kTracks]));
  put(w->controller, L::stepedit_host, uintptr_t(w->host));
  put(w->host, L::host_manager, uintptr_t(0x4000));
  put(w->eraser, L::eraser_context, in.byte() & 1 ? uintptr_t(w->host) : uintptr_t(0));
  w->sequences = in.byte() % 200;
  for (auto& p : w->pads) p = uintptr_t(w->instrument);
  for (int t = 0; t < kTracks; t++) {
    lay_track(t);
    put(w->program[t], L::program_pads_end, uintptr_t(w->pads) + 8 * 128);
    uint8_t shift = in.byte();
    for (int p = 0; p < 128; p++) {
      // Notes run from 33 to 175, past the MIDI top of 127. With shift 200, pad 0 gets 36 + 60 - 3
      // = 93, and pad 80 wraps round to 33.
      put(w->program[t], L::program_pad_notes + 4 * size_t(p), int32_t(36 + (p + shift) % 140 - (shift >> 6)));
      uint8_t v = in.n ? in.byte() : 0;
      // Bytes below 128 name a real pad, 128 to 199 give 258, 200 to 229 give 128 (one past the
      // last pad), and the rest give -230 to -255. Once the input runs out, the entries become pad
      // 0.
      int32_t pad = v < 128 ? v : v < 200 ? 258 : v < 230 ? 128 : -int32_t(v);
      put(w->program[t], L::program_note_table + L::notetable_pads + 4 * size_t(p), pad);
    }
  }
}

int list_index(uintptr_t list) {
  for (int t = 0; t < kTracks; t++)
    if (list == uintptr_t(w->list[t])) return t;
  abort();  // a stock call on something that is no list
}
// A record inside the world's nodes: a misaligned link hands the walk one that starts mid-node.
bool ours(uintptr_t event) {
  uintptr_t first = uintptr_t(w->nodes), end = first + sizeof w->nodes;
  return event >= first && event + L::ev_size <= end;
}

// Indexes below the count all share one sequence object, and later ones get 0. The count can reach
// 199, so at 128 or more no permitted index returns 0.
uintptr_t sequence_at(uintptr_t project, int i) {
  if (project != uintptr_t(w->project) || i < 0 || i > 127) abort();
  return i < w->sequences ? uintptr_t(w->sequence) : 0;
}
stock_cmd_ref erase_events(uintptr_t host, uintptr_t clip, const stock_filter_closure* f, const void*) {
  if (host != uintptr_t(w->host)) abort();
  int t = list_index(clip);
  int hits = 0;
  // Offers the filter every node of the list, whatever the links and the count say; only the low
  // bit of its answer counts.
  for (int k = 0; k < kNodes; k++) hits += f->invoker(f->payload, uintptr_t(w->nodes[t][k] + L::rb_value)) & 1;
  return {hits ? uintptr_t(1) : 0, 2};
}
// Insists on a filter holding exactly one id and answers by that id's parity: 37 matches, 36 does
// not.
int erase_filter_match(const void* filter, uintptr_t event) {
  if (!ours(event)) abort();
  const unsigned char* r = static_cast<const unsigned char*>(filter);
  const int32_t *begin, *end;
  memcpy(&begin, r + L::efilter_ids_begin, 8);
  memcpy(&end, r + L::efilter_ids_end, 8);
  if (end - begin != 1) abort();
  return *begin & 1;
}
stock_cmd_ref edit_events(uintptr_t host, uintptr_t list, void*, void*, void*, const void*, const void*, int two) {
  if (host != uintptr_t(w->host) || two != 2) abort();
  // Called only for its abort on an unknown list; the index is not needed.
  list_index(list);
  return {in.n && (in.byte() & 1) ? uintptr_t(1) : 0, 2};
}
void evset_insert(void* set, uintptr_t record) {
  (void)record;
  // The running size lives in the world, not in the set, and evset_free resets it; without that
  // the next set would start at the old size.
  put(static_cast<unsigned char*>(set), L::evset_size, uint64_t(++w->set_size));
}
uintptr_t evset_find(void* set, const void*) {
  // The input decides between the header and an address 8 bytes past it, regardless of what was
  // inserted.
  return uintptr_t(set) + L::evset_header + (in.n && (in.byte() & 1) ? 8 : 0);
}
void evset_free(void*, uintptr_t) { w->set_size = 0; }
void event_copy(void* out, uintptr_t event) {
  if (!ours(event)) abort();
  memcpy(out, reinterpret_cast<const void*>(event), L::ev_size);
}
// Stores no pair, only raises the size kept inside the container itself.
void replace_event_pairs(void* pairs, const void*) {
  uint64_t n;
  memcpy(&n, static_cast<unsigned char*>(pairs) + L::evset_size, 8);
  n++;
  memcpy(static_cast<unsigned char*>(pairs) + L::evset_size, &n, 8);
}
void pairs_free(void*) {}
stock_cmd_ref replace_event(uintptr_t host, uintptr_t list, const void*, const void*) {
  if (host != uintptr_t(w->host)) abort();
  list_index(list);
  return {1, 2};
}
uintptr_t eraser() { return uintptr_t(w->eraser); }

// Shared by pad_set, which refills it on each call, and by the erase and copy operations, which
// also pass it directly as a later argument.
uint64_t pad_bits[2];
const uint64_t* pad_set() {
  pad_bits[0] = in.take<uint64_t>();
  pad_bits[1] = in.take<uint64_t>();
  return pad_bits;
}
uintptr_t any_track() {
  uint8_t b = in.byte();
  // Bytes 0 to 8 pick a track (7 gives track 1); all others give 0, so a null track is the common
  // case.
  return b < 3 * kTracks ? w->tracks[b % kTracks] : 0;
}
uintptr_t any_program() {
  uint8_t b = in.byte();
  return b < 3 * kTracks ? uintptr_t(w->program[b % kTracks]) : 0;
}

}  // namespace

stepscr_render_inputs stepscr_rin;
int settings_tv_names() { return 0; }
int settings_follow_playhead() { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static world storage;
  static stepscr_fns fns{};
  static stepscr_env env{};
  events_now = w = &storage;
  in = {data, size};
  fns.event_list = event_list;
  fns.sequence_at = sequence_at;
  fns.erase_events = erase_events;
  fns.edit_events = edit_events;
  fns.evset_insert = evset_insert;
  fns.evset_find = evset_find;
  fns.evset_free = evset_free;
  fns.event_copy = event_copy;
  fns.event_push = replace_event_pairs;
  fns.event_pairs_free = pairs_free;
  fns.replace_event = replace_event;
  fns.string_make = string_make;
  fns.string_free = string_free;
  fns.release_ref = release_ref;
  fns.group_begin = group_begin;
  fns.group_end = group_end;
  env.eraser = eraser;
  make_world();
  for (int t = 0; t < kTracks; t++) make_list(t);
  // The filter matcher is left null for half of the byte values, so the code also runs without it.
  fns.erase_filter_match = in.byte() & 1 ? erase_filter_match : nullptr;
  stepscr_use_fns(&fns);
  stepscr_use_env(&env);

  for (int ops = 0; ops < 8 && in.n; ops++) {
    uint8_t op = in.byte() % 5;
    if (op == 0) {
      uintptr_t program = any_program();
      stepscr_erase_pad_events(program, pad_set(), in.byte() & 1, pad_bits);
    } else if (op == 1) {
      uintptr_t st = any_track(), sp = any_program();
      // Even numbers from -256 to 254, so many lie outside the pads 0 to 127.
      int pad = int8_t(in.byte()) * 2;
      uintptr_t dt = any_track(), dp = any_program();
      int no_list, replaced;
      stepscr_copy_pad_events(uintptr_t(w->host), st, sp, pad, dt, dp, pad_set(), in.byte() & 1, pad_bits,
                              &no_list, &replaced);
    } else if (op == 2) {
      uintptr_t ta = any_track(), pa = any_program();
      int a = in.byte();
      uintptr_t tb = any_track(), pb = any_program();
      stepscr_swap_pad_events(uintptr_t(w->host), ta, pa, a - 64, tb, pb, in.byte());
    } else if (op == 3) {
      hum_settings s{};
      in.raw(&s, sizeof s);
      int64_t tick = in.take<int64_t>(), length = in.take<int64_t>(), end = in.take<int64_t>(), t, l;
      uint32_t bits = in.take<uint32_t>();
      float velocity, v;
      // Copying raw bits lets the velocity be NaN, infinite or negative.
      memcpy(&velocity, &bits, 4);
      hum_note(&s, tick, length, int(in.take<int16_t>()), end, &t, &v, &l, velocity);
      // Written as a negated range because NaN fails both comparisons and so aborts too.
      if (!(v >= 0 && v <= 1)) abort();  // the rest is for the sanitizers
    } else {
      step_job j{};
      j.type = JOB_HUMANIZE;
      j.count = in.byte() % 3;
      j.flag = in.byte() & 1;
      for (int32_t& h : j.humanize) h = int32_t(int16_t(in.take<int16_t>()));
      // May be zero or negative, like the humanize settings above.
      j.bar_ticks = int32_t(in.take<int16_t>());
      j.sel_bank = -1;
      stepscr_humanize(j);
    }
    // Checked after each operation, so an unbalanced group stops the run at the operation that
    // caused it.
    if (w->groups_open) abort();
  }
  return 0;
}
