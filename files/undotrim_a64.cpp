// Undo trimming's stock side: the once-a-second watcher of the RAM level and the free space on
// /data, and the job on the stock UI thread that removes the oldest undo steps with the engine
// stopped, then the sample files only the removed steps referred to.
#include <pthread.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "core/a64.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/peek.h"
#include "core/tempdir.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "core/uipost.h"
#include "files/undotrim.h"

namespace L = stock_layout;

namespace {

constexpr long kMinKept = 10;

uintptr_t base_addr;
stock_post_fn post_fn;
// 1 from the post of undotrim_run until that job begins, which keeps the watcher from queuing a
// second one.
std::atomic<int> posted{0};
void (*keep_newest)(uintptr_t manager, int64_t keep);
void (*history_changed)(uintptr_t manager);
uintptr_t engine_running_fn;
void (*engine_set_running)(uintptr_t engine, int on);
void (*memmon_update)(uintptr_t monitor);
void (*release_ref)(uintptr_t control);
undotrim_classes classes;
// Filled and used up within one free_space_trim. It is static because 64 entries of 520 bytes
// would take 33,280 bytes of stack.
undotrim_file files[kUndotrimFiles];

uintptr_t monitor() {
  // An object of another class counts as not located: the vtable is compared before a field is
  // read or the stock is called with it.
  uintptr_t m = context_memmon_object();
  return m && stock_has_class(VT_VazMemoryUsageMonitor) && peek_ptr(m) == stock_vtable(base_addr, VT_VazMemoryUsageMonitor)
             ? m
             : 0;
}

double read_level() {
  uintptr_t m = monitor();
  float v;
  // The negated range test also turns a NaN into -1.
  if (!m || peek_bytes(&v, m + L::memmon_level, sizeof v) != 0 || !(v >= 0 && v <= 1)) return -1;
  return v;
}

// The command manager through the file management's project; its engine.
uintptr_t file_management() {
  uintptr_t fm = context_filemgmt_object();
  return fm && peek_ptr(fm) == stock_vtable(base_addr, VT_AC50FileManagement) ? fm : 0;
}
// A null at either link gives 0, which undotrim_run and watch_once both test for.
uintptr_t manager_of(uintptr_t fm) {
  uintptr_t project = fm ? peek_ptr(fm + L::filemgmt_project) : 0;
  return project ? peek_ptr(project + this_build.traits.project_commands) : 0;
}

long free_mib() {
  struct statvfs s;
  if (statvfs("/data", &s) != 0) return -1;
  // The shift by 20 turns bytes into whole MiB, rounded down. f_bavail leaves out the blocks
  // reserved for privileged users.
  return long((uint64_t(s.f_bavail) * s.f_frsize) >> 20);
}

bool stopped() {
  // Starts at 1, so a call that leaves it unset counts as playing and no free-space trim begins.
  int playing = 1;
  return context_playhead && context_playhead(&playing) >= 0 && !playing;
}

int engine_running(uintptr_t engine) {
  // Builds without stock_130 return the state directly; the others fill a record through a result
  // pointer, hence call_sret below.
  if (!this_build.traits.stock_130) return reinterpret_cast<int (*)(uintptr_t)>(engine_running_fn)(engine);
  alignas(8) unsigned char record[L::engine_state_record] = {};
  call_sret(engine_running_fn, record, engine);
  int64_t state;
  uintptr_t control;
  memcpy(&state, record, 8);
  memcpy(&control, record + 16, 8);
  // The record carries a counted reference along with the state. Without this release, each call
  // would leave one behind.
  if (control) release_ref(control);
  return int(state);
}

// Holds the control block in memory without counting as a use of the sample, so the uses count can
// still fall to 0.
void weak_add(uintptr_t control) { __atomic_add_fetch(reinterpret_cast<int32_t*>(control + L::samplectl_weak), 1, __ATOMIC_ACQ_REL); }

// Drops the weak reference: the last runs the control block's destroy entry.
void weak_drop(uintptr_t control) {
  // Above 0 others still refer to the block, and destroying it is left to the last of them.
  if (__atomic_sub_fetch(reinterpret_cast<int32_t*>(control + L::samplectl_weak), 1, __ATOMIC_ACQ_REL) != 0) return;
  uintptr_t vt = peek_ptr(control), destroy = vt ? peek_ptr(vt + 8 * L::samplectl_destroy_slot) : 0;
  if (destroy) reinterpret_cast<void (*)(uintptr_t)>(destroy)(control);
}

// -1 (kept) when the project or its pool cannot be read.
int pooled(uintptr_t project, const char* path) {
  if (!project) return -1;
  auto* lock = reinterpret_cast<pthread_mutex_t*>(project + this_build.traits.project_commands + L::project_pool_lock);
  // Held for the whole search, so a holder of the same lock can't move or change the entries
  // during it.
  pthread_mutex_lock(lock);
  int in = undotrim_pooled(project + L::project_pool, path);
  pthread_mutex_unlock(lock);
  return in;
}

// Removes the oldest steps (the caller stopped the engine) and announces the change.
void trim_to(uintptr_t manager, long keep) {
  keep_newest(manager, keep);
  history_changed(manager);
}

void free_space_trim(uintptr_t fm, uintptr_t manager, uintptr_t engine, long size, long index, long mib) {
  long keep = undotrim_keep(size, index);
  // Returns before a reference is taken or the engine stopped.
  if (keep >= size) return;
  long gone = size - keep;
  uintptr_t offender = 0;
  // The check and the collecting read the steps, so both must come before trim_to removes them.
  // With size 100 and keep 50, steps 50 to 99 are checked and the files of 0 to 49 collected.
  bool may_delete = undotrim_kept_ok(manager, gone, size, classes, &offender);
  // A failed check empties the list: the steps still go, but their files stay.
  int n = may_delete ? undotrim_collect(manager, gone, classes, files, kUndotrimFiles, weak_add) : 0;
  int was = engine_running(engine);
  engine_set_running(engine, 0);
  trim_to(manager, keep);
  uintptr_t project = peek_ptr(fm + L::filemgmt_project);
  int deleted = 0;
  for (int i = 0; i < n; i++) {
    // The count is of use only after the trim, when the removed steps no longer add to it. It must
    // be read before weak_drop, which may destroy the block it lies in.
    int use = int(__atomic_load_n(reinterpret_cast<int32_t*>(files[i].control + L::samplectl_uses), __ATOMIC_ACQUIRE));
    weak_drop(files[i].control);
    const char* path = files[i].path;
    // A file in use is kept anyway, so the pool is locked and searched only when the count is 0.
    int keeps = undotrim_keeps(tempdir_data_folder(), path, use, use == 0 ? pooled(project, path) : 0);
    bkn_log("undotrim: %s %s (use %d)\n", keeps ? "keep" : "delete", path, use);
    if (!keeps && unlink(path) == 0) deleted++;
  }
  // Puts back the state found before the trim, so an engine that was off stays off. It waits until
  // the files are dealt with.
  engine_set_running(engine, was);
  long after = undotrim_history_size(manager);
  // The watcher asks for the next free-space trim only when the history outgrows this: after 50
  // steps were left, at 51.
  undotrim_set_last_trimmed(after);
  if (!may_delete)
    bkn_log("undotrim: kept step vtable %#lx reads files by path: no file deleted\n",
            offender ? (unsigned long)(offender - base_addr) : 0ul);
  bkn_log("undotrim: free %ld MiB: undo history %ld -> %ld steps (index %ld), %d files deleted\n", mib, size, after,
          undotrim_history_index(manager), deleted);
}

const undotrim_ram_ops kRamOps{trim_to, monitor, [](uintptr_t m) { memmon_update(m); }, read_level,
                                undotrim_history_size, undotrim_history_index};

void ram_trim(uintptr_t manager, uintptr_t engine, long size, long index) {
  double threshold = undotrim_ram_percent() / 100.0, level = read_level();
  // An unknown level is -1, below the lowest threshold of 0.01, so it ends here as well.
  if (level < threshold) return;
  int was = engine_running(engine);
  engine_set_running(engine, 0);
  undotrim_ram_result r = undotrim_ram_loop(kRamOps, manager, threshold, level, size, index);
  engine_set_running(engine, was);
  if (r.gone)
    bkn_log("undotrim: RAM %.1f%% -> %.1f%%: undo history %ld -> %ld steps (index %ld)\n", level * 100, r.level * 100,
            size, r.size, r.index);
}

void undotrim_run(void*) {
  // Cleared before the work, so that every return below leaves the watcher free to post again.
  posted.store(0, std::memory_order_release);
  uintptr_t fm = file_management(), manager = manager_of(fm), engine = fm ? peek_ptr(fm + L::filemgmt_engine) : 0;
  // Read anew, since the history and the free space may have changed between the post and this
  // run.
  long size = undotrim_history_size(manager), index = undotrim_history_index(manager), mib = free_mib();
  if (!manager || !engine || size < 0 || index < 0 || index > size) {
    bkn_log("undotrim: skip (fm %p cm %p engine %p size %ld index %ld)\n", (void*)fm, (void*)manager, (void*)engine, size,
            index);
    return;
  }
  // One run does one kind of trim, free space first. If the RAM level is still high afterwards, a
  // later look posts again.
  if (mib >= 0 && mib < undotrim_limit() && stopped())
    free_space_trim(fm, manager, engine, size, index, mib);
  else
    ram_trim(manager, engine, size, index);
}

// One look at the history and the room left, read under the shut-down lock.
void watch_once() {
  if (posted.load(std::memory_order_acquire)) return;
  long mib = free_mib();
  bool disk = mib >= 0 && mib < undotrim_limit() && stopped();
  double ram = read_level(), threshold = undotrim_ram_percent() / 100.0;
  // Most looks can end here, before the history is read; an unknown RAM level of -1 counts as
  // below the threshold.
  if (!disk && ram < threshold) return;
  uintptr_t manager = manager_of(file_management());
  if (!manager) return;
  long size = undotrim_history_size(manager), index = undotrim_history_index(manager);
  // The disk side waits until the history has grown past what the last trim left, or it would be
  // cut again every second. The RAM side needs an index of 2, as undotrim_ram_loop removes nothing
  // at 1 or below.
  if ((disk && size > kMinKept && size > undotrim_last_trimmed()) || (ram >= threshold && index >= 2)) {
    posted.store(1, std::memory_order_release);
    ui_post(post_fn, undotrim_run);
  }
}

void* undotrim_thread(void*) {
  for (;;) {
    sleep(1);
    if (!teardown_enter()) return nullptr;  // shut-down began: no more reads nor posts
    watch_once();
    teardown_leave();
  }
}

// Looks at the function's first instruction without calling it. One function that fails this turns
// the whole feature off in undotrim_init.
bool paciasp(stock_sym s) { return stock_has(s) && peek_u32(stock_addr(base_addr, s), 0) == A64_PACIASP; }

}  // namespace

