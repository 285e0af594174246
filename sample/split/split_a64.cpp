// The split in the stock: what the estimate reads, the job's sample reader, the input filters'
// rows, and the loading of the stems on the stock UI thread.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statvfs.h>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/freepad.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "core/setscreen/fpick.h"
#include "core/teardown.h"
#include "core/uipost.h"
#include "core/utf8.h"
#include "files/loadguard.h"
#include "sample/eq/eq.h"
#include "sample/keydet.h"
#include "sample/rschops.h"
#include "sample/split/split_digests.h"
#include "sample/split/split_job.h"
#include "sample/split/split_load.h"
#include "sample/split/split_proc.h"
#include "sample/split/split_state.h"
#include "sequencer/tseq/tseq.h"
#include "tracks/newtrack/newtrack_load.h"
#include "ui/pcchan.h"

namespace L = stock_layout;

namespace {

using audio_holder = keydet_audio_holder;
using chunk_closure = keydet_chunk_closure;

// These pointers into the stock program are filled once by split_init. The env_ functions wrap
// them for the estimate and the start check, the job_ functions for the split job, and kLoader for
// placing the stems. A finished job comes back through ui_post, so loading and release run on the
// UI thread. post_fn doubles as the sign that split_init has run.
stock_post_fn post_fn;
int (*pad_in_use_fn)(uintptr_t program, int pad);
// Kept as a raw address because the call has two forms, plain or optional, depending on the build;
// stock_first_free_pad_of makes the call.
uintptr_t first_free_fn;
int (*count_inserts)(uintptr_t chain);
uintptr_t (*get_insert)(uintptr_t chain, int slot);
int (*sample_ready)(uintptr_t sample);
audio_holder (*sample_audio)(uintptr_t sample);
void (*audio_read)(uintptr_t audio, uint32_t first, uint32_t frames, chunk_closure* closure, uint32_t chunk);

// Whole MiB, or -1 when the path can't be queried. The product is taken in 64 bits before the
// division: 262144 blocks of 4096 bytes give 1024.
long free_mib_of(const char* path) {
  struct statvfs v;
  if (statvfs(path, &v) != 0) return -1;
  return long((unsigned long long)v.f_bavail * v.f_frsize / (1024 * 1024));
}

uintptr_t first_sample(uintptr_t instr) { return instr ? peek_ptr(instr + L::instr_layer_samples) : 0; }

uintptr_t program_of_track(uintptr_t track) { return track ? peek_ptr(track + L::track_program) : 0; }

// The pads are an array of 8-byte pointers with an exclusive end. With begin 0x1000 and end 0x1400
// there are 128: pad 127 lies at 0x13f8, while pad 128 would fall on the end and gives 0, as does
// a negative pad.
uintptr_t pad_of_program(uintptr_t program, int pad) {
  uintptr_t begin = peek_ptr(program + L::program_pads_begin), end = peek_ptr(program + L::program_pads_end);
  if (!begin || pad < 0 || begin + 8 * uintptr_t(pad) >= end) return 0;
  return peek_ptr(begin + 8 * uintptr_t(pad));
}

// The 0-based index of the program's drum track, -1 none; the count in *count.
int track_of(uintptr_t program, int* count) {
  uintptr_t tracks[16];
  int n = padroute_drum_tracks(tracks);
  *count = n;
  // *count keeps the full n, but the search stays within the 16 entries of the array. The test on
  // program stops a null program from matching a track whose own program reads as 0.
  for (int i = 0; i < n && i < 16; i++)
    if (program && program_of_track(tracks[i]) == program) return i;
  return -1;
}

// ---- the estimate's view of the stock ----

int env_selected(void*) { return eq_selected_pad(); }

// Fills the program and track fields even when the pad has no sample. The frames, rate, name and
// has_info are written only for a sample, so otherwise they keep what the caller put there.
void env_source(void*, int pad, split_source* s) {
  uintptr_t program = eq_pad_instr(0) ? eq_current_program() : 0;
  s->program = program;
  uintptr_t sample = pad >= 0 ? first_sample(eq_pad_instr(pad)) : 0;
  s->sample = sample;
  if (sample) {
    s->frames = int64_t(peek_ptr(sample + L::sample_frames));
    s->rate = peek_u32(sample + L::sample_rate, 0);
    s->has_info = s->frames > 0 || s->rate > 0;
    if (!peek_string(sample + L::sample_name, s->name, sizeof s->name)) s->name[0] = 0;
    s->name[utf8_cut(s->name, sizeof s->name - 1)] = 0;  // the read may end inside a character
  }
  int count = 0;
  int index = track_of(program, &count);
  // From index to 1-based number, so the -1 of a program without a drum track becomes 0, none.
  s->track = index + 1;
  s->drum_tracks = count;
}

int env_playing(void*) {
  int playing = 0;
  // Without a playhead hook the answer stays 0, not playing.
  if (context_playhead) context_playhead(&playing);
  return playing;
}
long env_avail(void*) { return loadguard_avail_mib(); }
long env_free(void*, const char* path) { return free_mib_of(path); }
int env_sd(void*, char* out, size_t size) { return fpick_sd_mount(out, size); }
int env_in_use(void*, uintptr_t program, int pad) { return pad_in_use_fn(program, pad); }
int env_first_free(void*, uintptr_t program) { return stock_first_free_pad_of(first_free_fn, program); }

// The phase is read once, here, while the rest are callbacks that read the stock when called.
// Build a new one for each request rather than keeping it, or the phase goes stale.
split_env env_now() {
  split_env e{};
  e.phase = split_state().phase.load();
  e.selected_pad = env_selected;
  e.source = env_source;
  e.playing = env_playing;
  e.avail_mib = env_avail;
  e.free_mib = env_free;
  e.sd_root = env_sd;
  e.pad_in_use = env_in_use;
  e.first_free_pad = env_first_free;
  e.data_path = "/data";
  e.pid_file = "/run/bkn-run.pid";
  e.proc_root = "/proc";
  return e;
}

// ---- the job's view of the stock ----

int job_audio_open(uintptr_t sample, split_audio* out) {
  // On success the holder's release goes into out along with the handle, and nothing here calls
  // it: whoever holds out must let the audio go. On 0, out is untouched.
  audio_holder h = sample_audio(sample);
  if (!h.audio) return 0;
  uintptr_t format = h.audio + L::audio_format;
  out->handle = h.audio;
  out->release = h.release;
  // The channel count is the low 16 bits of the word read: 0x00010002 gives 2.
  out->channels = int(peek_u32(format + L::format_channels, 0) & 0xffff);
  out->frames = peek_u32(format + L::format_frames, 0);
  out->rate = peek_u32(format + L::format_rate, 0);
  return 1;
}

void job_audio_read(const split_audio* a, int (*fn)(void*, const float*, uint32_t), void* ctx) {
  // The closure lives on this stack frame, so the last call of fn must be over when audio_read
  // returns.
  chunk_closure c{fn, ctx};
  audio_read(a->handle, 0, a->frames, &c, 16384);
}

int job_pool_ref(uintptr_t sample, uintptr_t* ref) {
  uintptr_t pair[2];
  if (!keydet_pool_ref || !keydet_pool_ref(sample, pair)) return 0;
  *ref = pair[1];
  return 1;
}
void job_pool_release(uintptr_t ref) {
  if (keydet_pool_release) keydet_pool_release(ref);
}
int job_name(uintptr_t sample, char* out, size_t size) { return peek_string(sample + L::sample_name, out, size) > 0; }
long job_avail() { return loadguard_avail_mib(); }
int job_stopping() { return teardown_stopping && teardown_stopping(); }
// The job travels as a bare pointer in the posted 64-bit value, and job_of copies it back out of
// the captured bytes. Only the address is carried, so the job must stay alive until the posted
// function has run.
void post_job(void (*run)(void*), split_job* job) { ui_post(post_fn, run, uint64_t(uintptr_t(job))); }
split_job* job_of(void* captured) {
  split_job* j;
  memcpy(&j, captured, sizeof j);
  return j;
}
// Declared ahead because of a circle: release_on_ui needs the table, and the table holds
// job_post_release, which posts release_on_ui.
extern const split_stock kStock;
void release_on_ui(void* captured) { split_job_release(kStock, job_of(captured)); }
void load_on_ui(void* captured);
void job_post_load(split_job* job) { post_job(load_on_ui, job); }
void job_post_release(split_job* job) { post_job(release_on_ui, job); }

// Filled by position, so the entries must keep the field order of split_stock. The lambda reads
// sample_ready at call time; the pointer itself is still null when this table is built, before
// split_init.
const split_stock kStock{[](uintptr_t s) { return sample_ready(s); },
                         job_audio_open,
                         job_audio_read,
                         job_pool_ref,
                         job_pool_release,
                         job_name,
                         job_avail,
                         job_stopping,
                         job_post_load,
                         job_post_release,
                         kSplitProgramDigest,
                         kSplitRuntimeDigest,
                         "/tmp/stemcut",
                         "/tmp/libonnxruntime.so.1"};

// ---- loading the stems ----

uintptr_t current_program() { return eq_pad_instr(0) ? eq_current_program() : 0; }
// The tempo is stored as a float but read as a 32-bit word, so the bits are copied over rather
// than converted: 0x42F00000 gives 120.0.
float tempo_of(uintptr_t sample) {
  uint32_t bits = peek_u32(sample + L::sample_tempo, 0);
  float tempo;
  memcpy(&tempo, &bits, sizeof tempo);
  return tempo;
}
int in_use(uintptr_t program, int pad) { return pad_in_use_fn(program, pad); }
long avail_now() { return loadguard_avail_mib(); }

// Also filled by position, in the field order of split_loader. It is const, so load_on_ui sets
// copy_chops on a copy of its own.
const split_loader kLoader{current_program,
                           in_use,
                           avail_now,
                           free_mib_of,
                           pad_of_program,
                           first_sample,
                           padroute_drum_tracks,
                           program_of_track,
                           tempo_of,
                           newtrack_load_wavs,
                           newtrack_load_wavs_new_track,
                           nullptr,
                           tseq_tempo_pin,
                           "/data"};

void load_on_ui(void* captured) {
  split_loader s = kLoader;
  s.copy_chops = rschops_copy;  // weak: absent, the stems keep no chops
  split_load_stems(s, kStock, job_of(captured));
}

// ---- the developer start ----

split_request dev_request;
// Runs on the UI thread with the request split_dev_post left in dev_request, and logs the outcome
// along with the figures from the check.
void dev_start_on_ui(void*) {
  split_check c;
  int why = split_start(&dev_request, &c);
  bkn_log("split: dev start: why %d, %lds, %d thr, est %lds, mem %ld/%ld, data %ld/%ld, %d file(s)\n", why,
          long(c.seconds), c.threads, long(c.estimate), long(c.ram_need), long(c.free_ram), long(c.data_need),
          long(c.data_free), c.outputs);
}

}  // namespace

