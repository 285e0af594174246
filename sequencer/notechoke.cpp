// The Audio mute type's release of a pad's voices. Runs on the stock thread that dispatches
// events and on the audio thread: it reads the stock objects in place and keeps no state.
#include "sequencer/notechoke.h"

#include "core/builds/layout.h"

namespace {

namespace L = stock_layout;

constexpr uint64_t kAddressBits = (uint64_t(1) << 48) - 1;  // above them: pointer-authentication bits
constexpr uint8_t kNoteBits = 127;  // the note word's low 7 bits

const notechoke_stock* stock;

// An unchecked read: callers must have ruled out a null object first.
template <typename T>
T at(uintptr_t object, size_t offset) {
  return *reinterpret_cast<const T*>(object + offset);
}

bool from_site(uintptr_t return_address) {
  uintptr_t offset = (return_address & kAddressBits) - stock->base;
  // A site of 0 stands for a call this build does not have and is skipped, so it cannot match an
  // offset of 0.
  for (uintptr_t site : stock->sites)
    if (site && offset == site) return true;
  return false;
}

}  // namespace

void notechoke_start(const notechoke_stock* s) { stock = s; }

notechoke_upper& notechoke_up() {
  static notechoke_upper up;
  return up;
}

// Follows the event to its pad: target, track, program, the program's note table, pad index,
// instrument. A missing link ends the walk with 0. The result only counts the released voices; the
// event itself is not changed.
int notechoke_event(uintptr_t return_address, uintptr_t argument, uintptr_t target, uintptr_t event) {
  if (!stock || !target || !event || stock->mute_type() != 0) return 0;
  if (at<uint8_t>(event, L::ev_kind) != L::ev_kind_note || at<uint8_t>(event, L::ev_flag) != 0) return 0;
  if (!from_site(return_address)) return 0;
  uintptr_t track = at<uintptr_t>(target, L::dispatch_player_track);
  uintptr_t program = track ? at<uintptr_t>(track, L::track_program) : 0;
  if (!program) return 0;
  int note = at<uint8_t>(event, L::ev_note) & kNoteBits;
  // The table holds one 32-bit entry per note, so note 60 is read 240 bytes after the table's
  // first entry.
  uint32_t entry = at<uint32_t>(program, L::program_note_table + L::notetable_pads + 4 * size_t(note));
  int pad = L::notetable_pad(entry, stock->pad_zero_is_none);
  if (pad < 0) return 0;
  uintptr_t begin = at<uintptr_t>(program, L::program_pads_begin), end = at<uintptr_t>(program, L::program_pads_end);
  // The pad index comes from the note table and is checked against the program's own vector: 1024
  // bytes of pointers allow pads 0 to 127.
  if (!begin || end <= begin || size_t(pad) >= (end - begin) / sizeof(uintptr_t)) return 0;
  uintptr_t instrument = at<uintptr_t>(begin, sizeof(uintptr_t) * size_t(pad));
  return instrument ? notechoke_pad(program, instrument, int(argument)) : 0;
}

int notechoke_pad(uintptr_t program, uintptr_t instrument, int how) {
  // The vtable is compared before the voice vector is touched, because drum_voices is an offset
  // that holds only for a drum program.
  if (!program || !instrument || !stock || at<uintptr_t>(program, 0) != stock->drum_vtable) return 0;
  uintptr_t begin = at<uintptr_t>(program, stock->drum_voices);
  uintptr_t end = at<uintptr_t>(program, stock->drum_voices + L::drum_voices_end);
  if (!begin || end <= begin || (end - begin) % sizeof(uintptr_t) != 0) return 0;
  size_t count = (end - begin) / sizeof(uintptr_t);
  // A larger count is taken as an unusable vector and nothing is released, not even the first
  // 1024.
  if (count > kNotechokeMaxVoices) return 0;
  uintptr_t listeners = program + stock->drum_voices + L::drum_listeners;
  int released = 0;
  for (size_t i = 0; i < count; i++) {
    uintptr_t voice = at<uintptr_t>(begin, sizeof(uintptr_t) * i);
    // Voices of other pads and voices already released are passed over, so a repeated call does
    // not release the same voice twice.
    if (!voice || at<uintptr_t>(voice, L::pvoice_owner) != instrument ||
        at<uint32_t>(voice, L::pvoice_state) == L::pvoice_released)
      continue;
    // The instrument's preparation, where it has one, runs before each voice's release, and
    // listeners are told after it.
    if (uintptr_t prep = at<uintptr_t>(instrument, L::instr_release_prep)) stock->release_prep(prep);
    stock->voice_release(voice, how, 0, kNotechokeReleaseTime);
    stock->post_event(listeners, kNotechokePadChanged, 1, program, instrument + L::instr_pad_index);
    released++;
  }
  return released;
}
