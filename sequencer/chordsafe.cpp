// Chord-safe Time Correct over the stock pass's plan. Every read of the plan goes through the
// safe reads and its walks end within each tree's count, so a broken tree ends the mend early.
#include "sequencer/chordsafe.h"

#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "sequencer/stepscr/stepscr.h"

namespace {

namespace L = stock_layout;

// The bytes that tell tones apart: the variation mask's two bytes, the tune byte and the next.
constexpr size_t kToneFlag = L::ev_varmask, kToneSecond = L::ev_varmask + 1,
                 kToneTune = L::ev_varbytes + L::var_tune, kToneFourth = L::ev_varbytes + L::var_tune + 1;
constexpr int kNone = -1;

chordsafe_stock S;
int debug;

struct record {
  alignas(8) unsigned char b[L::ev_size];
  int64_t tick() const {
    int64_t t;
    memcpy(&t, b + L::ev_tick, sizeof t);
    return t;
  }
  void set_tick(int64_t t) { memcpy(b + L::ev_tick, &t, sizeof t); }
  bool note() const { return b[L::ev_kind] == L::ev_kind_note; }
  int number() const { return b[L::ev_note]; }
};

bool load(uintptr_t at, record* out) { return at && peek_bytes(out->b, at, sizeof out->b) == 0; }

bool same_tone(const record& a, const record& b) {
  return ((a.b[kToneFlag] ^ b.b[kToneFlag]) & 1) == 0 && ((a.b[kToneSecond] ^ b.b[kToneSecond]) & 0x80) == 0 &&
         a.b[kToneTune] == b.b[kToneTune] && a.b[kToneFourth] == b.b[kToneFourth];
}

int64_t tree_size(uintptr_t set) {
  int64_t n;
  return peek_bytes(&n, set + L::evset_size, sizeof n) == 0 ? n : -1;
}

step_walk walk(uintptr_t set) { return stepscr_walk_tree(set + L::evset_header, set + L::evset_size); }

uintptr_t header(uintptr_t set) { return set + L::evset_header; }

struct group {
  int64_t q;
  record first;  // the erased record that started it
};
static_assert(sizeof(group) == 64);

enum candidate_kind { kStays = 0, kMoved = 1, kErased = 2 };

struct candidate {
  int32_t kind;
  uintptr_t node;    // in the event set, the move map or the erase set
  int64_t source;    // its tick before the pass
  int64_t placement;  // kNone: none yet
  uintptr_t record;  // the note as it would stand: a moved one's new record
};
static_assert(sizeof(candidate) == 40);

struct pass {
  uintptr_t quantiser, events, moves, erase;
};

// 1 when the move map moves away a note of that number from tick t.
bool moved_from(const pass& p, int64_t t, int number) {
  step_walk w = walk(p.moves);
  record r;
  for (uintptr_t at; (at = stepscr_walk_next(&w)) != 0;)
    if (load(at, &r) && r.tick() == t && r.note() && r.number() == number) return true;
  return false;
}

struct candidates {
  candidate c[kChordsafeMaxCandidates];
  int n = 0;
  // 1 when a listed candidate is of that tone
  bool has_tone(const record& r) const {
    record o;
    for (int i = 0; i < n; i++)
      if (load(c[i].record, &o) && same_tone(o, r)) return true;
    return false;
  }
  bool full() const { return n == kChordsafeMaxCandidates; }
  void add(int kind, uintptr_t node, int64_t source, int64_t placement, uintptr_t record) {
    c[n++] = candidate{kind, node, source, placement, record};
  }
};

// 1 when the erase-set record is a note of the group.
bool of_group(const pass& p, const group& g, const record& r) {
  return r.note() && r.number() == g.first.number() && S.snap(p.quantiser, r.tick()) == g.q;
}

// A note of the group's number staying at q with the tone of one of its erased notes: the node
// in the event set, or 0. Every erased tone is tried, not the first alone, or an erased copy of
// the staying tone would come back beside it.
uintptr_t staying_note(const pass& p, const group& g) {
  if (moved_from(p, g.q, g.first.number())) return 0;
  step_walk w = walk(p.erase);
  record r;
  for (uintptr_t at; (at = stepscr_walk_next(&w)) != 0;) {
    if (!load(at, &r) || !of_group(p, g, r)) continue;
    r.set_tick(g.q);
    const uintptr_t node = S.evset_find(p.events, r.b);
    if (node && node != header(p.events) && S.evset_find(p.erase, r.b) == header(p.erase)) return node;
  }
  return 0;
}

void list_candidates(const pass& p, const group& g, candidates* out) {
  const int number = g.first.number();
  if (const uintptr_t staying = staying_note(p, g)) out->add(kStays, staying, g.q, g.q, staying + L::rb_value);

  step_walk w = walk(p.moves);
  record r, source;
  for (uintptr_t at; !out->full() && (at = stepscr_walk_next(&w)) != 0;) {
    const uintptr_t moved = at + L::ev_size;
    if (!load(moved, &r) || !r.note() || r.number() != number || r.tick() != g.q || out->has_tone(r) ||
        !load(at, &source))
      continue;
    out->add(kMoved, at - L::rb_value, source.tick(), kNone, moved);
  }
  w = walk(p.erase);
  for (uintptr_t at; !out->full() && (at = stepscr_walk_next(&w)) != 0;) {
    if (!load(at, &r) || !of_group(p, g, r) || out->has_tone(r)) continue;
    out->add(kErased, at - L::rb_value, r.tick(), kNone, at);
  }
}

bool kind1_of(const candidates& cs, uintptr_t node) {
  for (int i = 0; i < cs.n; i++)
    if (cs.c[i].kind == kMoved && cs.c[i].node == node) return true;
  return false;
}

bool is_free(const pass& p, const candidates& cs, const candidate& c, int64_t a) {
  for (int i = 0; i < cs.n; i++)
    if (cs.c[i].placement == a) return false;
  record r;
  if (!load(c.record, &r)) return false;
  const int number = r.number();
  if (a != c.source) {
    r.set_tick(a);
    if (S.evset_find(p.events, r.b) != header(p.events)) return false;
  }
  step_walk w = walk(p.moves);
  for (uintptr_t at; (at = stepscr_walk_next(&w)) != 0;) {
    record moved;
    if (load(at + L::ev_size, &moved) && moved.note() && moved.number() == number && moved.tick() == a &&
        !kind1_of(cs, at - L::rb_value))
      return false;
  }
  return true;
}

void place(const pass& p, const group& g, candidates* cs) {
  for (int i = 0; i < cs->n; i++) {
    candidate& c = cs->c[i];
    if (c.placement == kNone && c.source >= g.q && c.source <= g.q + kChordsafeRoom && is_free(p, *cs, c, c.source))
      c.placement = c.source;
  }
  for (int i = 0; i < cs->n; i++) {
    candidate& c = cs->c[i];
    for (int64_t a = g.q; c.placement == kNone && a <= g.q + kChordsafeRoom; a++)
      if (is_free(p, *cs, c, a)) c.placement = a;
  }
}

// Takes the node out of its tree and frees it.
void unlink(uintptr_t set, uintptr_t node) {
  int64_t n = tree_size(set);
  if (n <= 0) return;
  S.node_free(S.rebalance_for_erase(node, header(set)));
  n--;
  memcpy(reinterpret_cast<void*>(set + L::evset_size), &n, sizeof n);
}

int apply(const pass& p, const group& g, const candidates& cs) {
  int kept = 0;
  for (int i = 0; i < cs.n; i++) {
    const candidate& c = cs.c[i];
    record r;
    if (c.kind == kStays || c.placement == kNone || !load(c.record, &r)) continue;
    if (debug)
      bkn_log("chordsafe: tc note=%d tune=%u kind=%d t=%ld q=%ld -> %ld\n", r.number(), unsigned(r.b[kToneTune]),
              c.kind, long(c.source), long(g.q), long(c.placement));
    if (c.kind == kMoved) {
      if (c.placement == c.source)
        unlink(p.moves, c.node);
      else
        memcpy(reinterpret_cast<void*>(c.record + L::ev_tick), &c.placement, sizeof c.placement);
      continue;
    }
    // out of the erase set even when it moves: an edit that erases before it moves would
    // otherwise drop the tone it was to keep
    kept++;
    unlink(p.erase, c.node);
    if (c.placement != c.source) {
      record pair[2] = {r, r};
      pair[1].set_tick(c.placement);
      S.event_push(p.moves, pair);
    }
  }
  return kept;
}

bool ready() { return S.evset_find && S.snap && S.event_push && S.rebalance_for_erase && S.node_free; }

}  // namespace

