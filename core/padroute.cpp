/*
 * Lets modules hear of each new project, and answers which project and drum tracks are current.
 * padroute_on_load stores the application object, runs the stock load through its trampoline and
 * then broadcasts to the rows that installers filled with padroute_join. The queries start from
 * that stored object, or from app_source before the first load, and follow stock pointers with the
 * peek functions, taking 0 as not available. Project and tracks are not cached: each query reads
 * the chain again.
 */
#include "core/padroute.h"

#include <atomic>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/gate.h"
#include "core/peek.h"

namespace {

namespace L = stock_layout;
constexpr int kDrumTracks = 16;

std::atomic<uintptr_t> app_object;
std::atomic<uint32_t> loads;
padroute_stock stock;
uintptr_t (*app_source)();

// The library's notices, by padroute_row; the installers fill `run` while the library starts,
// before the stock loads a project.
load_notice kNotices[] = {
    {"submix_topup (project)", "submix", nullptr},
    {"trksel_loaded ()", "trksel", nullptr},
    {"seqpads_loaded ()", "seqpads", nullptr},
    {"tvloop_loaded ()", "tvloop", nullptr},
    {"bkn_mute_flags_loaded ()", "mute", nullptr},
    {"trkmute_loaded ()", "trkmute", nullptr},
    {"midiout_sync ()", "midiout", nullptr},
    {"autoseq_loaded ()", "autoseq", nullptr},
    {"defattack_loaded ()", nullptr, nullptr},
    {"loadguard_loaded ()", "loadguard", nullptr},
};
static_assert(sizeof kNotices / sizeof kNotices[0] == kLoadRows);

}  // namespace

void padroute_use(const padroute_stock& s) { stock = s; }
void padroute_app_source(uintptr_t (*find)()) { app_source = find; }

void padroute_join(padroute_row row, void (*run)(uintptr_t project)) { kNotices[row].run = run; }

void padroute_broadcast(const load_notice* rows, size_t count) {
  uintptr_t project = padroute_project();
  for (size_t i = 0; i < count; i++)
    if (rows[i].run && (!rows[i].gate || module_active(rows[i].gate))) rows[i].run(project);
  // Counted after the rows have run, so a caller that sees the new number knows the notices for
  // that load are done.
  loads.fetch_add(1);
}

void padroute_on_load(uintptr_t app, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                      uint64_t a7) {
  // Stored before the stock load, so code that asks for the application while the load runs
  // already finds this object.
  app_object.store(app, std::memory_order_release);
  stock.load(app, a1, a2, a3, a4, a5, a6, a7);
  padroute_broadcast(kNotices, sizeof kNotices / sizeof kNotices[0]);
}

uintptr_t padroute_ac50() {
  uintptr_t app = app_object.load(std::memory_order_acquire);
  if (app || !app_source) return app;
  uintptr_t owner = app_source();
  if (!owner || !peek_ptr(owner + L::app_project)) return 0;
  uintptr_t none = 0;
  // A load on another thread may have stored its object meanwhile; the exchange then fails and the
  // return below yields that one.
  if (app_object.compare_exchange_strong(none, owner, std::memory_order_acq_rel))
    bkn_log("padroute: application %p before any load\n", reinterpret_cast<void*>(owner));
  return app_object.load(std::memory_order_acquire);
}
uint32_t padroute_loads() { return loads.load(); }

uintptr_t padroute_project() {
  uintptr_t app = padroute_ac50();
  return app ? peek_ptr(app + L::app_project) : 0;
}

int padroute_drum_program(uintptr_t program) {
  return program && stock.drum_program_vtable && peek_ptr(program) == stock.drum_program_vtable;
}

int padroute_drum_tracks(uintptr_t tracks[16]) {
  uintptr_t project = padroute_project();
  uintptr_t begin = project ? peek_ptr(project + L::project_tracks) : 0;
  uintptr_t end = project ? peek_ptr(project + L::project_tracks + 8) : 0;
  if (!begin || end < begin || !stock.drum_program_vtable) return 0;
  size_t listed = (end - begin) / 8;
  int n = int(listed < size_t(L::project_tracks_read) ? listed : size_t(L::project_tracks_read));
  // the vector, its tracks' programs and the programs' classes: a call each (the UI thread's
  // refreshes ask for them often)
  uintptr_t track[L::project_tracks_read] = {}, program[L::project_tracks_read] = {},
            vtable[L::project_tracks_read] = {};
  peek_range r[L::project_tracks_read];
  unsigned char ok[L::project_tracks_read];
  // One read fetches the whole list; if it fails, each slot is tried alone, so one unreadable slot
  // does not lose the rest.
  if (n > 0 && peek_bytes(track, begin, 8 * size_t(n)) != 0)
    for (int i = 0; i < n; i++) track[i] = peek_ptr(begin + 8 * size_t(i));
  int m = 0;
  for (int i = 0; i < n; i++)
    if (track[i]) r[m++] = {&program[i], track[i] + L::track_program, 8};
  peek_ranges(r, m, ok);
  // ok has an entry only for non-null tracks, so j advances only on those: with tracks A, 0, B the
  // answers are ok[0] for A and ok[1] for B.
  for (int i = 0, j = 0; i < n; i++)
    if (track[i] && !ok[j++]) program[i] = 0;
  m = 0;
  for (int i = 0; i < n; i++)
    if (program[i]) r[m++] = {&vtable[i], program[i], 8};
  peek_ranges(r, m, ok);
  int found = 0;
  for (int i = 0, j = 0; i < n && found < kDrumTracks; i++)
    if (program[i] && ok[j++] && vtable[i] == stock.drum_program_vtable) tracks[found++] = track[i];
  return found;
}
