// Per-track MIDI channels, the global choice learned from the stock MIDI parameters, and the MIDI
// port copied to every drum track; `midiout_sync` applies all of it on the stock UI thread.
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "tracks/midiout/midiout.h"

namespace {

namespace L = stock_layout;
constexpr int kTracks = 16;
constexpr size_t kPadsMax = 129;

const midiout_stock* stock;

// A table row is one word, so a note path reading rows while the UI thread rebuilds them never
// pairs one row's program with another's channel: the program shifted left by 5, the channel.
std::atomic<uint64_t> rows[kTracks];
std::atomic<int> row_count;
// Five bits hold channels up to 31, enough for 17 (Off). Program 0x1000 with channel 17 becomes
// 0x20011.
uint64_t row_word(uintptr_t program, int channel) { return uint64_t(program) << 5 | uint64_t(channel); }
uintptr_t row_program(uint64_t w) { return uintptr_t(w >> 5); }
int row_channel(uint64_t w) { return int(w & 31); }

// The drum programs seen by the last sync, with 0 in unused places. midiout_removal_end compares
// the current list with these.
std::atomic<uintptr_t> known[kTracks];
std::atomic<int> global_channel{-1}, global_mode{-1};
std::atomic<int32_t> global_out{kMidioutUnsetPort}, global_in{kMidioutUnsetPort};
// `nesting` counts the removals under way; `sync_posted` is 1 while a posted sync has not started.
std::atomic<int> nesting, sync_posted;

struct drum_track {
  uintptr_t track, program;
  int stored;
};

// Each pad of a program, by a safe read of its pointer; a pad vector that is empty, reversed or
// too long is skipped.
template <typename F>
void each_pad(uintptr_t program, F f) {
  uintptr_t begin = peek_ptr(program + L::program_pads_begin), end = peek_ptr(program + L::program_pads_end);
  if (!begin || end <= begin || (end - begin) / 8 > kPadsMax) return;
  for (uintptr_t at = begin; at < end; at += 8)
    if (uintptr_t pad = peek_ptr(at)) f(pad);
}
void write_pads(uintptr_t program, size_t field, int value) {
  each_pad(program, [&](uintptr_t pad) { *reinterpret_cast<volatile int32_t*>(pad + field) = value; });
}

// 0 can stand for "no row" because only channels 1 to 17 are ever stored in the table.
int old_row(const uint64_t* table, int n, uintptr_t program) {
  for (int i = 0; i < n; i++)
    if (row_program(table[i]) == program) return row_channel(table[i]);
  return 0;
}

void sync_closure(void*) {
  // The flag is cleared before the sync, so a change that arrives while it runs posts another one
  // instead of being lost.
  sync_posted.store(0);
  midiout_sync();
}
void post_sync() {
  // Only the caller that turns the flag from 0 to 1 posts, so a burst of parameter changes ends in
  // one sync.
  if (stock && !sync_posted.exchange(1)) ui_post(stock->post, sync_closure);
}

int read_drum_tracks(drum_track out[kTracks]) {
  uintptr_t tracks[kTracks];
  int n = stock->drum_tracks(tracks);
  for (int i = 0; i < n; i++) {
    char name[64];
    peek_string(tracks[i] + L::track_name, name, sizeof name);
    // A track without a name, or with a stored value outside 0 to 17, follows the global choice.
    int stored = name[0] ? stock->stored_channel(name) : 0;
    out[i] = {tracks[i], peek_ptr(tracks[i] + L::track_program), stored >= 0 && stored <= kMidioutOff ? stored : 0};
  }
  return n;
}

void copy_ports(const drum_track* d, int n) {
  int32_t out = global_out.load(), in = global_in.load();
  int changed = 0;
  for (int i = 0; i < n; i++) {
    // The out port is written only where it differs. Using `out` itself as the fallback makes an
    // unreadable cell look equal, so it is not written.
    if (out != kMidioutUnsetPort && int32_t(peek_u32(d[i].track + L::track_midi_out, uint32_t(out))) != out) {
      stock->set_int(d[i].track + L::track_midi_out, out);
      changed++;
    }
    if (in != kMidioutUnsetPort) stock->set_choice(d[i].track + L::track_midi_in, in);
  }
  if (changed) bkn_log("midiout: MIDI out port 0x%x into %d other tracks\n", unsigned(out), changed);
}

}  // namespace

