/*
 * Gives the submix buses their own sample buffers by wrapping the stock mixing calls. The
 * constructor hook makes one block of bus records for the global output set and one for each
 * program set; the resolve hook hands out those records by route. A program's sum folds its block
 * into the global block, and the bus hook then has the stock mix from there. A route table maps a
 * program set to its block, and reader sections with an epoch decide when a retired block may be
 * freed. submix_use must come first, since the hooks call through the stock table, and submix_arm
 * before the sets are built.
 */
#include "mixer/submix/submix.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/teardown.h"
#include "core/fields.h"

namespace L = stock_layout;

namespace {

constexpr uint32_t kBlockFlag = 1;
constexpr int kStereo = 2;
// A bus index, not a count: mixing up to the last bus leaves the list uncut.
constexpr int kBusPassAll = kSubmixBuses - 1;
constexpr int kReaderSlots = 16;
constexpr size_t kNameMax = 32;
// Submix 1 is the bus the stock makes itself, so the added names start at 2. Output names numbered
// 3 or lower are left to the stock.
constexpr int kBusNumberFirst = 2, kUsbOutAbove = 3;


// Reader slots: each held by one reader section while it lasts (a program sum holds two when it
// resolves its own route), holding the epoch it entered at; 0 is free. Held per section, not per
// thread, so a thread that ends holds nothing. Sections past the slots share a count, and while
// that is not 0 no dead block counts as unread.
constexpr int kOverflowReader = -1;
std::atomic<uint64_t> readers[kReaderSlots];
// Starts at 1 because a reader slot holding 0 is free.
std::atomic<uint64_t> epoch{1};
std::atomic<int> overflow_readers{0};
// The slot this thread took last, tried first next time.
thread_local int tl_reader_hint = 0;

// Lines of the audio hooks: counted there, written by the line thread.
struct pending_lines {
  // A count and the value last told: a line is due when they differ, so several resizes between
  // two flushes give one line.
  std::atomic<unsigned> resizes{0}, resizes_told{0};
  std::atomic<long> resize_tid{0};
  std::atomic<int> stem{0};  // 1 reached, 2 told
  std::atomic<unsigned long> stem_idx{0};
  std::atomic<long> stem_tid{0};
  std::atomic<unsigned> recs{0}, recs_told{0};
  std::atomic<uintptr_t> rec{0};
  std::atomic<long> rec_tid{0};
};

// What the statistics line reports (counted with verbose only).
struct counters {
  std::atomic<unsigned> clear{0}, resolve{0}, fold{0}, v57{0}, v57_local{0}, tap{0}, eclear{0}, stem{0}, rec{0},
      bus_bad{0}, lresolve{0}, esum{0}, lost{0};
  // Highest sample seen in global record 0 since the last statistics line, which sets it back to
  // 0.
  std::atomic<float> a0peak{0};
};
constexpr int kThreadIds = 8;

// Held in one object so that submix_reset can swap it whole. The reader slots and the epoch live
// outside it and carry on across a reset.
struct submix_state {
  // Set by submix_use; the hooks call through it without a null test.
  const submix_stock* S = nullptr;
  int verbose = 0;
  std::atomic<int> armed{0};
  // Stored last, with release, after the two pointers below. A hook that loads it with acquire and
  // finds it nonzero may therefore use both.
  std::atomic<uintptr_t> global_set{0};
  void* global_header = nullptr;
  char* global_array = nullptr;
  // Learned in the clear hook from the mixer that owns the global set. Until the first such clear,
  // the bus hook passes straight through to the stock.
  std::atomic<uintptr_t> main_mixer{0};
  std::atomic<uintptr_t> bus_list{0};  // the main mixer's bus vector once the eight buses exist
  std::atomic<int> create_done{0};
  submix_route_table table;
  pending_lines lines;
  // bus sleep: the used mask, the touched bytes, the owner's clock
  std::atomic<int> sleep{0};
  // Bit b stands for bus b.
  std::atomic<uint32_t> used{0};
  // Set by touch on whichever thread routes audio, and taken back to 0 by the sleep owner once per
  // pass.
  std::atomic<uint8_t> touched[kSubmixBuses] = {};
  std::atomic<int> sleep_taken{0};
  std::atomic<long> sleep_tid{0};
  std::atomic<uint32_t> awake{0};
  // Plain data without atomics: the bus hook hands it on just from the one thread that became the
  // sleep owner.
  submix_sleep_clock clock;
  counters n;
  std::atomic<long> render_tids[kThreadIds] = {}, psum_tids[kThreadIds] = {};
};
// Reached through a function: the library's constructor runs before this file's initialisers.
submix_state*& state_ptr() {
  // Handed out by reference so that submix_reset can put a new object in its place.
  static submix_state* s = new submix_state();
  return s;
}
// Each use reads the pointer again, so code running after a reset sees the new state.
#define st state_ptr()

thread_local long tl_tid = 0;
// Despite its name, the index of the last bus mixed in this thread's latest pass. The v57 hook
// compares against it to tell whether a bus was cut.
thread_local int tl_bus_count = kBusPassAll;
// Just a hint: submix_table_find checks the key in that slot before trusting it, so a reused slot
// does no harm.
thread_local int tl_cache = -1;
thread_local int tl_sleep_role = 0;  // 1 the sleep owner, 2 not
constexpr int kSleepOwner = 1, kSleepOther = 2;

long tid() {
  if (!tl_tid) tl_tid = long(syscall(SYS_gettid));
  return tl_tid;
}

// The set's own records lie inline within it, unlike those of our blocks, which sit in a separate
// array behind the header.
char* global_records(void* set) { return static_cast<char*>(set) + L::outset_buses; }
// Nonzero means the record counts as silent, whatever its samples hold. The first fold into it
// then copies, and later ones add.
int record_cleared(const char* r) { return field_get<uint8_t>(r, L::outbuf_empty); }
void set_cleared(char* r, uint8_t v) { field_put<uint8_t>(r, L::outbuf_empty, v); }

void count(std::atomic<unsigned>& c) {
  if (st->verbose) c.fetch_add(1, std::memory_order_relaxed);
}
// Bus b received routed audio or a resolve: bus sleep wakes it.
void touch(int b) {
  // The byte is read first and stored only while still 0, so a bus touched many times in a pass
  // does not keep writing shared memory.
  if (!st->sleep.load(std::memory_order_relaxed) || b < 0 || b >= kSubmixBuses) return;
  if (!st->touched[b].load(std::memory_order_relaxed)) st->touched[b].store(1, std::memory_order_relaxed);
}
// The first 8 distinct thread ids seen.
void note_tid(std::atomic<long> (&ids)[kThreadIds]) {
  long me = tid();
  for (auto& id : ids) {
    long seen = id.load(std::memory_order_relaxed);
    if (seen == me) return;
    // If another thread takes the entry first, the exchange fails and the loop goes on to the
    // next. Once the array is full, further ids are dropped.
    if (!seen && id.compare_exchange_strong(seen, me)) return;
    if (seen == me) return;
  }
}

}  // namespace

