// Chop mode's walks of stock memory, through the safe reads only, so they run over memory of any
// bytes: a pad's chop settings and sample, a sample's slice count, a pad among the drum tracks'
// pads, what entering Chop mode finds and the tap records.
#include <string.h>

#include "core/builds/layout.h"
#include "core/peek.h"
#include "sample/chop.h"

namespace L = stock_layout;

uintptr_t chop_settings_of(uintptr_t instr, uintptr_t settings_class) {
  uintptr_t s = instr ? peek_ptr(instr + L::instr_chop_settings) : 0;
  return s && settings_class && peek_ptr(s) == settings_class ? s : 0;
}

uintptr_t chop_sample_of(uintptr_t instr) { return instr ? peek_ptr(instr + L::instr_layer_samples) : 0; }

int chop_sample_slices(uintptr_t sample) {
  uint64_t v[2];
  if (!sample || peek_bytes(v, sample + L::sample_slices, sizeof v) != 0 || v[1] < v[0]) return -1;
  uint64_t n = (v[1] - v[0]) / L::slice_size;
  return n > 0x7fffffff ? -1 : int(n);  // a vector no process could hold
}

bool chop_pad_on_tracks(const uintptr_t* tracks, int n, uintptr_t instr) {
  if (!instr) return false;
  for (int t = 0; t < n && t < 16; t++) {
    uintptr_t program = tracks[t] ? peek_ptr(tracks[t] + L::track_program) : 0;
    uintptr_t begin = program ? peek_ptr(program + L::program_pads_begin) : 0;
    uintptr_t end = program ? peek_ptr(program + L::program_pads_end) : 0;
    if (!begin || end <= begin) continue;
    uintptr_t last = end - begin > 8 * 128 ? begin + 8 * 128 : end;
    for (uintptr_t p = begin; p + 8 <= last; p += 8)
      if (peek_ptr(p) == instr) return true;
  }
  return false;
}

void chop_entry_read(uintptr_t screen, uintptr_t settings_class, chop_entry_pad* out) {
  *out = chop_entry_pad{};
  out->slices = -1;
  uintptr_t mode = screen ? peek_ptr(screen + L::smode_chop) : 0;
  uintptr_t view = mode ? peek_ptr(mode + L::chopm_view) : 0;
  out->instr = view ? peek_ptr(view + L::chopview_instr) : 0;
  out->settings = chop_settings_of(out->instr, settings_class);
  out->sample = chop_sample_of(out->instr);
  if (!out->sample) return;
  out->frames = int64_t(peek_ptr(out->sample + L::sample_frames));
  out->slices = chop_sample_slices(out->sample);
  out->type = out->settings ? int(peek_u32(out->settings + L::chopset_type, 0)) : 0;
}

int chop_tap_pending(uintptr_t tap) {
  uint32_t bits = tap ? peek_u32(tap + L::choptap_amount, 0) : 0;
  float amount;
  memcpy(&amount, &bits, sizeof amount);
  if (amount == 0.0f) return -1;
  int n = chop_sample_slices(peek_ptr(tap + L::choptap_sample));
  return n >= 0 && n <= 127 ? n : -1;
}

int chop_tap_played(uintptr_t play) {
  uint32_t i = play ? peek_u32(play + L::choptapplay_slice, 0xFFFFFFFF) : 0xFFFFFFFF;
  return i <= 127 ? int(i) : -1;
}
