// The mixer model: the strip lists of the two views, the meters held while they show, the note
// masks that decide which tracks and pads are listed, and the published snapshot.
#include "mixer/mixmeter/mixmeter.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/utf8.h"
#include "mixer/mixmeter/mixmeter_state.h"
#include "sequencer/stepscr/stepscr.h"

namespace {

namespace L = stock_layout;

// Keeps a model of the mixer strips for the view that is showing and publishes it for other
// threads to copy. mixmeter_tick records the wanted view and posts mixmeter_refresh to the stock
// UI thread. The refresh reads the project into a mixer_context, rebuilds the strip list when
// needed, takes or releases meters so that held follows list, turns the strips into rows and hands
// them to publish. The list, the held meters and the caches belong to that thread and have no
// lock. The snapshot is shared under snap_mutex, with a change counter that spares readers
// needless copies.
constexpr int kPads = 128, kTracks = 16, kSubmixes = 8;
// Both periods count refreshes. note_mask runs only within a rebuild, so the rescan period has to
// be a multiple of the rebuild period: refresh 50 is both a rebuild and a rescan.
constexpr int kRebuildEvery = 10, kRescanEvery = 50, kScanLimit = 20000;
constexpr float kInputDecay = 0.85f;
constexpr int kNameChars = 23;

// The last walk over one clip. It is keyed by clip address and event count, so an edit that keeps
// the count, such as a changed note, is seen only at a later periodic rescan.
struct note_cache {
  uintptr_t list;
  int64_t count;
  int result;
  uint64_t mask[2];
};

mixmeter_stock S;
std::atomic<int> installed;
// requested is the view the last tick asked for; refresh_posted is 1 from the post until the
// refresh starts, so ticks in between do not queue another.
std::atomic<int> requested{0}, refresh_posted{0};

// stock UI thread only
mixer_strip_ref list[kMixerRows], held[kMixerRows];
int list_count, held_count, built_view, refresh_count;
char pad_labels[kPads][24];
note_cache caches1[kTracks], cache2;
int submix_solo[kSubmixes];
// By track and pad: -1 not in use or not readable, 0 through the track, 1 to 8 a submix, 99
// another route.
int8_t pad_routes[kTracks][kPads];
float in_peak[2], in_hold[2];
// 0 makes the next input row start its hold from zero.
int hold_armed;

std::mutex snap_mutex;
mixer_snapshot snap;
// moves on each publish that changed a byte of the snapshot; never 0
std::atomic<uint32_t> snap_changes{1};
mixer_snapshot staged;  // the refresh's rows before they are published
// By position in list: strips taken in the current refresh, whose user count needs no check.
bool taken_now[kMixerRows];

int32_t read_i32(uintptr_t at, int32_t dflt = 0) { return at ? int32_t(peek_u32(at, uint32_t(dflt))) : dflt; }
float read_f32(uintptr_t at, float dflt) {
  float v;
  if (!at || peek_bytes(&v, at, sizeof v) != 0) return dflt;
  return v;
}
bool in_unit(float v) { return v >= 0.0f && v <= 1.0f; }

// A channel's fields taken in one safe read, so a row costs one system call rather than one a
// field, and the refresh reads every row's channel in one call; a span that is too long or not
// wholly readable is read field by field.
constexpr size_t kViewBytes = 2048, kBatchBytes = 64 * 1024;
// A copy of part of a channel: n bytes from address at, stored at b, which is borrowed from a
// static buffer. n 0 means no copy, and readers then go to the channel itself.
struct chan_view {
  uintptr_t at = 0;
  size_t n = 0;
  const unsigned char* b = nullptr;
};
// Gives the smallest range of offsets that holds the fields, hi being one past the last byte. The
// meter takes 20 bytes: the 4-byte user count and four 4-byte readings.
void view_span(const mixchan_fields& f, size_t* lo, size_t* hi) {
  *lo = std::min({f.mute, f.solo, f.silent, f.users, f.pan, f.gain, f.level});
  *hi = std::max({f.mute + 1, f.solo + 1, f.silent + 1, f.users + 20, f.pan + 4, f.gain + 4, f.level + 4});
}
// The view points into one shared buffer, so it holds only until the next call.
void view_fill(chan_view* v, uintptr_t channel, const mixchan_fields& f) {
  static unsigned char one[kViewBytes];  // the stock UI thread's
  v->n = 0;
  if (!channel) return;
  size_t lo, hi;
  view_span(f, &lo, &hi);
  if (hi - lo > kViewBytes || peek_bytes(one, channel + lo, hi - lo) != 0) return;
  v->at = channel + lo, v->n = hi - lo, v->b = one;
}
bool view_bytes(const chan_view& v, void* out, uintptr_t channel, size_t field, size_t n) {
  if (!channel) return false;
  uintptr_t a = channel + field;
  // The copy serves only if the whole field lies in it: with at 0x1000 and n 0x40, 4 bytes at
  // 0x103c fit, while at 0x103d they would end past 0x1040 and are read directly.
  if (v.n && a >= v.at && a + n <= v.at + v.n) {
    memcpy(out, v.b + (a - v.at), n);
    return true;
  }
  return peek_bytes(out, a, n) == 0;
}
float view_f32(const chan_view& v, uintptr_t channel, size_t field) {
  float x;
  return view_bytes(v, &x, channel, field, sizeof x) ? x : -1.0f;
}
int view_flag(const chan_view& v, uintptr_t channel, size_t field) {
  uint8_t b;
  return view_bytes(v, &b, channel, field, 1) ? b & 1 : 0;
}

// the channel's meter: its user count, then the four readings
uintptr_t meter_of(const mixer_strip_ref& r) { return r.channel ? r.channel + mixmeter_fields(r.kind).users : 0; }

// Leaves out number and track, so a strip that only moved to another number keeps its held meter.
bool same_strip(const mixer_strip_ref& a, const mixer_strip_ref& b) {
  return a.kind == b.kind && a.program == b.program && a.channel == b.channel;
}

bool drum_program(uintptr_t program) { return program && peek_ptr(program) == S.drum_vtable; }

uintptr_t program_channel(uintptr_t program) { return program ? program + S.program_channel : 0; }

int current_track_number(const mixer_context& c) {
  int h = 0;
  for (int k = 0; k < c.track_count; k++)
    if (c.track && c.tracks[k] == c.track) h = k + 1;
  return h;
}

// The route {type, index} of a channel.
bool route_of(uintptr_t channel, int kind, int32_t* type, int32_t* index) {
  if (!channel) return false;
  size_t at = mixmeter_fields(kind).route;
  int32_t rec[2];
  if (peek_bytes(rec, channel + at, sizeof rec) != 0) return false;
  *type = rec[0], *index = rec[1];
  return true;
}

// Returns 1 when the clip has a note and fills one bit per note number: note 60 is bit 60 of word
// 0, note 64 is bit 0 of word 1. Without all the walk stops at the first note, so the mask is then
// incomplete and only the result counts. A cache must therefore keep to one setting of all.
int note_mask(note_cache* cache, uintptr_t clip, bool all, uint64_t mask[2]) {
  mask[0] = mask[1] = 0;
  if (!clip) return 0;
  int64_t count = 0;
  if (peek_bytes(&count, clip + L::clip_evcount, sizeof count) != 0) count = 0;
  if (cache->list == clip && cache->count == count && refresh_count % kRescanEvery != 0) {
    mask[0] = cache->mask[0], mask[1] = cache->mask[1];
    return cache->result;
  }
  cache->list = clip, cache->count = count, cache->result = 0, cache->mask[0] = cache->mask[1] = 0;
  step_walk w = stepscr_walk(clip);
  int64_t walked = 0;
  while (walked < count) {
    // Past the limit the walk gives up and all notes count as present, so strips are listed rather
    // than missed.
    if (walked >= kScanLimit) {
      cache->mask[0] = cache->mask[1] = ~uint64_t(0);
      cache->result = 1;
      break;
    }
    uintptr_t ev = stepscr_walk_next(&w);
    if (!ev) break;
    walked++;
    uint8_t kind;
    if (peek_bytes(&kind, ev + L::ev_kind, 1) != 0 || kind != L::ev_kind_note) continue;
    uint8_t note;
    if (peek_bytes(&note, ev + L::ev_note, 1) != 0) continue;
    // a byte past 127 is still a note, but of no pad: folded, it would list another pad
    if (note <= 127) cache->mask[note / 64] |= uint64_t(1) << (note % 64);
    cache->result = 1;
    if (!all) break;
  }
  mask[0] = cache->mask[0], mask[1] = cache->mask[1];
  return cache->result;
}

bool routes_to(uintptr_t channel, int kind, int j) {
  int32_t type, index;
  return route_of(channel, kind, &type, &index) && type == 1 && index == j;
}

bool submix_in_use(const mixer_context& c, int j) {
  for (int k = 0; k < c.track_count; k++) {
    uintptr_t p = S.track_program ? S.track_program(c.tracks[k]) : 0;
    if (!p) continue;
    if (routes_to(program_channel(p), 0, j)) return true;
    if (!S.pad_instr) continue;
    for (int pad = 0; pad < kPads; pad++)
      if (routes_to(S.pad_instr(p, pad), 3, j)) return true;
  }
  return false;
}

void add(mixer_strip_ref* out, int* n, const mixer_strip_ref& r) {
  // Rows past kMixerRows are dropped without notice, which keeps the fixed arrays in bounds.
  if (*n < kMixerRows) out[(*n)++] = r;
}

void build_list(const mixer_context& c, int v, mixer_strip_ref* out, int* n) {
  *n = 0;
  if (!c.project || !c.sequence) return;
  if (v == 2) {
    if (!drum_program(c.program)) return;
    uint64_t mask[2];
    // The pad view needs the complete mask, hence all is true; the track view below only asks
    // whether there is a note.
    note_mask(&cache2, S.event_list ? S.event_list(c.sequence, c.track) : 0, true, mask);
    for (int pad = 0; pad < kPads; pad++) {
      int note = S.pad_note ? S.pad_note(c.program, pad) : -1;
      // The selected pad is listed whatever it plays. Another pad needs its note in the clip and
      // must be in use: a pad on note 70 is tested at bit 6 of mask[1].
      bool listed = pad == c.selected_pad ||
                    (note >= 0 && note < kPads && ((mask[note / 64] >> (note % 64)) & 1) && S.pad_in_use &&
                     S.pad_in_use(c.program, pad));
      uintptr_t instr = listed && S.pad_instr ? S.pad_instr(c.program, pad) : 0;
      if (instr) add(out, n, {3, pad, c.track, c.program, instr});
    }
    return;
  }
  if (c.input) add(out, n, {4, 0, 0, c.input, program_channel(c.input)});
  for (int k = 0; k < c.track_count; k++) {
    uintptr_t p = S.track_program ? S.track_program(c.tracks[k]) : 0;
    if (!p) continue;
    uint64_t mask[2];
    bool notes = note_mask(&caches1[k], S.event_list ? S.event_list(c.sequence, c.tracks[k]) : 0, false, mask) != 0;
    if (c.tracks[k] == c.track || notes) add(out, n, {0, k + 1, c.tracks[k], p, program_channel(p)});
  }
  for (int j = 0; j < c.submix_count; j++)
    if (submix_in_use(c, j)) add(out, n, {1, j + 1, 0, c.submixes[j], program_channel(c.submixes[j])});
  if (c.master) add(out, n, {2, 0, 0, c.master, program_channel(c.master)});
}

bool mark_present(const mixer_context& c, int v) {
  for (int i = 0; i < list_count; i++) {
    const mixer_strip_ref& r = list[i];
    if (v == 2 && r.kind == 3 && r.number == c.selected_pad && r.program == c.program) return true;
    if (v == 1 && r.kind == 0 && r.track == c.track) return true;
  }
  return false;
}

void update_submix_solos(const mixer_context& c) {
  // This comes first because mixmeter_submix_targets works from the route table it fills.
  mixmeter_pad_routes(&c);
  static solo_target targets[kSoloTargets];
  for (int j = 0; j < kSubmixes; j++) {
    submix_solo[j] = 0;
    if (j >= c.submix_count) continue;
    int n = mixmeter_submix_targets(&c, j, targets);
    // A submix that nothing feeds does not count as soloed.
    int all = n > 0;
    for (int i = 0; i < n && all; i++) all = targets[i].state == 1;
    submix_solo[j] = all;
  }
}

// Drops the name when it is the default "PREFIX<digits>".
void drop_default(char* name, const char* prefix) {
  // With the prefix "Submix ", the name "Submix 3" becomes empty, while "Submix 3b" and the bare
  // prefix stay.
  size_t p = strlen(prefix);
  if (strncmp(name, prefix, p) != 0 || !name[p]) return;
  for (const char* s = name + p; *s; s++)
    if (*s < '0' || *s > '9') return;
  name[0] = 0;
}

void copy_name(char* out, size_t n, const char* text) {
  utf8_copy(out, n < kNameChars + 1 ? n : kNameChars + 1, text);
}

// Rows are built from zeroed structs without padding, so equal rows are equal bytes.
static_assert(sizeof(mixer_strip) == 120, "a strip row compares as bytes");

void publish(const mixer_snapshot& n) {
  std::lock_guard g(snap_mutex);
  size_t bytes = sizeof(mixer_strip) * size_t(n.count);
  // An unchanged model leaves the counter alone, so readers can skip their copy.
  if (n.view == snap.view && n.count == snap.count && n.mark == snap.mark && !memcmp(n.rows, snap.rows, bytes)) return;
  snap.view = n.view, snap.count = n.count, snap.mark = n.mark;
  memcpy(snap.rows, n.rows, bytes);
  // On wrapping past the top the counter goes to 1, as 0 from a reader means it has no copy yet.
  uint32_t c = snap_changes.load(std::memory_order_relaxed) + 1;
  snap_changes.store(c ? c : 1, std::memory_order_release);
}

void publish_empty(int v) {
  staged.view = v, staged.count = 0, staged.mark = -1;
  publish(staged);
}

// r's index in refs, looked for at hint first (the held and listed strips keep one order).
int find_strip(const mixer_strip_ref* refs, int n, const mixer_strip_ref& r, int hint) {
  if (hint < n && same_strip(refs[hint], r)) return hint;
  for (int i = 0; i < n; i++)
    if (same_strip(refs[i], r)) return i;
  return -1;
}
bool same_ref(const mixer_strip_ref& a, const mixer_strip_ref& b) {
  return same_strip(a, b) && a.number == b.number && a.track == b.track;
}

// Holds a meter: the user count raised, then the stock's take and reset.
void take_meter(const mixer_strip_ref& r) {
  uintptr_t m = meter_of(r);
  // build_list adds only strips with a channel, so m is not 0 here. The write below goes straight
  // to the stock's memory, not through a guarded read like this one.
  int32_t users = read_i32(m, 0);
  users++;
  // the stock's take counts on the raised count
  memcpy(reinterpret_cast<void*>(m), &users, sizeof users);
  if (S.meter_take) S.meter_take(m);
  if (S.meter_reset) S.meter_reset(m);
}

void strip_row(const mixer_strip_ref* r, mixer_strip* row, int h, int32_t* users, const chan_view* pre);

// Every listed channel's span in as few safe reads as the kernel takes; a row left without room
// or not read whole has n 0 and reads its own.
void read_views(chan_view* views) {
  static unsigned char pool[kBatchBytes];
  static peek_range ranges[kMixerRows];
  static int which[kMixerRows];
  static unsigned char ok[kMixerRows];
  size_t used = 0;
  int n = 0;
  for (int j = 0; j < list_count; j++) {
    views[j] = chan_view{};
    size_t lo, hi;
    view_span(mixmeter_fields(list[j].kind), &lo, &hi);
    if (!list[j].channel || hi - lo > kViewBytes || used + (hi - lo) > kBatchBytes) continue;
    ranges[n] = {pool + used, list[j].channel + lo, hi - lo};
    views[j].at = list[j].channel + lo, views[j].b = pool + used;
    which[n++] = j;
    used += hi - lo;
  }
  if (n > 0) peek_ranges(ranges, n, ok);
  for (int i = 0; i < n; i++)
    if (ok[i]) views[which[i]].n = ranges[i].len;
}

}  // namespace