// ---- route table

int submix_table_add(submix_route_table* t, uintptr_t set, uintptr_t header, uintptr_t* old) {
  *old = 0;
  // The caller holds the table's mutex. A slot can be reused once its key is 0 and no reader can
  // still see the block it kept; that block comes back in *old for the caller to free.
  int high = t->high.load();
  int slot = -1;
  for (int i = 0; i < high && slot < 0; i++) {
    const submix_entry& e = t->entry[i];
    if (!e.key.load(std::memory_order_relaxed) && (!e.header.load() || submix_readers_gone(e.retired))) slot = i;
  }
  // The table grows only when no earlier slot can be reused. When it is full the result is -1, and
  // *old stays 0.
  if (slot < 0 && high < kSubmixTableSize) slot = high;
  if (slot < 0) return -1;
  submix_entry& e = t->entry[slot];
  *old = e.header.load();
  // The fields are written before the key is released, so a reader that finds the key also sees
  // the new header and not the previous owner's.
  e.header.store(header);
  e.state.store(0);
  e.program.store(0);
  e.retired = 0;
  e.key.store(set, std::memory_order_release);
  // Raised after the entry is complete, since lookups stop at high.
  if (slot == high) t->high.store(high + 1);
  t->live.fetch_add(1);
  return slot;
}

int submix_table_find(submix_route_table* t, uintptr_t set, int* cache) {
  // Free slots have key 0, so a search for 0 would match one of them.
  if (!set) return -1;
  int c = *cache;
  // seq_cst: a reader's slot store must come before its key load (see submix_readers_gone)
  if (c >= 0 && c < kSubmixTableSize && t->entry[c].key.load() == set) return c;
  int high = t->high.load(std::memory_order_acquire);
  for (int i = 0; i < high; i++)
    if (t->entry[i].key.load() == set) {
      *cache = i;
      return i;
    }
  return -1;
}

int submix_table_remove(submix_route_table* t, uintptr_t set, uint64_t retired) {
  // A throwaway cache: the removal must not depend on this thread's remembered slot, nor change
  // it.
  int none = -1;
  int i = submix_table_find(t, set, &none);
  if (i < 0) return -1;
  // The header stays in the entry, because readers may still be using the block. It is freed when
  // the slot is taken again or at a reset.
  t->entry[i].retired = retired;
  t->entry[i].key.store(0);
  t->live.fetch_sub(1);
  return i;
}

// ---- readers

int submix_reader_enter() {
  // The epoch is read before a slot is claimed, so the slot may hold an older epoch than the
  // present one. That errs on the side of keeping a block longer.
  uint64_t e = epoch.load();
  for (int n = 0; n < kReaderSlots; n++) {
    // Starts at the hint and wraps round: with 16 slots and a hint of 14 the order is 14, 15, 0, 1
    // and so on.
    int i = (tl_reader_hint + n) % kReaderSlots;
    uint64_t free_slot = 0;
    if (readers[i].compare_exchange_strong(free_slot, e)) {
      tl_reader_hint = i;
      return i;
    }
  }
  overflow_readers.fetch_add(1);
  return kOverflowReader;
}

// Takes the value submix_reader_enter returned. The release makes the section's reads of a block
// finish before the slot looks free.
void submix_reader_leave(int section) {
  if (section >= 0) readers[section].store(0, std::memory_order_release);
  else overflow_readers.fetch_sub(1, std::memory_order_release);
}

// Returns the epoch before the step. If it was 5, the block retires at 5 and new readers enter at
// 6: a slot holding 5 or less keeps the block, one holding 6 does not.
uint64_t submix_retire_epoch() { return epoch.fetch_add(1); }

// A section that loaded a key before the remover cleared it took its slot (seq_cst) before that
// load, so the remover's later seq_cst loads see the slot held, at an epoch not past the one
// taken after the clear. One that entered later reads the cleared key.
int submix_readers_gone(uint64_t retired) {
  if (overflow_readers.load()) return 0;
  for (const auto& r : readers) {
    uint64_t e = r.load();
    if (e && e <= retired) return 0;
  }
  return 1;
}

// ---- buffer records

char* submix_record(void* array, int k) { return static_cast<char*>(array) + size_t(k) * L::outbuf_size; }

