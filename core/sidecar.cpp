// The current project's side-file state, its accessors, its one writer and the hooks on the stock
// load, new and save. One lock guards the state and is held for memory work only; the file is
// written by one writer at a time (a worker for the setters' changes, so no caller waits on
// fsync; the hooks on their own thread), never while a load or new replaces the state.
#include "core/sidecar.h"

#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/safefile.h"
#include "core/thread.h"

namespace {

namespace L = stock_layout;
constexpr int kPathMax = 1024;

struct hold {
  pthread_mutex_t* m;
  explicit hold(pthread_mutex_t* mutex) : m(mutex) { pthread_mutex_lock(m); }
  ~hold() { pthread_mutex_unlock(m); }
};

// ---- guarded by state_mu ----
pthread_mutex_t state_mu = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t state_cv = PTHREAD_COND_INITIALIZER;  // a queued write, or the end of busy
constinit sidecar_state st;
sidecar_state backup;  // the state before the load now running
char live[kPathMax];   // the current project's file as last seen by save, new or load
bool write_queued;
bool busy;  // a load or new runs: no setter changes the state, no queued write runs
bool new_seen;

// ---- guarded by file_mu: one writer of side files at a time ----
pthread_mutex_t file_mu = PTHREAD_MUTEX_INITIALIZER;
sidecar_state snapshot;
char text[kSidecarTextMax];
// Writes that failed (full or read-only card), one per project file: each state is kept and
// tried again until it is written, so the values are never lost with the failure. A later
// failure for the same file replaces its state; past kHeldMax files the newest is refused aloud.
// One failing spell (while any is held) tells the user once.
constexpr int kHeldMax = 8;
struct held_write {
  bool used;
  char path[kPathMax];
  sidecar_state state;
};
held_write held[kHeldMax];
bool failing;
std::atomic<bool> failed_waiting;  // the writer retries them every kRetryMs
constexpr int kRetryMs = 1000;

std::atomic<int> on, save_hooked, write_pending, busy_flag;
std::atomic<uintptr_t> loader_seen;
sidecar_stock stock;
sidecar_neighbours nb;

bool name_ok(const char* s) {
  if (!s) return false;
  size_t n = strnlen(s, 64);
  return n >= 1 && n <= 63 && !strpbrk(s, "=\r\n");
}

void set_busy(bool b) {  // state_mu held
  busy = b;
  busy_flag.store(b);
  if (!b) pthread_cond_broadcast(&state_cv);
}

// A setter may change the state now; state_mu held.
bool open_for_change() { return on.load() && !busy; }

void queue_write() {  // state_mu held
  write_queued = true;
  pthread_cond_broadcast(&state_cv);
}

// ---- writing (file_mu held) ----

enum write_result { kWritten, kNotCreated, kFailed };

bool fill_text(FILE* f, void* ctx) {
  size_t len = *static_cast<size_t*>(ctx);
  return fwrite(text, 1, len, f) == len;
}

int fx_count(const sidecar_state& s, int slot) { return s.fx_set[slot] ? s.fx[slot].count : -1; }

write_result write_file(const char* project, const sidecar_state& s) {
  char path[kPathMax];
  if (!sidecar_file_path(project, path, sizeof path)) {
    bkn_log("sidecar: no project file for '%s', not written\n", project);
    return kWritten;
  }
  if (sidecar_state_empty(s)) {
    if (unlink(path) == 0) bkn_log("sidecar: %s deleted (no entries)\n", path);
    return kWritten;
  }
  size_t len = sidecar_format(s, text);
  if (safefile_replace(path, 0644, fill_text, &len) == 0) {
    int midich = 0;
    for (int i = 0; i < s.track_count; i++) midich += s.tracks[i].midich != 0;
    bkn_log("sidecar: wrote %s (kfx %d, rows %d %d %d, params %d %d, pad names %d, midich %d)\n", path, s.kfx,
            s.rows[0], s.rows[1], s.rows[2], fx_count(s, 0), fx_count(s, 1), s.padname_count, midich);
    return kWritten;
  }
  // no folder yet: the normal case until the project's first save makes it
  if (errno == ENOENT) {
    bkn_log("sidecar: cannot write %s yet\n", path);
    return kNotCreated;
  }
  return kFailed;
}

// The held write of `project`, or null; file_mu held.
held_write* held_of(const char* project) {
  for (held_write& h : held)
    if (h.used && !strcmp(h.path, project)) return &h;
  return nullptr;
}

bool any_held() {
  for (const held_write& h : held)
    if (h.used) return true;
  return false;
}

// Keeps the state of a write that failed with `err`, to try again; file_mu held.
void hold_failed(const char* project, const sidecar_state& s, int err) {
  char path[kPathMax];
  if (!sidecar_file_path(project, path, sizeof path)) snprintf(path, sizeof path, "%s", project);
  held_write* h = held_of(project);
  if (!h) {
    for (held_write& free_slot : held)
      if (!free_slot.used && !h) h = &free_slot;
    if (!h) {
      // the held values are older and as dear: the newest failure is the one refused, aloud
      bkn_log("sidecar: write %s failed (errno %d), not kept: %d failed writes held already\n", path, err,
              kHeldMax);
      if (stock.tell) stock.tell("Side file not saved: card full or read-only");
      return;
    }
    bkn_log("sidecar: write %s failed (errno %d), kept to try again\n", path, err);
    snprintf(h->path, sizeof h->path, "%s", project);
    h->used = true;
  }
  if (&s != &h->state) h->state = s;
  failed_waiting.store(true);
  {
    hold state(&state_mu);  // the writer starts counting the second to the retry
    pthread_cond_broadcast(&state_cv);
  }
  if (!failing) {
    failing = true;
    if (stock.tell) stock.tell("Side file not saved: card full or read-only");
  }
}

// write_file, keeping a failed write's state to try again; file_mu held.
write_result attempt(const char* project, const sidecar_state& s) {
  write_result r = write_file(project, s);
  int err = errno;
  held_write* h = held_of(project);
  if (r == kFailed) {
    hold_failed(project, s, err);
  } else if (h && r == kNotCreated) {
    if (&s != &h->state) h->state = s;  // its folder went: the newer values wait in its place
  } else if (h) {
    h->used = false;
    bkn_log("sidecar: %s written after a failed write\n", project);
    if (!any_held()) {
      failing = false;
      failed_waiting.store(false);
    }
  }
  return r;
}

// The failed writes once more; each one's folder first, when the save could not make it.
void retry_failed() {
  hold file(&file_mu);
  for (held_write& h : held) {
    if (!h.used) continue;
    char folder[kPathMax];
    if (sidecar_file_path(h.path, folder, sizeof folder)) {
      *strrchr(folder, '/') = 0;
      if (mkdir(folder, 0755) != 0 && errno != EEXIST) continue;  // no room yet, not even for the folder
    }
    attempt(h.path, h.state);
  }
}

// The current state to `project`'s side file, after any queued write that is running.
write_result write_now(const char* project, bool live_file) {
  hold file(&file_mu);
  {
    hold state(&state_mu);
    snapshot = st;
  }
  write_result r = attempt(project, snapshot);
  if (live_file) write_pending.store(r != kWritten);
  return r;
}

// The setters' change, when one waits and no load or new runs.
void run_queued_write() {
  hold file(&file_mu);
  char path[kPathMax];
  {
    hold state(&state_mu);
    if (!write_queued || busy) return;
    write_queued = false;
    snapshot = st;
    memcpy(path, live, sizeof path);
  }
  write_pending.store(attempt(path, snapshot) != kWritten);
  hold state(&state_mu);
  pthread_cond_broadcast(&state_cv);
}

void* writer_main(void*) {
  for (;;) {
    bool retry = false;
    {
      hold state(&state_mu);
      while (!retry && (!write_queued || busy)) {
        if (!failed_waiting.load()) {
          pthread_cond_wait(&state_cv, &state_mu);
          continue;
        }
        timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += kRetryMs / 1000;
        retry = pthread_cond_timedwait(&state_cv, &state_mu, &until) == ETIMEDOUT && !busy;
      }
    }
    if (retry)
      retry_failed();
    else
      run_queued_write();
  }
  return nullptr;
}

// ---- the hooks ----

// The loader's current-project record, when it names a file: the live path. A path too long
// for a side file is kept cut, so it has none.
void take_live_path(uintptr_t loader) {
  char path[kPathMax];
  if (!peek_string(loader + L::loader_current_path, path, sizeof path)) return;
  hold state(&state_mu);
  memcpy(live, path, sizeof live);
}

bool live_is(const char* path) {
  hold state(&state_mu);
  return strcmp(live, path) == 0;
}

void copy_live(char (&out)[kPathMax]) {
  hold state(&state_mu);
  memcpy(out, live, sizeof out);
}

// The side file of the project being loaded, into `into` (reset first).
void read_file(const char* project, sidecar_state* into) {
  sidecar_state_reset(into);
  char path[kPathMax];
  if (!sidecar_file_path(project, path, sizeof path)) return;
  char* buf = static_cast<char*>(malloc(kSidecarReadMax));
  if (!buf) return;
  long n = safefile_read(path, buf, kSidecarReadMax);
  bool cut = n < 0 && errno == EFBIG;  // the first bytes are there
  if (cut) n = long(kSidecarReadMax);
  if (n < 0) {
    if (errno != ENOENT && errno != ENOTDIR) bkn_log("sidecar: %s not read (errno %d)\n", path, errno);
    free(buf);
    return;
  }
  if (cut) {
    bkn_log("sidecar: %s holds more than %zu bytes, the rest ignored\n", path, kSidecarReadMax);
    while (n > 0 && buf[n - 1] != '\n') n--;  // the line cut in two goes too
  }
  sidecar_parse(into, buf, size_t(n));
  free(buf);
  into->found = 1;
  bkn_log("sidecar: load %s -> kfx %d, rows %d %d %d, %d bytes of other keys\n", project, into->kfx, into->rows[0],
          into->rows[1], into->rows[2], into->other_len);
}

void make_folder_and_write(const char* project) {
  char folder[kPathMax];
  size_t n = strlen(project);
  snprintf(folder, sizeof folder, "%.*s_[ProjectData]", int(n - 4), project);
  int made = mkdir(folder, 0755) == 0;
  int err = made ? 0 : errno;
  bkn_log("sidecar: made %s: %d\n", folder, made);
  if (made && write_now(project, false) != kNotCreated) return;
  if (made) bkn_log("sidecar: %s has no sidecar\n", project);
  // the saved project's values stay to be written once the card lets them
  hold file(&file_mu);
  if (made) err = ENOENT;
  hold_failed(project, snapshot, err);
}

// ---- setters' helpers (state_mu held) ----

sidecar_padname_entry* find_padname(const char* program, int pad) {
  for (int i = 0; i < st.padname_count; i++)
    if (st.padnames[i].pad == pad && !strcmp(st.padnames[i].program, program)) return &st.padnames[i];
  return nullptr;
}

sidecar_track_entry* find_track(const char* name) {
  for (int i = 0; i < st.track_count; i++)
    if (!strcmp(st.tracks[i].name, name)) return &st.tracks[i];
  return nullptr;
}

// Removes entry i; the last entry moves into its place.
void remove_padname(int i) { st.padnames[i] = st.padnames[--st.padname_count]; }
void remove_track(sidecar_track_entry* t) { *t = st.tracks[--st.track_count]; }

// Removes every pad name of `program`; how many went.
int drop_padnames(const char* program) {
  int gone = 0;
  for (int i = 0; i < st.padname_count;)
    if (!strcmp(st.padnames[i].program, program)) {
      remove_padname(i);
      gone++;
    } else {
      i++;
    }
  return gone;
}

// Sets a pad name; false when the table is full.
bool put_padname(const char* program, int pad, const char* name) {
  sidecar_padname_entry* e = find_padname(program, pad);
  if (!e) {
    if (st.padname_count >= kSidecarPadnames) {
      bkn_log("sidecar: %d pad names, no room\n", kSidecarPadnames);
      return false;
    }
    e = &st.padnames[st.padname_count++];
    *e = {};
    snprintf(e->program, sizeof e->program, "%s", program);
    e->pad = pad;
  }
  snprintf(e->name, sizeof e->name, "%s", name);
  return true;
}

int set_track_value(const char* what, const char* name, int v, int max, int sidecar_track_entry::*field) {
  hold state(&state_mu);
  if (!name_ok(name) || v < 0 || v > max || !open_for_change()) {
    bkn_log("sidecar: %s of '%s' = %d not stored (on %d busy %d)\n", what, name ? name : "", v, on.load(), busy);
    return 0;
  }
  sidecar_track_entry* t = find_track(name);
  if (!t) {
    if (v == 0) return 1;
    if (st.track_count >= kSidecarTracks) {
      bkn_log("sidecar: %d track entries, no room\n", kSidecarTracks);
      return 0;
    }
    t = &st.tracks[st.track_count++];
    *t = {};
    snprintf(t->name, sizeof t->name, "%s", name);
  }
  if (t->*field == v) return 1;
  t->*field = v;
  if (!t->midich && !t->mutegrp) remove_track(t);
  queue_write();
  return 1;
}

}  // namespace

