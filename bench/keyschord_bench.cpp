// Chord voices' release filter over a voice part of 128 voices of one note, against the 2.9 ms
// period of 128 frames: a 16 Levels pad released while another pad's tones sound (every voice
// weighed, half of them kept, through a stock release that hands each voice to the per-voice
// rule). Goal: below 0.2 %.
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/best_time.h"
#include "bench/goal.h"
#include "core/builds/layout.h"
#include "sample/keyschord.h"

namespace {

namespace L = stock_layout;

constexpr int kVoices = 128, kNote = 36;
constexpr double kPeriodNs = 1e9 * 128 / 44100;
uintptr_t drum_vtable_word = 1;
uintptr_t program[1] = {drum_vtable_word};
alignas(8) unsigned char part[80];
std::vector<std::vector<unsigned char>> voices(kVoices, std::vector<unsigned char>(128));
std::vector<uintptr_t> vector;
volatile int sink;

template <typename T>
void put(void* object, size_t offset, T value) {
  memcpy(static_cast<char*>(object) + offset, &value, sizeof value);
}

__attribute__((noinline)) void voice_release(uintptr_t voice, int, int, float) { sink = int(voice); }
void note_release(uintptr_t, uint64_t, uint64_t, uint64_t, int) {
  for (uintptr_t v : vector) keyschord_voice(v, 1, 0, 0);
}
void held(uintptr_t, int note) { sink = note; }
void note_off(uintptr_t owner, uint64_t a, uint64_t b, int note, uint64_t value) {
  keyschord_rel(owner, a, b, value, note);
  keyschord_held(owner, note);
}
// Each pad sounds its own tune: pad 0's voices and pad 1's share the note.
int map_pad(uintptr_t, int pad, uintptr_t event) {
  auto* e = reinterpret_cast<unsigned char*>(event);
  e[L::ev_varmask] = 1;
  e[L::ev_varbytes] = uint8_t(120 + pad);
  return 0;
}
int play_pad(uintptr_t, int pad, int, int velocity) {
  if (!velocity) {
    keyschord_off(0, uintptr_t(part), 0, 0, kNote, 0);
    return 1;
  }
  alignas(8) unsigned char event[L::ev_size] = {};
  keyschord_mods(0, pad, uintptr_t(event));
  return 1;
}

}  // namespace

int main() {
  const keyschord_stock stock{0, note_release, voice_release, note_off, held, map_pad, play_pad, {0, 0, 0},
                              drum_vtable_word, 1};
  keyschord_start(&stock, 1, 1);
  put(part, L::vpart_program, uintptr_t(program));
  for (int i = 0; i < kVoices; i++) {
    unsigned char* v = voices[size_t(i)].data();
    v[L::pvoice_active] = 1;
    put(v, L::pvoice_note, int32_t(kNote));
    v[L::pvoice_tone] = 1;
    v[L::pvoice_tone + 2] = uint8_t(120 + i % 2);
    vector.push_back(uintptr_t(v));
  }
  put(part, L::vpart_voices, uintptr_t(vector.data()));
  put(part, L::vpart_voices_end, uintptr_t(vector.data() + vector.size()));
  keyschord_16l(0, 1, 0, 100);  // pad 1's list: the voices the filter keeps
  const double ns = best_ns(2000, [&](int) {
    keyschord_16l(0, 0, 0, 100);
    keyschord_16l(0, 0, 0, 0);
  });
  printf("keyschord release filter over %d voices: %.0f ns (%.3f %%) of the %.0f ns period (goal below 0.2 %%)\n",
         kVoices, ns, 100.0 * ns / kPeriodNs, kPeriodNs);
  bench_goal("keyschord release filter, 128 voices", 100.0 * ns / kPeriodNs, "% of the period", 0.2, true);
  return sink < -1;
}