void midiout_use(const midiout_stock* s) {
  stock = s;
  midiout_notes_use(s);
}

int midiout_scaled(float v, int scale) {
  if (!(v >= -1.0f && v <= 2.0f)) return -1;  // NaN and huge values never reach the conversion
  // For the channel, 0.625 x 16 + 0.5 is 10.5, which gives 10; for the mode, 0.5 x 2 + 0.5 is 1.5,
  // which gives 1.
  return int(v * float(scale) + 0.5f);
}

int midiout_row_channel(uintptr_t program) {
  if (!program) return 0;
  // Pairs with the release store of the count in midiout_sync: a reader that sees the new count
  // also sees the rows stored before it.
  int n = row_count.load(std::memory_order_acquire);
  for (int i = 0; i < n && i < kTracks; i++) {
    uint64_t w = rows[i].load(std::memory_order_acquire);
    if (row_program(w) == program) return row_channel(w);
  }
  return 0;
}

int midiout_current_program(uintptr_t program) {
  if (!program) return 0;
  for (auto& k : known)
    if (k.load(std::memory_order_relaxed) == program) return 1;
  return midiout_row_channel(program) != 0;
}

void midiout_global(int* channel, int* mode, int32_t* out, int32_t* in) {
  *channel = global_channel.load();
  *mode = global_mode.load();
  *out = global_out.load();
  *in = global_in.load();
}

int midiout_track_ch(uintptr_t track) { return track ? midiout_row_channel(peek_ptr(track + L::track_program)) : 0; }

// The global choice is learned from the value as it came in, and only then is the value replaced
// for a program with its own setting. Choosing channel 10 on a program with own channel 3 stores
// 10 as the global channel but passes 3/16 = 0.1875 on.
void midiout_param(uintptr_t owner, uintptr_t program, int target, int id, float value) {
  if (stock->submix_touch) stock->submix_touch(program);
  if (id == L::midi_param_mode) {
    int mode = midiout_scaled(value, 2);
    if (mode >= 0 && mode <= 2 && mode != global_mode.load()) {
      global_mode.store(mode);
      post_sync();
    }
    if (midiout_row_channel(program) == kMidioutOff) value = 0;
  } else if (id == L::midi_param_channel) {
    int channel = midiout_scaled(value, 16);
    if (channel >= 0 && channel <= 16 && channel != global_channel.load()) {
      global_channel.store(channel);
      post_sync();
    }
    int own = midiout_row_channel(program);
    if (own >= 1 && own <= 16) value = float(own) / 16.0f;
  }
  // A nonzero answer from `fan` means the change has been dealt with, so the setter is not called
  // again here.
  if (stock->fan && stock->fan(owner, program, target, id, stock->set_param, value)) return;
  stock->set_param(owner, program, target, id, value);
}

void midiout_ports(uintptr_t track, int32_t out, int32_t in) {
  stock->set_ports(track, out, in);
  // An unset port leaves the remembered one as it was, so choosing only one direction does not
  // disturb the other.
  if (out != kMidioutUnsetPort) global_out.store(out);
  if (in != kMidioutUnsetPort) global_in.store(in);
  post_sync();
}