// Builds a header laid out like a stock set, pointing at n stereo records marked as cleared. The
// caller owns both parts and frees them through submix_block_free. If either allocation fails, the
// other is released and both pointers come back null.
submix_bus_block submix_block_make(int n, int frames, void (*resize)(void* set, int frames)) {
  void* header = calloc(1, L::outset_header);
  char* array = static_cast<char*>(calloc(size_t(n), L::outbuf_size));
  if (!header || !array) {
    free(header);
    free(array);
    return {nullptr, nullptr};
  }
  for (int k = 0; k < n; k++) {
    field_put<uint32_t>(submix_record(array, k), L::outbuf_channels, kStereo);
    set_cleared(submix_record(array, k), 1);
  }
  field_put<char*>(header, L::outset_array, array);
  field_put<uint32_t>(header, L::outset_count, uint32_t(n));
  field_put<uint32_t>(header, L::outset_flag, kBlockFlag);
  // Must come last, as the resize gets the header as its set and needs the array and count in
  // place. Without a resize the records have no sample memory.
  if (resize) resize(header, frames);
  return {header, array};
}

// The sample memory is the stock resize's (its operator new[]), the rest ours.
void submix_block_free(void* header) {
  if (!header) return;
  char* array = field_get<char*>(header, L::outset_array);
  uint32_t n = field_get<uint32_t>(header, L::outset_count);
  // A record that was never resized holds null pointers, which delete[] ignores.
  for (uint32_t k = 0; array && k < n; k++) {
    ::operator delete[](field_get<float*>(submix_record(array, int(k)), L::outbuf_storage));
    ::operator delete[](field_get<float**>(submix_record(array, int(k)), L::outbuf_pointers));
  }
  free(array);
  free(header);
}

// Only the exact start of a record counts. With 8 records, the start of record 3 gives 3, while
// one byte further, or the end of the array, gives -1.
int submix_record_index(const void* array, int count, const void* p) {
  auto a = uintptr_t(array), q = uintptr_t(p);
  if (!array || q < a || q >= a + size_t(count) * L::outbuf_size || (q - a) % L::outbuf_size) return -1;
  return int((q - a) / L::outbuf_size);
}

// Does not look at the source's cleared flag: callers skip cleared sources, whose samples may be
// stale.
void submix_fold(char* dst, const char* src, int frames, const submix_stock* s) {
  uint32_t channels = std::min(field_get<uint32_t>(dst, L::outbuf_channels), field_get<uint32_t>(src, L::outbuf_channels));
  auto** to = field_get<float**>(dst, L::outbuf_pointers);
  auto** from = field_get<float**>(src, L::outbuf_pointers);
  // Read once before the loop because the flag covers the whole record: each channel must be
  // copied, or each one added. Adding to a cleared record would bring back old samples.
  bool copy = record_cleared(dst);
  for (uint32_t c = 0; to && from && c < channels; c++) (copy ? s->copy_samples : s->add_samples)(to[c], from[c], frames);
  set_cleared(dst, 0);
}

void submix_clear_records(char* array, int count, const submix_stock* s) {
  for (int k = 0; array && k < count; k++) {
    char* r = submix_record(array, k);
    // A record already marked is skipped, so clearing twice costs next to nothing.
    if (record_cleared(r)) continue;
    auto** ch = field_get<float**>(r, L::outbuf_pointers);
    // Uses the record's own length rather than that of the current pass, so no tail of old samples
    // remains.
    int frames = int(field_get<uint32_t>(r, L::outbuf_frames));
    for (uint32_t c = 0; ch && c < field_get<uint32_t>(r, L::outbuf_channels); c++) s->clear_channel(ch[c], frames);
    set_cleared(r, 1);
  }
}

// ---- load issues

int submix_issue_dropped(int type, const char* name, int has_bus_list, int usb_outs) {
  if (!name) return 0;
  // The ninth character must end the name: "Submix 2" to "Submix 8" are dropped, while "Submix 1"
  // and "Submix 10" are kept.
  if (type == 4)
    return has_bus_list && !strncmp(name, "Submix ", 7) && name[7] >= '0' + kBusNumberFirst && name[7] <= '0' + kSubmixBuses &&
           !name[8];
  // The first digit is checked here because strtol would also accept spaces, a sign or a leading
  // zero, so "Out 04" is kept.
  if (type == 5 && usb_outs > 0 && !strncmp(name, "Out ", 4) && name[4] >= '1' && name[4] <= '9') {
    char* end = nullptr;
    long n = strtol(name + 4, &end, 10);
    // The number must run to the end of the name. With 16 outputs "Out 4" and "Out 16" are
    // dropped, while "Out 3" and "Out 17" are kept.
    return end && !*end && n > kUsbOutAbove && n <= usb_outs;
  }
  return 0;
}

// ---- hooks

void submix_use(const submix_stock* stock, int verbose) {
  // The table is kept by pointer, so it must outlive the hooks.
  st->S = stock;
  st->verbose = verbose;
}

// Blocks are made in the constructor hook while this is on. A set built before arming gets none
// and keeps its stock routes.
void submix_arm(int on) { st->armed.store(on); }

// Keeps just the stock table; verbose, armed and sleep fall back to 0. Blocks are freed without
// asking the readers, so no other thread may be inside a hook. The thread-locals are put back for
// the calling thread alone.
void submix_reset() {
  submix_state* old = st;
  state_ptr() = new submix_state();
  st->S = old->S;
  for (int i = 0; i < old->table.high.load(); i++) submix_block_free(reinterpret_cast<void*>(old->table.entry[i].header.load()));
  submix_block_free(old->global_header);
  delete old;
  tl_cache = -1;
  tl_bus_count = kBusPassAll;
  tl_sleep_role = 0;
}