void split_init(uintptr_t base) {
  // A second call does nothing, so the filters below join their rows only once.
  if (post_fn) return;
  pad_in_use_fn = stock_fn<decltype(pad_in_use_fn)>(base, SYM_stock_pad_in_use);
  first_free_fn = stock_addr(base, SYM_stock_first_free_pad);
  count_inserts = stock_fn<decltype(count_inserts)>(base, SYM_stock_count_inserts);
  get_insert = stock_fn<decltype(get_insert)>(base, SYM_stock_get_insert);
  sample_ready = stock_fn<decltype(sample_ready)>(base, SYM_stock_sample_ready);
  sample_audio = stock_fn<decltype(sample_audio)>(base, SYM_stock_sample_audio);
  audio_read = stock_fn<decltype(audio_read)>(base, SYM_stock_audio_read);
  split_use_question(context_question_active);
  dispatch_join(cc_row::split_cc, [](const cc_event& e) { return split_cc(e.k, e.v); });
  // A note event with velocity 0 counts as a release.
  dispatch_join(early_row::split_note, [](const note_event& e) { return split_note(e.n, e.v > 0); });
  pcchan_up().split_midi_drop.fill(split_midi_drop);
  // Set last, after the pointers above: split_estimate, split_start, split_src_fx and
  // split_dev_post take a non-null post_fn as leave to use them.
  post_fn = uipost_fn();
  bkn_log("split: init (%s free pad form)\n", this_build.traits.first_free_plain ? "plain" : "optional");
}

