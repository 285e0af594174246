// The export chain: every step runs on the stock UI thread, posted as closures, so the job list
// and the mute lists change on one thread only. The engine's report and completion, and the
// screen thread's timers, only store a time and post.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "core/setscreen/fpick.h"
#include "core/settings.h"
#include "core/utf8.h"
#include "files/export/export_chain.h"
#include "files/export/export_jobs.h"
#include "files/export/export_names.h"
#include "files/export/export_ui.h"
#include "sequencer/stepscr/stepscr.h"
#include "tracks/trkname/trkname.h"
#include "ui/dialog.h"

namespace {

namespace L = stock_layout;
enum : int { kSetMfx = 2, kSetTail = 3, kSetSame = 4 };
constexpr int kSwitchWaitMs = 2100;  // 70 cycles of 30 ms
constexpr size_t kMountsMax = 64 * 1024;

uintptr_t base;
bool dispatch_filtered;
stock_post_fn post;
int (*report_through)(uintptr_t, int, int, float);

struct stock_calls {
  void (*select_sequence)(uintptr_t sequencer, int number, int a, int b, int c);
  void (*string_make)(void* out, const char* text);
  void (*string_free)(void* s);
  uintptr_t (*popup_lookup)(uintptr_t manager, int key);
  void (*show_popup)(uintptr_t popup, void* title, void* text);
  void (*set_bool)(uintptr_t cell, int value);
  void (*set_int)(uintptr_t cell, int value);
  void (*set_string)(uintptr_t cell, const void* text);
  void (*set_bar_pos)(uintptr_t cell, int bar, int tick);
  void (*set_value32)(uintptr_t cell, uint32_t value);
  void (*set_value64a)(uintptr_t cell, uint64_t value);
  void (*set_value64b)(uintptr_t cell, uint64_t value);
  void (*options_init)(void* options);
  void (*options_free)(void* options);
  void (*path_from_string)(void* out, const void* text);
  int (*render_start)(uintptr_t generator, void* options, int sequence, const ui_closure* done);
  void (*show_screen)(uintptr_t manager, int zero, int id);
  uintptr_t (*sequence_at)(uintptr_t project, int index);
  uintptr_t (*event_list)(uintptr_t sequence, uintptr_t track, int zero);
} S;

// The chain's state; UI thread unless atomic.
struct chain {
  export_job jobs[kExportMaxJobs];
  int count = 0, index = 0, ok = 0;
  long long first_ok = 0;
  double estimate = 0;
  int seq = -1, start_bar = 0, end_bar = 0, tail = 0, mfx = 0;
  char folder[kExportPathSize] = "";
  char free_name[128] = "";
  int back = -1;
  uintptr_t muted[kExportMaxTracks] = {};
  int nmuted = 0;
} C;
std::atomic<int> answer{0};
std::atomic<int> awaited{-1};
std::atomic<int64_t> due{0}, last_report{0};
export_gen G;

void post_job(void (*fn)(void*), uint64_t a = 0) { ui_post(post, fn, a); }

uintptr_t sequencer() { return context_sequencer_object(); }
bool sequencer_ok(uintptr_t s) { return s && base && peek_ptr(s) == stock_vtable(base, VT_Sequencer); }
int sequence_number(uintptr_t seq) { return seq ? int(peek_u32(seq + L::sequence_index, uint32_t(-1))) : -1; }
int current_number(uintptr_t project) {
  return project ? sequence_number(peek_ptr(project + L::project_current_sequence)) : -1;
}
// -1 unreadable, else the playing bit.
int transport(uintptr_t s) {
  uintptr_t t = s ? peek_ptr(s + L::seq_transport) : 0;
  uint8_t running = 0;
  if (!t || peek_bytes(&running, t + L::transport_running, 1) != 0) return -1;
  return running & 1;
}
uint8_t byte_at(uintptr_t a) {
  uint8_t v = 0;
  return a && peek_bytes(&v, a, 1) == 0 ? v : 0;
}
bool own_muted(uintptr_t track) { return byte_at(track + L::track_mute) & 1; }
bool program_muted(uintptr_t track) {
  uintptr_t program = peek_ptr(track + L::track_program);
  return program && (byte_at(program + L::program_mute) & 1);
}

// The services screen and what it leads to.
uintptr_t services() { return context_screen_object(this_build.vt[VT_MainScreen]); }
uintptr_t services_field(size_t at) {
  uintptr_t s = services();
  return s ? peek_ptr(s + at) : 0;
}

bool exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

void bump() { export_state().changes.fetch_add(1); }

void export_message(const char* title, const char* text) {
  uintptr_t manager = services_field(L::services_popups);
  bkn_log("export: message '%s' / '%s' (svc %p)\n", title, text, reinterpret_cast<void*>(manager));
  if (!manager || !S.string_make || !S.string_free || !S.popup_lookup || !S.show_popup) return;
  auto* mutex = reinterpret_cast<pthread_mutex_t*>(manager + L::popups_mutex);
  if (pthread_mutex_lock(mutex) != 0) return;
  uintptr_t popup = S.popup_lookup(manager, L::message_popup_key);
  pthread_mutex_unlock(mutex);
  if (!popup) return;
  alignas(8) unsigned char t[L::stock_string_size], x[L::stock_string_size];
  S.string_make(t, title);
  S.string_make(x, text);
  S.show_popup(popup, t, x);
  S.string_free(t);
  S.string_free(x);
}

void export_restore() {
  if (C.back >= 0) {
    int back = C.back;
    C.back = -1;
    if (current_number(padroute_project()) != back) {
      uintptr_t s = sequencer();
      bool ok = sequencer_ok(s) && S.select_sequence;
      if (ok) S.select_sequence(s, back, -1, 0, 0);
      bkn_log("export: back to sequence %d: %s\n", back + 1, ok ? "ok" : "no Sequencer");
    }
  }
  C.free_name[0] = 0;
  due.store(0);
  awaited.store(-1);
  export_state().running.store(0);
  bump();
}

void refuse(const char* title, const char* text) {
  export_restore();
  export_message(title, text);
}

// Removes a file the chain cannot vouch for, and says so.
void remove_logged(const char* path) {
  int r = export_remove_file(path);
  if (r > 0) bkn_log("export: removed %s\n", path);
  if (r < 0) bkn_log("export: cannot remove %s (%s)\n", path, strerror(errno));
}

// The card check of a folder on the SD card: its mount and, when writable, the probe.
export_card card_check(const char* folder) {
  static char mounts[kMountsMax];
  char root[kExportPathSize];
  snprintf(root, sizeof root, "%s", fpick_root(folder));
  int fd = open("/proc/mounts", O_RDONLY | O_CLOEXEC);
  size_t n = 0;
  for (ssize_t got; fd >= 0 && n < sizeof mounts - 1 && (got = read(fd, mounts + n, sizeof mounts - 1 - n)) > 0;)
    n += size_t(got);
  if (fd >= 0) close(fd);
  mounts[n] = 0;
  bool ro = false;
  int mounted = export_mount_state(mounts, root, &ro);
  bkn_log("export: card check %s: mounted %d, ro %d\n", root, mounted, ro ? 1 : 0);
  int err = 0;
  if (mounted && !ro) {
    err = export_probe(folder);
    bkn_log("export: card test write -> %s\n", err ? strerror(err) : "ok");
  }
  return export_card_state(mounted, ro, err);
}

// The mute filter off, the dropped events said, the muted tracks unmuted.
void unmute_all() {
  export_filter& f = export_filter_state();
  f.count.store(0, std::memory_order_release);
  int dropped = f.dropped.exchange(0);
  if (dropped) bkn_log("export: %d mute automation event(s) of other tracks dropped\n", dropped);
  for (int i = 0; i < C.nmuted; i++)
    if (S.set_bool) S.set_bool(C.muted[i] + L::track_mute_control, 0);
  C.nmuted = 0;
}

void failed_dialog(export_card card, bool external, int track_no) {
  static export_failed_text text;
  export_failed_lines(&text, card, external, track_no, C.ok);
  dialog_spec d{};
  d.title = "EXPORT FAILED";
  for (int i = 0; i < 3; i++) d.lines[i] = text.line[i];
  d.b3_label = "OK";
  d.no_b1_label = 1;
  d.answer = [](int) {};
  if (dialog_ask(&d) != 0) export_message("Export Failed", text.popup);
}

void export_render_next();
void export_summary();
void export_start();

void export_exists_answer() {
  int a = answer.load();
  if (a == kAnswerB3) {
    bkn_log("export: file exists -> %s\n", "replace");
  } else if (a == kAnswerB2) {
    bkn_log("export: file exists -> %s\n", "keep both");
    for (int i = 0; i < C.count; i++)
      if (exists(C.jobs[i].path) && export_keep_both(C.jobs[i].path) != 0) {
        refuse("Export", "File name too long");
        return;
      }
  } else {
    bkn_log("export: file exists -> cancel\n");
    export_restore();
    return;
  }
  export_render_next();
}

void export_start() {
  export_ui* s = &export_state();
  export_request r{};
  uintptr_t p = padroute_project();
  r.project = p != 0;
  r.loaded = s->loaded.load();
  r.selected = s->selected.load();
  r.entries = s->entries.load();
  const export_seq_entry* e = r.loaded && r.selected >= 0 && r.selected < r.entries ? &s->list[r.selected] : nullptr;
  r.seq_number = e ? e->index : -1;
  r.seq_count = p ? int(peek_u32(p + L::project_sequence_count, 0)) : 0;
  uintptr_t seq = p && e && S.sequence_at && e->index >= 0 && e->index < r.seq_count ? S.sequence_at(p, e->index) : 0;
  r.slot_present = seq != 0;
  uintptr_t sq = sequencer();
  r.transport = transport(sq);
  char name[128];
  export_project_name(name, sizeof name);
  r.named = name[0] != 0;
  r.current = current_number(p);
  r.back_recorded = C.back >= 0;
  r.sequencer_ok = sequencer_ok(sq) && S.select_sequence;
  r.start = s->start.load();
  r.end = s->end.load();
  r.bars = seq ? int(peek_u32(seq + L::sequence_bars, 0)) : 0;
  char xfolder[kExportPathSize];
  r.folder_exists = export_folder_get(xfolder) != 0;
  r.project_folder_len = strlen(xfolder) + 1 + strlen(name);
  export_verdict v = export_check(&r);
  if (v.step == kStepSwitch) {
    S.select_sequence(sq, r.seq_number, -1, 0, 0);
    C.back = r.current;
    bkn_log("export: select sequence %d (from %d), then the jobs\n", r.seq_number + 1, r.current + 1);
    awaited.store(r.seq_number);
    return;
  }
  if (v.step == kStepRefuse) {
    if (!strcmp(v.text, "Cannot select the sequence"))
      bkn_log("export: cannot select sequence %d (current %d, back %d)\n", r.seq_number + 1, r.current + 1, C.back + 1);
    if (!strcmp(v.text, "Folder path too long")) bkn_log("export: folder path too long (%s/%s)\n", xfolder, name);
    refuse(v.title, v.text);
    return;
  }
  C.seq = r.seq_number;
  C.start_bar = v.start_bar;
  C.end_bar = v.end_bar;
  C.tail = settings_export(kSetTail);
  C.mfx = settings_export(kSetMfx);
  snprintf(C.folder, sizeof C.folder, "%s/%s", xfolder, name);

  char label[72], base_name[kExportPathSize], suffix[48];
  export_seq_label(label, sizeof label, e->index, e->name);
  export_sanitize(label);
  const char* sep = export_separator();
  export_base_name(base_name, C.free_name, name, label, sep, time(nullptr), e->tempo);
  export_range_suffix(suffix, sizeof suffix, sep, C.start_bar, C.end_bar, r.bars);
  const char* stems = settings_export(kSetSame) ? "" : "/Stems";

  uintptr_t tracks[kExportMaxTracks];
  int ntracks = padroute_drum_tracks(tracks);
  export_track_info info[kExportMaxTracks];
  for (int i = 0; i < ntracks; i++) {
    export_track_info& t = info[i];
    t = export_track_info{tracks[i], own_muted(tracks[i]) || program_muted(tracks[i]), false, false, {}};
    uintptr_t list = S.event_list ? S.event_list(seq, tracks[i], 0) : 0;
    uint64_t n = 0;
    if (list && peek_bytes(&n, list + L::clip_evcount, sizeof n) == 0) t.has_events = n > 0;
    if (t.muted && t.has_events) {
      step_walk w = stepscr_walk(list);
      for (uintptr_t ev; !t.unmuted_in_seq && (ev = stepscr_walk_next(&w));) t.unmuted_in_seq = export_event_unmutes(ev);
    }
    peek_string(tracks[i] + L::track_name, t.name, sizeof t.name);
  }
  C.ok = C.index = C.count = 0;
  C.first_ok = 0;
  export_plan_in in{C.folder, stems, base_name, suffix, sep, settings_export(0) != 0, settings_export(1) != 0,
                    info, ntracks};
  int rc = export_plan(&in, C.jobs, &C.count);
  if (rc != 0) bkn_log("export: a file path is too long (folder %s)\n", C.folder);
  double bytes = export_job_bytes(C.start_bar, C.end_bar, e->tempo, C.tail);
  C.estimate = e->tempo > 0 ? bytes : 0;
  bool ext = fpick_is_ext(C.folder);
  double need = export_need_bytes(bytes, C.count, ext), free_bytes = export_free_bytes(C.folder);
  bkn_log("export: project '%s' seq %s bars %d..%d of %d, %.1f BPM, %d job(s), need %.0f MB, free %.0f MB\n", name,
          label, C.start_bar + 1, C.end_bar, r.bars, double(e->tempo > 0 ? e->tempo : 20.0f), C.count, need / 1e6,
          free_bytes / 1e6);
  export_verdict pv = export_check_plan(rc, C.count, need, free_bytes);
  if (pv.step == kStepRefuse) {
    refuse(pv.title, pv.text);
    return;
  }
  char stems_folder[kExportPathSize + 8];
  snprintf(stems_folder, sizeof stems_folder, "%s%s", C.folder, stems);
  for (const char* f : {static_cast<const char*>(C.folder), static_cast<const char*>(stems_folder)})
    if (export_mkdirs(f) != 0) {
      bkn_log("export: cannot make %s (%s)\n", f, strerror(errno));
      refuse("Export Failed", "Cannot make the Export folder");
      return;
    }
  int present = 0;
  for (int i = 0; i < C.count; i++) present += exists(C.jobs[i].path);
  if (!present) {
    export_render_next();
    return;
  }
  static char line[48];
  export_exists_line(line, sizeof line, present);
  dialog_spec d{};
  d.title = "FILE EXISTS";
  d.lines[0] = line;
  d.lines[1] = "in this Export folder.";
  d.b2_label = "Keep Both";
  d.b3_label = "Replace";
  d.answer = [](int a) {
    answer.store(a);
    post_job([](void*) { export_exists_answer(); });
  };
  if (dialog_ask(&d) != 0) export_restore();
}

void export_render_finished(void* captured);

void export_render_next() {
  if (C.index >= C.count) {
    export_summary();
    return;
  }
  uintptr_t generator = services_field(L::services_generator), manager = services_field(L::services_manager);
  if (!generator || !manager || !S.render_start || !S.options_init || !S.options_free || !S.string_make ||
      !S.string_free || !S.set_bool || !S.set_int || !S.set_string || !S.set_bar_pos || !S.set_value32 ||
      !S.set_value64a || !S.set_value64b || !S.path_from_string || !S.show_screen) {
    bkn_log("export: no generator (%p) or mode manager (%p)\n", reinterpret_cast<void*>(generator),
            reinterpret_cast<void*>(manager));
    refuse("Export Failed", "Render engine not found");
    return;
  }
  const export_job& j = C.jobs[C.index];
  export_filter& f = export_filter_state();
  f.count.store(0, std::memory_order_release);
  int others = 0;
  C.nmuted = 0;
  if (j.track) {
    uintptr_t tracks[kExportMaxTracks];
    int n = padroute_drum_tracks(tracks);
    for (int i = 0; i < n; i++) {
      if (tracks[i] == j.track) continue;
      f.others[others++] = tracks[i];
      if (own_muted(tracks[i])) continue;
      S.set_bool(tracks[i] + L::track_mute_control, 1);
      C.muted[C.nmuted++] = tracks[i];
    }
  }
  uintptr_t sq = sequencer();
  if (sequencer_ok(sq) && !peek_ptr(sq + L::seq_song_play)) {
    int32_t step = int32_t(peek_u32(sq + L::seq_song_step, 0));
    int64_t offset = int64_t(peek_ptr(sq + L::seq_song_offset));
    if (step || offset) {
      bkn_log("export: song step %d, offset %ld -> 0 (Song screen left them)\n", step, long(offset));
      *reinterpret_cast<volatile int32_t*>(sq + L::seq_song_step) = 0;
      *reinterpret_cast<volatile int64_t*>(sq + L::seq_song_offset) = 0;
    }
  }
  f.dropped.store(0);
  f.count.store(dispatch_filtered ? others : 0, std::memory_order_release);
  uint32_t gen = export_gen_begin(&G);

  alignas(16) static unsigned char options[L::renderopt_size];
  memset(options, 0, sizeof options);
  uintptr_t o = reinterpret_cast<uintptr_t>(options);
  S.options_init(options);
  S.set_bool(o + L::renderopt_flag1, 0);
  S.set_bar_pos(o + L::renderopt_start, C.start_bar, 0);
  S.set_bar_pos(o + L::renderopt_end, C.end_bar, 0);
  S.set_int(o + L::renderopt_tail, C.tail);
  S.set_bool(o + L::renderopt_mfx, j.track ? 0 : C.mfx);
  S.set_bool(o + L::renderopt_mix, j.track ? 0 : 1);
  S.set_bool(o + L::renderopt_flag7, 0);
  alignas(8) unsigned char text[L::stock_string_size], path[L::stock_string_size];
  S.string_make(text, j.path);
  S.path_from_string(path, text);
  S.set_string(o + L::renderopt_path, path);
  S.set_value32(o + L::renderopt_value32, 0);
  S.set_value64a(o + L::renderopt_value64a, 0);
  S.set_value64b(o + L::renderopt_value64b, 0);
  bkn_log("export: render %d/%d %s seq %d bars %d..%d tail %d, %d track(s) muted -> %s\n", C.index + 1, C.count,
          j.track ? "stem" : "mix", C.seq + 1, C.start_bar + 1, C.end_bar, C.tail, C.nmuted, j.path);
  ui_closure done{};
  memcpy(done.captured, &gen, sizeof gen);
  done.manager = [](void* dst, const void* src, int op) {
    if (op == 2) memcpy(dst, src, sizeof ui_closure::captured);
    return 0;
  };
  done.invoker = export_render_finished;
  int started = S.render_start(generator, options, C.seq, &done);
  S.options_free(options);
  S.string_free(text);
  S.string_free(path);
  if (started < 0) {
    // no report and no completion will come: the chain ends here
    export_gen_take(&G, gen);
    unmute_all();
    bkn_log("export: render %d/%d refused by the engine (%d) -- chain stopped\n", C.index + 1, C.count, started);
    refuse("Export Failed", j.path);
    return;
  }
  S.show_screen(manager, 0, L::render_screen_id);
}

void export_summary() {
  export_restore();
  bool mix_written = C.count > 0 && !C.jobs[0].track && exists(C.jobs[0].path);
  char text[kExportPathSize + 64];
  bool ext = fpick_is_ext(C.folder);
  export_summary_text(text, sizeof text, C.ok, mix_written, C.folder, ext);
  bkn_log("export: done, %d file(s) in %s\n", C.ok, C.folder);
  export_message("Export", text);
}

void export_render_done() {
  unmute_all();
  if (C.index >= C.count) return;
  const export_job& j = C.jobs[C.index];
  struct stat st;
  bool present = stat(j.path, &st) == 0 && S_ISREG(st.st_mode);
  char folder[kExportPathSize];
  snprintf(folder, sizeof folder, "%s", j.path);
  if (char* slash = strrchr(folder, '/')) *slash = 0;
  struct stat fs;
  bool folder_ok = stat(folder, &fs) == 0 && S_ISDIR(fs.st_mode);
  long long size = present ? (long long)st.st_size : 0;
  long long threshold = export_threshold(C.first_ok, C.estimate);
  bool whole = present && export_wav_whole(j.path) == 0;
  bool ext = fpick_is_ext(j.path);
  export_card card = kCardNone;
  if (export_outcome(present, size, threshold, whole, folder_ok, kCardNone) != kResultOk && ext) card = card_check(folder);
  export_result out = export_outcome(present, size, threshold, whole, folder_ok, card);
  static const char* const kWords[] = {"ok", "silent", "WRITE ERROR"};
  bkn_log("export: render %d/%d done (%s) size %lld want >= %lld -> %s\n", C.index + 1, C.count, j.path, size,
          threshold, kWords[out]);
  if (out == kResultError) {
    if (present) remove_logged(j.path);
    export_restore();
    failed_dialog(card, ext, j.track ? j.number : 0);
    return;
  }
  if (out == kResultOk) {
    C.ok++;
    if (!C.first_ok) C.first_ok = size;
  }
  C.index++;
  if (C.index < C.count)
    due.store(now_ms64());
  else
    export_summary();
}

void export_render_failed() {
  unmute_all();
  bkn_log("export: render %d/%d failed -- chain stopped\n", C.index + 1, C.count);
  const export_job& j = C.jobs[C.index < C.count ? C.index : 0];
  remove_logged(j.path);
  char folder[kExportPathSize];
  snprintf(folder, sizeof folder, "%s", j.path);
  if (char* slash = strrchr(folder, '/')) *slash = 0;
  bool ext = fpick_is_ext(j.path);
  export_card card = ext ? card_check(folder) : kCardNone;
  export_restore();
  if (card != kCardNone)
    failed_dialog(card, ext, j.track ? j.number : 0);
  else
    export_message("Export Failed", j.path);
}

uint32_t captured_gen(void* captured) {
  uint32_t gen;
  memcpy(&gen, captured, sizeof gen);
  return gen;
}

void export_render_finished(void* captured) {
  post_job(
      [](void* c) {
        if (export_gen_take(&G, captured_gen(c))) export_render_done();
      },
      captured_gen(captured));
}

void export_name_done(const char* text) {
  size_t n = utf8_cut(text, sizeof C.free_name - 1);
  memcpy(C.free_name, text, n);
  C.free_name[n] = 0;
  if (!C.free_name[0]) snprintf(C.free_name, sizeof C.free_name, "Export");
  bkn_log("export: name \"%s\"\n", C.free_name);
  post_job([](void*) { export_start(); });
}

void export_name_cancel() {
  bkn_log("export: name screen cancelled\n");
  export_restore();
  export_ui* s = &export_state();
  s->page = kPageMain;
  s->cursor = 0;
  s->first = 0;
  s->open = 1;
  bump();
}

void export_name_step(void*) {
  char name[128];
  export_project_name(name, sizeof name);
  if (!name[0]) {
    export_start();
    return;
  }
  export_ui* s = &export_state();
  int r = s->selected.load();
  const export_seq_entry* e = s->loaded.load() && r >= 0 && r < s->entries.load() ? &s->list[r] : nullptr;
  char label[72] = "", text[128];
  if (e) {
    export_seq_label(label, sizeof label, e->index, e->name);
    export_sanitize(label);
  }
  export_name_template(text, sizeof text, name, label, export_separator(), time(nullptr), e ? e->tempo : 0);
  export_entry_default(text);
  C.free_name[0] = 0;
  if (!trkname_open_text("Export Name", text, export_name_done, export_name_cancel)) {
    bkn_log("export: name screen did not open -- export with \"%s\"\n", text);
    export_start();
  }
}

void export_next_due(int64_t elapsed) {
  bkn_log("export: next render after %ld ms%s\n", long(elapsed < 0 ? -elapsed : elapsed),
          elapsed >= 0 ? " quiet" : " -- progress calls go on, start anyway");
  if (export_state().running.load()) export_render_next();
}

void export_switch_timeout() {
  bkn_log("export: sequence switch not seen in %d ms -- stop\n", kSwitchWaitMs);
  refuse("Export Failed", "Cannot select the sequence");
}

}  // namespace