namespace {

int frames_of(const void* config) { return config ? int(field_get<uint32_t>(config, L::audiocfg_frames)) : 0; }

void global_built(void* set, const void* config) {
  if (st->S->usb_global) st->S->usb_global(set);  // USB outputs need no buses
  if (!st->armed.load()) return;
  // The first global set wins; a second one is logged and keeps its stock behaviour.
  uintptr_t first = st->global_set.load();
  if (first) {
    bkn_log("submix: WARNING second global OB ctor ob=0x%lx (first 0x%lx) -- ignored\n", (unsigned long)set,
            (unsigned long)first);
    return;
  }
  submix_bus_block b = submix_block_make(kSubmixBuses, frames_of(config), st->S->resize);
  if (!b.header) {
    bkn_log("submix: calloc failed -- no extra submixes\n");
    return;
  }
  st->global_header = b.header;
  st->global_array = b.array;
  // Publishes the block: the header and array must be stored before this line.
  st->global_set.store(uintptr_t(set), std::memory_order_release);
  bkn_log("submix: global OB=0x%lx F_g=0x%lx A=0x%lx K=%d frames=%d tid=%ld\n", (unsigned long)set,
          (unsigned long)b.header, (unsigned long)b.array, kSubmixBuses,
          int(field_get<uint32_t>(submix_record(b.array, 0), L::outbuf_frames)), tid());
}

// Without a block, whether from failed memory or a full table, the program still works, as the
// resolve hook then falls through to the stock.
void program_built(void* set, const void* config) {
  submix_bus_block b = submix_block_make(kSubmixProgramBuffers, frames_of(config), st->S->resize);
  if (!b.header) {
    bkn_log("submix: F_p calloc failed ob=0x%lx -- pads of this program keep stock routes\n", (unsigned long)set);
    return;
  }
  submix_route_table& t = st->table;
  uintptr_t old = 0;
  int slot;
  unsigned progs;
  {
    // The lock covers just the table change. The block is allocated before it and the old one
    // freed after it, so no memory call runs while it is held.
    std::lock_guard g(t.mu);
    slot = submix_table_add(&t, uintptr_t(set), uintptr_t(b.header), &old);
    progs = t.live.load();
  }
  submix_block_free(reinterpret_cast<void*>(old));  // no reader holds it any more
  if (slot < 0) {
    // Only the first failure writes a line; the statistics report the total.
    if (t.full.fetch_add(1) == 0) bkn_log("submix: table full (%d) -- new programs keep stock routes\n", kSubmixTableSize);
    submix_block_free(b.header);
    return;
  }
  if (st->verbose)
    bkn_log("submix: local OB=0x%lx F_p=0x%lx slot=%d progs=%u tid=%ld\n", (unsigned long)set, (unsigned long)b.header,
            slot, progs, tid());
}

// The program block of set, inside a reader section the caller leaves; null when none.
char* program_block(void* set, int* index) {
  *index = submix_table_find(&st->table, uintptr_t(set), &tl_cache);
  if (*index < 0) return nullptr;
  // The block is good to use because the caller's reader section keeps the slot from being reused.
  auto header = st->table.entry[*index].header.load(std::memory_order_acquire);
  return header ? field_get<char*>(reinterpret_cast<void*>(header), L::outset_array) : nullptr;
}

}  // namespace

// The stock builds the set first, then the return address tells which call site this is. Sets
// built from other places get no block.
void submix_obctor_hook(uintptr_t caller, void* set, const void* config, uint32_t outs) {
  st->S->obctor(set, config, outs);
  if (caller == st->S->global_ret) global_built(set, config);
  else if ((caller == st->S->track_ret || caller == st->S->bus_ret) && st->armed.load()) program_built(set, config);
}

// Keeps a set's block at the same length as the set, since the two are folded together frame by
// frame.
void submix_resize_hook(void* set, int frames) {
  st->S->resize(set, frames);
  if (set && uintptr_t(set) == st->global_set.load(std::memory_order_acquire)) {
    st->S->resize(st->global_header, frames);
    st->lines.resize_tid.store(tid());
    st->lines.resizes.fetch_add(1);
    return;
  }
  if (!st->armed.load()) return;
  // Entered before the lookup, so a block found here cannot be freed until the resize is done.
  int section = submix_reader_enter();
  int index;
  if (program_block(set, &index)) st->S->resize(reinterpret_cast<void*>(st->table.entry[index].header.load()), frames);
  submix_reader_leave(section);
}

void submix_clear_hook(void* mixer) {
  st->S->mixer_clear(mixer);
  uintptr_t g = st->global_set.load(std::memory_order_acquire);
  // Other mixers have their own sets, and the global block must not be cleared on their account.
  if (!g || !mixer || field_get<uintptr_t>(mixer, L::mixer_outset) != g) return;
  st->main_mixer.store(uintptr_t(mixer));
  submix_clear_records(st->global_array, kSubmixBuses, st->S);
  count(st->n.clear);
}

void submix_eclear_hook(void* set) {
  st->S->end_clear(set);
  if (!st->global_set.load(std::memory_order_acquire)) return;
  submix_clear_records(st->global_array, kSubmixBuses, st->S);
  count(st->n.eclear);
}