void undotrim_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  base_addr = base;
  // release_ref is required only with stock_130, the one case where engine_running calls it.
  bool ok = paciasp(SYM_stock_undo_keep_newest) && paciasp(SYM_stock_undo_history_changed) &&
            paciasp(SYM_stock_engine_running) && paciasp(SYM_stock_engine_set_running) &&
            paciasp(SYM_stock_memmon_update) && (!this_build.traits.stock_130 || paciasp(SYM_stock_release_ref));
  post_fn = uipost_fn();
  if (!ok || !post_fn) {
    bkn_log("undotrim: a stock function is not PACIASP -- off\n");
    return;
  }
  stock_bind(keep_newest, base, SYM_stock_undo_keep_newest);
  stock_bind(history_changed, base, SYM_stock_undo_history_changed);
  engine_running_fn = stock_addr(base, SYM_stock_engine_running);
  stock_bind(engine_set_running, base, SYM_stock_engine_set_running);
  stock_bind(memmon_update, base, SYM_stock_memmon_update);
  stock_bind(release_ref, base, SYM_stock_release_ref);
  classes.group = stock_addr(base, SYM_stock_group_vtable);
  classes.sample_file = stock_addr(base, SYM_stock_sample_file_command_vtable);
  // The nine vtables lie 40 bytes apart, so i = 2 is 80 bytes past the first.
  for (int i = 0; i < 9; i++) classes.path[i] = stock_addr(base, SYM_stock_path_command_vtables) + uintptr_t(i) * 40;
  undotrim_use_level(read_level);
  // Started last, because the thread uses the addresses and classes set above without a lock.
  thread_start_detached(undotrim_thread, nullptr, 256 * 1024);
  bkn_log("undotrim: on (RAM >= %d%%: oldest steps one by one; under %d MiB free, sequencer stopped: keep half, min %d)\n",
          70, 550, 10);
}