void midiout_sync() {
  if (!stock || !stock->set_param) return;
  drum_track d[kTracks];
  int n = read_drum_tracks(d);
  if (stock->set_ports) copy_ports(d, n);

  uint64_t before[kTracks];
  int before_n = row_count.load();
  // The old table is copied before the rows are rewritten, because old_row must tell which
  // programs had their own channel or were Off until now.
  for (int i = 0; i < before_n; i++) before[i] = rows[i].load();
  int channel = global_channel.load(), mode = global_mode.load();

  for (int i = 0; i < n; i++) {
    if (d[i].stored != 0) continue;
    // A track that has just returned to the global choice still carries its old values in its
    // pads, so they are reset even when no global choice is known yet, to channel 0 and mode 1.
    // Other following tracks are written only with values already learned.
    if (old_row(before, before_n, d[i].program)) {
      write_pads(d[i].program, L::instr_midi_channel, channel >= 0 ? channel : 0);
      write_pads(d[i].program, L::instr_midi_mode, mode >= 0 ? mode : 1);
    } else {
      if (channel >= 0) write_pads(d[i].program, L::instr_midi_channel, channel);
      if (mode >= 0) write_pads(d[i].program, L::instr_midi_mode, mode);
    }
  }

  int count = 0, off = 0;
  for (int i = 0; i < n && count < kTracks; i++) {
    int stored = d[i].stored;
    if (stored == 0) continue;
    if (stored == kMidioutOff) {
      write_pads(d[i].program, L::instr_midi_mode, 0);
      off++;
    } else {
      write_pads(d[i].program, L::instr_midi_channel, stored);
      // Without a learned mode only a track coming back from Off needs a write, since its pads
      // were set to mode 0.
      if (mode >= 0) write_pads(d[i].program, L::instr_midi_mode, mode);
      else if (old_row(before, before_n, d[i].program) == kMidioutOff) write_pads(d[i].program, L::instr_midi_mode, 1);
    }
    // Rows are packed without gaps, so a row's index is not the track's number.
    rows[count++].store(row_word(d[i].program, stored), std::memory_order_release);
  }
  // rows past the new count are cleared before the count shrinks
  for (int i = count; i < before_n; i++) rows[i].store(0, std::memory_order_release);
  row_count.store(count, std::memory_order_release);

  // During a removal, programs in `known` that left the list get their open notes ended. This has
  // to come before `known` is overwritten below, which would lose them.
  if (nesting.load() > 0)
    for (auto& k : known) {
      uintptr_t p = k.load();
      bool still = false;
      for (int i = 0; i < n && !still; i++) still = d[i].program == p;
      if (!p || still) continue;
      bkn_log("midiout: drum Program %p gone: its open notes end\n", reinterpret_cast<void*>(p));
      midiout_end_program(p, 1);
    }
  for (int i = 0; i < kTracks; i++) known[i].store(i < n ? d[i].program : 0);
  // Comes after `known` and the rows are updated, since these decide which programs are still
  // current.
  midiout_notes_forget();

  int32_t out = global_out.load(), in = global_in.load();
  bkn_log("midiout: %d drum tracks, %d MIDI tracks, %d Off (global ch %d mode %d, port out 0x%x in 0x%x)\n", n,
          count - off, off, channel, mode, unsigned(out), unsigned(in));
}

void midiout_removal_begin() { nesting.fetch_add(1); }

void midiout_removal_end() {
  // Only the outermost end compares the lists, and it syncs while the count is still 1, because
  // midiout_sync ends the notes of removed programs only when the count is above 0.
  if (nesting.load() == 1 && stock) {
    uintptr_t tracks[kTracks];
    int n = stock->drum_tracks(tracks);
    bool differ = false;
    for (int i = 0; i < kTracks && !differ; i++)
      differ = known[i].load() != (i < n ? peek_ptr(tracks[i] + L::track_program) : 0);
    if (differ) midiout_sync();
  }
  int now = nesting.load();
  // The loop never takes the count below 0, so an end without a begin has no effect. A failed
  // exchange reloads `now` and tries again.
  while (now > 0 && !nesting.compare_exchange_weak(now, now - 1)) {
  }
}