namespace mixmeter_internal {
const mixmeter_stock& stock() { return S; }
}  // namespace mixmeter_internal

void mixmeter_use(const mixmeter_stock* stock) {
  S = *stock;
  // Raised after the copy, so a thread that sees 1 also sees the filled table.
  installed.store(1);
}
int mixmeter_installed() { return installed.load(); }
const mixmeter_stock& mixmeter_stock_used() { return S; }
int mixmeter_held_count() { return held_count; }
int mixmeter_refresh_count() { return refresh_count; }
int mixmeter_submix_solo(int number) { return number >= 1 && number <= kSubmixes ? submix_solo[number - 1] : 0; }
void mixmeter_set_submix_solo(int number, int on) {
  if (number >= 1 && number <= kSubmixes) submix_solo[number - 1] = on;
}
void mixmeter_input_rearm() { hold_armed = 0; }
void mixmeter_reset_held() {
  if (!S.meter_reset) return;
  mixer_context c;
  mixmeter_context_fill(&c);
  // Each held strip is checked against the present project first, since its channel may have gone
  // with its track. The input (kind 4) has no stock meter to reset.
  for (int i = 0; i < held_count; i++)
    if (held[i].kind != 4 && mixmeter_ref_valid(&c, &held[i])) S.meter_reset(meter_of(held[i]));
}

