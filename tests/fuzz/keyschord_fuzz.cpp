// Chord voices over voice parts of any shape (any voice count, null entries, a vector whose end
// lies before its begin or mid-pointer, voices of any note, value, active byte and tone) and any
// run of pad presses, releases, added tones and known-caller note-offs: the walk stays in the
// vector, only real voices reach the stock release, and no pad list ever holds more than 8 tones.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/builds/layout.h"
#include "sample/keyschord.h"
#include "tests/fuzz/fuzz_input.h"

namespace L = stock_layout;

namespace {

constexpr int kRecords = 32;
constexpr uintptr_t kBase = 0x400000, kSite = 0x1000;

uintptr_t drum_vtable_word = 0x5151;
uintptr_t program[1] = {drum_vtable_word};
alignas(8) unsigned char part[80];
alignas(8) unsigned char records[kRecords][128];
uintptr_t vector[kRecords + 1];
alignas(8) unsigned char event[L::ev_size];
fuzz_input* input;

void voice_release(uintptr_t voice, int, int, float) {
  bool record = false;
  for (auto& r : records) record |= voice == uintptr_t(r);
  if (!record) abort();
  reinterpret_cast<unsigned char*>(voice)[L::pvoice_active] = 0;
}
void note_release(uintptr_t owner, uint64_t, uint64_t, uint64_t, int) {
  uintptr_t begin, end;
  memcpy(&begin, part + L::vpart_voices, 8);
  memcpy(&end, part + L::vpart_voices_end, 8);
  if (owner != uintptr_t(part)) abort();
  for (uintptr_t v = begin; v + 8 <= end; v += 8) {
    uintptr_t voice;
    memcpy(&voice, reinterpret_cast<void*>(v), 8);
    if (voice) keyschord_voice(voice, 1, 0, 0);
  }
}
void held(uintptr_t, int) {}
void note_off(uintptr_t owner, uint64_t a, uint64_t b, int note, uint64_t value) {
  keyschord_rel(owner, a, b, value, note);
  keyschord_held(owner, note);
}
int map_pad(uintptr_t, int, uintptr_t e) {
  input->raw(reinterpret_cast<unsigned char*>(e) + L::ev_varmask, 3);
  return 0;
}
int play_pad(uintptr_t, int pad, int, int velocity) {
  if (!velocity) {
    keyschord_off(0, uintptr_t(part), 0, 0, input->small(-2, 130), input->small(0, 2));
    return 1;
  }
  memset(event, 0, sizeof event);
  keyschord_mods(0, pad, uintptr_t(event));
  for (int n = input->small(0, 10); n > 0; n--) {
    input->raw(event + L::ev_varmask, 18);
    keyschord_add_tone(uintptr_t(event));
  }
  return 1;
}

const keyschord_stock kStock{kBase, note_release, voice_release, note_off, held, map_pad, play_pad, {kSite, 0, 0},
                             drum_vtable_word, 1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  input = &in;
  keyschord_start(&kStock, 1, in.byte() & 1 ? 1 : 0);
  memset(records, 0, sizeof records);
  memset(part, 0, sizeof part);
  for (auto& r : records) {
    r[L::pvoice_active] = in.byte() & 1;
    put<int32_t>(r, L::pvoice_note, in.small(34, 38));
    put<uint64_t>(r, L::pvoice_value, in.small(0, 2));
    in.raw(r + L::pvoice_tone, 3);
  }
  int count = in.small(0, kRecords);
  for (int i = 0; i <= kRecords; i++) vector[i] = i < count && (in.byte() % 8) ? uintptr_t(records[i]) : 0;
  put<uintptr_t>(part, L::vpart_program, uintptr_t(program));
  put<uintptr_t>(part, L::vpart_voices, uintptr_t(vector));
  // the end: the count's, or before the begin, or mid-pointer
  uint8_t shape = in.byte() % 4;
  uintptr_t end = uintptr_t(vector + count) - (shape == 1 ? 3 : 0);
  if (shape == 2) end = uintptr_t(vector) - 16;
  put<uintptr_t>(part, L::vpart_voices_end, end);
  put<uint32_t>(part, L::vpart_flag, in.byte() % 8 == 0);
  for (int steps = 0; steps < 24 && in.n; steps++) {
    int pad = in.small(-1, 17);
    switch (in.byte() % 3) {
      case 0: keyschord_16l(0, pad, 0, 100); break;
      case 1: keyschord_16l(0, pad, 0, 0); break;
      case 2:
        put<int32_t>(part, L::vpart_ending_note, in.small(34, 38));
        in.raw(part + L::vpart_ending_tone, 18);
        keyschord_off(kBase + kSite, uintptr_t(part), 0, 0, in.small(34, 38), in.small(0, 2));
        break;
    }
    int tunes[16];
    for (int p = 0; p < 16; p++)
      if (keyschord_pad_tunes(p, tunes, 16) > kKeyschordTones) abort();
  }
  for (int p = 0; p < 16; p++) keyschord_16l(0, p, 0, 0);
  keyschord_start(nullptr, 0, 0);
  return 0;
}