sidecar_upper& sidecar_up() {
  static sidecar_upper up;
  return up;
}

const sidecar_neighbours& sidecar_library_neighbours() {
  // step sequencer, Rec Quantize, Knob FX and MIDI output join here
  static const sidecar_neighbours kLibrary = {
      .stepscr_project_change = [](uintptr_t loader,
                                   uintptr_t path) { sidecar_up().stepscr_project_change.call(loader, path); },
      .stepscr_save_begin = [] { return sidecar_up().stepscr_save_begin.call_or(-1); },
      .stepscr_save_end = [](int value) { sidecar_up().stepscr_save_end.call(value); },
      .autoseq_save_begin = [] { sidecar_up().autoseq_save_begin.call(); },
      .autoseq_save_end = [] { sidecar_up().autoseq_save_end.call(); },
      .recq_strength_load = [](int strength) { sidecar_up().recq_strength_load.call(strength); },
      .knobfx_hidden_refresh = [] { sidecar_up().knobfx_hidden_refresh.call(); },
      .midiout_sync = [] { sidecar_up().midiout_sync.call(); },
  };
  return kLibrary;
}

void sidecar_use(const sidecar_stock& s, const sidecar_neighbours& neighbours) {
  stock = s;
  nb = neighbours;
  save_hooked.store(s.save != nullptr);
  if (!s.load || !s.make_new || !s.save || !s.temp_xpj) {
    bkn_log("sidecar: hooks incomplete -- no sidecar (stock behaviour)\n");
    return;
  }
  static bool writer_started;
  if (!writer_started) writer_started = thread_start_detached(writer_main, nullptr, 256 * 1024) == 0;
  if (!writer_started) {
    bkn_log("sidecar: no writer thread -- no sidecar (stock behaviour)\n");
    return;
  }
  on.store(1);
}