const mixchan_fields& mixmeter_fields(int kind) { return kind == 3 ? S.pad : S.program; }
int mixmeter_flag(uintptr_t channel, int kind, size_t field) {
  uint8_t b;
  if (!channel || peek_bytes(&b, channel + field, 1) != 0) return 0;
  (void)kind;
  return b & 1;
}
float mixmeter_float(uintptr_t channel, int kind, size_t field) {
  (void)kind;
  return channel ? read_f32(channel + field, -1.0f) : -1.0f;
}

void mixmeter_label(int kind, int number, char* out, size_t n) {
  switch (kind) {
    case 0: snprintf(out, n, "T%02d", number); break;
    case 1: snprintf(out, n, "Sub%d", number); break;
    case 2: snprintf(out, n, "Mst"); break;
    // Pads count from 0 in banks of 16: 0 is A01 and 17 is B02.
    case 3: snprintf(out, n, "%c%02d", 'A' + number / 16, number % 16 + 1); break;
    default: snprintf(out, n, "Input"); break;
  }
}

uintptr_t mixmeter_writer() { return S.writer ? S.writer() : 0; }

void mixmeter_context_fill(mixer_context* c) {
  *c = mixer_context{};
  c->selected_pad = -1;
  c->project = S.project ? S.project() : 0;
  if (!c->project) return;
  c->sequence = S.sequence ? S.sequence() : 0;
  c->track = S.current_track ? S.current_track() : 0;
  c->master = S.master ? S.master() : 0;
  c->input = S.input ? S.input() : 0;
  c->track_count = S.drum_tracks ? S.drum_tracks(c->tracks) : 0;
  c->track_count = std::clamp(c->track_count, 0, kTracks);
  // program stays 0 when the current track is not among the listed ones, and the pad view is then
  // empty.
  for (int k = 0; k < c->track_count; k++)
    if (c->tracks[k] == c->track && S.track_program) c->program = S.track_program(c->track);
  int sc = S.submix_count ? S.submix_count() : 0;
  for (int i = 0; i < sc && i < kSubmixes; i++) {
    uintptr_t p = S.submix ? S.submix(i) : 0;
    // Stops at the first gap, so submixes[i] is the stock's submix i.
    if (!p) break;
    c->submixes[c->submix_count++] = p;
  }
  c->selected_pad = S.selected_pad ? S.selected_pad() : -1;
}