// Before split_init the check is cleared, so the caller reads no old figures, and why is 3;
// split_start answers 1 in the same case.
int split_estimate(const split_request* request, split_check* check) {
  if (!post_fn) {
    *check = split_check{};
    return check->why = 3;
  }
  return split_estimate_with(env_now(), request, check, nullptr);
}

int split_start(const split_request* request, split_check* check) {
  if (!post_fn) {
    *check = split_check{};
    return check->why = 1;
  }
  return split_start_with(env_now(), kStock, request, check);
}

// One bit per filled insert slot, for the first 8 slots at most: inserts in slots 0 and 2 give 1 +
// 4 = 5. No instrument and no inserts both give 0.
int split_src_fx(int pad) {
  uintptr_t instr = post_fn ? eq_pad_instr(pad) : 0;
  if (!instr) return 0;
  uintptr_t chain = instr + L::instr_inserts;
  int n = count_inserts(chain);
  int mask = 0;
  for (int i = 0; i < n && i < 8; i++)
    if (get_insert(chain, i)) mask |= 1 << i;
  return mask;
}

void split_dev_post(int pad, int quality, int stems, int merge) {
  // Negative stems mean cancel, and this comes before the post_fn test, so a cancel goes through
  // even before split_init.
  if (stems < 0) {
    split_cancel();
    return;
  }
  if (!post_fn) return;
  // Must be filled before the post, since dev_start_on_ui reads it later. The -1 and the four
  // zeros leave every target pad automatic, and the last 0 turns copy_fx off.
  dev_request = split_request{pad, quality, stems, merge, -1, 0, 0, 0, 0, 0};
  ui_post(post_fn, dev_start_on_ui);
}
