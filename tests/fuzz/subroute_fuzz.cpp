// The command words "subroute", "subtrack" and "padout" on argument text of any bytes, applied
// over any bytes as the stock's drum tracks, programs and pads: words tagged 0xA5 in their top
// byte become pointers into the same bytes, 0x5C the drum class. The stock route setter may be
// called at most once a line, only for a line whose numbers are all in range, on a route cell of
// those bytes, with the record it held but for the type and index the line asked for.
#include <cstring>
#include <string>

#include "core/builds/layout.h"
#include "core/fields.h"
#include "core/peek.h"
#include "core/synth.h"
#include "fuzz_input.h"
#include "mixer/submix/submix.h"
#include "wiring/wiring.h"

namespace {

namespace L = stock_layout;
constexpr size_t kArena = 4096, kTail = 512;  // the tail covers a pad's Out record
constexpr int kDrumTracks = 16, kWholeTrack = 255, kLastBus = 7;
alignas(16) unsigned char arena[kArena + kTail];
alignas(8) unsigned char drum_class[8];
uintptr_t tracks[kDrumTracks];
int track_count;

uintptr_t arena_at(uint16_t offset) { return uintptr_t(arena) + offset % kArena; }
bool in_arena(uintptr_t p, size_t n) { return p >= uintptr_t(arena) && p + n <= uintptr_t(arena) + sizeof arena; }

struct setter_call {
  int count;
  uintptr_t cell;
  unsigned char before[L::route_size], value[L::route_size];
} call;

void set_route(void* cell, const void* value) {
  auto c = uintptr_t(cell);
  if (!in_arena(c, L::route_size) || call.count++) __builtin_trap();
  call.cell = c;
  memcpy(call.before, cell, L::route_size);
  memcpy(call.value, value, L::route_size);
  memcpy(cell, value, L::route_size);
}

void post_now(ui_closure* c) { c->invoker(c->captured); }  // the stock UI queue, run at once

struct word {
  const char* text;
  int needs;
};
const word kWords[] = {{"subroute", 3}, {"subtrack", 2}, {"padout", 3}};

bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Every number the word reads is given and in range.
bool line_valid(int w, const synth_line& l) {
  if (l.n - 1 < kWords[w].needs) return false;
  const int* v = l.v;
  if (!in(v[0], 0, 15)) return false;
  if (w == 0) return (in(v[1], 0, 127) || v[1] == kWholeTrack) && in(v[2], 0, kLastBus);
  if (w == 1) return in(v[1], 0, kLastBus);
  return in(v[1], 0, 127) && in(v[2], 0, 2);
}

void check_call(int w, const synth_line& l) {
  int32_t type = field_get<int32_t>(call.value, L::route_type), index = field_get<int32_t>(call.value, L::route_index);
  int32_t was_type = field_get<int32_t>(call.before, L::route_type);
  int pad = w == 1 ? kWholeTrack : l.v[1];
  if (w == 2 ? (type != l.v[2] || index != 0) : (type != 1 || index != (w == 1 ? l.v[1] : l.v[2]))) __builtin_trap();
  if (w == 0 && pad != kWholeTrack && was_type != 1) __builtin_trap();  // only a pad already on a submix moves
  for (size_t i = 0; i < L::route_size; i++)
    if ((i < L::route_type || i >= L::route_type + 4) && (i < L::route_index || i >= L::route_index + 4) &&
        call.before[i] != call.value[i])
      __builtin_trap();
  uintptr_t program = peek_ptr(tracks[l.v[0]] + L::track_program);
  uintptr_t want = program + L::program_strip + L::strip_route;
  if (pad != kWholeTrack) {
    uintptr_t begin = peek_ptr(program + L::program_pads_begin);
    want = peek_ptr(begin + 8 * uintptr_t(pad)) + L::instr_out;
  }
  if (call.cell != want) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  synth_use_words(wiring_words());
  fuzz_input in{data, size};
  uint8_t flags = in.byte();
  track_count = flags % (kDrumTracks + 1);
  for (uintptr_t& t : tracks) t = arena_at(in.take<uint16_t>());
  memset(arena, 0, sizeof arena);
  in.raw(arena, kArena);
  for (size_t at = 0; at + 8 <= kArena; at += 8) {
    uint64_t w;
    memcpy(&w, arena + at, 8);
    if (w >> 56 == 0xA5) w = arena_at(uint16_t(w));
    else if (w >> 56 == 0x5C) w = uintptr_t(drum_class);
    else continue;
    memcpy(arena + at, &w, 8);
  }

  static submix_stock stock{};
  stock.post = post_now;
  stock.set_route = set_route;
  stock.drum_tracks = [](uintptr_t out[16]) {
    memcpy(out, tracks, sizeof tracks);
    return track_count;
  };
  stock.drum_program = [](uintptr_t program) { return int(peek_ptr(program) == uintptr_t(drum_class)); };
  submix_use(&stock, flags >> 5 & 1);
  bool armed = flags >> 6 & 1;
  submix_arm(armed);

  std::string text(reinterpret_cast<const char*>(in.p), in.n);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find_first_of("\r\n", at);
    std::string args = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (args.empty() || args.find('\0') != std::string::npos) continue;
    int w = uint8_t(args[0]) % 3;
    std::string line = std::string(kWords[w].text) + " " + args.substr(1);
    synth_line l;
    bool parsed = synth_parse(line.c_str(), &l);
    call.count = 0;
    synth_run_line(line.c_str());
    if (!call.count) continue;
    if (!parsed || !armed || !line_valid(w, l) || l.v[0] >= track_count) __builtin_trap();
    check_call(w, l);
  }
  return 0;
}
