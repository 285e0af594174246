/*
 * Decides whether a split can start, with how many threads, how long it may take and where its
 * stems go. split_estimate_with drives the rest: it reads the source pad, then checks state,
 * length, RAM, storage, card and program files in a fixed order, and the first failure sets the
 * code that the screen turns into text. Pads come last, in the current program if every output
 * fits there, else on a new track. Project access goes through the split_env table, while the work
 * folder, the split files and the launcher's process entry are reached directly on the file
 * system.
 */
#include "sample/split/split_plan.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/safefile.h"

namespace {

constexpr int64_t kFloor = 280;
constexpr int kStemOrder[4] = {2, 4, 1, 8};  // drums, bass, vocals, other

int64_t at_least_floor(int64_t v) { return v > kFloor ? v : kFloor; }
// Rounds up for a of 0 or more and b above 0: 7 / 2 gives 4.
int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }
// For example 180 s with 4 outputs is 1270080 / 10000, rounded up to 128 MiB.
int64_t stems_mib(int64_t seconds, int outputs) { return ceil_div(seconds * outputs * 1764, 10000); }

// Takes a single-stem mask; the targets are one-based with 0 for none, so the caller subtracts 1
// and a missing target becomes -1.
int target_of(const split_request* r, int mask) {
  switch (mask) {
    case 1: return r->vocals_target;
    case 2: return r->drums_target;
    case 4: return r->bass_target;
    case 8: return r->other_target;
  }
  return 0;
}

}  // namespace

int64_t split_q(int64_t seconds) { return seconds * 36 / 100; }

// High runs with 3 threads or not at all, while Fast steps down from 3 to 1 until the need fits.
// For 180 s of Fast, q is 64 and the needs are 869, 731 and 621, so 700 MiB free gives 1 thread
// and leaves 621 in *need. A free figure of -1 fits nothing and gives 0.
int split_thread_budget(int high, int64_t seconds, int64_t free_mib, int64_t* need) {
  int64_t q = split_q(seconds);
  if (high) {
    *need = at_least_floor(q + 680);
    return free_mib >= *need ? 3 : 0;
  }
  static constexpr int64_t kFast[3] = {805, 667, 557};
  for (int i = 0; i < 3; i++) {
    *need = at_least_floor(q + kFast[i]);
    if (free_mib >= *need) return 3 - i;
  }
  return 0;
}

// High ignores the threads: 45 s is 16 rounds of 27 s plus 8, so 440 s. Fast at 180 s gives 162,
// 216 or 360 s for 3, 2 or 1 threads; 0 threads counts as 1, so a refused check still gets a
// figure.
int64_t split_time_estimate(int high, int64_t seconds, int threads) {
  if (high) return ceil_div(seconds * 1000, 2925) * 27 + 8;
  int m = threads >= 3 ? 9 : threads == 2 ? 12 : 20;
  return ceil_div(seconds * m, 10);
}

// Stems 6 gives the masks 2 and 4 and returns 2; merged it gives the one mask 6 and returns 1.
// Entries past the returned count are not written.
int split_outputs(int stems, int merge, int32_t masks[4]) {
  stems &= 15;
  if (merge) {
    masks[0] = stems;
    return stems ? 1 : 0;
  }
  int n = 0;
  for (int bit = 1; bit <= 8; bit <<= 1)
    if (stems & bit) masks[n++] = bit;
  return n;
}