void* submix_resolve_hook(void* set, const void* route, int x) {
  uintptr_t g = st->global_set.load(std::memory_order_acquire);
  if (route && g && field_get<int32_t>(route, L::route_type) == kSubmixRouteType) {
    int b = field_get<int32_t>(route, L::route_index);
    // In the global set bus b is record b, bus 0 included.
    if (uintptr_t(set) == g && b >= 0 && b < kSubmixBuses) {
      touch(b);
      count(st->n.resolve);
      return submix_record(st->global_array, b);
    }
    // A program's block has no record for bus 0, so bus 3 gets record 2, and submix_psum_hook adds
    // 1 to get back to bus 3. Bus 0 in a program set goes to the stock.
    if (st->armed.load() && b >= 1 && b < kSubmixBuses) {
      int section = submix_reader_enter();
      int index;
      char* array = program_block(set, &index);
      if (array && !st->table.entry[index].state.load(std::memory_order_relaxed))
        st->table.entry[index].state.store(1, std::memory_order_relaxed);
      submix_reader_leave(section);
      // the program renders into its own block before its sum, as into its own set
      if (array) {
        touch(b);
        count(st->n.lresolve);
        return submix_record(array, b - 1);
      }
    }
  }
  return st->S->resolve(set, route, x);
}

namespace {
// A bus whose program is missing (the eight buses were never made) may sleep. The list's
// storage is the library's own, read directly on the audio thread.
int bus_quiet(int bus, void*) {
  uintptr_t list = submix_list();
  auto* const* programs = list ? field_get<void* const*>(reinterpret_cast<void*>(list), 0) : nullptr;
  return submix_program_quiet(programs ? programs[bus] : nullptr, st->S->program_bus);
}
// The untyped argument is the address of the pass's frame count.
int bus_loud(int bus, void* frames) { return submix_record_loud(submix_record(st->global_array, bus), *static_cast<int*>(frames)); }
}  // namespace

void submix_bus_hook(int frames, void* list, void* set, void* mixer) {
  uintptr_t main = st->main_mixer.load(), g = st->global_set.load(std::memory_order_acquire);
  // Redirecting is right only for the main mixer's own bus vector together with the global set.
  // Other calls go to the stock unchanged and count as a full pass.
  if (!main || !g || uintptr_t(list) != main + L::mixer_buses || uintptr_t(set) != g) {
    tl_bus_count = kBusPassAll;
    if (main && g) count(st->n.bus_bad);
    st->S->mix_buses(frames, list, set, mixer);
    return;
  }
  char* submix1 = global_records(set);
  // Audio that stock code wrote straight into the set's first record joins record 0 here, before
  // the mix reads it.
  if (!record_cleared(submix1)) {
    submix_fold(submix_record(st->global_array, 0), submix1, frames, st->S);
    count(st->n.fold);
  }
  int v = kBusPassAll;
  bool owner = false;
  uintptr_t cut[3];  // the bus vector (begin, end, capacity) handed to the stock, end cut to bus v
  void* pass = list;
  if (st->sleep.load(std::memory_order_relaxed)) {
    // The first thread to get here becomes the sleep owner and the role sticks to it, so one
    // thread alone runs the clock.
    if (!tl_sleep_role) {
      tl_sleep_role = st->sleep_taken.exchange(1) ? kSleepOther : kSleepOwner;
      if (tl_sleep_role == kSleepOwner) st->sleep_tid.store(tid());
    }
    owner = tl_sleep_role == kSleepOwner;
  }
  if (owner) {
    uint8_t touched[kSubmixBuses];
    // The exchange takes and zeroes a byte in one step, so a touch that arrives afterwards is kept
    // for the next pass.
    for (int i = 0; i < kSubmixBuses; i++)
      touched[i] = st->touched[i].load(std::memory_order_relaxed) ? st->touched[i].exchange(0, std::memory_order_relaxed) : 0;
    uint32_t awake = 0;
    v = submix_sleep_decide(&st->clock, frames, st->used.load(std::memory_order_relaxed), touched, bus_quiet, nullptr, &awake);
    st->awake.store(awake, std::memory_order_relaxed);
    if (v < kBusPassAll) {
      // Works on a copy, so the mixer's own vector keeps its buses. With v = 2 the end moves to
      // begin + 24 bytes and buses 0 to 2 are mixed; a list that is already shorter is left alone.
      memcpy(cut, list, sizeof cut);
      if (cut[1] > cut[0] + 8 * uintptr_t(v + 1)) cut[1] = cut[0] + 8 * uintptr_t(v + 1);
      pass = cut;
    }
  }
  // the stock finds its bus records the fixed distance after the set it is given
  st->S->mix_buses(frames, pass, st->global_array - L::outset_buses, mixer);
  // Runs after the mix because it listens to what the bus records hold by then.
  if (owner) submix_sleep_after(&st->clock, v, bus_loud, &frames);
  tl_bus_count = v;
  if (st->verbose) {
    char* b0 = submix_record(st->global_array, 0);
    auto** ch = field_get<float**>(b0, L::outbuf_pointers);
    uint32_t channels = field_get<uint32_t>(b0, L::outbuf_channels);
    // The smaller of the two lengths, so the peak scan stays inside the record.
    int n = std::min(frames, int(field_get<uint32_t>(b0, L::outbuf_frames)));
    float peak = st->n.a0peak.load(std::memory_order_relaxed);
    for (uint32_t c = 0; ch && !record_cleared(b0) && c < channels; c++)
      for (int i = 0; ch[c] && i < n; i++) peak = std::max(peak, std::fabs(ch[c][i]));
    st->n.a0peak.store(peak, std::memory_order_relaxed);
  }
}

namespace {
// A buffer that is record k of the global set's inline array becomes global-block buffer k.
void* redirect(const void* p) {
  uintptr_t g = st->global_set.load(std::memory_order_acquire);
  if (!g) return const_cast<void*>(p);
  int k = submix_record_index(global_records(reinterpret_cast<void*>(g)), kSubmixBuses, p);
  return k < 0 ? const_cast<void*>(p) : submix_record(st->global_array, k);
}
}  // namespace

