// The pick lights: the pad colours while PAD BANK or SEQ is held, the refresh that recomputes
// them on the stock UI thread, and the polls and grid answers of the select-grid thread.
#include <atomic>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "mixer/padmix/padmix.h"
#include "sample/chop.h"
#include "sequencer/seqpads.h"
#include "tracks/trkmute/trkmute.h"
#include "tracks/trksel/trksel.h"
#include "tracks/trksel/trksel_state.h"
#include "ui/padled.h"

namespace {

namespace L = stock_layout;
constexpr int kPads = 16, kBanks = 8;
constexpr uint32_t kWhite = 0xffffff, kUsed = 0xff0000, kEmpty = 0x1a0000, kQueued = 0xff0000;
constexpr int64_t kGridDelay = 300, kRecomputeEvery = 100, kSeqModeShown = 80, kSeqHandBack = 500;

trksel_shared& S = trksel_state;
const trksel_stock& stock() { return trksel_stock_calls(); }
// A hook that is not installed counts as a no.
bool yes(int (*query)()) { return query && query(); }

// The pick colours, the track count (-1: nothing cached) and the current track, written on the
// UI thread under a sequence counter and read by the audio thread.
std::atomic<uint32_t> cache_counter;
std::atomic<uint32_t> cache_rgb[kPads];
std::atomic<int> cache_tracks{-1}, cache_current{-1};
// The current bank in bits 8 and up with one bit per used bank below, as trksel_banks_word packs
// them; -1 when unknown.
std::atomic<int32_t> used_banks{-1};
// seq_override is set while padled shows our SEQ colours; recompute_in_flight while a posted
// recompute has not started.
std::atomic<int> seq_override, recompute_in_flight;
// The two grid values hold the press time a refresh was last posted for, so that polling posts one
// refresh per press.
std::atomic<int64_t> seq_mode_seen, last_recompute, grid_seq_press, grid_track_press;

int tracks() { return stock().track_count ? stock().track_count() : 0; }
int current_track() { return stock().current_track ? stock().current_track() : -1; }
int sequences() { return stock().sequence_count ? stock().sequence_count() : 0; }
int current_sequence() { return stock().current_sequence ? stock().current_sequence() : -1; }

int bank() {
  uintptr_t c = trksel_controller();
  uintptr_t b = c ? peek_ptr(c + L::padbank_bank) : 0;
  if (!b) return -1;
  // An unreadable index falls back to all ones, which turns into -1 and fails the range test
  // below.
  int index = int(peek_u32(b + L::bank_index, 0xffffffff));
  return index >= 0 && index < kBanks ? index : -1;
}

bool others_hold_lights() { return yes(padmix_leds_on) || trkmute_leds_on(); }

// Which pad banks hold something: sequences in the stock SEQ pad mode, slices in Chop mode, else
// the current drum track's pads.
int32_t banks_word(int current) {
  int b = bank();
  if (b < 0 || tracks() <= 0) return -1;
  if (yes(seqpads_open)) {
    if (!stock().sequence_used) return -1;
    return trksel_banks_word(b, trksel_group_banks(sequences(), [](int i, void*) { return stock().sequence_used(i); },
                                                   nullptr));
  }
  // A negative slice count, or no chop hook, means Chop mode does not apply, and the drum track's
  // pads decide.
  int slices = chop_slice_count ? chop_slice_count() : -1;
  if (slices >= 0) return trksel_banks_word(b, trksel_chop_banks(slices));
  if (current < 0 || !stock().pad_in_use) return -1;
  return trksel_banks_word(b, trksel_group_banks(kBanks * kPads, [](int i, void*) { return stock().pad_in_use(i); },
                                                 nullptr));
}

bool pick_view() { return trksel_held() && (S.shift.load() || S.enc_turned.load()); }

// Runs on the UI thread. It compares fresh colours with the cache and writes only on a change, so
// the repeated calls from trksel_bank_poll cost no repaint while nothing moves.
void recompute() {
  uint32_t rgb[kPads] = {};
  int c = current_track(), count;
  if (S.mute_combo.load())
    count = trkmute_mode_rgb(rgb);
  else
    count = trkmute_pick_rgb(rgb, c);
  if (count < 0) count = tracks() < kPads ? tracks() : kPads;  // track-mute mode is not installed
  int32_t word = S.mute_combo.load() ? -1 : banks_word(c);
  bool banks_changed = used_banks.exchange(word) != word;
  if (banks_changed && trksel_debug()) bkn_log("trksel: PAD BANK used banks %02x, current %d\n", word & 0xff, word >> 8);
  bool same = count == cache_tracks.load() && c == cache_current.load();
  for (int p = 0; same && p < kPads; p++) same = cache_rgb[p].load() == rgb[p];
  if (same) {
    // The picks are unchanged, but the bank view is what shows outside the pick view, so a changed
    // bank word still needs a repaint.
    if (banks_changed && !pick_view()) padled_bank_repaint();
    return;
  }
  // The counter is odd from here to the second add, which tells cached_picks to discard what it
  // reads meanwhile.
  cache_counter.fetch_add(1, std::memory_order_acq_rel);
  for (int p = 0; p < kPads; p++) cache_rgb[p].store(rgb[p], std::memory_order_relaxed);
  cache_current.store(c, std::memory_order_relaxed);
  cache_tracks.store(count, std::memory_order_relaxed);
  cache_counter.fetch_add(1, std::memory_order_release);
  if (banks_changed || S.mute_combo.load() || pick_view()) padled_bank_repaint();
}

// The cached pick colours with the pick target white; 0 when none are cached or they changed
// under three reads.
int cached_picks(uint32_t* out) {
  for (int tries = 0; tries < 3; tries++) {
    uint32_t before = cache_counter.load(std::memory_order_acquire);
    if (before & 1) continue;
    int count = cache_tracks.load(std::memory_order_relaxed), c = cache_current.load(std::memory_order_relaxed);
    for (int p = 0; p < kPads; p++) out[p] = cache_rgb[p].load(std::memory_order_relaxed);
    // An unchanged even counter proves that the colours, count and current track belong to one
    // write; otherwise the read is tried again.
    if (cache_counter.load(std::memory_order_acquire) != before) continue;
    if (count < 0) return 0;
    // The target is worked out at each read, so the white pad follows it without a new recompute.
    int target = trksel_pick_target(count, c);
    if (target >= 0 && target < kPads) out[target] = kWhite;
    return 1;
  }
  return 0;
}

bool grid_delay_passed() { return S.shift.load() && trksel_now() - S.hold_time.load() >= kGridDelay; }

void post_refresh() { trksel_post([](void*) { trksel_refresh(); }); }

}  // namespace