// Works in two passes: first each output gets the pad asked for, if it is free, then the rest are
// filled upwards from the first free pad. Doing the wishes first keeps the automatic choice from
// taking a pad the user picked for another stem.
int split_assign_pads(const split_env& env, uintptr_t program, const split_request* request, int outputs,
                      const int32_t masks[4], int32_t pads[4]) {
  bool taken[128] = {};
  // The taken list is needed because the project still shows a pad as empty after it has been
  // promised to an earlier output.
  auto free_pad = [&](int p) { return p >= 0 && p <= 127 && !taken[p] && !env.pad_in_use(env.ctx, program, p); };
  for (int i = 0; i < outputs; i++) {
    // The merged target is already zero-based, while the stem targets are one-based.
    int want = request->merge ? request->merged_target : target_of(request, masks[i]) - 1;
    pads[i] = -1;
    if (free_pad(want)) {
      pads[i] = want;
      taken[want] = true;
    }
  }
  int start = env.first_free_pad(env.ctx, program);
  if (start >= 0) {
    int rounds = request->merge ? 5 : 4;
    for (int r = 0; r < rounds; r++) {
      int last = -1;
      // The fifth round is for a merged mask such as 6, which equals no single stem bit. Testing r
      // == 4 first also keeps kStemOrder from being read past its end.
      for (int i = 0; i < outputs; i++)
        if (r == 4 || masks[i] == kStemOrder[r]) last = i;
      if (last < 0 || pads[last] >= 0) continue;
      for (int p = start; p <= 127; p++)
        if (free_pad(p)) {
          pads[last] = p;
          taken[p] = true;
          // Moving the start on makes later stems land above earlier ones, so drums, bass, vocals
          // and other end up in rising pad order.
          start = p + 1;
          break;
        }
    }
  }
  // One output without a pad fails the whole assignment; the pads already filled in then mean
  // nothing, and the caller overwrites them.
  for (int i = 0; i < outputs; i++)
    if (pads[i] < 0) return 0;
  return 1;
}

// The masks 1, 2, 4, 8 get the pads 2, 0, 1, 3. A merged mask matches several bits, and the
// pads[i] < 0 test lets it keep the pad 0 it got first.
void split_new_track_pads(int outputs, const int32_t masks[4], int32_t pads[4]) {
  for (int i = 0; i < 4; i++) pads[i] = -1;
  int next = 0;
  for (int bit : kStemOrder)
    for (int i = 0; i < outputs; i++)
      if (pads[i] < 0 && (masks[i] & bit)) pads[i] = next++;
}

int split_estimate_with(const split_env& env, const split_request* request, split_check* check, split_found* found) {
  *check = split_check{};
  for (int& p : check->pads) p = -1;
  // Stores the code and returns it, so the result and check->why always agree.
  auto done = [&](int why) { return check->why = why; };
  int pad = request->pad >= 0 ? request->pad : env.selected_pad(env.ctx);
  check->pad = pad >= 0 && pad <= 127 ? pad : -1;
  split_source src{};
  env.source(env.ctx, check->pad, &src);
  check->track = src.track;
  memcpy(check->name, src.name, sizeof check->name);
  check->name[31] = 0;
  // Program and sample are handed over even when the check is refused later; the card's path stays
  // empty until the card has passed.
  if (found) {
    found->program = src.program;
    found->sample = src.sample;
    found->sd_root[0] = 0;
  }
  if (env.phase >= kSplitPreparing && env.phase <= kSplitLoading) return done(1);
  if (env.playing(env.ctx)) return done(2);
  if (!(request->stems & 15)) return done(4);
  // The lower limit on the rate also keeps the division below from dividing by 0.
  if (!src.program || !src.sample || !src.has_info || src.frames < 1 || src.rate < 8000) return done(3);
  int high = request->quality == 1;
  // Rounds up, so a sample one frame longer than 45 s counts as 46 and is too long for High.
  check->seconds = ceil_div(src.frames, src.rate);
  if (check->seconds > (high ? 45 : 180)) return done(5);

  long avail = env.avail_mib(env.ctx);
  check->free_ram = avail < 0 ? -1 : avail;
  int64_t q = split_q(check->seconds);
  check->threads = split_thread_budget(high, check->seconds, check->free_ram, &check->ram_need);
  // Lets the screen offer Fast when only High lacks memory: with 10 s and 600 MiB free, High needs
  // 683 but Fast with one thread needs 560.
  if (high) {
    int64_t fast_need;
    check->fast_fits = split_thread_budget(0, check->seconds, check->free_ram, &fast_need) > 0;
  }
  check->estimate = split_time_estimate(high, check->seconds, check->threads);
  check->outputs = split_outputs(request->stems, request->merge, check->masks);

  check->data_free = env.free_mib(env.ctx, env.data_path);
  check->data_need = stems_mib(check->seconds, check->outputs) + 451;
  // Tested only after the estimate, the outputs and both needs are stored, so the refusal page has
  // its figures.
  if (check->free_ram < 0 || check->threads == 0) return done(6);
  if (check->data_free < check->data_need) return done(7);

  char root[256];
  if (!env.sd_root(env.ctx, root, sizeof root)) return done(8);
  char work[300];
  snprintf(work, sizeof work, "%s/.split", root);
  // The estimate itself creates the work folder; one that already exists is fine as long as it can
  // be written.
  if ((mkdir(work, 0755) != 0 && errno != EEXIST) || access(work, W_OK) != 0) return done(8);
  if (env.free_mib(env.ctx, root) < stems_mib(check->seconds, check->outputs) + q + 17) return done(8);
  if (found) memcpy(found->sd_root, root, sizeof root);

  char missing[300];
  char folder[256];
  split_folder_at(env.pid_file, env.proc_root, root, folder);
  if (split_files_missing_in(folder, high, missing)) return done(10);

  if (split_assign_pads(env, src.program, request, check->outputs, check->masks, check->pads)) return done(0);
  // A new track needs a source track to follow and a count below 16. The pads are reset because
  // the failed assignment may have filled some.
  if (src.track == 0 || src.drum_tracks >= 16) {
    for (int& p : check->pads) p = -1;
    return done(9);
  }
  check->new_track = 1;
  split_new_track_pads(check->outputs, check->masks, check->pads);
  return done(0);
}

