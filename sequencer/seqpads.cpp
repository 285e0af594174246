// Sequence pads: the used flags, the poll that asks for refills while the SEQ pad mode is open,
// the refill on the stock UI thread and the proxy sequences the stock's paint routines read.
#include "sequencer/seqpads.h"

#include <atomic>
#include <cstring>

#include "core/bklog.h"

namespace {

constexpr int kSequences = 128, kBankPads = 16, kTickExtra = 16, kMaxTracks = 128, kBanks = 8;
constexpr uint32_t kRgbMask = 0xFFFFFF;
constexpr uint32_t kCurrentDefault = 0xFF00FF, kUsedDefault = 0x1F001F;
constexpr int64_t kPollMs = 200, kRepostMs = 2000;
constexpr size_t kMaxSequenceRecord = 4096;

// kIdle means no refill is waiting. The poll may raise a waiting kTick to kFull, and either to
// kFullRepaint, but does not lower one.
enum refill_kind : int { kIdle = 0, kTick = 1, kFullRepaint = 2, kFull = 3 };

seqpads_stock S;
std::atomic<int> installed;
std::atomic<uint8_t> used[kSequences];
std::atomic<uint32_t> current_rgb{kCurrentDefault}, used_rgb{kUsedDefault};
std::atomic<uintptr_t> mode_object;
std::atomic<int> refill_state, load_flag, cursor;
// Both records start zeroed; proxy_used differs from proxy_empty only in the byte that seqpads_use
// sets.
alignas(16) unsigned char proxy_empty[kMaxSequenceRecord], proxy_used[kMaxSequenceRecord];

// The poll's own (one thread).
struct {
  int was_open = 0;
  long last_bank = -1;
  int64_t last_post = 0;
  int logged_open = -1;
  // Starts at -2 so that it differs even from an unreadable bank, which reads as -1.
  long logged_bank = -2;
} P;

// Flags start at 1, so existing sequences show as used until a refill or load has looked at them.
struct flags_init {
  flags_init() {
    for (auto& f : used) f.store(1);
  }
} init_flags;

int sequence_count(uintptr_t project) { return S.sequence_count ? S.sequence_count(project) : 0; }
uintptr_t sequence_at(uintptr_t project, int index) { return S.sequence_at ? S.sequence_at(project, index) : 0; }

// Gives 1 as soon as one track has an event in the sequence. A bad index, a missing sequence or an
// unbound call counts as empty.
int holds_events(uintptr_t project, int index) {
  if (index < 0 || index >= kSequences || index >= sequence_count(project)) return 0;
  uintptr_t sequence = sequence_at(project, index);
  if (!sequence || !S.tracks || !S.events) return 0;
  uintptr_t tracks[kMaxTracks];
  int n = S.tracks(project, tracks, kMaxTracks);
  for (int t = 0; t < n && t < kMaxTracks; t++)
    if (S.events(sequence, tracks[t]) > 0) return 1;
  return 0;
}

// Stores the fresh flag and returns 1 only if it changed, so callers can add up the results to
// decide on a repaint.
int refresh(uintptr_t project, int index) {
  uint8_t now = uint8_t(holds_events(project, index));
  return used[index].exchange(now) != now;
}

void run_refill(void*) { seqpads_refill(); }

void post(long bank, int64_t now) {
  P.last_bank = bank;
  P.last_post = now;
  if (S.post) S.post(run_refill);
}

}  // namespace

// A record too large for the proxies, or a byte outside it, leaves installed at 0, and the poll
// then does nothing.
void seqpads_use(const seqpads_stock& s, size_t sequence_size, size_t used_byte) {
  S = s;
  if (sequence_size > kMaxSequenceRecord || used_byte >= sequence_size) return;
  proxy_used[used_byte] = 1;
  installed.store(1);
}

void seqpads_mode_seen(uintptr_t mode) { mode_object.store(mode); }

