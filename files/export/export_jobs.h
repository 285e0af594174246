// The export chain's pure steps: which stems a sequence calls for, the space estimate, the check
// of a written file, the outcome texts, the two timers and the mute filter of the dispatch.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/common.h"
#include "files/export/export_names.h"

constexpr int kExportMaxJobs = 17;
constexpr int kExportMaxTracks = 16;
constexpr int kExportMuteParam = 256;
constexpr int kExportTargetTrack = 256, kExportTargetProgram = 257;
constexpr int kExportKindParam = 1, kExportKindPoint = 2;

// A mute event of the track itself: a parameter event on the track or a point on it or its
// program.
inline bool export_is_mute_event(int kind, int target, int param) {
  return param == kExportMuteParam && ((kind == kExportKindParam && target == kExportTargetTrack) ||
                                       (kind == kExportKindPoint && (target == kExportTargetTrack ||
                                                                     target == kExportTargetProgram)));
}

// An event record (read in place) that unmutes its own track: a mute event of value 0.0.
bool export_event_unmutes(uintptr_t event);

// Bytes of one job: the range at `tempo` (20 when outside 20..999) plus the tail, 6 bytes a
// frame at 44.1 kHz.
double export_job_bytes(int start_bar, int end_bar, float tempo, int tail_s);
// Bytes the plan needs free.
double export_need_bytes(double job_bytes, int jobs, bool external);

// The least size a file must reach: 99 % of the first OK file once there is one, else 25 % of
// the estimate.
long long export_threshold(long long first_ok, double estimate);

// The RIFF/WAVE header in `head` (the first bytes of a file of `file_size` bytes): 0 when it
// parses and its data chunk ends where the file does, else -1.
int export_wav_parse(const uint8_t* head, size_t n, uint64_t file_size);
// The same on the file at `path` (a regular file, not followed through a link).
int export_wav_whole(const char* path);

enum export_card : int { kCardNone = 0, kCardFault, kCardRemoved };
enum export_result : int { kResultOk = 0, kResultSilent, kResultError };
// A job's outcome from its file: exists and size, whether it parsed whole, its folder and the
// card state.
export_result export_outcome(bool exists, long long size, long long threshold, bool whole, bool folder_ok,
                             export_card card);

// "%d file%s already exist%s"; "%d file%s OK."; "Mix + %d stem%s" and the others.
void export_exists_line(char* out, size_t size, int n);
void export_count_line(char* out, size_t size, int ok);
// The summary's count text: n files OK, whether job 1 was a written mixdown.
void export_count_text(char* out, size_t size, int ok, bool mix_written);
// "SD: a/b" or "Int: a/b" from the project folder's last two components.
void export_place_text(char* out, size_t size, const char* folder, bool external);

// The summary popup's text: "%s -> %s" of count and place, or "Nothing to export (silent)".
void export_summary_text(char* out, size_t size, int ok, bool mix_written, const char* folder, bool external);
// The "EXPORT FAILED" dialog's three lines for a job (track number 0: the mixdown), and the
// popup text when the dialog cannot open.
struct export_failed_text {
  char line[3][48];
  const char* popup;
};
void export_failed_lines(export_failed_text* out, export_card card, bool external, int track_no, int ok);

// The next-render timer: 0 waits, else the signed elapsed value to post (quiet: now - due,
// forced: due - now, negative).
enum { kNextWait = 0, kNextQuiet = 1, kNextForced = 2 };
constexpr int64_t kNextQuietMs = 300, kNextForceMs = 5000;
int export_next_timer(int64_t now, int64_t due, int64_t last_report, int64_t* elapsed);

// The sequence-switch wait: 1 on the 10th hit, -1 on the 70th miss, else 0.
struct export_switch_wait {
  int awaited = -1;
  int hits = 0, misses = 0;
};
constexpr int kSwitchHits = 10, kSwitchMisses = 70;
int export_switch_cycle(export_switch_wait* w, int current);