namespace {

bool readable(const char* path) { return access(path, R_OK) == 0; }

// The launcher's third argument, when its command line is whole and names a folder.
bool launcher_folder(const char* pid_file, const char* proc_root, char out[256]) {
  char text[32];
  long n = safefile_read(pid_file, text, sizeof text - 1);
  if (n <= 0) return false;
  text[n] = 0;
  char* end;
  long pid = strtol(text, &end, 10);
  while (*end == '\n' || *end == ' ') end++;
  // The whole text must be one positive number, with only newlines or spaces after it.
  if (end == text || *end || pid <= 0 || pid > 0x3fffffff) return false;
  char path[128];
  snprintf(path, sizeof path, "%s/%ld/cmdline", proc_root, pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char line[512];
  size_t got = 0;
  // Reads until the end or 511 bytes, since one read may return less than the whole command line.
  for (ssize_t r; got < 511 && (r = read(fd, line + got, 511 - got)) != 0;) {
    if (r < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return false;
    }
    got += size_t(r);
  }
  close(fd);
  // the arguments, each ended by its NUL; a third one cut by the 511 bytes does not count
  const char* args[3] = {};
  size_t at = 0;
  for (int i = 0; i < 3; i++) {
    const char* nul = static_cast<const char*>(memchr(line + at, 0, got - at));
    if (!nul) return false;
    args[i] = line + at;
    at = size_t(nul - line) + 1;
    // Refuses a command line with fewer than three arguments before the next search starts at its
    // end.
    if (i < 2 && at >= got) return false;
  }
  // A leftover pid file may name a process that has nothing to do with the launcher, so the second
  // argument must mention bkn-run and the third must be an absolute path.
  if (!strstr(args[1], "bkn-run") || args[2][0] != '/') return false;
  char folder[300];
  int len = snprintf(folder, sizeof folder, "%s/split", args[2]);
  // 255 characters and the NUL are what out can hold; a longer path is refused rather than cut.
  if (len < 0 || len > 255) return false;
  char program[320];
  snprintf(program, sizeof program, "%s/stemcut", folder);
  if (!readable(program)) return false;
  memcpy(out, folder, size_t(len) + 1);
  return true;
}

}  // namespace

void split_folder_at(const char* pid_file, const char* proc_root, const char* sd_root, char out[256]) {
  if (launcher_folder(pid_file, proc_root, out)) return;
  snprintf(out, 256, "%s/autorun/split", sd_root);
}

void split_folder(const char* sd_root, char out[256]) { split_folder_at("/run/bkn-run.pid", "/proc", sd_root, out); }

int split_files_missing_in(const char* folder, int quality, char out[300]) {
  const char* names[3] = {"stemcut", "libonnxruntime.so.1", quality == 1 ? "htdemucs39.onnx" : "spl4h.bin"};
  for (const char* n : names) {
    snprintf(out, 300, "%s/%s", folder, n);
    if (!readable(out)) return 1;
  }
  out[0] = 0;
  return 0;
}

int split_files_missing(const char* sd_root, int quality, char out[300]) {
  char folder[256];
  split_folder(sd_root, folder);
  return split_files_missing_in(folder, quality, out);
}
