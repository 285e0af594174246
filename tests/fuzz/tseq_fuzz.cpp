// To Seq over clips of any bytes: the layer walk, the base search's walk and the replace step's
// walk over trees whose links point anywhere (they end within the list's count), the completion
// over pad lists of any bounds and pads, in the take's undo group or not, and the pad-hit queue
// fed hits of any pad, hold and velocity.
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "core/builds/layout.h"
#include "sequencer/tseq/tseq.h"
#include "sequencer/tseq/tseq_state.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

namespace L = stock_layout;
constexpr size_t kNode = L::rb_value + L::ev_size;
constexpr int kNodes = 32;

template <class T>
void put(void* at, size_t offset, T v) {
  memcpy(static_cast<char*>(at) + offset, &v, sizeof v);
}

struct world {
  alignas(8) unsigned char clip[L::clip_evcount + 8], nodes[kNodes][kNode];
  alignas(8) unsigned char controller[128], host[32], project[256], track[64], program[2048], command[64];
  alignas(8) int32_t pads[8];
  uintptr_t instruments[128];
  std::set<uintptr_t> removed;
} w;

uintptr_t link(fuzz_input& in, int n) {
  int pick = in.byte() % (n + 4);
  if (pick == 0) return 0;
  if (pick == 1) return uintptr_t(w.clip + L::clip_evheader);
  if (pick == 2) return 0x20;
  if (pick == 3) return uintptr_t(w.nodes[0]) + 3;
  return uintptr_t(w.nodes[pick - 4]);
}

void links(fuzz_input& in, unsigned char* node, int n) {
  for (size_t field : {L::rb_parent, L::rb_left, L::rb_right}) put(node, field, link(in, n));
}

tseq_stock stock() {
  tseq_stock s{};
  s.controller = [] { return uintptr_t(w.controller); };
  s.project = [] { return uintptr_t(w.project); };
  s.overdub = [] { return 1; };
  s.toseq = [] { return 1; };
  s.group_begin = [](uintptr_t, const char*) { return 0; };
  s.group_end = [] {};
  s.submit = [](uintptr_t, uintptr_t command, uintptr_t) {
    tseq_h_done(command);
    return 0L;
  };
  s.add_event = [](uintptr_t, int pad, int, float) {
    if (pad < 0 || pad > 127) __builtin_trap();
    uint64_t regs[10] = {0, uintptr_t(w.clip), 0x5e7};
    tseq_h_replace(regs);
  };
  s.evset_has = [](uintptr_t, uintptr_t r) { return int(w.removed.count(r)); };
  s.evset_insert = [](uintptr_t, uintptr_t r) {
    if (r < uintptr_t(w.nodes) || r >= uintptr_t(w.nodes + kNodes)) __builtin_trap();  // a record of the list only
    w.removed.insert(r);
  };
  s.midi_handler = [] { return uintptr_t(0x3100); };
  s.pad_on = [](uintptr_t, int, int pad, uintptr_t, int, float) {
    if (pad < 0 || pad > 127) __builtin_trap();
  };
  s.pad_off = [](uintptr_t, int, int, int) {};
  return s;
}

}  // namespace

// Neighbours the target does not reach: the label's text and the undo names' track numbers.
int text_draw(uint32_t*, int, int, int x, int, const char*, uint32_t, int) { return x; }
int text_width(const char*, int) { return 0; }
int padroute_drum_tracks(uintptr_t*) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tseq_stock calls = stock();
  fuzz_input in{data, size};
  memset(&w.clip, 0, sizeof w.clip);
  memset(w.nodes, 0, sizeof w.nodes);
  w.removed.clear();
  tseq_reset_for_tests();
  tseq_use(&calls, 0);
  const int n = in.byte() % (kNodes + 1);
  links(in, w.clip + L::clip_evheader, n);
  put(w.clip, L::clip_evcount, int64_t(int8_t(in.byte())));
  for (int i = 0; i < n; i++) {
    links(in, w.nodes[i], n);
    unsigned char* r = w.nodes[i] + L::rb_value;
    r[L::ev_kind] = in.byte() % 4;
    r[L::ev_note] = in.byte();
    put(r, L::ev_tick, int64_t(in.byte()) * 960);
    put(r, L::ev_length, int64_t(in.byte() % 4) * 960);
  }
  for (int note = 0; note < 128; note++)
    put(w.program, L::program_note_table + L::notetable_pads + 4 * size_t(note), int32_t(in.byte() % 140));
  put(w.controller, L::stepedit_clip, uintptr_t(w.clip));
  put(w.controller, L::stepedit_list, uintptr_t(w.clip));
  put(w.controller, L::stepedit_host, uintptr_t(w.host));
  put(w.project, L::project_current_track, uintptr_t(w.track));
  put(w.track, L::track_program, uintptr_t(w.program));

  tseq_layer_entry e[kTseqPads];
  tseq_layer_walk(uintptr_t(w.clip), e);
  int pad = in.byte() % 130;
  tseq_find_base(pad, 0, 4 * 960, 960);

  // a completion: its pad list's bounds of any order and alignment, the take armed and finished
  for (int32_t& p : w.pads) p = int32_t(int16_t(in.byte() | in.byte() << 8));
  uintptr_t begin = uintptr_t(w.pads) + in.byte() % 9, end = uintptr_t(w.pads) + in.byte() % 40;
  put(w.command, L::takecmd_pads_begin, begin);
  put(w.command, L::takecmd_pads_end, end);
  tseq_take_state& t = tseq_state();
  t.armed.store(1);
  t.finished.store(1);
  t.t.store(in.byte() % 2 ? 0 : -1);
  t.l.store(960);
  // the controller's own manager opens the group, whose note step adds the note
  const uintptr_t manager = in.byte() % 2 ? 0x4a00 : 0;
  put(w.host, L::host_manager, manager);
  tseq_h_undo(manager, uintptr_t(w.command), 0);

  // hits of any pad, hold and velocity between ticks
  while (in.n) {
    uint8_t op = in.byte();
    if (op & 1)
      tseq_trigger_post_vel(int(int8_t(in.byte())) * 2, long(int8_t(in.byte())), float(in.byte()) / 100.0f);
    else
      tseq_audio_tick(int(in.byte()));
  }
  return 0;
}