// Numbers run from 1 for tracks and submixes and from 0 for pads, and are ignored for input and
// master. The result is 1 only with a channel; out is overwritten either way.
int mixmeter_strip_lookup(const mixer_context* c, int kind, int number, mixer_strip_ref* out) {
  *out = mixer_strip_ref{kind, number, 0, 0, 0};
  switch (kind) {
    case 0:
      if (number < 1 || number > c->track_count) return 0;
      out->track = c->tracks[number - 1];
      out->program = S.track_program ? S.track_program(out->track) : 0;
      out->channel = program_channel(out->program);
      break;
    case 3:
      if (number < 0 || number >= kPads || !drum_program(c->program)) return 0;
      out->track = c->track;
      out->program = c->program;
      out->channel = S.pad_instr ? S.pad_instr(c->program, number) : 0;
      break;
    case 1:
      if (number < 1 || number > c->submix_count) return 0;
      out->program = c->submixes[number - 1];
      out->channel = program_channel(out->program);
      break;
    case 4:
    case 2:
      out->program = kind == 4 ? c->input : c->master;
      out->channel = program_channel(out->program);
      break;
    default: return 0;
  }
  return out->channel != 0;
}

// Tells whether a stored strip still stands in the project by comparing its addresses with the
// fresh context. No stored address is handed to the stock before it has been matched there.
int mixmeter_ref_valid(const mixer_context* c, const mixer_strip_ref* r) {
  switch (r->kind) {
    case 0:
      for (int k = 0; k < c->track_count; k++)
        if (c->tracks[k] == r->track) return S.track_program && S.track_program(r->track) == r->program;
      return 0;
    case 1: return r->number >= 1 && r->number <= c->submix_count && c->submixes[r->number - 1] == r->program;
    case 3: {
      // the current track's program is one of the tracks' (the context read it): no walk
      bool found = r->program && r->program == c->program;
      for (int k = 0; k < c->track_count && !found; k++) {
        uintptr_t p = S.track_program ? S.track_program(c->tracks[k]) : 0;
        found = p && p == r->program;
      }
      // Only a program found among the present tracks goes on to pad_instr; a stale one ends here.
      if (!found) return 0;
      uintptr_t instr = S.pad_instr && r->number >= 0 && r->number < kPads ? S.pad_instr(r->program, r->number) : 0;
      return instr ? instr == r->channel : r->channel == 0;
    }
    case 4: return c->input == r->program;
    default: return c->master == r->program;
  }
}