sidecar_load_result sidecar_on_load(uintptr_t loader, uintptr_t path, uint64_t a2, uint64_t a3) {
  if (nb.stepscr_project_change) nb.stepscr_project_change(loader, path);
  if (!on.load()) return stock.load(loader, path, a2, a3);
  run_queued_write();  // the last change of the project before reaches its file
  retry_failed();
  char loading[kPathMax];
  if (peek_string(path, loading, sizeof loading) >= sizeof loading) loading[0] = 0;
  take_live_path(loader);
  {
    hold state(&state_mu);
    loader_seen.store(loader);
    if (busy) bkn_log("sidecar: busy was still set at a new load\n");
    backup = st;
    set_busy(true);
    new_seen = false;
  }
  auto* incoming = static_cast<sidecar_state*>(malloc(sizeof(sidecar_state)));
  if (incoming) {
    {
      hold file(&file_mu);
      // its file is older than the values the card refused: those are the project's, and stay held
      if (const held_write* h = held_of(loading)) {
        *incoming = h->state;
        incoming->found = 1;
        bkn_log("sidecar: load %s -> the values of its failed write, still held\n", loading);
      } else {
        read_file(loading, incoming);
      }
    }
    hold state(&state_mu);
    st = *incoming;
  } else {
    hold state(&state_mu);
    sidecar_state_reset(&st);
  }
  free(incoming);

  sidecar_load_result r = stock.load(loader, path, a2, a3);
  bool made_new;
  {
    hold state(&state_mu);
    set_busy(false);
    made_new = new_seen;
  }
  if (r.errors_begin == r.errors_end) {
    take_live_path(loader);
    char now[kPathMax];
    copy_live(now);
    // the working copy's values; only ever the temp project's file
    if (strcmp(loading, now) != 0 && !strcmp(now, stock.temp_xpj())) write_now(now, true);
    if (nb.recq_strength_load) nb.recq_strength_load(sidecar_recq_strength());
  } else if (!made_new) {
    {
      hold state(&state_mu);
      st = backup;
    }
    bkn_log("sidecar: load error, old state kept\n");
  }
  return r;
}

