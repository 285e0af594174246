// The Audio note mute over voice vectors of any length and content (any owners and states, null
// entries, a vector whose end lies before its begin or mid-pointer), any note table and any
// event bytes: every walk stays in the vector, never past 1,024 voices, and releases only
// sounding voices of the event's pad, once each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/builds/layout.h"
#include "sequencer/notechoke.h"
#include "tests/fuzz/fuzz_input.h"

namespace L = stock_layout;

namespace {

constexpr size_t kDrumVoices = L::build_current.drum_voices;
constexpr uintptr_t kBase = 0x400000, kSite = 0x1000;
constexpr int kVoiceRecords = 64, kPads = 4;

uintptr_t drum_vtable_word;
alignas(8) uint8_t program[kDrumVoices + 32];
alignas(8) uint8_t pads[kPads][L::instr_pad_index + 8];
uintptr_t pad_list[kPads];
alignas(8) uint8_t records[kVoiceRecords][56];
alignas(8) uint8_t track[L::track_program + 8], player[16], event[56];
int64_t prep_object;
uintptr_t chosen;  // the pad instrument the walk may release
std::vector<uintptr_t> released;
int mute_type;

void release(uintptr_t voice, int, int, float) {
  bool record = false;
  for (auto& r : records) record |= voice == uintptr_t(r);
  uintptr_t owner;
  uint32_t state;
  memcpy(&owner, reinterpret_cast<void*>(voice + L::pvoice_owner), 8);
  memcpy(&state, reinterpret_cast<void*>(voice + L::pvoice_state), 4);
  if (!record || owner != chosen || state == L::pvoice_released) abort();
  released.push_back(voice);
  put(reinterpret_cast<unsigned char*>(voice), L::pvoice_state, L::pvoice_released);  // as the stock's release
}
void prep(uintptr_t p) {
  if (p != uintptr_t(&prep_object)) abort();
}
void post(uintptr_t listeners, int what, int count, uintptr_t p, uintptr_t) {
  if (listeners != uintptr_t(program) + kDrumVoices + L::drum_listeners || what != 64 || count != 1 ||
      p != uintptr_t(program))
    abort();
}

const notechoke_stock kStock{kBase, release, prep, post, {kSite, 0, 0}, uintptr_t(&drum_vtable_word), kDrumVoices,
                             0, [] { return mute_type; }};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  notechoke_start(&kStock);
  memset(program, 0, sizeof program);
  memset(pads, 0, sizeof pads);
  memset(records, 0, sizeof records);
  released.clear();
  mute_type = in.byte() & 1;
  put(program, 0, in.byte() & 1 ? uintptr_t(&mute_type) : uintptr_t(&drum_vtable_word));
  for (int p = 0; p < kPads; p++) {
    pad_list[p] = uintptr_t(pads[p]);
    if (in.byte() & 1) put(pads[p], L::instr_release_prep, uintptr_t(&prep_object));
  }
  put(program, L::program_pads_begin, uintptr_t(pad_list));
  put(program, L::program_pads_end, uintptr_t(pad_list + in.small(0, kPads)));
  for (int note = 0; note < 128; note++) put(program, L::program_note_table + 4 * size_t(note), uint32_t(in.small(0, 6) * 64 + 2));
  for (auto& r : records) {
    uint8_t who = in.byte();
    put(r, L::pvoice_owner, who % 5 < kPads ? uintptr_t(pads[who % 5]) : uintptr_t(0));
    put(r, L::pvoice_state, uint32_t(in.small(5, 7)));
  }
  // the vector: up to 1,100 entries, each a record, null, or the same record again
  const size_t count = size_t(in.take<uint16_t>() % 1101);
  std::vector<uintptr_t> vector(count + 1);
  for (size_t i = 0; i < count; i++) {
    uint8_t b = in.byte();
    vector[i] = b == 255 ? 0 : uintptr_t(records[b % kVoiceRecords]);
  }
  uint8_t shape = in.byte();
  uintptr_t begin = uintptr_t(vector.data()), end = begin + 8 * count;
  if (shape == 1) end = begin + 8 * count + 3;  // mid-pointer
  if (shape == 2) std::swap(begin, end);
  put(program, kDrumVoices, begin);
  put(program, kDrumVoices + L::drum_voices_end, end);
  put(track, L::track_program, uintptr_t(program));
  put(player, L::dispatch_player_track, uintptr_t(track));
  put(event, L::ev_kind, uint8_t(in.small(2, 3)));
  put(event, L::ev_flag, uint8_t(in.small(0, 1)));
  const uint8_t note = in.byte();
  put(event, L::ev_note, note);

  // the pad the event's note names, if any
  chosen = 0;
  uint32_t entry;
  memcpy(&entry, program + L::program_note_table + 4 * size_t(note & 127), 4);
  int pad = L::notetable_pad(entry, false);
  uintptr_t pads_end;
  memcpy(&pads_end, program + L::program_pads_end, 8);
  if (pad >= 0 && size_t(pad) < (pads_end - uintptr_t(pad_list)) / 8) chosen = pad_list[pad];
  int n = notechoke_event(kBase + kSite, 0, uintptr_t(player), uintptr_t(event));
  if (n != int(released.size()) || n > int(kNotechokeMaxVoices)) abort();
  // a direct call on any of the pads
  released.clear();
  chosen = uintptr_t(pads[in.byte() % kPads]);
  n = notechoke_pad(uintptr_t(program), chosen, 0);
  if (n != int(released.size())) abort();
  return 0;
}