int seqpads_open() {
  uintptr_t mode = mode_object.load();
  return mode && S.mode_open && S.mode_open(mode) ? 1 : 0;
}
uint32_t seqpads_cur_rgb() { return current_rgb.load(); }
uint32_t seqpads_used_rgb() { return used_rgb.load(); }
// The veneer loads the word directly, so the atomic must have the plain integer's size and need no
// lock.
const uint32_t* seqpads_used_rgb_word() {
  static_assert(sizeof used_rgb == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
  return reinterpret_cast<const uint32_t*>(&used_rgb);
}
int seqpads_used(int index) { return index >= 0 && index < kSequences ? used[index].load() : 0; }

void seqpads_set_colours(uint32_t current, uint32_t used_colour) {
  current_rgb.store(current & kRgbMask);
  used_rgb.store(used_colour & kRgbMask);
  load_flag.store(1);
  bkn_log("seqcol: current %06x, used %06x\n", current & kRgbMask, used_colour & kRgbMask);
}

uintptr_t seqpads_proxy(uintptr_t project, int index) {
  bool lit = index >= 0 && index < kSequences && index < sequence_count(project) && sequence_at(project, index) &&
             used[index].load();
  return reinterpret_cast<uintptr_t>(lit ? proxy_used : proxy_empty);
}

uintptr_t seqpads_paint_call(uintptr_t project, int index) {
  uintptr_t mode = mode_object.load();
  if (mode && S.mode_colours) S.mode_colours(mode, current_rgb.load(), used_rgb.load(), 0);
  return seqpads_proxy(project, index);
}

void seqpads_poll() {
  uintptr_t mode = mode_object.load();
  if (!mode || !installed.load()) return;
  int open = S.mode_open && S.mode_open(mode) ? 1 : 0;
  long bank = S.bank ? S.bank() : -1;
  int64_t now = S.now_ms ? S.now_ms() : 0;
  int load = load_flag.exchange(0);
  if (S.debug && (open != P.logged_open || bank != P.logged_bank))
    bkn_log("seqpads: SEQ mode %s, bank %ld\n", open ? "open" : "closed", bank);
  P.logged_open = open;
  P.logged_bank = bank;
  if (!open) {
    P.was_open = 0;
    // The load flag was already taken above. Forgetting the last bank keeps the request alive, so
    // the next opening on a readable bank gives a full repaint.
    if (load) P.last_bank = -1;
    return;
  }
  bool just_opened = !P.was_open;
  P.was_open = 1;
  // An unchanged open mode asks again only after 200 ms; opening, a bank change or a load goes
  // through at once.
  if (!just_opened && bank == P.last_bank && !load && now - P.last_post < kPollMs) return;
  int reason = bank != P.last_bank || load ? kFullRepaint : just_opened ? kFull : kTick;
  // The refill may take the state between our read and our write: retry until either we post
  // from idle or the reason rides on the refill still in flight.
  for (int state = refill_state.load();;) {
    if (state == kIdle) {
      if (refill_state.compare_exchange_weak(state, reason)) return post(bank, now);
    } else if (reason == kFullRepaint && state != kFullRepaint) {
      if (refill_state.compare_exchange_weak(state, kFullRepaint)) break;
    } else if (reason == kFull && state == kTick) {
      if (refill_state.compare_exchange_weak(state, kFull)) break;
    } else {
      break;
    }
  }
  // Reached when a refill is already waiting. It is posted again only after 2000 ms, in case the
  // first post never ran.
  if (now - P.last_post < kRepostMs) return;
  if (S.debug) bkn_log("seqpads: refill waits %ld ms, post again\n", long(now - P.last_post));
  post(bank, now);
}

void seqpads_refill() {
  // Taking the state first lets the poll queue another refill while this one works. If a refill
  // was posted twice, the second run finds kIdle and returns.
  int state = refill_state.exchange(kIdle);
  uintptr_t mode = mode_object.load();
  uintptr_t project = state && mode && S.mode_project ? S.mode_project(mode) : 0;
  if (!project) return;
  long bank = S.bank ? S.bank() : -1;
  // Bank 3 covers sequences 48 to 63; an unreadable bank falls back to 0.
  int base = kBankPads * int(bank >= 0 && bank < kBanks ? bank : 0);
  int changed = 0;
  if (state == kTick) {
    for (int i = base; i < base + kBankPads; i++) changed += refresh(project, i);
    // Besides the 16 visible pads, a tick checks 16 others, with the cursor carrying on from the
    // last tick. Indices in the visible bank do not count towards n, so the remaining 112 take 7
    // ticks, about 1.4 s at 200 ms each.
    for (int n = 0; n < kTickExtra;) {
      int i = cursor.load();
      cursor.store((i + 1) % kSequences);
      if (i >= base && i < base + kBankPads) continue;
      changed += refresh(project, i);
      n++;
    }
  } else {
    for (int i = 0; i < kSequences; i++) changed += refresh(project, i);
  }
  if (S.debug)
    bkn_log("seqpads: bank %ld refill %s, %d changed%s\n", bank, state == kTick ? "tick" : "full", changed,
            state == kFullRepaint ? ", repaint" : "");
  // the stock's paint may lock: it runs here, on the UI thread, never on the audio thread
  if ((changed || state == kFullRepaint) && S.paint && S.mode_open && S.mode_open(mode)) S.paint(mode);
}

void seqpads_loaded() {
  uintptr_t project = S.project ? S.project() : 0;
  int lit = 0;
  for (int i = 0; i < kSequences; i++) {
    // Without a project the flags go back to 1, as at start.
    uint8_t on = project ? uint8_t(holds_events(project, i)) : 1;
    used[i].store(on);
    lit += on;
  }
  // Makes the next poll ask for a full repaint even if no flag changes by then.
  load_flag.store(1);
  if (S.debug) bkn_log("seqpads: load fill, %d of %d lit\n", lit, kSequences);
}