void sidecar_on_new(uintptr_t loader, uint64_t a1, uint64_t a2, uint64_t a3) {
  if (nb.stepscr_project_change) nb.stepscr_project_change(loader, 0);
  if (!on.load()) {
    stock.make_new(loader, a1, a2, a3);
    return;
  }
  run_queued_write();
  retry_failed();
  take_live_path(loader);
  bool was_busy;
  {
    hold state(&state_mu);
    sidecar_state_reset(&st);
    was_busy = busy;
    set_busy(true);
  }
  stock.make_new(loader, a1, a2, a3);
  {
    hold state(&state_mu);
    set_busy(was_busy);
    new_seen = true;
  }
  write_pending.store(0);
  take_live_path(loader);
  // the empty state deletes the old values: only ever the temp project's
  if (live_is(stock.temp_xpj())) write_now(stock.temp_xpj(), true);
  if (nb.midiout_sync) nb.midiout_sync();
  if (nb.recq_strength_load) nb.recq_strength_load(100);
  bkn_log("sidecar: new / failed load -> defaults\n");
}

int sidecar_on_save(uintptr_t loader, uintptr_t path, uint64_t a2, uint64_t a3) {
  int token = nb.stepscr_save_begin ? nb.stepscr_save_begin() : 0;
  if (nb.autoseq_save_begin) nb.autoseq_save_begin();
  int r = stock.save(loader, path, a2, a3);
  if (nb.autoseq_save_end) nb.autoseq_save_end();
  if (nb.stepscr_save_end) nb.stepscr_save_end(token);
  if (!on.load()) return r;
  take_live_path(loader);
  if (!r) return r;
  if (nb.knobfx_hidden_refresh) nb.knobfx_hidden_refresh();
  char saving[kPathMax];
  if (peek_string(path, saving, sizeof saving) >= sizeof saving) saving[0] = 0;
  if (!live_is(saving)) {
    if (write_now(saving, false) == kNotCreated) make_folder_and_write(saving);
  } else if (write_pending.load()) {
    write_now(saving, true);
  }
  return r;
}