void mixmeter_strip_row(const mixer_strip_ref* r, mixer_strip* row, int h) {
  strip_row(r, row, h, nullptr, nullptr);
}

namespace {
// The row, and the meter's user count from the same read when users is given; pre: the
// channel's bytes read already, or null.
void strip_row(const mixer_strip_ref* r, mixer_strip* row, int h, int32_t* users, const chan_view* pre) {
  *row = mixer_strip{};
  row->kind = r->kind, row->number = r->number;
  const mixchan_fields& f = mixmeter_fields(r->kind);
  chan_view v;
  if (pre && pre->n) v = *pre;
  else view_fill(&v, r->channel, f);
  // An unreadable count becomes 0, which the refresh treats as a meter to take again.
  if (users && !view_bytes(v, users, r->channel, f.users, sizeof *users)) *users = 0;
  float level = view_f32(v, r->channel, f.level);
  row->volume = in_unit(level) ? level : -1;
  row->gain = view_f32(v, r->channel, f.gain);
  row->group = -1, row->group_count = 8, row->midi_channel = -1;
  mixmeter_label(r->kind, r->number, row->label, sizeof row->label);
  if (r->kind == 4) {
    row->pan = -1, row->out_position = -1;
    row->silent = S.monitor_on && S.monitor_on() ? 0 : 1;
    float now[2] = {0, 0};
    if (S.input_meter) S.input_meter(now);
    // The peak falls by 15% a refresh: after 1.0, silence shows 0.85 and then 0.7225. The hold
    // keeps the maximum until hold_armed is cleared.
    for (int ch = 0; ch < 2; ch++) in_peak[ch] = std::max(now[ch], kInputDecay * in_peak[ch]);
    if (!hold_armed) in_hold[0] = in_hold[1] = 0, hold_armed = 1;
    for (int ch = 0; ch < 2; ch++) in_hold[ch] = std::max(now[ch], in_hold[ch]);
    row->peak_l = in_peak[0], row->peak_r = in_peak[1], row->hold_l = in_hold[0], row->hold_r = in_hold[1];
    return;
  }
  float pan = view_f32(v, r->channel, f.pan);
  row->pan = in_unit(pan) ? pan : -1;
  float m[4] = {0, 0, 0, 0};
  if (r->channel && !view_bytes(v, m, r->channel, f.users + 4, sizeof m)) m[0] = m[1] = m[2] = m[3] = 0;
  // A submix that is not live shows no level, whatever its meter still holds.
  if (r->kind == 1 && S.submix_live && !S.submix_live(r->number - 1)) m[0] = m[1] = m[2] = m[3] = 0;
  row->peak_l = m[0], row->peak_r = m[1], row->hold_l = m[2], row->hold_r = m[3];
  if (S.strip_grp) row->group = S.strip_grp(r->kind, r->number, r->program, r->track, &row->group_count);
  if (S.strip_midich) row->midi_channel = S.strip_midich(r->kind, r->track);
  row->mute = view_flag(v, r->channel, f.mute);
  row->solo = view_flag(v, r->channel, f.solo);
  row->silent = view_flag(v, r->channel, f.silent);
  if (r->kind == 3) {
    row->can_mute = row->can_solo = 1;
    row->colour = S.pad_own_colour ? S.pad_own_colour(r->program, r->number) : 0;
    // The label comes from the last rebuild of the list and is not asked of the stock here.
    copy_name(row->name, sizeof row->name, pad_labels[r->number & (kPads - 1)]);
  } else {
    // A track shows as muted if either its channel or the track itself is.
    if (r->kind == 0 && S.track_muted && S.track_muted(r->track)) row->mute = 1;
    if (r->kind == 1) {
      char name[64] = "";
      uintptr_t t = S.track_of_program ? S.track_of_program(r->program) : 0;
      if (t && S.track_name) S.track_name(t, name, sizeof name);
      copy_name(row->name, sizeof row->name, name);
      drop_default(row->name, "Submix ");
      row->can_mute = row->can_solo = 1;
      // Replaces the channel's own flag: a submix shows solo when all its sources are soloed, as
      // last worked out or set.
      row->solo = mixmeter_submix_solo(r->number);
      unsigned char options[34 * 12];
      if (!S.out_options || S.out_options(2, options, 34) <= 0) return;
    } else if (r->kind == 2) {
      return;
    } else {
      if (S.track_short) S.track_short(r->number, row->label, sizeof row->label);
      char name[64] = "";
      if (S.track_name) S.track_name(r->track, name, sizeof name);
      copy_name(row->name, sizeof row->name, name);
      drop_default(row->name, "Track ");
      row->colour = S.track_colour ? S.track_colour(r->track) : 0;
      row->can_mute = row->can_solo = 1;
    }
  }
  uintptr_t strip = r->channel ? r->channel + f.strip : 0;
  if (S.out_name) S.out_name(strip, r->kind == 3 ? h : 0, row->out_name, sizeof row->out_name);
  if (S.out_zone) row->out_position = S.out_zone(r->kind == 3 ? 0 : r->kind == 0 ? 1 : 2, strip);
}
}  // namespace

