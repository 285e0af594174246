/*
 * Turns a pad and the scale parameters into semitone tunes, chord tones and a chord name, and
 * orders the tones for the arpeggiator. scale_pad_tones gathers a pad's tones through scale_tune
 * and scale_chord_tone; naming and arpeggio both start from that list. Tunes stay unclamped while
 * chords are built and tones sorted, and are clamped where one is written into an event. What must
 * last between calls sits in structs the caller passes in.
 */
#include "sample/scale.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

// Chromatic must stay at 0 and Major at 1: scale_chord_tone tests for the one and borrows the
// other's intervals.
const scale_def kScaleDefs[10] = {
    {"Chromatic", 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {"Major", 7, {0, 2, 4, 5, 7, 9, 11}},
    {"Minor", 7, {0, 2, 3, 5, 7, 8, 10}},
    {"Harm Minor", 7, {0, 2, 3, 5, 7, 8, 11}},
    {"Maj Pent", 5, {0, 2, 4, 7, 9}},
    {"Min Pent", 5, {0, 3, 5, 7, 10}},
    {"Dorian", 7, {0, 2, 3, 5, 7, 9, 10}},
    {"Phrygian", 7, {0, 1, 3, 5, 7, 8, 10}},
    {"Mixolydian", 7, {0, 2, 4, 5, 7, 9, 10}},
    {"Blues", 6, {0, 3, 5, 6, 7, 10}},
};

// No shape has more than four offsets; with the pad's own note that makes the five tones which the
// arpeggiator's list is sized for.
const chord_shape kChordShapes[10] = {
    {"Chord Off", 0, {}},        {"1-3-5", 2, {2, 4}},       {"1-3-5-7", 3, {2, 4, 6}}, {"1-3-5-6", 3, {2, 4, 5}},
    {"1-3-5-9", 3, {2, 4, 8}},   {"1-3-5-7-9", 4, {2, 4, 6, 8}}, {"1-2-5", 2, {1, 4}}, {"1-4-5", 2, {3, 4}},
    {"1-5", 1, {4}},             {"1-5-8", 2, {4, 100}},
};

const chord_quality kChordQualities[22] = {
    {0x091, ""},    {0x089, "m"},    {0x049, "dim"},  {0x111, "aug"},   {0x085, "sus2"},  {0x0A1, "sus4"},
    {0x081, "5"},   {0x891, "maj7"}, {0x489, "m7"},   {0x491, "7"},     {0x449, "m7b5"},  {0x249, "dim7"},
    {0x889, "mM7"}, {0x4A1, "7sus4"}, {0x291, "6"},   {0x289, "m6"},    {0x095, "add9"},  {0x08D, "madd9"},
    {0x895, "maj9"}, {0x48D, "m9"},  {0x495, "9"},    {0x295, "6/9"},
};

const char* const kScaleNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
const char* const kArpModeNames[9] = {"Arp Off",  "Up",       "Down",     "Up & Down", "Converge",
                                      "Diverge", "Thumb Up", "Pinky Up", "Random"};

namespace {
int mod(int v, int m) { return (v % m + m) % m; }
const scale_def& def_of(int type) { return kScaleDefs[type >= 0 && type < 10 ? type : 0]; }
const chord_shape& shape_of(int chord) { return kChordShapes[chord >= 0 && chord < 10 ? chord : 0]; }
// Degrees past the scale's count climb an octave: in Major, octave 2 and no key shift, degree 8
// gives 12 * (2 + 1) + 2 - 24 = 14. The -24 makes octave 2 neutral. The degree must not be
// negative.
int degree_tune(const scale_params& p, int degree) {
  const scale_def& s = def_of(p.type);
  return 12 * (p.octave + degree / s.count) + s.intervals[degree % s.count] + scale_key_shift(p.key, p.root) - 24;
}
}  // namespace

// Takes the shorter way round: root 0 to key 7 gives -5, root 7 to key 0 gives 5. No root counts
// as C.
int scale_key_shift(int key, int root) {
  int d = mod(key - (root < 0 ? 0 : root % 12), 12);
  return d >= 6 ? d - 12 : d;
}

int scale_tune(const scale_params& p, int pad) { return degree_tune(p, pad < 0 ? 0 : pad); }

int scale_chord_tone(const scale_params& p, int pad, int offset) {
  if (offset == 100) return scale_tune(p, pad) + 12;
  if (p.type != 0) return degree_tune(p, pad + offset);
  const int* major = kScaleDefs[1].intervals;
  // In Chromatic a degree is one semitone, so chords borrow Major steps above the pad: pad 3 with
  // offset 4, octave 2 and no key shift gives 3 + 7 = 10.
  return 12 * (p.octave + pad / 12 + offset / 7) + pad % 12 + major[offset % 7] + scale_key_shift(p.key, p.root) - 24;
}

int scale_clamp_tune(int tune) { return tune < -120 ? -120 : tune > 120 ? 120 : tune; }

int scale_pad_tones(const scale_params& p, int pad, int* out, int max) {
  const chord_shape& c = shape_of(p.chord);
  int n = 0;
  if (n < max) out[n++] = scale_tune(p, pad);
  for (int t = 0; t < c.count && n < max; t++) out[n++] = scale_chord_tone(p, pad, c.offsets[t]);
  return n;
}

void scale_chord_name(const scale_params& p, int pad, char* out, size_t size) {
  int base = p.root < 0 ? 60 : p.root;
  int own = scale_tune(p, pad);
  int note = base + scale_clamp_tune(own);
  note = note < 0 ? 0 : note > 127 ? 127 : note;
  const char* name = kScaleNoteNames[note % 12];
  int tones[6];
  int n = scale_pad_tones(p, pad, tones, 6);
  uint32_t mask = 1;
  // Octave doublings fold onto bit 0, so 1-5-8 with a perfect fifth is named as a plain fifth.
  for (int t = 1; t < n; t++) mask |= 1u << mod(tones[t] - own, 12);
  for (const chord_quality& q : kChordQualities)
    if (q.mask == mask) {
      snprintf(out, size, "%s%s", name, q.suffix);
      return;
    }
  size_t len = size_t(snprintf(out, size, "%s", name));
  for (int t = 1; t < n; t++) {
    const char* tone = kScaleNoteNames[(note + mod(tones[t] - own, 12)) % 12];
    if (len + 1 + strlen(tone) >= 24 || len + 1 + strlen(tone) >= size) break;
    len += size_t(snprintf(out + len, size - len, " %s", tone));
  }
}

// out needs room for 320 entries, five tones for 64 held. Insertion keeps it sorted, and where two
// held entries give the same tune the first one keeps it.
int scale_arp_tones(const scale_params& p, const float* held, int held_count, scale_arp_entry* out) {
  int k = 0;
  for (int j = 0; j < held_count && j < 64; j++) {
    if (!(held[j] > 0)) continue;
    int tones[6];
    int n = scale_pad_tones(p, j % 16, tones, 6);
    for (int t = 0; t < n; t++) {
      int at = 0;
      while (at < k && out[at].tune < tones[t]) at++;
      if (at < k && out[at].tune == tones[t]) continue;
      memmove(out + at + 1, out + at, sizeof *out * size_t(k - at));
      out[at] = {tones[t], j};
      k++;
    }
  }
  return k;
}

int scale_arp_position(int mode, int f, int g, uint32_t* seed) {
  // Also keeps the divisors g and 2 * g - 2 below from being zero.
  if (g <= 1) return 0;
  int r;
  // For g = 4, mode 3 runs 0 1 2 3 2 1, mode 4 runs 0 3 1 2, mode 5 runs 2 1 3 0, mode 6 runs 0 1
  // 0 2 0 3 and mode 7 runs 0 3 1 3 2 3.
  switch (mode) {
    case 2: return g - 1 - f % g;
    case 3: r = f % (2 * g - 2); return r < g ? r : 2 * g - 2 - r;
    case 4: r = f % g; return r % 2 == 0 ? r / 2 : g - 1 - r / 2;
    case 5: r = g - 1 - f % g; return r % 2 == 0 ? r / 2 : g - 1 - r / 2;
    case 6: r = f % (2 * g - 2); return r % 2 ? r / 2 + 1 : 0;
    case 7: r = f % (2 * g - 2); return r % 2 == 0 ? r / 2 : g - 1;
    case 8: *seed = *seed * 1103515245u + 12345u; return int((*seed >> 16) % uint32_t(g));
    default: return f % g;
  }
}

int scale_arp_step(scale_arp_state* s, const scale_params& p, int mode, int octaves, const float* held,
                   int held_count, int64_t now_ms, int* tune) {
  // A pause longer than twice the last interval plus 50 ms starts the pattern again: after steps
  // 125 ms apart, more than 300 ms. The test must run before interval_ms is overwritten.
  if (now_ms - s->last_ms > 2 * s->interval_ms + 50) s->counter = -1;
  s->interval_ms = now_ms - s->last_ms;
  s->last_ms = now_ms;
  scale_arp_entry list[64 * 5];
  int k = scale_arp_tones(p, held, held_count, list);
  if (k == 0) {
    s->counter = -1;
    return -1;
  }
  s->counter = s->counter >= 0x3FFFFFFF ? 0 : s->counter + 1;
  // Positions run through the list once per octave: with 3 tones, position 7 is entry 1 raised by
  // two octaves.
  int h = scale_arp_position(mode, s->counter, k * (octaves + 1), &s->seed);
  *tune = list[h % k].tune + 12 * (h / k);
  return list[h % k].held;
}

int scale_l16_level_of(int type, const scale_l16_event& e, int scale_on, const scale_params& p, int chromatic,
                       int base) {
  if (e.sliced) return -1;
  auto clamp16 = [](double v) { return v != v ? -1 : int(v < 0 ? 0 : v > 15 ? 15 : v); };  // NaN: no level
  switch (type) {
    // Level n stands for velocity 7 + 8n of 127, so full velocity gives 120 / 8 = 15.
    case 0: return clamp16(round((double(e.velocity) * 127 - 7) / 8));
    case 2: return e.has_filter ? clamp16(round((e.filter - 14) / 16.0)) : -1;
    case 1: {
      if (!e.has_tune) return -1;
      int tune = e.tune_byte - 120;
      if (scale_on) {
        // Compares the clamped tunes that the mapping writes; where pads share one, the lowest
        // wins.
        for (int i = 0; i < 16; i++)
          if (scale_clamp_tune(scale_tune(p, i)) == tune) return i;
        return -1;
      }
      int level = base + tune;
      return chromatic && level >= 0 && level <= 15 ? level : -1;
    }
    default: return -1;
  }
}

int scale_map_decide(scale_call_context* c, const scale_params& p, int on_tune, int pad, uintptr_t event, int* tune) {
  int forced = c->forced_pad, forced_tune = c->forced_tune;
  // Cleared before any return, so a forced pad serves one mapping and cannot leak into the next.
  c->forced_pad = -1;
  c->forced_tune = 0;
  c->chord_event = 0;
  if (!on_tune || !event) return 0;
  int at = mod(pad, 16);
  // An arpeggiator step leaves chord_event at 0, so no chord copies follow it.
  if (at == forced) {
    *tune = scale_clamp_tune(forced_tune);
    return 1;
  }
  *tune = scale_clamp_tune(scale_tune(p, at));
  if (p.chord > 0 && p.chord < 10) {
    c->chord_event = event;
    c->chord_pad = at;
  }
  return 1;
}

uint32_t scale_light_colour(uint32_t stock, int flashed, int orange_ok, float* level) {
  if (flashed) {
    *level = 1.0f;
    return kScaleWhite;
  }
  return stock == kScaleViolet && orange_ok ? kScaleOrange : stock;
}

int scale_chord_send(const scale_chord_ops& ops, const scale_params& p, int pad, int source_note, uintptr_t event,
                     size_t event_size) {
  constexpr size_t kMaxEvent = 64;
  if (p.chord <= 0 || p.chord >= 10 || event_size > kMaxEvent) return ops.send(ops.ctx, event, 0);
  const chord_shape& shape = kChordShapes[p.chord];
  int n = shape.count > 1 ? shape.count : 1;
  alignas(8) uint8_t copies[5][kMaxEvent];
  for (int t = 0; t < n; t++) {
    memcpy(copies[t], reinterpret_cast<const void*>(event), event_size);
    ops.set_tune(ops.ctx, uintptr_t(copies[t]), scale_clamp_tune(scale_chord_tone(p, pad, shape.offsets[t])));
  }
  // Marking comes before any send; a failed mark leaves the remaining copies untagged, but they
  // are still sent.
  for (int t = 0; t < n; t++)
    if (!ops.mark(ops.ctx, uintptr_t(copies[t]), source_note)) break;
  int r = ops.send(ops.ctx, event, 0);
  for (int t = 0; t < n; t++) r = ops.send(ops.ctx, uintptr_t(copies[t]), 1);
  return r;
}