void chordsafe_use(const chordsafe_stock& stock, int debug_on) {
  S = stock;
  debug = debug_on;
}

int chordsafe_fix(uintptr_t quantiser, uintptr_t events, uintptr_t moves, uintptr_t erase) {
  if (!ready() || !events || !moves || !erase) return 0;
  const int64_t erased = tree_size(erase), moving = tree_size(moves);
  if (erased <= 0 || moving < 0 || erased + moving > kChordsafeMaxRecords) return 0;
  const pass p{quantiser, events, moves, erase};

  group groups[kChordsafeMaxGroups];
  int count = 0;
  step_walk w = walk(erase);
  record r;
  for (uintptr_t at; count < kChordsafeMaxGroups && (at = stepscr_walk_next(&w)) != 0;) {
    if (!load(at, &r) || !r.note()) continue;
    const int64_t q = S.snap(quantiser, r.tick());
    bool known = false;
    for (int i = 0; i < count && !known; i++) known = groups[i].q == q && groups[i].first.number() == r.number();
    if (!known) groups[count++] = group{q, r};
  }

  int kept = 0;
  for (int i = 0; i < count; i++) {
    candidates cs;
    list_candidates(p, groups[i], &cs);
    if (cs.n < 2) continue;
    place(p, groups[i], &cs);
    kept += apply(p, groups[i], cs);
  }
  if (debug && kept) bkn_log("chordsafe: time correct kept %d of %ld erased tones\n", kept, long(erased));
  return kept;
}