void export_chain_init(uintptr_t b, stock_post_fn p, int (*report)(uintptr_t, int, int, float), bool filtered) {
  base = b;
  dispatch_filtered = filtered;
  post = p;
  report_through = report;
  stock_bind(S.select_sequence, b, SYM_stock_select_sequence);
  stock_bind(S.string_make, b, SYM_stock_string_make);
  stock_bind(S.string_free, b, SYM_stock_string_free);
  stock_bind(S.popup_lookup, b, SYM_stock_popup_lookup);
  stock_bind(S.show_popup, b, SYM_stock_show_popup);
  stock_bind(S.set_bool, b, SYM_stock_set_bool);
  stock_bind(S.set_int, b, SYM_stock_set_int);
  stock_bind(S.set_string, b, SYM_stock_set_string);
  stock_bind(S.set_bar_pos, b, SYM_stock_set_bar_pos);
  stock_bind(S.set_value32, b, SYM_stock_set_value32);
  stock_bind(S.set_value64a, b, SYM_stock_set_value64a);
  stock_bind(S.set_value64b, b, SYM_stock_set_value64b);
  stock_bind(S.options_init, b, SYM_stock_render_options_init);
  stock_bind(S.options_free, b, SYM_stock_render_options_free);
  stock_bind(S.path_from_string, b, SYM_stock_path_from_string);
  stock_bind(S.render_start, b, SYM_stock_render_start);
  stock_bind(S.show_screen, b, SYM_stock_show_screen);
  stock_bind(S.sequence_at, b, SYM_stock_sequence_at);
  stock_bind(S.event_list, b, SYM_stock_event_list);
}

void export_name_step_post() { post_job(export_name_step); }

void export_chain_timers() {
  int64_t now = now_ms64(), d = due.load(), elapsed = 0;
  if (export_next_timer(now, d, last_report.load(), &elapsed) != kNextWait && due.compare_exchange_strong(d, 0))
    post_job(
        [](void* c) {
          int64_t ms;
          memcpy(&ms, c, sizeof ms);
          export_next_due(ms);
        },
        uint64_t(elapsed));
  static export_switch_wait w;
  int a = awaited.load();
  if (a != w.awaited) w = export_switch_wait{a, 0, 0};
  if (a < 0) return;
  int r = export_switch_cycle(&w, current_number(padroute_project()));
  if (!r || !awaited.compare_exchange_strong(a, -1)) return;
  if (r > 0)
    post_job([](void*) { export_start(); });
  else
    post_job([](void*) { export_switch_timeout(); });
}

int export_done_hook(uintptr_t engine, int status, int value, float fraction) {
  last_report.store(now_ms64());
  if ((status & 0xff) == 2 && export_state().running.load())
    post_job(
        [](void* c) {
          if (export_gen_take(&G, captured_gen(c))) export_render_failed();
        },
        G.current.load());
  return report_through(engine, status, value, fraction);
}