// The mute filter of a stem render: the other tracks, read by the dispatching thread. The list
// is written only while the count is 0 and published by the count's release store.
struct export_filter {
  std::atomic<int> count{0};
  uintptr_t others[kExportMaxTracks] = {};
  std::atomic<int> dropped{0};
};
// 1 when the event (kind, target, parameter id) on the player's track is another track's mute:
// counted, and not dispatched.
int export_filter_drop(export_filter* f, uintptr_t track, int kind, int target, int param);

// The filter of the running export.
export_filter& export_filter_state();
// The dispatch's filter (notechoke_up): the target is a track player, the event a stock event
// record, both read in place as the dispatch hands them over.
int export_dispatch_filter(uintptr_t target, uintptr_t event);

// ---- the plan: jobs, folders, space and the card ----

struct export_track_info {
  uintptr_t track;
  bool muted;           // its own or its program's muted flag
  bool has_events;      // an event list in the sequence that is not empty
  bool unmuted_in_seq;  // a mute event of value 0.0 on the track itself in the sequence
  char name[256];       // up to 63 characters
};
struct export_job {
  uintptr_t track;  // 0: the mixdown
  int number;       // the track's 1-based position among the drum tracks
  char path[kExportPathSize];
};
struct export_plan_in {
  const char* folder;  // the project folder
  const char* stems;   // "/Stems" or ""
  const char* base;
  const char* suffix;
  const char* sep;
  bool mix, stems_on;
  const export_track_info* tracks;
  int ntracks;
};
// The jobs in order: the mixdown, then a stem per track that plays. 0, or -1 when a path is too
// long.
int export_plan(const export_plan_in* in, export_job jobs[kExportMaxJobs], int* count);
// Makes `folder` and every missing parent (0755): 0, or -1 with errno.
int export_mkdirs(const char* folder);
// Free bytes where `folder` is or would be made (its nearest existing parent), 0 when unknown.
double export_free_bytes(const char* folder);
// From the text of /proc/mounts: 1 when `root` is a mount directory (ro set from its options),
// else 0.
int export_mount_state(const char* mounts, const char* root, bool* ro);
// The card's write probe in `folder`: 0, or the first errno (EIO for a short write). The probe
// file never stays.
int export_probe(const char* folder);
// The card state from a mount and the probe's error.
export_card export_card_state(int mounted, bool ro, int probe_error);
// Removes a regular file the chain could not vouch for: 1 removed, 0 none there, -1 failed.
int export_remove_file(const char* path);

// ---- the checks of a request, in order ----

struct export_request {
  bool project, loaded;
  int selected, entries;
  int seq_number, seq_count;
  bool slot_present;
  int transport;  // -1 unreadable, 0 stopped, 1 playing
  bool named;     // the project name reads and is not empty
  int current;    // the current sequence's number, -1 unknown
  bool back_recorded, sequencer_ok;
  int start, end, bars;  // Start and End (1-based), the bar count read again
  bool folder_exists;
  size_t project_folder_len;
};
enum export_step : int { kStepRefuse = 0, kStepSwitch, kStepGo };
struct export_verdict {
  int step;
  const char* title;
  const char* text;
  int start_bar, end_bar;  // 0-based start, 1-based inclusive end
};
// Checks 1 to 7: a refusal with its texts, the sequence switch, or go on with the range.
export_verdict export_check(const export_request* r);
// Checks 10, 11 and 13 of the plan (space before any folder is made): a refusal or go.
export_verdict export_check_plan(int plan_rc, int jobs, double need, double free_bytes);

// A job's generation: the render's end (its completion, or a failed report) is taken once, by
// whichever arrives first; a later end of the same job, or of an older one, is dropped.
struct export_gen {
  std::atomic<uint32_t> current{0};
};
// A new job: its generation.
uint32_t export_gen_begin(export_gen* g);
// True for the first end of job `gen` while it is the current job.
bool export_gen_take(export_gen* g, uint32_t gen);