// ---- getters ----

int sidecar_kfx() {
  hold state(&state_mu);
  return st.kfx;
}

int sidecar_row(int n) {
  if (n < 1 || n > 3) return -2;
  hold state(&state_mu);
  return st.rows[n - 1];
}

const sidecar_fx_params* sidecar_fx(int slot) {
  static thread_local sidecar_fx_params copy[2];
  if (slot < 0 || slot > 1) return nullptr;
  hold state(&state_mu);
  if (!st.fx_set[slot]) return nullptr;
  copy[slot] = st.fx[slot];
  return &copy[slot];
}

const sidecar_padname_entry* sidecar_padname(const char* program, int pad) {
  static thread_local sidecar_padname_entry copy;
  if (!program) return nullptr;
  hold state(&state_mu);
  const sidecar_padname_entry* e = find_padname(program, pad);
  if (!e) return nullptr;
  copy = *e;
  return &copy;
}

int sidecar_midich(const char* track) {
  if (!track) return 0;
  hold state(&state_mu);
  const sidecar_track_entry* t = find_track(track);
  return t ? t->midich : 0;
}

int sidecar_mutegrp(const char* track) {
  if (!track) return 0;
  hold state(&state_mu);
  const sidecar_track_entry* t = find_track(track);
  return t ? t->mutegrp : 0;
}

int sidecar_submixgrp(int n) {
  if (n < 1 || n > 8) return 0;
  hold state(&state_mu);
  return st.submixgrp[n - 1];
}

int sidecar_recq_strength() {
  hold state(&state_mu);
  return st.recq_strength == -2 ? 100 : st.recq_strength;
}

