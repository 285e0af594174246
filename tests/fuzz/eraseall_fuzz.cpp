// The "All" erase over stock memory of any bytes: a clip whose tree links point anywhere, a
// closure whose state names a parameter list of any length and address (or one id), a program
// whose note-to-pad table holds any values, with All on and off. Every read stays a safe one.
#include <cstring>

#include "core/builds/layout.h"
#include "core/settings.h"
#include "sequencer/eraseall.h"
#include "ui/text.h"

namespace {
constexpr int kTracks = 1;
}  // namespace
#include "tests/fuzz/hostile_events.h"

namespace {

struct world : hostile_events {
  alignas(8) unsigned char state[L::efilter_size], closure[L::fclosure_fn + 8], eraser[L::eraser_dialog + 8];
  int32_t ids[8];
  int32_t dialog[2];
};
world* w;
fuzz_input in;

int stock_match(const void*, uintptr_t event) { return int(event & 1); }
int per_pad(uintptr_t, int param) { return param & 1; }
int notice(const char*, const char*) { return 0; }
uintptr_t eraser() { return uintptr_t(w->eraser); }
int64_t clock_ms() { return 0; }

// The list of ids: the world's, a stray address, or none; its end anywhere after it.
void make_state(bool id_alone) {
  for (int32_t& id : w->ids) id = in.byte() & 1 ? 256 + (in.byte() & 1) * (7 - 256) : in.take<int32_t>();
  uint8_t how = in.byte();
  uintptr_t begin = how & 1 ? uintptr_t(w->ids) : how & 2 ? uintptr_t(0x10) : how & 4 ? uintptr_t(w->ids) + 3 : 0;
  uintptr_t end = begin + (how & 8 ? size_t(in.take<uint32_t>()) : 4 * size_t(in.byte() % 9));
  if (id_alone) {
    put(w->state, L::efilter_id, w->ids[0]);
  } else {
    put(w->state, L::efilter_ids_begin, begin);
    put(w->state, L::efilter_ids_end, end);
  }
  put(w->state, L::efilter_program, in.byte() & 1 ? uintptr_t(w->program[0]) : uintptr_t(0));
  put(w->state, L::efilter_pad, int32_t(int8_t(in.byte())));
  for (int n = 0; n < 128; n++)
    put(w->program[0], L::program_note_table + L::notetable_pads + 4 * size_t(n), uint32_t(in.byte()) * 3);
}

}  // namespace

// The paints are never reached here; the step screen's model reads two settings.
int text_draw(uint32_t*, int, int, int x, int, const char*, uint32_t, int) { return x; }
int text_width(const char*, int) { return 0; }
int settings_follow_playhead() { return 0; }
int settings_tv_names() { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static world the_world;
  w = &the_world;
  events_now = w;
  memset(w, 0, sizeof *w);
  in = {data, size};
  uint8_t flags = in.byte();
  bool id_alone = flags & 1;
  eraseall_stock s{};
  s.eraser = eraser;
  s.notice = notice;
  s.now_ms = clock_ms;
  s.stock_filter_fn = uintptr_t(stock_match);
  s.filter_match = flags & 2 ? stock_match : nullptr;
  s.param_per_pad = flags & 4 ? per_pad : nullptr;
  s.id_alone = id_alone;
  s.note_258_no_pad = flags & 8;
  eraseall_use(s);
  hostile_tree(0, in);
  make_state(id_alone);
  put(w->closure, L::fclosure_state, uintptr_t(w->state));
  put(w->closure, L::fclosure_fn, uintptr_t(stock_match));
  // the dialog shows; B2 turns All on for some inputs, and a track dialog may precede it
  put(w->eraser, L::eraser_dialog, uintptr_t(w->dialog));
  if (flags & 16) eraseall_track_dialog();
  w->dialog[0] = 1;
  eraseall_cycle();
  if (flags & 32 && !eraseall_all()) eraseall_note(13, 1);
  if (!(flags & 32) && eraseall_all()) eraseall_note(13, 1);
  eraseall_note(13, 0);
  eraseall_before_erase(uintptr_t(w->list[0]), uintptr_t(w->closure));
  w->dialog[0] = 0;
  eraseall_cycle();
  return 0;
}
