/*
 * Hands sequences one reference-counted time signature list to share, and carries the first entry
 * of the playing sequence's list over to the audio thread. timesig_shared_fresh has to run before
 * a sequence is built on its pair, and it also makes the owner that holds the audio copy. From
 * there timesig_follow puts the entry into playing and timesig_audio_period copies it to the
 * owner, both under mu.
 */
#include "sim/stock/sequences/timesig.h"

#include <cstdio>
#include <mutex>
#include <new>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/sequences/timesig_own.h"

namespace {

StockTimeSigs* sigs;
std::mutex mu;              // the playing time signature between the UI and the audio thread
TimeSigEntry playing{4, 960, 0};

// A list goes when the last sequence lets it go.
void dispose_timesig(ClipControl* c) {
  delete reinterpret_cast<TimeSigList*>(c->clip);
  delete c;
}
const void* const kTimeSigVtable[] = {reinterpret_cast<const void*>(dispose_timesig)};

ClipControl* control_of(TimeSigList* list, int uses) {
  return new ClipControl{const_cast<void**>(kTimeSigVtable), uses, 1, reinterpret_cast<StockClip*>(list)};
}

}  // namespace

// The pair counts only the sequences that hold it, so a list nobody took stays allocated.
TimeSigPair* timesig_shared_fresh() {
  if (!sigs) sigs = new StockTimeSigs{};
  auto* list = new TimeSigList{{4, 960, 0}};
  // The pair is overwritten in place, so the returned address is the same on each call; sequences
  // built earlier keep their own pointers to the former list.
  sigs->shared = {list, control_of(list, 0)};
  return &sigs->shared;
}

STOCK void stock_sequence_ctor(StockSequence* q, int index, const char* name, TimeSigPair* shared) {
  q->index = index;
  stock_string_make(&q->name, name);
  q->timesig = shared->list;
  q->timesig_control = shared->control;
  // A fresh pair's count starts at 0 and rises here, so three sequences built on it leave uses at
  // 3.
  if (shared->control) shared->control->uses++;
#ifdef VAZ_STOCK_130
  timesig_own_give(q);
#endif
}

STOCK void stock_tslist_new(TimeSigPair* out) {
  auto* list = new TimeSigList();
  *out = {list, control_of(list, 1)};
}

// out is raw storage and gets constructed here; assigning needs a list already constructed, and
// freeing ends the list but leaves the storage to the caller.
STOCK void stock_tslist_copy(TimeSigList* out, const TimeSigList* from) { new (out) TimeSigList(*from); }
STOCK void stock_tslist_assign(TimeSigList* to, const TimeSigList* from) { *to = *from; }
STOCK void stock_tslist_free(TimeSigList* temp) { temp->~TimeSigList(); }

STOCK const TimeSigEntry* stock_tslist_read(const TimeSigPair* pair) {
  static const TimeSigEntry k44{4, 960, 0};
  return pair->list && !pair->list->empty() ? &pair->list->front() : &k44;
}

void timesig_follow() {
  StockSequence* q = sequence_of(sequence_current());
  // With no entry to read, playing keeps the one it had.
  if (!q || !q->timesig || q->timesig->empty()) return;
  std::lock_guard lock(mu);
  playing = q->timesig->front();
}

void timesig_audio_period() {
  std::lock_guard lock(mu);
  if (sigs) sigs->audio = playing;
}

namespace {

// "looper-ts": the time signature the Looper reads, "looper-ts NUM/BEAT".
int looper_ts_command(const char* args) {
  if (*args || !sigs) return 0;
  TimeSigEntry e;
  {
    std::lock_guard lock(mu);
    e = *stock_looper_timesig(sigs);
  }
  printf("looper-ts %d/%d\n", e.numerator, e.beat);
  return 1;
}

}  // namespace

const sim_command timesig_commands[] = {{"looper-ts", looper_ts_command},
#ifdef VAZ_STOCK_130
                                        {"ts-own", timesig_own_command},
                                        {"ts-edit", timesig_edit_command},
#endif
                                        {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(StockTimeSigs, shared) == 0xe0 && offsetof(StockTimeSigs, audio) == 0x550);
static_assert(sizeof(TimeSigList) == L::tslist_size && sizeof(TimeSigPair) == 16);