int sidecar_autorest(const char* target, int param, float* out) {
  if (!target) return 0;
  hold state(&state_mu);
  for (int i = 0; i < st.autorest_count; i++)
    if (st.autorest[i].param == param && !strcmp(st.autorest[i].target, target)) {
      *out = st.autorest[i].value;
      return 1;
    }
  return 0;
}

int sidecar_busy() { return busy_flag.load(); }
int sidecar_save_hooked() { return save_hooked.load(); }

int sidecar_found() {
  hold state(&state_mu);
  return st.found;
}

uintptr_t sidecar_project() {
  uintptr_t loader = loader_seen.load();
  return loader ? peek_ptr(loader + L::loader_project) : 0;
}

const char* sidecar_live_xpj() {
  static thread_local char copy[kPathMax];
  copy_live(copy);
  return copy;
}

size_t sidecar_state_text(char* out, size_t size) {
  static char formatted[kSidecarTextMax];  // under state_mu
  hold state(&state_mu);
  size_t len = sidecar_format(st, formatted);
  size_t n = len < size ? len : size - 1;
  memcpy(out, formatted, n);
  out[n] = 0;
  return n;
}

void sidecar_flush() {
  {
    hold state(&state_mu);
    while (write_queued && !busy) pthread_cond_wait(&state_cv, &state_mu);
  }
  hold file(&file_mu);  // a write that runs ends first
}

// ---- setters ----

void sidecar_set_kfx(int v) {
  hold state(&state_mu);
  if (!open_for_change()) return;
  bool changed = st.kfx != v;
  st.kfx = v;
  if (v <= 3 && st.fx_set[0]) {
    st.fx_set[0] = 0;
    st.fx[0] = {};
    changed = true;
  }
  if (changed) queue_write();
}

void sidecar_set_row(int n, int v) {
  if (n < 1 || n > 3 || v < 0 || v > 2) return;
  hold state(&state_mu);
  if (!open_for_change()) return;
  bool changed = st.rows[n - 1] != v;
  st.rows[n - 1] = v;
  if (n == 3 && v != 2 && st.fx_set[1]) {
    st.fx_set[1] = 0;
    st.fx[1] = {};
    changed = true;
  }
  if (changed) queue_write();
}

void sidecar_set_fx(int slot, const sidecar_fx_params* record) {
  if (slot < 0 || slot > 1) return;
  hold state(&state_mu);
  if (!open_for_change()) return;
  if (!record) {
    if (!st.fx_set[slot]) return;
    st.fx_set[slot] = 0;
    st.fx[slot] = {};
    queue_write();
    return;
  }
  sidecar_fx_params p{};
  p.effect_id = record->effect_id;
  p.enabled = record->enabled;
  p.count = record->count < 0 ? 0 : record->count > 64 ? 64 : record->count;
  memcpy(p.params, record->params, sizeof(float) * size_t(p.count));
  const sidecar_fx_params& had = st.fx[slot];
  if (st.fx_set[slot] && had.effect_id == p.effect_id && had.enabled == p.enabled && had.count == p.count &&
      !memcmp(had.params, p.params, sizeof(float) * size_t(p.count)))
    return;
  st.fx[slot] = p;
  st.fx_set[slot] = 1;
  queue_write();
}

int sidecar_set_padname(const char* program, int pad, const char* name) {
  hold state(&state_mu);
  bool name_fits = !name || (strnlen(name, 32) <= 31 && !strpbrk(name, "\r\n"));
  if (!name_ok(program) || pad < 0 || pad > 127 || !name_fits || !open_for_change()) {
    bkn_log("sidecar: pad name of '%s' pad %d not stored (on %d busy %d)\n", program ? program : "", pad, on.load(),
            busy);
    return 0;
  }
  sidecar_padname_entry* e = find_padname(program, pad);
  if (!name || !name[0]) {
    if (!e) return 1;
    remove_padname(int(e - st.padnames));
  } else {
    if (e && !strcmp(e->name, name)) return 1;
    if (!put_padname(program, pad, name)) return 0;
  }
  queue_write();
  return 1;
}

int sidecar_set_midich(const char* track, int channel) {
  return set_track_value("midich", track, channel, 17, &sidecar_track_entry::midich);
}

int sidecar_set_mutegrp(const char* track, int group) {
  return set_track_value("mutegrp", track, group, 8, &sidecar_track_entry::mutegrp);
}