void mixmeter_pad_routes(const mixer_context* c) {
  for (int k = 0; k < kTracks; k++) {
    uintptr_t p = k < c->track_count && S.track_program ? S.track_program(c->tracks[k]) : 0;
    bool drum = drum_program(p);
    for (int pad = 0; pad < kPads; pad++) {
      int8_t code = -1;
      uintptr_t instr = drum && S.pad_instr ? S.pad_instr(p, pad) : 0;
      int32_t type, index;
      if (instr && S.pad_in_use && S.pad_in_use(p, pad) && route_of(instr, 3, &type, &index)) {
        // Submix index 2 is stored as 3, which leaves 0 for a pad that follows its track.
        if (type == 0 && index == 0) code = 0;
        else if (type == 1 && index >= 0 && index < kSubmixes) code = int8_t(index + 1);
        else code = 99;
      }
      pad_routes[k][pad] = code;
    }
  }
}

// Collects the programs and pads that feed submix s, counted from 0, using the table
// mixmeter_pad_routes last filled. A pad reaches it directly with code s + 1, or with code 0
// through a track routed there. For s = 2 and a track that goes elsewhere, pad codes 3, 0 and 5
// give reach 1 and others 2. The list ends at kSoloTargets.
int mixmeter_submix_targets(const mixer_context* c, int s, solo_target* out) {
  int n = 0;
  for (int k = 0; k < c->track_count && k < kTracks; k++) {
    uintptr_t p = S.track_program ? S.track_program(c->tracks[k]) : 0;
    if (!drum_program(p)) continue;
    int32_t type, index;
    int ps = route_of(program_channel(p), 0, &type, &index) && type == 1 && index >= 0 && index < kSubmixes ? index : -1;
    int reach = 0, others = 0;
    for (int pad = 0; pad < kPads; pad++) {
      int code = pad_routes[k][pad];
      if (code < 0) continue;
      if (code == s + 1 || (code == 0 && ps == s)) reach++;
      else others++;
    }
    // A track routed here counts even with no pad in use, when reach and others are both 0.
    if (reach > 0 || (ps == s && others == 0)) {
      if (n < kSoloTargets)
        out[n++] = {p, 257, 257, mixmeter_flag(program_channel(p), 0, S.program.solo)};
      // When some pads go elsewhere, the pads that do arrive are added one by one after their
      // program.
      if (others > 0)
        for (int pad = 0; pad < kPads && n < kSoloTargets; pad++) {
          int code = pad_routes[k][pad];
          if (code < 0 || !(code == s + 1 || (code == 0 && ps == s))) continue;
          uintptr_t instr = S.pad_instr ? S.pad_instr(p, pad) : 0;
          out[n++] = {p, pad, 527, mixmeter_flag(instr, 3, S.pad.solo)};
        }
    }
  }
  return n;
}