// The count of -1 makes cached_picks answer 0 and the next recompute differ from the cache, while
// the bank word of -1 blanks the bank view until it is known again.
void trksel_forget_picks() {
  cache_tracks.store(-1);
  used_banks.store(-1);
}

void trksel_bank_lights(void*) {
  if (trksel_held()) recompute();
  padled_bank_repaint();
}

void trksel_refresh() {
  if (trksel_held()) recompute();
  trksel_grid_feed();
  uint32_t c[kPads];
  bool others = others_hold_lights();
  if (S.seq_hold.load() && !others && trksel_seq_rgb(c)) {
    int took = padled_override(c);
    seq_override.store(took);
    if (trksel_debug())
      bkn_log("trksel: SEQ pad LEDs %s: %06x %06x %06x %06x\n", took ? "on" : "refused", c[0], c[1], c[2], c[3]);
  } else if (seq_override.load() && (others || !S.seq_release_time.load())) {
    // When others hold the lights, only our flag is cleared: an override(nullptr) here could take
    // away their colours. After a SEQ release the override stays until trksel_bank_poll clears
    // seq_release_time and posts another refresh.
    if (!others) {
      padled_override(nullptr);
      if (trksel_debug()) bkn_log("trksel: SEQ pad LEDs off\n");
    }
    seq_override.store(0);
  }
  if (stock().redraw_labels) stock().redraw_labels();
}

int trksel_bank_rgb(uint32_t* out) {
  if (!trksel_held()) return 0;
  if (S.mute_combo.load()) return cached_picks(out);
  if (pick_view()) {
    if (!S.tracks_grid.load()) {
      // The pick view waits for a pending pick, an encoder turn or the hold delay. Once
      // tracks_grid is set it no longer waits, even if those conditions lapse.
      if (!S.pick_pending.load() && !S.enc_turned.load() && !grid_delay_passed()) return 0;
      S.tracks_grid.store(1);
      padled_bank_repaint();
    }
    return cached_picks(out);
  }
  return trksel_bank_view(used_banks.load(), out);
}

int trksel_seq_rgb(uint32_t* out) {
  int b = bank(), count = sequences();
  if (b < 0 || count <= 0) return 0;
  trksel_seq_view v{b,  count, current_sequence(), S.queued.load(), [](int i, void*) {
                      return stock().sequence_used ? stock().sequence_used(i) : 0;
                    }, nullptr, seqpads_cur_rgb ? seqpads_cur_rgb() : 0, seqpads_used_rgb ? seqpads_used_rgb() : 0};
  trksel_seq_colours(v, out);
  return 1;
}

void trksel_mute_combo(int) {
  // The exchange lets only the first call through until the flag is cleared, so repeated calls
  // post no further repaints.
  if (!S.bank_down.load() || S.mute_combo.exchange(1)) return;
  trksel_post(trksel_bank_lights);
}

