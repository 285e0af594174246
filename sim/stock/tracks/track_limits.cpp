// The drum-track limits and the Half/Double Seq spans (track_limits.S), as a test reads them.
#include <cstdio>
#include <cstdlib>

#include "sim/stock/commands.h"
#include "sim/stock/stock.h"

extern "C" {
int stock_drum_track_limit();
int stock_load_track_limit();
int stock_can_add_drum_track(int tracks);
void stock_half_seq(void (*fn)(void* ctx, int track, int pass), void* ctx, int tracks);
void stock_double_seq(void (*fn)(void* ctx, int track, int pass), void* ctx, int tracks);
}

namespace {

void count_track(void* ctx, int, int pass) { static_cast<int*>(ctx)[pass]++; }

// "[N]": the three limits, whether a 16th track fits, and how many of N tracks (default 16)
// each pass of Half Seq and Double Seq reaches.
int track_limits_command(const char* args) {
  int tracks = *args ? atoi(args) : 16;
  int half[2] = {}, twice[3] = {};
  stock_half_seq(count_track, half, tracks);
  stock_double_seq(count_track, twice, tracks);
  printf("track-limits limit=%d load=%d can-add(15)=%d half=%d,%d double=%d,%d,%d\n", stock_drum_track_limit(),
         stock_load_track_limit(), stock_can_add_drum_track(15), half[0], half[1], twice[0], twice[1], twice[2]);
  return 1;
}

}  // namespace

const sim_command track_limit_commands[] = {{"track-limits", track_limits_command}, {nullptr, nullptr}};