namespace {
// A null set or one without an array counts as silent.
int set_silent(const void* set) {
  if (!set) return 1;
  char* array = field_get<char*>(set, L::outset_array);
  uint32_t n = field_get<uint32_t>(set, L::outset_count);
  for (uint32_t k = 0; array && k < n; k++)
    if (!record_cleared(submix_record(array, int(k)))) return 0;
  return 1;
}
}  // namespace

void submix_v57_hook(const void* source, void* bus, int frames) {
  void* to = redirect(bus);
  if (to != bus) {
    // to is the start of a record in the global block here, so k is a valid bus index.
    int k = submix_record_index(st->global_array, kSubmixBuses, to);
    count(st->n.v57);
    bool silent = set_silent(source);
    if (!silent) count(st->n.v57_local);
    // nothing to add to a bus the last pass cut that nothing woke
    if (k > tl_bus_count && !st->touched[k].load(std::memory_order_relaxed)) {
      // With nothing in the bus and nothing to add, the stock call can be skipped. Otherwise the
      // touch keeps the bus awake for the next pass, and the late arrival is counted as lost.
      if (record_cleared(static_cast<char*>(to)) && silent) return;
      touch(k);
      count(st->n.lost);
    }
  }
  st->S->mix_into_bus(source, to, frames);
}

int submix_tap_hook(void* stage, const void* in, int frames, long a, uint64_t b) {
  count(st->n.tap);
  return st->S->input_tap(stage, redirect(in), frames, a, b);
}

void submix_stem_hook(void* writer, void* buses, unsigned long idx, int frames) {
  void* to = redirect(buses);
  if (to != buses) count(st->n.stem);
  if (to != buses && !st->lines.stem.load(std::memory_order_relaxed)) {
    // The details go in before the flag, so the line thread that sees the 1 finds them filled.
    st->lines.stem_idx.store(idx);
    st->lines.stem_tid.store(tid());
    st->lines.stem.store(1);
  }
  st->S->stem_writer(writer, to, idx, frames);
}

void submix_rec_hook(void* rec, void* buses) {
  void* to = redirect(buses);
  if (to != buses) {
    count(st->n.rec);
    // Stored ahead of the count, which is what tells the line thread to look.
    st->lines.rec.store(uintptr_t(rec));
    st->lines.rec_tid.store(tid());
    st->lines.recs.fetch_add(1);
  }
  st->S->recorder_ctor(rec, to);
}

void submix_create_hook(void* mixer, const void* config) {
  const submix_stock* S = st->S;
  S->mixer_create(mixer, config);
  uintptr_t g = st->global_set.load(std::memory_order_acquire);
  uintptr_t ob = mixer ? field_get<uintptr_t>(mixer, L::mixer_outset) : 0;
  auto** begin = mixer ? field_get<uintptr_t**>(mixer, L::mixer_buses) : nullptr;
  auto** end = mixer ? field_get<uintptr_t**>(mixer, L::mixer_buses + 8) : nullptr;
  // Counted in pointers. The hook goes on only when the stock made exactly one bus, as the new
  // array takes over that single entry.
  long count = begin && end >= begin ? long(end - begin) : 0;
  if (!st->armed.load() || !g || ob != g || count != 1 || st->create_done.load()) {
    bkn_log("submix: no extra buses (on=%d ob=0x%lx mixer ob=0x%lx count=%ld)\n", st->armed.load(), (unsigned long)g,
            (unsigned long)ob, count);
    return;
  }
  if (!S->op_new || !S->op_delete) {
    bkn_log("submix: dlsym _Znwm/_ZdlPvm failed\n");
    return;
  }
  auto** cap = field_get<uintptr_t**>(mixer, L::mixer_buses + 16);
  // Comes from the library's own operator new, because the vector belongs to the library and its
  // memory must match the delete used on it.
  auto** room = static_cast<uintptr_t**>(S->op_new(kSubmixBuses * sizeof(void*)));
  room[0] = begin[0];
  S->op_delete(begin, size_t(cap - begin) * sizeof(void*));
  field_put(mixer, L::mixer_buses, room);
  field_put(mixer, L::mixer_buses + 8, room + 1);
  // Room for all the buses from the start, so appending below needs no new array.
  field_put(mixer, L::mixer_buses + 16, room + kSubmixBuses);
  for (int n = 2; n <= kSubmixBuses; n++) {
    void* memory = S->op_new(S->master_size);
    // Raw storage in which the library's own functions build and free its string.
    alignas(8) unsigned char name[kNameMax] = {};
    char text[16];
    snprintf(text, sizeof text, "Submix %d", n);
    S->string_make(name, text);
    S->master_ctor(memory, mixer, uint32_t(L::program_type_submix), 0, name);
    // Done after the constructor, which would otherwise overwrite these first words with its own.
    for (int w = 0; w < L::program_class_words; w++) field_put<uintptr_t>(memory, size_t(w) * 8, S->submix_class_words[w]);
    S->string_free(name);
    auto** at = field_get<uintptr_t**>(mixer, L::mixer_buses + 8);
    *at = static_cast<uintptr_t*>(memory);
    // The end moves before attach_bus is called, so the vector already holds the new bus by then.
    field_put(mixer, L::mixer_buses + 8, at + 1);
    S->attach_bus(mixer, memory);
    bkn_log("submix: created Submix %d bus=0x%lx type=%u\n", n, (unsigned long)memory,
            field_get<uint32_t>(memory, L::program_type));
  }
  auto** buses = field_get<uintptr_t**>(mixer, L::mixer_buses);
  submix_capture_defaults(reinterpret_cast<uintptr_t*>(buses), 0);
  // Published last, so a reader that sees the list finds the buses filled in. It is the address of
  // the vector inside the mixer, not of its array.
  st->bus_list.store(uintptr_t(mixer) + L::mixer_buses, std::memory_order_release);
  st->create_done.store(1);
  bkn_log("submix: mixer=0x%lx buses=%ld tid=%ld\n", (unsigned long)mixer,
          long(field_get<uintptr_t**>(mixer, L::mixer_buses + 8) - buses), tid());
}

