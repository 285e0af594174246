/*
 * Looks up, reads, writes and picks track colours. Reads go through the peek helpers, and a write
 * goes through a setter held in an atomic, after the track was found in the project and is not a
 * bus. The choice for a new track walks a fixed order of palette indices and compares them with
 * the colours of the drum tracks. trkcolour_init installs the setter and hands the reader to the
 * step screen; until a setter is there, writes are refused.
 */
#include "tracks/trkcolour.h"

#include <atomic>

#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "sequencer/stepscr/stepscr.h"

// The position of a row is its index, which track_colour_order refers to, so moving rows changes
// the colours new tracks get.
const track_colour_row track_colour_table[kTrackColours] = {
    {0xff0000, 0, "Fire"},     {0xff6d17, 0, "Orange"},  {0xff4400, 0, "Tangerine"}, {0xff8800, 0, "Apricot"},
    {0xecec24, 0, "Yellow"},   {0xffd500, 0, "Canary"},  {0xe6ff00, 0, "Lemon"},     {0xa2ff00, 0, "Chartreuse"},
    {0x55ff00, 0, "Neon"},     {0x11ff00, 0, "Lime"},    {0x00ff33, 0, "Clover"},    {0x00ff80, 0, "Sea"},
    {0x00ffc4, 0, "Mint"},     {0x00f7ff, 0, "Cyan"},    {0x00aaff, 0, "Sky"},       {0x0066ff, 0, "Azure"},
    {0xa2a9ad, 0, "Grey"},     {0x0022ff, 0, "Midnight"}, {0x5200ff, 0, "Indigo"},   {0x6f00ff, 0, "Violet"},
    {0xb200ff, 0, "Grape"},    {0xff00ff, 0, "Fuschia"}, {0xff00bb, 0, "Magenta"},   {0xff0077, 0, "Coral"},
};

// Indices into the palette; 1 and 16 are left out. The first picks are Fire, Sky, Neon and Grape.
const uint8_t track_colour_order[kTrackColourOrder] = {0,  14, 8,  20, 4, 13, 22, 3,  18, 11, 23,
                                                       7,  15, 5,  19, 12, 21, 2, 17, 9,  6,  10};

namespace {

namespace L = stock_layout;
constexpr int kTracksRead = 64;
std::atomic<trkcolour_setter> setter;

bool is_bus(int type) { return type >= 7 && type <= 11; }

// Walks the project's array of 8-byte track pointers between its begin and end. At most 64 are
// compared, which bounds the walk if the end is far off; a track beyond them counts as not in the
// project.
bool in_project(uintptr_t track) {
  uintptr_t project = padroute_project();
  uintptr_t begin = project ? peek_ptr(project + L::project_tracks) : 0;
  uintptr_t end = project ? peek_ptr(project + L::project_tracks + 8) : 0;
  if (!begin || end < begin) return false;
  for (uintptr_t i = 0; i < (end - begin) / 8 && i < kTracksRead; i++)
    if (peek_ptr(begin + 8 * i) == track) return true;
  return false;
}

}  // namespace

// The mask drops the top byte, so results compare directly with palette entries. A black track
// also gives 0, the same as an unreadable one.
uint32_t track_colour(uintptr_t track) {
  return track ? peek_u32(track + L::track_colour + L::value_cell_value, 0) & 0xffffff : 0;
}

int track_colour_index(uint32_t rgb) {
  for (int i = 0; i < kTrackColours; i++)
    if (track_colour_table[i].rgb == rgb) return i;
  return -1;
}

const char* track_colour_name(int index) {
  return index >= 0 && index < kTrackColours ? track_colour_table[index].name : "Custom";
}

uint32_t track_colour_rgb(int index) { return index >= 0 && index < kTrackColours ? track_colour_table[index].rgb : 0; }

// With factor 0.55, 0xff8800 gives 0x8c4a00: 255 becomes 140.25 and is cut to 140, 136 becomes
// 74.8 and is cut to 74. A negative or NaN product gives 0.
uint32_t colour_scale(uint32_t rgb, float factor) {
  uint32_t out = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    float v = float((rgb >> shift) & 0xff) * factor;
    uint32_t c = v >= 255.0f ? 255u : v > 0.0f ? uint32_t(v) : 0u;
    out |= c << shift;
  }
  return out;
}

int track_colour_set(uintptr_t track, uint32_t rgb) {
  trkcolour_setter set = setter.load();
  // The pointer must match one in the project before anything is read from the track or written to
  // it.
  if (!set || !track || !in_project(track)) return 0;
  if (is_bus(int(peek_u32(track + L::track_type, 0)))) return 0;
  rgb &= 0xffffff;
  if (track_colour(track) != rgb) set(track + L::track_colour, int32_t(rgb));
  // Read back from the track, so a setter that left the colour unchanged gives 0.
  return track_colour(track) == rgb;
}

// With Fire and Sky taken the answer is Neon. If the whole order is taken, the successor of
// current is used, wrapping from Clover to Fire; a current outside the order gives Fire.
uint32_t track_colour_next_of(const uint32_t* taken, int count, uint32_t current) {
  for (uint8_t index : track_colour_order) {
    uint32_t rgb = track_colour_table[index].rgb;
    bool used = false;
    for (int i = 0; i < count && !used; i++) used = taken[i] == rgb;
    if (!used) return rgb;
  }
  for (int k = 0; k < kTrackColourOrder; k++)
    if (track_colour_table[track_colour_order[k]].rgb == current)
      return track_colour_table[track_colour_order[(k + 1) % kTrackColourOrder]].rgb;
  return track_colour_table[track_colour_order[0]].rgb;
}

uint32_t track_colour_next_unused(uint32_t current) {
  uintptr_t tracks[16];
  uint32_t taken[16];
  int n = padroute_drum_tracks(tracks);
  for (int i = 0; i < n; i++) taken[i] = track_colour(tracks[i]);
  return track_colour_next_of(taken, n, current);
}

void trkcolour_use(trkcolour_setter s) { setter.store(s); }

void trkcolour_init(uintptr_t base) {
  trkcolour_use(stock_fn<trkcolour_setter>(base, SYM_stock_set_int));
  stepscr_up().track_colour.fill(track_colour);
}
