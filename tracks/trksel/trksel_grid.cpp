// The select grid's records: the sequences of the bank a SEQ hold shows and the drum tracks of a
// PAD BANK hold, each with its pick marked.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "tracks/selgrid.h"
#include "tracks/trkmute/trkmute.h"
#include "tracks/trksel/trksel_state.h"

namespace {

auto& S = trksel_state;
constexpr uint32_t kUsedSequence = 0x45454d;

// The current sequence and the count the last sequence record was made with.
std::atomic<int> seen_current{-1}, seen_count;

const trksel_stock& stock() { return trksel_stock_calls(); }

// The current sequence moved by the SEQ encoder while a hold or an apply is on.
int moved(int current, int count) {
  int delta = S.seq_delta.load();
  if (!(S.seq_hold.load() || S.seq_pending.load()) || !delta || count <= 0) return current;
  return std::clamp(std::max(current, 0) + delta, 0, count - 1);
}

}  // namespace

void trksel_seq_grid_fill(track_grid* g, int count, int current, int queued, int shown,
                          int (*name)(int index, char* out, size_t size)) {
  memset(g, 0, sizeof *g);
  int e = std::max(shown, 0), base = e / 16 * 16;
  g->number_offset = base;
  g->white_mark = e % 16 + 1;
  g->count = std::clamp(count - base, 0, 16);
  g->current = current >= base && current < base + 16 ? current - base : -1;
  g->red_mark = queued >= base && queued < base + 16 ? queued - base + 1 : 0;
  snprintf(g->title, sizeof g->title, "Sequences");
  for (int i = 0; i < g->count; i++) {
    char text[24];
    int readable = name && name(base + i, text, sizeof text);
    g->colour[i] = !readable || strcmp(text, "(unused)") ? kUsedSequence : 0;
    const char* shown_name = !readable || !text[0] ? "-" : text;
    if (readable && !strncmp(text, "Sequence ", 9)) shown_name = text + 8, text[8] = 'S';
    memcpy(g->name[i], shown_name, std::min(strlen(shown_name), sizeof g->name[i] - 1));
  }
}

void trksel_grid_target(track_grid* g) {
  int pick = trksel_pick_target(g->count, g->current);
  int target = pick >= 0 ? pick : g->current;
  g->white_mark = target >= 0 && target < 16 ? target + 1 : 0;
  if (target < 0)
    snprintf(g->title, sizeof g->title, "Tracks");
  else if (target < g->count)
    snprintf(g->title, sizeof g->title, "Track %02d", std::min(target + 1, 99));
  else
    snprintf(g->title, sizeof g->title, "New Track");
}

void trksel_seq_grid_target(track_grid* g) {
  int t = moved(seen_current.load(), seen_count.load());
  if (t >= g->number_offset && t < g->number_offset + 16) g->white_mark = t - g->number_offset + 1;
}

void trksel_grid_feed() {
  int count = stock().sequence_count ? stock().sequence_count() : 0;
  if (S.seq_hold.load() && count > 0) {
    int current = stock().current_sequence ? stock().current_sequence() : -1;
    seen_current.store(current);
    seen_count.store(count);
    track_grid g;
    trksel_seq_grid_fill(&g, count, current, S.queued.load(), moved(current, count), stock().sequence_name);
    selgrid_set(2, &g);
  } else if (trksel_held()) {
    track_grid g;
    trkmute_snap(&g);
    trksel_grid_target(&g);
    selgrid_set(1, &g);
  }
}
