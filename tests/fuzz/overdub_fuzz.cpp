// The overdub hooks on hostile take records: the take's and the base's path texts lie at the
// end of a page followed by an unreadable one (with or without their NUL), and the take's
// counts, the base sample's frames and slices and the K2 object are any values.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/builds/layout.h"
#include "sequencer/overdub.h"
#include "sequencer/overdub_state.h"
#include "tests/fuzz/fuzz_input.h"
#include "ui/text.h"

// The label's painter is never reached here.
int text_draw(uint32_t*, int, int, int, int, const char*, uint32_t, int) { return 0; }
int text_width(const char*, int) { return 0; }

namespace {

namespace L = stock_layout;

struct objects {
  alignas(8) unsigned char recorder[0x900], looper[128], record[64], meta[64], loader[64], file[64];
  alignas(8) unsigned char instr[512], sample[128], kfx[64], props[64], k2[8];
};
objects* o;
long ticks;
double bpm;
int k, base_pad, k2_absent, no_instr;
long s;

size_t page_size() { return size_t(sysconf(_SC_PAGESIZE)); }

// Two pages, the second unreadable: a text of up to a page put at the end of the first.
char* guarded_end() {
  auto* p =
      static_cast<char*>(mmap(nullptr, 2 * page_size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (p == MAP_FAILED || mprotect(p + page_size(), page_size(), PROT_NONE) != 0) abort();
  return p + page_size();
}

overdub_stock fake() {
  overdub_stock st{};
  st.toseq = [] { return 1; };
  st.overdub = [] { return 1; };
  st.set_overdub = [](int) {};
  st.take = [](void** looper, long* t, double* b) {
    *looper = o->looper;
    *t = ticks;
    *b = bpm;
    return 1;
  };
  st.base_pad = [] { return base_pad; };
  st.probe_t = [](long* start, long* length, int* armed) {
    *start = 0, *length = 0, *armed = 1;
    return 0L;
  };
  st.rebase_t = [](long) {};
  st.label_shown = [] { return 1; };
  st.take_shift = [](void*, long* ps, long* d, long* r) {
    *ps = s, *d = 0, *r = 0;
    return k;
  };
  st.rebase = [](void*, long, long) { return -1L; };
  st.question = [] { return 0; };
  st.pad_instr = [](uintptr_t*) { return no_instr ? uintptr_t(0) : uintptr_t(o->instr); };
  st.knobfx = [] { return k2_absent ? uintptr_t(0x20) : uintptr_t(o->kfx); };
  st.now_ms = [] { return int64_t(0); };
  return st;
}
overdub_stock stock = fake();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  static objects all;
  memset(&all, 0, sizeof all);
  o = &all;
  overdub_reset_for_tests();
  overdub_use(&stock);
  ticks = in.take<int32_t>();
  bpm = double(in.small(0, 300));
  k = in.byte() & 1;
  s = in.take<int16_t>();
  base_pad = in.small(-1, 8);
  k2_absent = in.byte() & 1;
  put(o->looper, L::looper_recorder, uintptr_t(o->recorder));
  put(o->record, L::takerec_meta, uintptr_t(o->meta));
  put(o->record, L::takerec_file, uintptr_t(o->file));
  put(o->record, L::takerec_loader, uintptr_t(o->loader));
  put(o->record, L::takerec_frames, int64_t(in.take<int32_t>()));
  put(o->loader, L::takeloader_meta, uintptr_t(o->meta));
  put(o->meta, L::takemeta_channels, in.take<uint32_t>());
  put(o->meta, L::takemeta_rate, in.take<int32_t>());
  put(o->meta, L::takemeta_frames, int64_t(in.take<int32_t>()));
  no_instr = in.byte() & 1;
  put(o->instr, L::instr_layer_samples, uintptr_t(o->sample));
  put(o->sample, L::sample_frames, int64_t(in.take<int32_t>()));
  // slices: a begin and an end of any order within the sample
  put(o->sample, L::sample_slices, uintptr_t(o->sample + in.small(0, 16)));
  put(o->sample, L::sample_slices + 8, uintptr_t(o->sample + in.small(0, 16)));
  put(o->kfx, L::knobfx_recording, uintptr_t(o->props));
  put(o->props, L::recprops_looper_k2, uintptr_t(o->k2));
  o->k2[L::k2_mode] = in.byte();
  // the two texts, the rest of the input split by its first byte, each at its guarded page's end
  static char* take_end = guarded_end();
  static char* base_end = guarded_end();
  size_t split = in.byte();
  size_t take_len = std::min(split, in.n);
  char* take_text = take_end - take_len;
  in.raw(take_text, take_len);
  put(o->file, L::string_data, uintptr_t(take_text));
  size_t base_len = std::min(in.n, page_size());
  char* base_text = base_end - base_len;
  in.raw(base_text, base_len);
  put(o->sample, L::sample_path + L::string_data, uintptr_t(base_text));
  overdub_h_stop(uintptr_t(o->recorder), uintptr_t(o->record));
  overdub_h_fold(uintptr_t(o->loader), uintptr_t(o->file));
  uint64_t regs[10] = {};
  overdub_h_trim(regs);
  overdub_note(14, 100);
  overdub_note(14, 0);
  overdub_cycle();
  return 0;
}