int sidecar_set_submixgrp(int n, int group) {
  hold state(&state_mu);
  if (n < 1 || n > 8 || group < 0 || group > 8 || !open_for_change()) {
    bkn_log("sidecar: submixgrp %d = %d not stored (on %d busy %d)\n", n, group, on.load(), busy);
    return 0;
  }
  if (st.submixgrp[n - 1] != group) {
    st.submixgrp[n - 1] = group;
    queue_write();
  }
  return 1;
}

void sidecar_set_recq_strength(int s) {
  if (s < 0 || s > 100) return;
  hold state(&state_mu);
  if (!open_for_change()) return;
  int v = s == 100 ? -2 : s;
  if (st.recq_strength == v) return;
  st.recq_strength = v;
  queue_write();
}

void sidecar_set_autorest(const sidecar_autorest_entry* entries, int n) {
  static sidecar_autorest_entry list[kSidecarAutorest];  // under state_mu
  hold state(&state_mu);
  if (!open_for_change()) return;
  int count = 0;
  for (int i = 0; entries && i < n; i++) {
    const sidecar_autorest_entry& e = entries[i];
    // the reader takes ids from 1 and no NaN: anything else would be lost at the next load
    if (!name_ok(e.target) || e.param < 1 || std::isnan(e.value) || count == kSidecarAutorest) {
      bkn_log("sidecar: autorest of '%.63s' param %d not stored\n", e.target, e.param);
      continue;
    }
    list[count] = {};
    snprintf(list[count].target, sizeof list[count].target, "%s", e.target);
    list[count].param = e.param;
    list[count].value = e.value;
    count++;
  }
  bool same = count == st.autorest_count;
  for (int i = 0; same && i < count; i++)
    same = list[i].param == st.autorest[i].param && !strcmp(list[i].target, st.autorest[i].target) &&
           !memcmp(&list[i].value, &st.autorest[i].value, sizeof(float));
  if (same) return;
  memcpy(st.autorest, list, sizeof(list[0]) * size_t(count));
  st.autorest_count = count;
  queue_write();
  bkn_log("sidecar: %d autorest lines\n", count);
}

void sidecar_padname_rekey(const char* old_name, const char* new_name) {
  if (!old_name || !name_ok(new_name) || !strcmp(old_name, new_name)) return;
  hold state(&state_mu);
  if (!open_for_change()) return;
  int changes = 0;
  if (sidecar_track_entry* t = find_track(new_name)) {
    remove_track(t);
    changes++;
  }
  if (sidecar_track_entry* t = find_track(old_name)) {
    snprintf(t->name, sizeof t->name, "%s", new_name);
    changes++;
  }
  changes += drop_padnames(new_name);
  for (int i = 0; i < st.padname_count; i++)
    if (!strcmp(st.padnames[i].program, old_name)) {
      snprintf(st.padnames[i].program, sizeof st.padnames[i].program, "%s", new_name);
      changes++;
    }
  if (!changes) return;
  queue_write();
  bkn_log("sidecar: pad names '%s' -> '%s': %d\n", old_name, new_name, changes);
}

void sidecar_padname_drop(const char* name) {
  if (!name) return;
  hold state(&state_mu);
  if (!open_for_change()) return;
  bool track = false;
  if (sidecar_track_entry* t = find_track(name)) {
    remove_track(t);
    track = true;
  }
  int gone = drop_padnames(name);
  if (!gone && !track) return;
  queue_write();
  bkn_log("sidecar: %d pad names of '%s' dropped\n", gone, name);
}

void sidecar_padname_copy(const char* from, const char* to, const uint64_t mask[2]) {
  if (!from || !mask || !name_ok(to) || !strcmp(from, to)) return;
  hold state(&state_mu);
  if (!open_for_change()) return;
  int copied = 0;
  for (int i = 0, n = st.padname_count; i < n; i++) {
    const sidecar_padname_entry e = st.padnames[i];
    if (strcmp(e.program, from) != 0 || !(mask[e.pad / 64] >> (e.pad % 64) & 1)) continue;
    if (!put_padname(to, e.pad, e.name)) break;
    copied++;
  }
  if (!copied) return;
  queue_write();
  bkn_log("sidecar: %d pad names '%s' -> '%s' copied\n", copied, from, to);
}