int submix_psum_hook(void* stage, void* set, int frames) {
  // The stock sums first; a nonzero result is taken below to mean that the program's route reached
  // its target.
  int r = st->S->program_sum(stage, set, frames);
  uintptr_t g = st->global_set.load(std::memory_order_acquire);
  if (!g || uintptr_t(set) != g || !st->armed.load()) return r;
  if (st->verbose) note_tid(st->psum_tids);
  // The program's own set is the key to its block; the set passed in is the global one.
  void* own = field_get<void*>(stage, L::stage_outset);
  int section = submix_reader_enter();
  int index;
  char* array = program_block(own, &index);
  if (array) {
    auto program = field_get<uintptr_t>(stage, L::stage_program);
    if (st->table.entry[index].program.load(std::memory_order_relaxed) != program)
      st->table.entry[index].program.store(program, std::memory_order_relaxed);
  }
  // State becomes 1 when a route first resolves into this block; until then there is nothing to
  // fold.
  if (array && st->table.entry[index].state.load(std::memory_order_relaxed)) {
    // The route is resolved again only if the stock reported nothing. That may open a second
    // reader section on this thread.
    bool reached = frames > 0 && (r || st->S->resolve_hooked(set, static_cast<char*>(set) + L::outset_route, 0));
    for (int i = 0; i < kSubmixProgramBuffers; i++) {
      char* from = submix_record(array, i);
      if (record_cleared(from)) continue;
      if (reached) {
        touch(i + 1);
        submix_fold(submix_record(st->global_array, i + 1), from, frames, st->S);
        count(st->n.esum);
      }
      // Cleared even when the sum reached nothing, or this pass's audio would turn up in a later
      // one.
      submix_clear_records(from, 1, st->S);
    }
  } else if (array && frames > 0 && !r) {
    // a route to a bus that resolved through the stock's own set: the bus is reached all the same
    int type = field_get<int32_t>(set, L::outset_route + L::route_type);
    int b = field_get<int32_t>(set, L::outset_route + L::route_index);
    if (type == kSubmixRouteType && b >= 0 && b < kSubmixBuses) {
      count(st->n.esum);
      touch(b);
    }
  }
  submix_reader_leave(section);
  return r;
}

namespace {
// The main mixer's bus vector while it can be read: once teardown starts the stock frees its
// mixer, and the list goes with it.
uintptr_t bus_list_now() {
  // Storing 0 is final here: once teardown has been seen, later calls keep getting 0.
  if (teardown_stopping && teardown_stopping()) st->bus_list.store(0, std::memory_order_release);
  return st->bus_list.load(std::memory_order_acquire);
}
}  // namespace

void submix_dtor_hook(void* stage) {
  uintptr_t list = bus_list_now();
  uintptr_t program = stage ? field_get<uintptr_t>(stage, L::stage_program) : 0;
  if (list) {
    auto** buses = reinterpret_cast<uintptr_t**>(field_get<uintptr_t>(reinterpret_cast<void*>(list), 0));
    // A dying program that is one of the buses means that the main mixer itself is going.
    for (int k = 0; program && k < kSubmixBuses; k++)
      if (uintptr_t(buses[k]) == program) {
        st->bus_list.store(0, std::memory_order_release);  // the list goes with the mixer
        bkn_log("submix: Submix %ld dtor (teardown) -- route scan stops tid=%ld\n", long(k + 1), tid());
        teardown_stop("submix bus dtor");
        break;
      }
  }
  void* own = stage ? field_get<void*>(stage, L::stage_outset) : nullptr;
  int slot = -1;
  unsigned progs = 0;
  // The entry must go before the stock destroys the program, since a new set could be given the
  // same address and then match the old key.
  if (st->armed.load() && own) {
    std::lock_guard g(st->table.mu);
    // the key goes first, then the epoch, so a reader entering later cannot find the block
    slot = submix_table_remove(&st->table, uintptr_t(own), 0);
    // Within the same lock as the removal: an entry left at 0 would look unread by any slot, and
    // another thread could take it.
    if (slot >= 0) st->table.entry[slot].retired = submix_retire_epoch();
    progs = st->table.live.load();
  }
  st->S->program_dtor(stage);
  if (slot >= 0 && st->verbose)
    bkn_log("submix: dtor local OB=0x%lx F_p retired (freed on reuse) progs=%u tid=%ld\n", (unsigned long)own, progs,
            tid());
}

int submix_issue_hook(void* loader, int type, const void* name, void* route) {
  char text[kNameMax] = "";
  bool named = false;
  if (name) {
    auto* data = field_get<const char*>(name, 0);
    auto size = field_get<uint64_t>(name, 8);
    // The name is copied with its end mark into 32 bytes. A longer one counts as unnamed, so its
    // issue is kept and logged as "?".
    if (data && size < sizeof text) {
      memcpy(text, data, size);
      text[size] = 0;
      named = true;
    }
  }
  int usb = st->S->usb_outs ? st->S->usb_outs() : 0;
  // Missing-submix issues are filtered only while the added buses exist; otherwise they go to the
  // stock unlogged.
  if (type == 4 && bus_list_now()) {
    if (named && submix_issue_dropped(type, text, 1, usb)) {
      bkn_log("submix: load issue 4 \"%s\" dropped tid=%ld\n", text, tid());
      return 0;
    }
    bkn_log("submix: load issue 4 \"%s\" kept\n", named ? text : "?");
  } else if (type == 5 && usb > 0) {
    if (named && submix_issue_dropped(type, text, 0, usb)) {
      bkn_log("submix: load issue 5 \"%s\" dropped (usb16)\n", text);
      return 0;
    }
    bkn_log("submix: load issue 5 \"%s\" kept\n", named ? text : "?");
  }
  return st->S->load_issue(loader, type, name, route);
}

