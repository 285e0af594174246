// Undo and redo notices: the history group the stock undid or redid goes to every module that
// repairs what the stock history leaves out; a project load resets them all.
#include "mixer/knobfx.h"

#include <atomic>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/gate.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "mixer/padmix.h"
#include "sample/rs.h"
#include "sequencer/autoseq.h"
#include "tracks/explode.h"
#include "tracks/midiout.h"
#include "tracks/newtrack.h"
#include "tracks/trkname.h"

namespace {

namespace L = stock_layout;
constexpr long kMaxHistory = 1 << 20;  // a longer history is not a history

// Null until knobfx_use_stock runs; the wraps call through it unchecked, so it must be set before
// any of them can fire.
const knobfx_stock* stock;
std::atomic<uintptr_t> undo_group, manager_in_progress;

long position_of(uintptr_t manager) { return long(peek_ptr(manager + L::cmdmgr_position)); }

// The history's command at index i, or 0 outside it.
uintptr_t history_at(uintptr_t manager, long i) {
  // Two adjacent pointers bound an array of 8-byte entries: begin 0x1000 and end 0x1018 give size
  // 3, so i = 2 is read and i = 3 gives 0. The end < begin test must come before the unsigned
  // subtraction, which would wrap.
  uintptr_t begin = peek_ptr(manager + L::cmdmgr_history), end = peek_ptr(manager + L::cmdmgr_history + 8);
  if (!begin || end < begin || i < 0) return 0;
  long size = long((end - begin) / 8);
  return size <= kMaxHistory && i < size ? peek_ptr(begin + 8 * uintptr_t(i)) : 0;
}

// how is 0 after an undo, 1 after a redo and -1, with group 0, for a project load. A null hook is
// passed over.
void tell(void (*fn)(uintptr_t, int), uintptr_t group, int how) {
  if (fn) fn(group, how);
}

}  // namespace

// The position counts the commands now applied, so the latest sits one below it; at position 0 the
// index is -1 and history_at gives 0.
uintptr_t knobfx_last_group(uintptr_t manager) { return manager ? history_at(manager, position_of(manager) - 1) : 0; }

void knobfx_use_stock(const knobfx_stock& s) { stock = &s; }

namespace {
uintptr_t submix_vtable;

// Sets *begin in every case. A reversed range, or one whose byte length is not a multiple of 8,
// counts as empty.
long submix_list(uintptr_t* begin) {
  uintptr_t project = padroute_project();
  *begin = project ? peek_ptr(project + L::project_submixes) : 0;
  uintptr_t end = project ? peek_ptr(project + L::project_submixes + 8) : 0;
  return *begin && end >= *begin && (end - *begin) % 8 == 0 ? long((end - *begin) / 8) : 0;
}
}  // namespace

void knobfx_use_submix_class(uintptr_t vtable) { submix_vtable = vtable; }

// The first word of the object must equal the registered vtable; while submix_vtable is 0 every
// index gives 0.
uintptr_t knobfx_submix(int index) {
  uintptr_t begin;
  long n = submix_list(&begin);
  uintptr_t program = index >= 0 && index < n && index < 8 ? peek_ptr(begin + 8 * uintptr_t(index)) : 0;
  return program && submix_vtable && peek_ptr(program) == submix_vtable ? program : 0;
}

// Clamped to 1..8: an empty list reports 1 and a list of 12 reports 8. A count of 1 therefore does
// not promise that knobfx_submix(0) is non-zero.
int knobfx_submix_count() {
  uintptr_t begin;
  long n = submix_list(&begin);
  return n < 1 ? 1 : n > 8 ? 8 : int(n);
}

uint32_t knobfx_uid(uintptr_t effect) { return effect ? peek_u32(effect + L::effect_uid, 0) : 0; }

int knobfx_route(uintptr_t route, int type, int index) {
  if (!route) return 0;
  auto* r = reinterpret_cast<unsigned char*>(route);
  const int32_t t = type, i = index, left = 0, right = 1;
  const int64_t stereo = 3;
  const float gain = 1.0f;
  // Clears the whole record first, so fields not written below are zero instead of leftover
  // memory. route must point to at least L::route_size writable bytes.
  memset(r, 0, L::route_size);
  memcpy(r + L::route_type, &t, sizeof t);
  memcpy(r + L::route_index, &i, sizeof i);
  memcpy(r + L::route_mode, &stereo, sizeof stereo);
  memcpy(r + L::route_source_left, &left, sizeof left);
  memcpy(r + L::route_source_right, &right, sizeof right);
  memcpy(r + L::route_gain, &gain, sizeof gain);
  return left;
}

int knobfx_on_undo(uintptr_t manager) {
  long pos = position_of(manager);
  // Must be read before the stock undo, which moves the position. With pos 3 the group being
  // undone is entry 2.
  uintptr_t group = history_at(manager, pos - 1);
  if (debug_on()) bkn_log("knobfx: undo of group %p (pos %ld)\n", reinterpret_cast<void*>(group), pos);
  undo_group.store(group, std::memory_order_release);
  manager_in_progress.store(manager, std::memory_order_release);
  if (midiout_removal_begin) midiout_removal_begin();
  int r = stock->undo(manager);
  if (midiout_removal_end) midiout_removal_end();
  manager_in_progress.store(0, std::memory_order_release);
  // Takes the group back and clears it in one step, so nothing stale remains once the undo is
  // over.
  group = undo_group.exchange(0, std::memory_order_acq_rel);
  tell(trkname_history, group, 0);
  tell(explode_history, group, 0);
  tell(padmix_history, group, 0);
  if (autoseq_history_done) autoseq_history_done();
  return r;
}

int knobfx_on_redo(uintptr_t manager) {
  long pos = position_of(manager);
  // Redo takes the entry at the position itself: after an undo from 3 to 2, entry 2 is the group
  // that comes back.
  uintptr_t group = history_at(manager, pos);
  if (debug_on()) bkn_log("knobfx: redo of group %p (pos %ld)\n", reinterpret_cast<void*>(group), pos);
  manager_in_progress.store(manager, std::memory_order_release);
  if (midiout_removal_begin) midiout_removal_begin();
  int r = stock->redo(manager);
  if (midiout_removal_end) midiout_removal_end();
  manager_in_progress.store(0, std::memory_order_release);
  for (auto fn : {trkname_history, explode_history, padmix_history, rs_history, newtrack_history}) tell(fn, group, 1);
  if (autoseq_history_done) autoseq_history_done();
  return r;
}

void knobfx_on_sync(uintptr_t knobfx, uint64_t flag) {
  // The modules drop their state before the stock sync runs, not after it.
  for (auto fn : {trkname_history, newtrack_history, explode_history, padmix_history}) tell(fn, 0, -1);
  stock->sync(knobfx, flag);
}