void mixmeter_tick(int view) {
  if (!installed.load() || !S.post) return;
  int old = requested.exchange(view);
  // The first tick with view 0 after an open view still gets through, since the refresh it posts
  // releases the meters.
  if (old == 0 && view == 0) return;
  if (refresh_posted.exchange(1)) return;
  ui_post(S.post, [](void*) { mixmeter_refresh(); });
}

void mixmeter_refresh() {
  // Cleared before requested is read: a tick that comes after the read then posts a new refresh
  // instead of being lost.
  refresh_posted.store(0);
  int v = requested.load();
  mixer_context c;
  mixmeter_context_fill(&c);
  if (v == 0) {
    // Only strips still present are released; the meter of a vanished one may no longer be there.
    for (int i = 0; i < held_count; i++)
      if (held[i].kind != 4 && mixmeter_ref_valid(&c, &held[i]) && S.meter_release) S.meter_release(meter_of(held[i]));
    if (held_count) bkn_log("mixmeter: %d meters released\n", held_count);
    held_count = list_count = built_view = 0;
    publish_empty(0);
    return;
  }
  // refresh_count is raised further down, so a start from 0 rebuilds at once and then on each
  // tenth refresh.
  bool rebuild = v != built_view || refresh_count % kRebuildEvery == 0;
  for (int i = 0; i < list_count && !rebuild; i++)
    if (!mixmeter_ref_valid(&c, &list[i])) rebuild = true;
  bool missing = list_count == 0 || !mark_present(c, v);
  // A newly selected pad or track is listed at once instead of at the next tenth refresh.
  if (v == 2 && c.program && c.selected_pad >= 0 && c.selected_pad < kPads && missing) rebuild = true;
  if (v == 1 && c.program && missing) rebuild = true;
  if (v == 1 && rebuild) update_submix_solos(c);
  if (rebuild) {
    static mixer_strip_ref fresh[kMixerRows];
    int n = 0;
    build_list(c, v, fresh, &n);
    bool changed = n != list_count;
    for (int i = 0; i < n && !changed; i++)
      changed = fresh[i].kind != list[i].kind || fresh[i].number != list[i].number ||
                fresh[i].program != list[i].program || fresh[i].channel != list[i].channel;
    bool was = list_count > 0;
    memcpy(list, fresh, sizeof(mixer_strip_ref) * size_t(n));
    list_count = n;
    built_view = v;
    if (changed && (n > 0 || was)) {
      if (S.debug)
        for (int i = 0; i < n; i++)
          bkn_log("mixmeter: view %d strip %d = kind %d num %d prog %p mix %p\n", v, i, list[i].kind, list[i].number,
                  reinterpret_cast<void*>(list[i].program), reinterpret_cast<void*>(list[i].channel));
      bkn_log("mixmeter: view %d: %d strips (seq %p, track %p)\n", v, n, reinterpret_cast<void*>(c.sequence),
              reinterpret_cast<void*>(c.track));
    }
    for (int i = 0; i < n; i++)
      if (list[i].kind == 3) {
        char* label = pad_labels[list[i].number & (kPads - 1)];
        label[0] = 0;
        if (S.pad_label) S.pad_label(list[i].track, list[i].channel, list[i].number, label, 24);
        if (!label[0]) snprintf(label, 24, "-");
      }
  }
  refresh_count++;
  // keep or drop the held meters; without a rebuild every listed strip was just found valid
  int kept = 0;
  // Compacts held in place; kept never passes i, so no entry is overwritten before it has been
  // read.
  for (int i = 0; i < held_count; i++) {
    const mixer_strip_ref r = held[i];
    int at = find_strip(list, list_count, r, i);
    bool listed = at >= 0;
    bool valid = !rebuild && listed && same_ref(list[at], r) ? true : mixmeter_ref_valid(&c, &r) != 0;
    if (r.kind == 4) {
      if (listed && valid) held[kept++] = r;
      continue;
    }
    // Forgotten without a release, as its meter's memory may be gone; a valid strip that merely
    // left the list is released below.
    if (!valid) {
      bkn_log("mixmeter: strip %d/%d gone -- forgotten\n", r.kind, r.number);
      continue;
    }
    if (!listed) {
      if (S.meter_release) S.meter_release(meter_of(r));
      continue;
    }
    held[kept++] = r;  // its user count is checked with its row below
  }
  held_count = kept;
  memset(taken_now, 0, sizeof taken_now);
  for (int j = 0; j < list_count && held_count < kMixerRows; j++) {
    if (find_strip(held, held_count, list[j], j) >= 0) continue;
    // The input has no stock meter to take; it begins a new hold instead.
    if (list[j].kind == 4) hold_armed = 0;
    else take_meter(list[j]);
    taken_now[j] = true;
    held[held_count++] = list[j];
  }
  int h = current_track_number(c);
  staged.view = v, staged.count = 0, staged.mark = -1;
  static chan_view views[kMixerRows];
  // Comes after the takes, so the user counts read here include them.
  read_views(views);
  for (int j = 0; j < list_count; j++) {
    if (find_strip(held, held_count, list[j], j) < 0) continue;
    mixer_strip& row = staged.rows[staged.count];
    int32_t users = 1;
    strip_row(&list[j], &row, h, &users, &views[j]);
    // A held strip whose count is 0 at the same addresses is a new object whose meter is not held
    // yet. It is taken, and the row is built again from a fresh read because the batch copy is now
    // out of date.
    if (list[j].kind != 4 && !taken_now[j] && users <= 0) {
      bkn_log("mixmeter: strip %d/%d meter count 0 (new object) -- taken again\n", list[j].kind, list[j].number);
      take_meter(list[j]);
      strip_row(&list[j], &row, h, nullptr, nullptr);
    }
    // The mark is an index into the published rows, which can differ from j when a strip without a
    // held meter was skipped.
    if ((v == 2 && row.number == c.selected_pad) || (v == 1 && row.kind == 0 && list[j].track == c.track))
      staged.mark = staged.count;
    if (S.debug && refresh_count % kRebuildEvery == 1)
      bkn_log("mixmeter: %s pk %.4f %.4f hold %.4f %.4f n %d vol %.3f gain %.3f m%d s%d x%d\n", row.label, row.peak_l,
              row.peak_r, row.hold_l, row.hold_r, read_i32(meter_of(list[j]), 0), row.volume, row.gain, row.mute,
              row.solo, row.silent);
    staged.count++;
  }
  publish(staged);
}

