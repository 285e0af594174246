/*
 * Starts a split and carries it through on a detached thread. split_start_with plans the job,
 * takes a reference on the sample and resets the shared state before the thread exists. The thread
 * writes the sample as a WAV, copies program and library to /tmp, checks memory again, then runs
 * `stemcut` and follows its output. Every step answers with an outcome, which job_thread turns
 * into a phase, a text and one hand-over, post_load or post_release. The stock table, the parsed
 * lines and the masks are file-wide, so one job may run at a time.
 */
#include "sample/split/split_job.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/bklog.h"
#include "core/safefile.h"
#include "files/loadguard.h"
#include "sample/split/split_proc.h"
#include "sample/split/split_state.h"

namespace {

// kMessage takes its words from job_run's text; the other endings have their own fixed handling in
// job_thread.
enum outcome { kSuccess, kCancel, kMemory, kMessage };

// Only the address is kept, so the caller's table must outlive the job.
const split_stock* S;
split_lines lines;  // the job thread's

// Two sources, the user's cancel flag and the optional stock callback, count alike: both end the
// job as canceled, without a message.
bool stopping() { return split_state().cancel.load() || (S->stopping && S->stopping()); }
long since_start() { return long(split_now_ms() - split_state().started_ms); }
void log_line(const char* line) { bkn_log("split: stemcut: %s\n", line); }

// Lives on the job thread's stack. check_failures counts failed memory reads in a row, not in
// total.
struct job_run {
  split_job* job;
  outcome result = kMessage;
  char text[48] = "";
  int64_t check_failures = 0;
  bool watchdog_logged = false;
};

// Returns the outcome so a caller can set the text and leave in one statement. Text beyond 47
// bytes is cut.
outcome message(job_run& r, const char* text) {
  snprintf(r.text, sizeof r.text, "%s", text);
  return kMessage;
}

// ---- the input file ----

struct wav_writer {
  split_wav_out out;
  uint64_t frames;
  int channels;
  bool short_write;
};

// Answering 0 ends the reading. Frames are counted once the writer has taken them, so after a
// cancel or a failed write the total falls short of the header's.
int on_chunk(void* ctx, const float* data, uint32_t frames) {
  auto* w = static_cast<wav_writer*>(ctx);
  if (stopping()) return 0;
  if (!split_wav_put(&w->out, data, size_t(frames) * size_t(w->channels) * sizeof(float))) {
    w->short_write = true;
    return 0;
  }
  w->frames += frames;
  return 1;
}

outcome write_input(job_run& r, const char* path) {
  split_job* j = r.job;
  split_audio a{};
  // Opening may fail because the job is being stopped; that is a cancel, not an unreadable sample.
  if (!S->audio_open(j->sample, &a)) return stopping() ? kCancel : message(r, "Cannot read the sample");
  bool good = false;
  // The descriptor starts at -1, so an input refused for its channels or length is never closed as
  // a file.
  wav_writer w{{-1, 0, false}, 0, a.channels, false};
  if (a.channels >= 1 && a.channels <= 2 && a.frames >= 1) {
    w.out.fd = safefile_create(path, 0644);
    uint8_t head[44];
    split_wav_header(head, a.channels, a.rate, a.frames);
    if (w.out.fd >= 0 && split_wav_put(&w.out, head, sizeof head)) {
      S->audio_read(&a, on_chunk, &w);
      // The last part of the audio is still in the buffer, already counted in frames, so the count
      // proves nothing until this flush succeeds.
      if (!split_wav_flush(&w.out)) w.short_write = true;
      good = w.frames == a.frames && !w.short_write;
    } else {
      w.short_write = true;
    }
    if (w.out.fd >= 0 && close(w.out.fd) != 0) good = false;
  }
  // The audio holder is given back on good and bad paths alike, once no more reading follows.
  if (a.release) a.release(a.handle);
  bkn_log("split: input %s: %d ch, %d Hz, %d frames, %ld read: %s (t+%ld ms)\n", path, a.channels, int(a.rate),
          int(a.frames), long(w.frames), good ? "OK" : "FAILED", since_start());
  if (good) return kSuccess;
  // Asked before blaming the card or the sample, because a cancel also leaves the frame count
  // short.
  if (stopping()) return kCancel;
  return message(r, w.short_write ? "Cannot write to the SD card" : "Cannot read the sample");
}

// ---- the checks before the start ----

const char* shown_path(const split_job* j, const char* path) {
  // The slash test keeps a root "/mnt/sd" from matching "/mnt/sd2/x". Dropping the root leaves
  // more of the short message for the file's name.
  size_t n = strlen(j->sd_root);
  return !strncmp(path, j->sd_root, n) && path[n] == '/' ? path + n + 1 : path;
}

// Memory may have changed since the estimate. The job can only shrink here: threads and cap go
// down or stay, and an unreadable value (negative) counts as no fit.
outcome ram_recheck(job_run& r) {
  split_job* j = r.job;
  long avail = S->avail_mib();
  int64_t need = 0;
  int fit = avail < 0 ? 0 : split_thread_budget(j->quality, j->seconds, avail, &need);
  if (!fit) {
    bkn_log("split: check before the start: %ld MB free, needs %ld MB -- not started\n", avail, long(avail < 0 ? 0 : need));
    return kMemory;
  }
  int threads = fit < j->threads ? fit : j->threads;
  // Leaves 150 MB outside the cap: with 900 MB free and an earlier cap of 1,000, the new cap is
  // 750.
  int64_t cap = avail - 150 < j->ram_cap ? avail - 150 : j->ram_cap;
  if (threads != j->threads || cap != j->ram_cap)
    bkn_log("split: check before the start: %ld MB free: %d -> %d thr, cap %ld -> %ld MB\n", avail, j->threads, threads,
            long(j->ram_cap), long(cap));
  j->threads = threads;
  j->ram_cap = cap;
  return kSuccess;
}

// The callback given to split_follow. It publishes the progress parsed so far, then decides
// whether the program may go on; a cancel is asked first and so wins over low memory.
split_stop watch_check(void* ctx) {
  auto& r = *static_cast<job_run*>(ctx);
  split_state().done.store(lines.done);
  split_state().total.store(lines.total);
  if (stopping()) return kSplitStopCancel;
  long avail = S->avail_mib();
  if (avail >= 0) {
    r.check_failures = 0;
    // 200 MB free still goes on, 199 stops.
    if (avail > 199) return kSplitGoOn;
    if (!r.watchdog_logged) bkn_log("split: watchdog: %ld MB free < %d MB, stopping stemcut\n", avail, 200);
    r.watchdog_logged = true;
    return kSplitStopMemory;
  }
  // Three failed reads in a row are tolerated and the fourth stops the program; one good read
  // starts the count again.
  if (++r.check_failures < 4) return kSplitGoOn;
  bkn_log("split: watchdog: cannot read MemAvailable, stopping stemcut\n");
  return kSplitStopMemory;
}

outcome run_program(job_run& r, const char* model, const char* in_wav, const char* work, const int32_t masks[4]) {
  split_job* j = r.job;
  // The /tmp copies are hashed, not the card's files, since the copies are what gets run.
  if (!split_digest_ok(S->program_copy, S->program_digest) || !split_digest_ok(S->runtime_copy, S->runtime_digest)) {
    bkn_log("split: %s or its library: SHA-256 not ours -- not started\n", S->program_copy);
    // Without the removal, split_copy could find the same size and time at the next start and keep
    // the bad copy.
    unlink(S->program_copy);
    unlink(S->runtime_copy);
    return message(r, "Split files damaged");
  }
  char threads[32], cap[40];
  snprintf(threads, sizeof threads, "STEMCUT_THREADS=%d", j->threads);
  snprintf(cap, sizeof cap, "STEMCUT_MAX_MB=%ld", long(j->ram_cap));
  char path_var[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  // The program gets just these three variables; nothing of this process's environment is passed
  // on.
  char* envp[] = {threads, cap, path_var, nullptr};
  char mode[8];
  snprintf(mode, sizeof mode, "%s", j->quality ? "high" : "fast");
  // The order is the program's command line: mode, model, input, output folder, prefix, letters.
  // The strings must live until the spawn returns.
  char* argv[] = {const_cast<char*>(S->program_copy), mode, const_cast<char*>(model), const_cast<char*>(in_wav),
                  const_cast<char*>(work), j->prefix, j->pick, nullptr};
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  for (int c = 0; c < 3; c++) CPU_SET(c, &cpus);
  // Binds the calling thread to CPUs 0 to 2, and the child inherits that mask. Failure costs only
  // the placement, so the job goes on.
  if (sched_setaffinity(0, sizeof cpus, &cpus) != 0)
    bkn_log("split: sched_setaffinity: errno %d (stemcut keeps the mask of the job thread)\n", errno);
  pid_t pid;
  int fd;
  // The error comes back as the return value, hence strerror(rc) and not errno.
  int rc = split_spawn(argv, envp, &pid, &fd);
  if (rc != 0) {
    bkn_log("split: posix_spawn failed: %s\n", strerror(rc));
    return message(r, "Cannot start");
  }
  bkn_log("split: stemcut pid %d: %s %s %s, %d threads, cap %ld MB (t+%ld ms)\n", int(pid), mode, j->pick, j->prefix,
          j->threads, long(j->ram_cap), since_start());
  split_set_text("");
  split_state().phase.store(kSplitSplitting);
  // Must come before the first output is read: it clears the previous job's results and sets the
  // paths that "wrote" lines are compared with.
  split_lines_begin(&lines, work, j->prefix, j->outputs, masks);
  lines.log = log_line;
  split_watch w{&r, watch_check, nullptr, 2001};
  split_stop stop = split_follow(fd, pid, &lines, w);
  close(fd);
  // Lines may have arrived after the last watch_check, so the final progress is published here.
  split_state().done.store(lines.done);
  split_state().total.store(lines.total);
  int status = 0;
  if (split_reap(pid, &status) != 0) {
    bkn_log("split: stemcut pid %d not reaped: errno %d\n", int(pid), errno);
    // A negative status marks an unknown ending, which can't count as a normal exit below.
    status = -1;
  }
  bool exited = status >= 0 && WIFEXITED(status);
  bkn_log("split: stemcut ended: %s %d, %d file(s) (t+%ld ms)\n", exited ? "exit" : "signal",
          status < 0 ? -1 : exited ? WEXITSTATUS(status) : WTERMSIG(status), lines.stem_count, since_start());
  j->stem_count = lines.stem_count;
  memcpy(j->stem_paths, lines.stems, sizeof j->stem_paths);
  j->memory_words = lines.memory_words;
  // Our own stop is judged first: a program ended on request would otherwise look like one that
  // failed by itself.
  if (stop == kSplitStopCancel) return kCancel;
  if (stop == kSplitStopMemory) return kMemory;
  // Exit code 0 is not enough: the expected files must all have been reported, in order, with no
  // other among them.
  if (exited && WEXITSTATUS(status) == 0 && lines.stem_count == j->outputs && !lines.stray_wrote) return kSuccess;
  // Memory words outrank the program's own message, so the user sees the low-memory text.
  if (lines.memory_words) return kMemory;
  if (lines.stray_wrote || !lines.text_set) return message(r, "Something went wrong. Try again");
  return message(r, lines.text);
}

outcome run_job(job_run& r, const int32_t masks[4]) {
  split_job* j = r.job;
  // On Linux a thread id limits the nice value to this thread. The child started from it inherits
  // the value.
  setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
  // Waits up to 100 times 50 ms, about 5 seconds. A sample still not ready is then tried anyway,
  // and audio_open decides.
  for (int i = 0; i < 100; i++) {
    if (stopping()) return kCancel;
    if (S->sample_ready(j->sample)) break;
    usleep(50000);
  }
  if (stopping()) return kCancel;
  char work[300], in_wav[320];
  snprintf(work, sizeof work, "%s/.split", j->sd_root);
  snprintf(in_wav, sizeof in_wav, "%s/in.wav", work);
  outcome o = write_input(r, in_wav);
  if (o != kSuccess) return o;

  char folder[256], program[300], runtime[300], model[300];
  split_folder(j->sd_root, folder);
  snprintf(program, sizeof program, "%s/stemcut", folder);
  snprintf(runtime, sizeof runtime, "%s/libonnxruntime.so.1", folder);
  snprintf(model, sizeof model, "%s/%s", folder, j->quality ? "htdemucs39.onnx" : "spl4h.bin");
  // Checked before copying so that the message can name the first missing file.
  for (const char* f : {program, runtime, model})
    if (access(f, R_OK) != 0) {
      bkn_log("split: %s missing\n", f);
      char text[48];
      snprintf(text, sizeof text, "Not found: %s", shown_path(j, f));
      return message(r, text);
    }
  if (split_copy(program, S->program_copy) != 0 || split_copy(runtime, S->runtime_copy) != 0) {
    bkn_log("split: %s or %s not copied to /tmp\n", program, runtime);
    return message(r, "Cannot copy the split files");
  }
  if (stopping()) return kCancel;
  // Measured after the copies and as late as possible, so the budget fits what is free when the
  // program starts.
  o = ram_recheck(r);
  if (o != kSuccess) return o;
  return run_program(r, model, in_wav, work, masks);
}

// Filled before the thread is created and read by it after split_start_with may have returned, so
// it can't point into the caller's check.
int32_t job_masks[4];

void* job_thread(void* arg) {
  job_run r;
  r.job = static_cast<split_job*>(arg);
  split_job* j = r.job;
  outcome o = run_job(r, job_masks);
  char in_wav[320];
  snprintf(in_wav, sizeof in_wav, "%s/.split/in.wav", j->sd_root);
  // The input is no longer needed whatever the outcome; on success the stems stay in the folder
  // for the loading step.
  unlink(in_wav);
  if (o == kMessage && !r.text[0]) snprintf(r.text, sizeof r.text, "Cannot read the sample");
  if (o == kSuccess) {
    split_set_text("");
    split_state().phase.store(kSplitLoading);
    // The job now belongs to the loading step and may be freed at once, so j must not be used
    // after this call.
    S->post_load(j);
    return nullptr;
  }
  char work[300];
  snprintf(work, sizeof work, "%s/.split", j->sd_root);
  // A job that didn't succeed leaves no partial stems behind.
  loadguard_empty_folder(work);
  split_state().memory_low.store(o == kMemory);
  split_set_text(o == kMemory ? "Stopped: memory low" : o == kCancel ? "" : r.text);
  // The phase changes after the flag and the text, so both are in place when the new phase is
  // seen. A cancel goes straight back to idle.
  split_state().phase.store(o == kCancel ? kSplitIdle : kSplitMessage);
  bkn_log("split: job ended: %s\n", o == kCancel ? "canceled" : o == kMemory ? "memory low" : r.text);
  S->post_release(j);
  return nullptr;
}

}  // namespace

// Ends what split_start_with took: the pool reference, then the calloc'd job itself. Call it once,
// as job is gone afterwards.
void split_job_release(const split_stock& stock, split_job* job) {
  if (stock.pool_release) stock.pool_release(job->pool_ref);
  free(job);
}

// Returns 0 when the thread runs, else a reason; the reasons set here are stored in check->why
// too. On each failure path the job is freed before returning.
int split_start_with(const split_env& env, const split_stock& stock, const split_request* request, split_check* check) {
  auto* j = static_cast<split_job*>(calloc(1, sizeof(split_job)));
  if (!j) return check->why = 1;
  split_found found{};
  int why = split_estimate_with(env, request, check, &found);
  if (why) {
    free(j);
    return why;
  }
  j->sample = found.sample;
  j->program = found.program;
  memcpy(j->sd_root, found.sd_root, sizeof j->sd_root);
  // Taken before the thread starts, so the sample is held for the job's whole life.
  if (!stock.pool_ref(j->sample, &j->pool_ref)) {
    free(j);
    return check->why = 3;
  }
  j->quality = request->quality == 1;
  j->copy_fx = request->copy_fx;
  j->threads = check->threads;
  j->outputs = check->outputs;
  memcpy(j->pads, check->pads, sizeof j->pads);
  memcpy(job_masks, check->masks, sizeof job_masks);
  j->new_track = check->new_track;
  j->track = check->track - 1;
  j->source_pad = check->pad;
  j->seconds = check->seconds;
  // The first cap, from the memory seen by the estimate: 1,000 MB free gives 850. ram_recheck may
  // lower it.
  j->ram_cap = check->free_ram - 150;
  j->data_need = check->data_need - 450;
  split_pick(request->stems, request->merge, j->pick);
  char name[128] = "";
  // A failed read may have left part of a name; emptying it makes split_prefix fall back to
  // "Sample".
  if (!stock.name_of || !stock.name_of(j->sample, name, sizeof name)) name[0] = 0;
  split_prefix(name, j->prefix);

  char work[300];
  snprintf(work, sizeof work, "%s/.split", j->sd_root);
  // Clears what an earlier job left, before the new thread can write its own input there.
  loadguard_empty_folder(work);
  split_shared& st = split_state();
  // All of this must be set before pthread_create: the thread reads the cancel flag, S and
  // started_ms from its first steps, and an old cancel would end the new job at once.
  st.cancel.store(0);
  st.memory_low.store(0);
  st.done.store(0);
  st.total.store(0);
  split_set_text("");
  st.phase.store(kSplitPreparing);
  S = &stock;
  st.started_ms = split_now_ms();
  // written before the thread owns the job: it may release it at once
  char started[400];
  snprintf(started, sizeof started,
           "split: start %s '%s' %s, %lds, %d thr, need %ld / free %ld MB, pads %d %d %d %d%s\n"
           "split: stem pads copy pad %d, pad FX %s\n",
           j->quality ? "high" : "fast", j->prefix, j->pick, long(j->seconds), j->threads, long(check->ram_need),
           long(check->free_ram), check->pads[0], check->pads[1], check->pads[2], check->pads[3],
           j->new_track ? " on a new track" : "", j->source_pad, j->copy_fx ? "kept" : "removed");
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  // Nobody joins the thread; its end is announced through post_load or post_release.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t t;
  int rc = pthread_create(&t, &attr, job_thread, j);
  pthread_attr_destroy(&attr);
  // The thread never ran, so neither hand-over will come: the phase, the reference and the job are
  // undone here.
  if (rc != 0) {
    split_set_text("");
    st.phase.store(kSplitIdle);
    stock.pool_release(j->pool_ref);
    free(j);
    return check->why = 1;
  }
  bkn_log("%s", started);
  return 0;
}