// After a SEQ release our colours stay up until the stock's SEQ pad mode has been seen open for
// kSeqModeShown, or for kSeqHandBack at the latest. Released at 1000 and seen open at 1100, the
// pads go back at 1180; never seen open, at 1500.
void trksel_bank_poll() {
  int64_t now = trksel_now(), tapped = S.seq_release_time.load();
  if (tapped) {
    int64_t none = 0;
    if (yes(seqpads_open)) seq_mode_seen.compare_exchange_strong(none, now);
    int64_t seen = seq_mode_seen.load();
    // The exchange succeeds only if the release time is still the one read above, so a newer
    // release keeps its own full wait.
    if (((seen && now - seen >= kSeqModeShown) || now - tapped >= kSeqHandBack) &&
        S.seq_release_time.compare_exchange_strong(tapped, 0)) {
      seq_mode_seen.store(0);
      post_refresh();  // the pads go back to the stock's SEQ pad mode
    }
  }
  // The in-flight exchange comes last so that the flag is set only when a recompute is really
  // posted. It keeps a slow UI thread from collecting a queue of them.
  if (S.bank_down.load() && now - last_recompute.load() >= kRecomputeEvery && !recompute_in_flight.exchange(1)) {
    last_recompute.store(now);
    trksel_post([](void*) {
      recompute_in_flight.store(0);
      if (trksel_held()) recompute();
    });
  }
}

void trksel_next_poll(int) {
  // A queued sequence makes sense only during playback; once playback has stopped, its light is
  // dropped.
  if (S.queued.load() < 0 || yes(stock().playing)) return;
  S.queued.store(-1);
  post_refresh();
}

// Answers 2 for the sequence grid, 1 for the track grid and 0 for none. SEQ is tested first and
// wins when both are held, and an open question or dialog suppresses both.
int trksel_grid_kind() {
  if (yes(stock().question) || yes(stock().dialog)) return 0;
  if (S.seq_hold.load() && (S.seq_enc_used.load() || trksel_now() - S.seq_time.load() >= kGridDelay)) {
    int64_t t = S.seq_time.load();
    if (grid_seq_press.exchange(t) != t) post_refresh();
    return 2;
  }
  if (!trksel_held()) return 0;
  if (!S.tracks_grid.load()) {
    if (!S.pick_pending.load() && !S.enc_turned.load() && !grid_delay_passed()) return 0;
    // trksel_bank_rgb can set this flag too; the exchange leaves the repaint to whichever came
    // first.
    if (!S.tracks_grid.exchange(1)) padled_bank_repaint();
  }
  // the refresh at the press may have come before the stock held the bank: the record is fed now
  int64_t t = S.hold_time.load();
  if (grid_track_press.exchange(t) != t) post_refresh();
  return 1;
}

void trksel_grid_used(int kind) {
  if (kind == 2) {
    S.seq_used.store(1);
    return;
  }
  trksel_set_combination();
  S.grid_used.store(1);
}

// Slices fill the banks in order, 16 to a bank: 16 slices give 0x01 and 33 give 0x07, since 33 is
// above both 16 and 32.
uint8_t trksel_chop_banks(int slices) {
  uint8_t bits = slices > 0 ? 1 : 0;
  for (int k = 1; k < kBanks; k++)
    if (slices > kPads * k) bits |= uint8_t(1u << k);
  return bits;
}

uint8_t trksel_group_banks(int count, int (*used)(int index, void* user), void* user) {
  uint8_t bits = 0;
  if (count > kBanks * kPads) count = kBanks * kPads;
  for (int i = 0; i < count; i++)
    if (!(bits & (1u << (i / kPads))) && used(i, user)) bits |= uint8_t(1u << (i / kPads));
  return bits;
}

// Bank 2 with used bits 0x05 packs to 0x205. A valid word is never negative, which leaves -1 free
// for unknown.
int32_t trksel_banks_word(int bank, uint8_t used) {
  return bank < 0 || bank >= kBanks ? -1 : int32_t(uint32_t(bank) << 8 | used);
}

int trksel_bank_view(int32_t word, uint32_t* colours) {
  if (word < 0) return 0;
  int current = (word >> 8) & 7;
  for (int pad = 0; pad < kPads; pad++)
    colours[pad] = pad >= kBanks ? 0 : pad == current ? kWhite : (word >> pad) & 1 ? kUsed : kEmpty;
  return 1;
}

// Queued wins over current, and current over used. Bank 1, pad 3 is sequence 19; with a count of
// 19 or less it stays dark, and used() is never asked about an index past the end.
void trksel_seq_colours(const trksel_seq_view& v, uint32_t* colours) {
  for (int pad = 0; pad < kPads; pad++) {
    int s = v.bank * kPads + pad;
    colours[pad] = 0;
    if (s >= v.count) continue;
    if (s == v.queued)
      colours[pad] = kQueued;
    else if (s == v.current)
      colours[pad] = v.current_rgb;
    else if (v.used && v.used(s, v.user))
      colours[pad] = v.used_rgb;
  }
}

// 0 outside the pad bank mode; inside it, 2 when either of the two low surface bits is set and 1
// otherwise.
int trksel_pbled_level(uintptr_t lights, uintptr_t mode) {
  if (!(peek_u32(mode + L::surface_mode_pad_bank, 0) & 1)) return 0;
  return peek_u32(lights + L::surface_bits, 0) & 3 ? 2 : 1;
}
