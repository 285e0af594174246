/*
 * Gathers the decisions and file work around an export: whether it may start, which files it
 * writes, how much room they need, whether a written file counts as good and which texts report
 * it. Most functions only turn plain values into an answer and leave acting on it to the caller;
 * the WAV, folder, free space, probe and removal helpers touch the disk. The path lengths and job
 * count from export_plan and the byte figures come together in export_check_plan. The mute filter
 * and the generation counter are atomics, meant for use across threads.
 */
#include "files/export/export_jobs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/builds/layout.h"
#include "core/safefile.h"

namespace {

constexpr double kRate = 44100, kFrameBytes = 6;
constexpr double kSlack = 1000000, kInternalSlack = 200000000;
constexpr size_t kHeadBytes = 4096;

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// /proc/mounts writes a space, tab, line feed or backslash of a folder name as "\ooo" (octal).
void mount_unescape(char* s) {
  char* o = s;
  for (const char* p = s; *p;) {
    auto oct = [](char c) { return c >= '0' && c <= '7'; };
    // Works in place, since four characters shrink to one: "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a
    // space. The tests stop at the first character that fails, so a backslash near the end never
    // leads to a read past the terminator.
    if (p[0] == '\\' && oct(p[1]) && oct(p[2]) && oct(p[3])) {
      *o++ = char((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0'));
      p += 4;
    } else {
      *o++ = *p++;
    }
  }
  *o = 0;
}

}  // namespace

// True only for a mute event whose value is 0, that is, one that switches the mute off. The event
// is a raw address, so each field is copied out with memcpy, which needs no alignment.
bool export_event_unmutes(uintptr_t event) {
  namespace L = stock_layout;
  if (!event) return false;
  uint8_t kind;
  int32_t target, param;
  float value;
  memcpy(&kind, reinterpret_cast<const void*>(event + L::ev_kind), sizeof kind);
  memcpy(&target, reinterpret_cast<const void*>(event + L::ev_target), sizeof target);
  memcpy(&param, reinterpret_cast<const void*>(event + L::ev_param), sizeof param);
  memcpy(&value, reinterpret_cast<const void*>(event + L::ev_value), sizeof value);
  return export_is_mute_event(kind, target, param) && value == 0.0f;
}

double export_job_bytes(int start_bar, int end_bar, float tempo, int tail_s) {
  // A tempo outside 20 to 999, or not a number, counts as 20, the slowest and so the largest
  // estimate. Four bars at 120 with a 2 s tail last 4 * 4 * 60 / 120 + 2 = 10 s, which makes
  // 2646000 bytes.
  double bpm = tempo >= 20 && tempo <= 999 ? double(tempo) : 20.0;
  return (double(end_bar - start_bar) * 4 * 60 / bpm + tail_s) * kRate * kFrameBytes;
}

double export_need_bytes(double job_bytes, int jobs, bool external) {
  // Two jobs of 2646000 bytes need 10584000 plus 1000000 on the card, and 200000000 more on
  // internal storage.
  return 2 * job_bytes * jobs + kSlack + (external ? 0 : kInternalSlack);
}

long long export_threshold(long long first_ok, double estimate) {
  // Once a file has come out well, later ones must reach 99 % of its size; before that a quarter
  // of the estimate is enough.
  return first_ok > 0 ? first_ok * 99 / 100 : (long long)(estimate * 0.25);
}

// Returns 0 only if the sizes in the headers agree with the real file size, so a file cut short or
// never finalised gives -1. The format chunk must come before the data chunk, and the data must
// end exactly at the end of the file: with "data" at 36, 36 + 8 + len has to equal the file size.
int export_wav_parse(const uint8_t* head, size_t n, uint64_t file_size) {
  if (n < 12 || memcmp(head, "RIFF", 4) || memcmp(head + 8, "WAVE", 4)) return -1;
  if (uint64_t(le32(head + 4)) + 8 != file_size) return -1;
  bool fmt = false;
  for (size_t at = 12; at + 8 <= n;) {
    uint32_t len = le32(head + at + 4);
    if (!memcmp(head + at, "fmt ", 4)) {
      if (len < 16 || at + 8 + 16 > n) return -1;
      const uint8_t* f = head + at + 8;
      uint16_t format = le16(f), channels = le16(f + 2), align = le16(f + 12);
      if ((format != 1 && format != 0xFFFE) || !channels || !align) return -1;
      fmt = true;
    } else if (!memcmp(head + at, "data", 4)) {
      return fmt && uint64_t(at) + 8 + len == file_size ? 0 : -1;
    }
    // Chunks are padded to an even length, and the 64-bit sum cannot wrap on a huge length. A
    // chunk that reaches beyond the bytes read ends the search, so everything before the data must
    // fit in the head.
    uint64_t next = uint64_t(at) + 8 + len + (len & 1);
    if (next > n) return -1;
    at = size_t(next);
  }
  return -1;
}

int export_wav_whole(const char* path) {
  int fd = safefile_open(path, O_RDONLY, 0);
  if (fd < 0) return -1;
  struct stat st;
  uint8_t head[kHeadBytes];
  // Only the first 4096 bytes are read; the samples themselves are not examined.
  ssize_t got = fstat(fd, &st) == 0 ? pread(fd, head, sizeof head, 0) : -1;
  close(fd);
  return got < 0 ? -1 : export_wav_parse(head, size_t(got), uint64_t(st.st_size));
}

export_result export_outcome(bool exists, long long size, long long threshold, bool whole, bool folder_ok,
                             export_card card) {
  // A file that exists must pass all three tests. A missing one counts as silent only while the
  // folder and card are in order; otherwise its absence is an error.
  if (exists) return size > 44 && size >= threshold && whole ? kResultOk : kResultError;
  return folder_ok && card == kCardNone ? kResultSilent : kResultError;
}

void export_exists_line(char* out, size_t size, int n) {
  snprintf(out, size, "%d file%s already exist%s", n, n == 1 ? "" : "s", n == 1 ? "s" : "");
}

void export_count_line(char* out, size_t size, int ok) { snprintf(out, size, "%d file%s OK.", ok, ok == 1 ? "" : "s"); }

void export_count_text(char* out, size_t size, int ok, bool mix_written) {
  // The mix is part of ok, so 3 files with the mix read "Mix + 2 stems".
  int stems = ok - (mix_written ? 1 : 0);
  if (mix_written && stems > 0)
    snprintf(out, size, "Mix + %d stem%s", stems, stems == 1 ? "" : "s");
  else if (mix_written)
    snprintf(out, size, "Mix");
  else
    snprintf(out, size, "%d stem%s", ok, ok == 1 ? "" : "s");
}

void export_place_text(char* out, size_t size, const char* folder, bool external) {
  const char* last = strrchr(folder, '/');
  const char* from = folder;
  // Keeps the last two parts of the path: "/a/b/c" gives "b/c". A path with no slash after its
  // first character is shown whole.
  if (last && last > folder) {
    const char* p = last - 1;
    while (p > folder && *p != '/') p--;
    from = *p == '/' ? p + 1 : p;
  }
  snprintf(out, size, "%s: %s", external ? "SD" : "Int", from);
}

void export_summary_text(char* out, size_t size, int ok, bool mix_written, const char* folder, bool external) {
  if (ok <= 0) {
    snprintf(out, size, "Nothing to export (silent)");
    return;
  }
  char count[32], place[kExportPathSize];
  export_count_text(count, sizeof count, ok, mix_written);
  export_place_text(place, sizeof place, folder, external);
  snprintf(out, size, "%s -> %s", count, place);
}

// A card fault outranks the other causes, and its second line gives advice in place of the name of
// the failed job. A track number of 0 or less means the mixdown.
void export_failed_lines(export_failed_text* out, export_card card, bool external, int track_no, int ok) {
  char job[48];
  if (track_no > 0)
    snprintf(job, sizeof job, "Stem Tr%02d not saved.", track_no);
  else
    snprintf(job, sizeof job, "Mixdown not saved.");
  const char* first = card == kCardFault     ? "The SD card has a fault."
                      : card == kCardRemoved ? "The SD card was removed."
                      : external             ? "SD card write error."
                                             : "Write error.";
  snprintf(out->line[0], sizeof out->line[0], "%s", first);
  snprintf(out->line[1], sizeof out->line[1], "%s", card == kCardFault ? "Try another SD card." : job);
  export_count_line(out->line[2], sizeof out->line[2], ok);
  out->popup = card == kCardFault ? "The SD card has a fault. Try another SD card."
               : external         ? "Card write error. Check the SD card."
                                  : "Write error.";
}

// A due time of 0 means no timer is set. Quiet is counted from the later of the due time and the
// last report, so each new report puts it off; the force limit counts from the due time alone and
// ends that wait.
int export_next_timer(int64_t now, int64_t due, int64_t last_report, int64_t* elapsed) {
  if (!due) return kNextWait;
  int64_t later = last_report > due ? last_report : due;
  if (now - later >= kNextQuietMs) {
    *elapsed = now - due;
    return kNextQuiet;
  }
  if (now - due >= kNextForceMs) {
    *elapsed = due - now;
    return kNextForced;
  }
  return kNextWait;
}

int export_switch_cycle(export_switch_wait* w, int current) {
  if (w->awaited < 0) return 0;
  // Each turn adds to one of the two counters and neither is cleared by the other, so hits need
  // not be consecutive. Reaching a limit gives 1 or -1 once and resets the wait.
  if (current == w->awaited ? ++w->hits >= kSwitchHits : ++w->misses >= kSwitchMisses) {
    int r = current == w->awaited ? 1 : -1;
    *w = export_switch_wait{};
    return r;
  }
  return 0;
}

int export_filter_drop(export_filter* f, uintptr_t track, int kind, int target, int param) {
  // The acquire load keeps the reads of the track list after the read of the count, so the list
  // has to be filled before the count is stored with release. A count above the array size is cut
  // to it.
  int n = f->count.load(std::memory_order_acquire);
  if (n <= 0 || !track || !export_is_mute_event(kind, target, param)) return 0;
  if (n > kExportMaxTracks) n = kExportMaxTracks;
  for (int i = 0; i < n; i++)
    if (f->others[i] == track) {
      f->dropped.fetch_add(1, std::memory_order_relaxed);
      return 1;
    }
  return 0;
}

// One filter for the whole process, built on the first call.
export_filter& export_filter_state() {
  static export_filter f;
  return f;
}

int export_dispatch_filter(uintptr_t target, uintptr_t event) {
  namespace L = stock_layout;
  export_filter& f = export_filter_state();
  // With no tracks listed the event is not even read, which keeps the cost low while no export
  // filters anything.
  if (f.count.load(std::memory_order_acquire) <= 0 || !target || !event) return 0;
  // Most events are notes: the kind alone lets them pass.
  uint8_t kind;
  memcpy(&kind, reinterpret_cast<const void*>(event + L::ev_kind), sizeof kind);
  if (kind != kExportKindParam && kind != kExportKindPoint) return 0;
  uintptr_t track;
  int32_t to, param;
  memcpy(&track, reinterpret_cast<const void*>(target + L::dispatch_player_track), sizeof track);
  memcpy(&to, reinterpret_cast<const void*>(event + L::ev_target), sizeof to);
  memcpy(&param, reinterpret_cast<const void*>(event + L::ev_param), sizeof param);
  return export_filter_drop(&f, track, kind, to, param);
}

// Puts the mix first with track number 0, then a stem for each track that has events and is
// unmuted or gets unmuted in the sequence. Stems keep their place in the track list: if the second
// of three is skipped, the others are numbered 1 and 3. A path that is too long does not stop the
// loop, so count is filled in even when the result is -1.
int export_plan(const export_plan_in* in, export_job jobs[kExportMaxJobs], int* count) {
  int n = 0;
  bool too_long = false;
  if (in->mix) {
    jobs[n] = export_job{0, 0, {}};
    too_long |= export_mix_path(jobs[n].path, in->folder, in->base, in->suffix) != 0;
    n++;
  }
  for (int i = 0; in->stems_on && i < in->ntracks && n < kExportMaxJobs; i++) {
    const export_track_info& t = in->tracks[i];
    if ((t.muted && !t.unmuted_in_seq) || !t.has_events) continue;
    char name[kExportTrackChars * 4 + 1];
    export_track_name(name, sizeof name, t.name);
    jobs[n] = export_job{t.track, i + 1, {}};
    too_long |= export_stem_path(jobs[n].path, in->folder, in->stems, in->base, in->suffix, in->sep, i + 1, name) != 0;
    n++;
  }
  *count = n;
  return too_long ? -1 : 0;
}

// Makes each level in turn by ending the string there for a moment: "/a/b" makes "/a", then
// "/a/b". Starting at 1 skips the leading slash. On failure errno holds the cause and the levels
// already made remain; an empty folder makes nothing and returns 0.
int export_mkdirs(const char* folder) {
  char path[kExportPathSize];
  size_t n = strlen(folder);
  if (n >= sizeof path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  memcpy(path, folder, n + 1);
  for (size_t i = 1; i <= n; i++) {
    if (path[i] != '/' && path[i] != 0) continue;
    char keep = path[i];
    path[i] = 0;
    struct stat st;
    // A level that already exists is fine only if it is a directory; a plain file there is
    // reported as ENOTDIR.
    if (mkdir(path, 0755) != 0 && !(errno == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode))) {
      if (errno == EEXIST) errno = ENOTDIR;
      return -1;
    }
    path[i] = keep;
  }
  return 0;
}

// Climbs to the nearest parent that answers, so a folder not yet made reports the space of the
// file system it would be made on. Returns 0 if none does.
double export_free_bytes(const char* folder) {
  char path[kExportPathSize];
  snprintf(path, sizeof path, "%s", folder);
  for (;;) {
    struct statvfs v;
    if (statvfs(path, &v) == 0) return double(v.f_bavail) * double(v.f_frsize);
    char* slash = strrchr(path, '/');
    if (!slash) return 0;
    // Keeps the leading slash so that "/" itself is tried once; if that fails too, the second
    // visit ends the loop.
    if (slash == path) {
      if (!path[1]) return 0;
      path[1] = 0;
    } else {
      *slash = 0;
    }
  }
}

int export_mount_state(const char* mounts, const char* root, bool* ro) {
  *ro = false;
  if (!mounts || !root || !root[0]) return 0;
  int found = 0;
  // a later line mounted over the same folder is the one in effect
  for (const char* line = mounts; *line;) {
    const char* end = strchr(line, '\n');
    size_t len = end ? size_t(end - line) : strlen(line);
    char buf[512];
    // A line of 512 characters or more is passed over.
    if (len < sizeof buf) {
      memcpy(buf, line, len);
      buf[len] = 0;
      char dev[256], dir[256], type[64], opts[256];
      // The name is unescaped only after the line is split, or a space in it would break the
      // fields apart.
      if (sscanf(buf, "%255s %255s %63s %255s", dev, dir, type, opts) == 4 && (mount_unescape(dir), !strcmp(dir, root))) {
        found = 1;
        *ro = false;
        // Whole options are compared, so one like "errors=remount-ro" does not count as read-only.
        for (char* o = strtok(opts, ","); o; o = strtok(nullptr, ","))
          if (!strcmp(o, "ro")) *ro = true;
      }
    }
    if (!end) break;
    line = end + 1;
  }
  return found;
}

// Writes 16 blocks of 4096 bytes, 64 KB, and returns 0 or the first error met. The fsync pushes
// the data to the device, so an error that buffering would hide shows up here. The file is removed
// whether or not the writes succeeded.
int export_probe(const char* folder) {
  char path[kExportPathSize + 32];
  if (snprintf(path, sizeof path, "%s/brakken-probe.tmp", folder) >= int(sizeof path)) return ENAMETOOLONG;
  unlink(path);
  int fd = safefile_create(path, 0644);
  if (fd < 0) return errno ? errno : EIO;
  static const char block[4096] = {};
  int err = 0;
  for (int i = 0; i < 16 && !err; i++) {
    ssize_t w = write(fd, block, sizeof block);
    // A short write need not set errno, so it is reported as EIO.
    if (w != ssize_t(sizeof block)) err = w < 0 && errno ? errno : EIO;
  }
  if (fsync(fd) != 0 && !err) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  unlink(path);
  return err;
}

// Not being mounted outranks the rest. Other probe errors, such as a full card, are not taken for
// a fault.
export_card export_card_state(int mounted, bool ro, int probe_error) {
  if (!mounted) return kCardRemoved;
  if (ro) return kCardFault;
  return probe_error == EROFS || probe_error == EIO ? kCardFault : kCardNone;
}

int export_remove_file(const char* path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link is left alone like a directory and gives 0, as
  // a missing file does. A failed removal gives -1.
  if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return unlink(path) == 0 ? 1 : -1;
}

// The first failing test decides the message, so the order matters: the selection must be valid
// before its number is compared with the current sequence. A switch verdict comes before the bar
// range and folder are tested and carries no bars, so those tests are still to be made after the
// switch.
export_verdict export_check(const export_request* r) {
  auto refuse = [](const char* title, const char* text) { return export_verdict{kStepRefuse, title, text, 0, 0}; };
  if (!r->project || !r->loaded || r->selected < 0 || r->selected >= r->entries || r->seq_number < 0 ||
      r->seq_number >= r->seq_count || !r->slot_present)
    return refuse("Export", "No sequence to export");
  if (r->transport != 0) return refuse("Export", "Stop the sequence first");
  if (!r->named) return refuse("Export", "Please save your project before exporting.");
  if (r->seq_number != r->current) {
    if (r->current >= 0 && !r->back_recorded && r->sequencer_ok) return export_verdict{kStepSwitch, "", "", 0, 0};
    return refuse("Export Failed", "Cannot select the sequence");
  }
  // Start counts from 1 and end is inclusive, which gives a half-open range from 0: bars 3 to 8 of
  // a 6-bar sequence become 2 to 6, four bars.
  int start_bar = r->start - 1, end_bar = r->end < r->bars ? r->end : r->bars;
  if (start_bar >= end_bar) return refuse("Export", "Start is after End");
  if (!r->folder_exists) return refuse("Export", "Export folder not found");
  if (r->project_folder_len >= kExportFolderMax + 1) return refuse("Export", "Folder path too long");
  return export_verdict{kStepGo, "", "", start_bar, end_bar};
}

// The plan's failure is tested first, as its jobs cannot be used then. A need equal to the free
// space passes.
export_verdict export_check_plan(int plan_rc, int jobs, double need, double free_bytes) {
  if (plan_rc != 0) return {kStepRefuse, "Export", "File name too long", 0, 0};
  if (jobs <= 0) return {kStepRefuse, "Export", "All tracks are muted", 0, 0};
  if (need > free_bytes) return {kStepRefuse, "Export", "Not enough space", 0, 0};
  return {kStepGo, "", "", 0, 0};
}

uint32_t export_gen_begin(export_gen* g) {
  // Odd: a job runs; even: its end was taken.
  uint32_t now = g->current.load();
  // Gives an odd number above the current one from either state: 4 and 5 both lead to 7. A number
  // handed out earlier therefore no longer matches.
  uint32_t next = (now | 1) + 2;
  g->current.store(next);
  return next;
}

// Only one caller can take the end of a job: the exchange turns 7 into 8, and a second try or an
// older number finds no match. An even number is refused at once.
bool export_gen_take(export_gen* g, uint32_t gen) {
  uint32_t expected = gen;
  return (gen & 1) && g->current.compare_exchange_strong(expected, gen + 1);
}