void submix_flush_lines() {
  pending_lines& p = st->lines;
  unsigned n = p.resizes.load();
  if (n != p.resizes_told.exchange(n)) bkn_log("submix: resize n=%d tid=%ld\n", kSubmixBuses, p.resize_tid.load());
  int one = 1;
  // The change from 1 to 2 succeeds once, so this line is written a single time.
  if (p.stem.compare_exchange_strong(one, 2))
    bkn_log("submix: stem writer reached idx=%lu tid=%ld\n", p.stem_idx.load(), p.stem_tid.load());
  unsigned r = p.recs.load();
  if (r != p.recs_told.exchange(r))
    bkn_log("submix: recorder ctor on Submix 1 rec=0x%lx tid=%ld -> A[0]\n", (unsigned long)p.rec.load(), p.rec_tid.load());
}

uintptr_t submix_obj(int i) {
  uintptr_t list = bus_list_now();
  if (!list || i < 0 || i >= kSubmixBuses) return 0;
  // Two steps: the vector's first word leads to its array, and entry i of that is the program.
  return peek_ptr(peek_ptr(list) + 8 * uintptr_t(i));
}

int submix_obj_count() { return bus_list_now() ? kSubmixBuses : 0; }

int submix_bus_tracks(uintptr_t project) {
  if (!project) return -1;
  uintptr_t begin = peek_ptr(project + L::project_bus_tracks), end = peek_ptr(project + L::project_bus_tracks + 8);
  // -1 means unreadable, as opposed to 0 for an empty list. The byte length must be a multiple of
  // 8: 64 bytes give 8 tracks.
  if (!begin || end < begin || (end - begin) % 8) return -1;
  return int((end - begin) / 8);
}

// ---- shared with the lazy-bus and sleep parts

uintptr_t submix_list() { return bus_list_now(); }
uint32_t submix_used() { return st->used.load(); }
uint32_t submix_used_swap(uint32_t mask) { return st->used.exchange(mask); }
void submix_used_add(int b) {
  // Bus 0 is not recorded, and an index out of range is ignored.
  if (b >= 1 && b < kSubmixBuses) st->used.fetch_or(1u << b);
}
void submix_sleep_on(int on) { st->sleep.store(on); }
const submix_stock* submix_stocks() { return st->S; }
int submix_verbose() { return st->verbose; }
int submix_armed() { return st->armed.load(); }
long submix_tid() { return tid(); }

// Finds just programs that submix_psum_hook has already seen, as that is where the program is
// noted. It opens no reader section itself.
uintptr_t submix_block_of_program(uintptr_t program) {
  submix_route_table& t = st->table;
  for (int i = 0; program && i < t.high.load(); i++)
    if (t.entry[i].key.load() && t.entry[i].program.load(std::memory_order_relaxed) == program) return t.entry[i].header.load();
  return 0;
}

void submix_probe_hook(void* lane, int frames) {
  note_tid(st->render_tids);
  st->S->render(lane, frames);
}

void submix_stats() {
  if (!st->global_set.load(std::memory_order_acquire)) return;
  counters& n = st->n;
  // Each id needs at most 20 characters and a space, so eight ids and the end mark fit.
  char clear[kSubmixBuses + 1], render[kThreadIds * 21 + 1] = "", psum[kThreadIds * 21 + 1] = "";
  // One digit per bus, bus 0 first; 1 means its record is cleared.
  for (int k = 0; k < kSubmixBuses; k++) clear[k] = record_cleared(submix_record(st->global_array, k)) ? '1' : '0';
  clear[kSubmixBuses] = 0;
  for (int i = 0; i < kThreadIds; i++) {
    if (long t = st->render_tids[i].load()) snprintf(render + strlen(render), sizeof render - strlen(render), "%ld ", t);
    if (long t = st->psum_tids[i].load()) snprintf(psum + strlen(psum), sizeof psum - strlen(psum), "%ld ", t);
  }
  long heap = 0, rss = 0;
  submix_mem_kb(&heap, &rss);
  bkn_log("submix: heap=%ldK rss=%ldK clear=%u resolve=%u fold=%u v57=%u v57_local=%u tap=%u eclear=%u stem=%u rec=%u "
          "bus_bad=%u A0peak=%.4f isClear=%s frames=%d lresolve=%u esum=%u progs=%u hwm=%d full=%u awake=0x%02x "
          "routed=0x%02x lost=%u n_live=%ld stid=%ld render_tids=[%s] psum_tids=[%s]\n",
          heap, rss, n.clear.load(), n.resolve.load(), n.fold.load(), n.v57.load(), n.v57_local.load(), n.tap.load(),
          n.eclear.load(), n.stem.load(), n.rec.load(), n.bus_bad.load(), double(n.a0peak.exchange(0)), clear,
          int(field_get<uint32_t>(submix_record(st->global_array, 0), L::outbuf_frames)), n.lresolve.load(), n.esum.load(),
          st->table.live.load(), st->table.high.load(), st->table.full.load(), st->awake.load(), st->used.load(),
          n.lost.load(), submix_n_live(), st->sleep_tid.load(), render, psum);
}