void mixmeter_snapshot(mixer_snapshot* out) { mixmeter_snapshot_since(out, 0); }

// Pass the last returned value as seen, or 0 for a copy in any case. When nothing has changed out
// is left untouched, so the caller must keep its earlier copy.
uint32_t mixmeter_snapshot_since(mixer_snapshot* out, uint32_t seen) {
  // the copy taken at `seen` is still the published one: nothing to read
  if (seen && snap_changes.load(std::memory_order_acquire) == seen) return seen;
  std::lock_guard g(snap_mutex);
  out->view = snap.view, out->count = snap.count, out->mark = snap.mark;
  memcpy(out->rows, snap.rows, sizeof(mixer_strip) * size_t(snap.count));
  // Read under the lock, so the number belongs to the rows just copied.
  return snap_changes.load(std::memory_order_relaxed);
}

int mixmeter_strip_of(uintptr_t program, int pad, mixer_strip* out) {
  if (!installed.load() || !program) return 0;
  mixer_context c;
  mixmeter_context_fill(&c);
  int h = current_track_number(c), kind = -1, number = 0;
  if (pad >= 0) {
    if (program != c.program) return 0;
    kind = 3, number = pad;
  } else {
    // The program is looked for among the tracks, then the submixes, then the master. One shared
    // by several tracks gets the last one's number.
    for (int k = 0; k < c.track_count; k++)
      if (S.track_program && S.track_program(c.tracks[k]) == program) kind = 0, number = k + 1;
    for (int j = 0; j < c.submix_count && kind < 0; j++)
      if (c.submixes[j] == program) kind = 1, number = j + 1;
    if (kind < 0 && program == c.master) kind = 2;
  }
  mixer_strip_ref r;
  if (kind < 0 || !mixmeter_strip_lookup(&c, kind, number, &r)) return 0;
  mixmeter_strip_row(&r, out, h);
  return 1;
}

// Starts over without releasing the held meters in the stock, unlike a refresh with view 0.
// Readers then get an empty snapshot.
void mixmeter_forget() {
  list_count = held_count = built_view = refresh_count = 0;
  requested.store(0), refresh_posted.store(0);
  memset(caches1, 0, sizeof caches1);
  cache2 = note_cache{};
  memset(submix_solo, 0, sizeof submix_solo);
  in_peak[0] = in_peak[1] = in_hold[0] = in_hold[1] = 0;
  hold_armed = 0;
  publish_empty(0);
  mixmeter_internal::forget_queues();
}

namespace mixmeter_internal {
// Call group_done only after a 1: it ends a group without knowing whether one was begun.
int group(uintptr_t writer, const char* name) { return S.group_begin && S.group_begin(writer, name) ? 1 : 0; }
void group_done() {
  if (S.group_end) S.group_end();
}
}  // namespace mixmeter_internal
