// Key detection requests in the stock: the sample reader, the worker and the sample-load wrap.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "audio/tuner/tuner.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/settings.h"
#include "core/teardown.h"
#include "core/uipost.h"
#include "sample/defattack.h"
#include "sample/eq/eq.h"
#include "sample/kdet.h"
#include "sample/keydet.h"
#include "sample/keyset.h"

namespace L = stock_layout;

namespace {

// One key detection job. ref is the pool's control pointer; the request owns it from enqueue until
// keydet_pool_release gives it back. A generation of 0 marks work that cancelling cannot make
// stale.
struct request {
  uintptr_t sample, ref;
  int32_t generation, pad, automatic;
  char name[64];
};
struct worker_record {
  request req;
  int32_t read_ok;
  key_result result;
};
struct entry_pair {
  uintptr_t sample, control;
};
using audio_holder = keydet_audio_holder;
using chunk_closure = keydet_chunk_closure;

uintptr_t base_addr;
stock_post_fn post_fn;
entry_pair (*pool_find)(uintptr_t pool, uintptr_t key);
int (*sample_ready)(uintptr_t sample);
audio_holder (*sample_audio)(uintptr_t sample);
void (*audio_read)(uintptr_t audio, uint32_t first, uint32_t frames, chunk_closure* closure, uint32_t chunk);
void (*release_ref)(uintptr_t control);
int (*stock_load)(uintptr_t project, uintptr_t path);
std::atomic<int32_t> generation;

// Guards queue, head, count and published, which the UI side and the worker share.
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
// A ring: head is the oldest request and new ones go to (head + count) % 8. With head 6 and count
// 3 the next slot is 1.
request queue[8];
int head, count;
key_result published;
kdet_rs resampler;

bool stopping() { return teardown_stopping && teardown_stopping(); }
// Automatic requests keep generation 0 and so are never stale; a manual one is stale as soon as
// the counter moves past its own number.
bool stale(const request& r) { return r.generation && r.generation != generation.load(); }
// Cut to 32 bits, so it wraps after about 49 days; the unsigned differences taken in run_request
// stay right across one wrap.
uint32_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint32_t(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}
uintptr_t pad_sample(int pad) {
  uintptr_t instr = eq_pad_instr(pad);
  return instr ? peek_ptr(instr + L::instr_layer_samples) : 0;
}
void name_of(uintptr_t sample, char out[64]) {
  if (!peek_string(sample + L::sample_name, out, 64)) strcpy(out, "?");
}

// The entry must open with one of two instruction words. keydet_init checks its four reader
// functions this way before it calls through their addresses.
bool starts_right(uintptr_t entry) {
  uint32_t w = peek_u32(entry, 0);
  return w == 0xd503233f || w == 0xd503245f;
}

// Drops the shown result and leaves only a state: 2 for finished without a key, 0 after a cancel.
void publish_cleared(int state) {
  pthread_mutex_lock(&lock);
  published = key_result{};
  published.state = state;
  pthread_mutex_unlock(&lock);
}

// Takes a pool reference and queues the request.
void enqueue(request r) {
  uintptr_t pair[2];
  // The reference is taken before the request is queued, so the sample is held while it waits and
  // while the worker reads it.
  if (!keydet_pool_ref(r.sample, pair)) {
    bkn_log("keydet: sample %p not in the pool\n", reinterpret_cast<void*>(r.sample));
    return;
  }
  r.ref = pair[1];
  name_of(r.sample, r.name);
  pthread_mutex_lock(&lock);
  // A full queue turns the new request away and keeps the older ones. The reference just taken has
  // to go back here, as no worker record will carry it.
  if (count == 8) {
    pthread_mutex_unlock(&lock);
    bkn_log("keydet: queue full, %s skipped\n", r.name);
    keydet_pool_release(r.ref);
    return;
  }
  queue[(head + count) % 8] = r;
  count++;
  // Only a manual request shows as waiting (state 1); automatic ones never touch published, so
  // they cannot replace what the user asked for.
  if (!r.automatic) {
    published = key_result{};
    published.state = 1;
    published.sample = r.sample;
    memcpy(published.name, r.name, sizeof published.name);
  }
  pthread_cond_signal(&wake);
  pthread_mutex_unlock(&lock);
  if (r.automatic) bkn_log("keydet: auto key: %s queued\n", r.name);
}

void manual_on_ui(void* captured) {
  int32_t pad;
  memcpy(&pad, captured, 4);
  request r{};
  // fetch_add returns the old value, so + 1 is this request's own number. The step comes before
  // the sample check: even a request on an empty pad makes earlier manual ones stale.
  r.generation = generation.fetch_add(1) + 1;
  if (pad < 0) pad = eq_selected_pad();
  r.pad = pad;
  r.sample = pad >= 0 && pad <= 127 ? pad_sample(pad) : 0;
  if (!r.sample) {
    bkn_log("keydet: no sample on the selected pad (pad %d)\n", pad);
    publish_cleared(2);
    return;
  }
  enqueue(r);
}

// Takes over the record from the worker: applies or drops the result, then releases the pool
// reference and frees the record on every path.
void finished_on_ui(void* captured) {
  worker_record* w;
  memcpy(&w, captured, sizeof w);
  const request& r = w->req;
  if (r.automatic) {
    uintptr_t pair[2];
    if (!w->read_ok || !w->result.found) {
      bkn_log("keydet: auto key %s: %s, key stays Off\n", r.name, w->read_ok ? "no key found" : "not read");
    } else if (!keydet_pool_ref(r.sample, pair)) {
      bkn_log("keydet: auto key %s: not in the pool any more, skipped\n", r.name);
    } else {
      // The lookup only had to prove that the pool still holds this sample. Its extra reference
      // goes back at once, while r.ref keeps holding the sample until the end.
      keydet_pool_release(pair[1]);
      int p, m;
      // Asked again although keydet_auto already did: a key may have been set while the request
      // waited or ran, and it must not be overwritten.
      if (keyset_get && keyset_get(r.sample, &p, &m)) {
        bkn_log("keydet: auto key %s: has a key now, skipped\n", r.name);
      } else {
        bkn_log("keydet: auto key %s: set %d,%d\n", r.name, w->result.key, w->result.mode);
        if (keyset_set_auto) keyset_set_auto(r.sample, w->result.key, w->result.mode);
      }
    }
  } else {
    // A manual result counts only while the pad still holds the sample that was analysed and no
    // newer request or cancel has come.
    bool applies = !stopping() && !stale(r) && pad_sample(r.pad) == r.sample;
    if (applies) {
      key_result out = w->result;
      if (!w->read_ok) {  // unreadable: finished without a key, so a waiting screen ends
        out = key_result{};
        out.state = 2;
        out.sample = r.sample;
        memcpy(out.name, r.name, sizeof out.name);
      }
      pthread_mutex_lock(&lock);
      published = out;
      pthread_mutex_unlock(&lock);
    } else {
      bkn_log("keydet: %s: pad sample changed or newer request, result dropped\n", r.name);
      pthread_mutex_lock(&lock);
      if (!count && published.sample == r.sample) published.state = 0;
      pthread_mutex_unlock(&lock);
    }
  }
  keydet_pool_release(r.ref);
  free(w);
}

// Carries one read through on_chunk. made counts the samples written to out and room is its
// capacity; low and high start at 1e9 and -1e9, so the first real sample replaces both.
struct read_state {
  const request* req;
  float* out;
  long room, made;
  float low, high;
  int channels, chunks;
  bool failed;
};
float mono_piece[16384];

// Gets interleaved frames, mixes them to mono and resamples them into out. It returns 0 when the
// request is stale, on teardown or when the resampler reports an error, else 1.
int on_chunk(void* context, const float* data, uint32_t frames) {
  auto* s = static_cast<read_state*>(context);
  if (stale(*s->req) || stopping()) return 0;
  // Only the first chunk is measured for the low and high values in the log line.
  if (s->chunks++ == 0)
    for (uint32_t i = 0; i < frames * uint32_t(s->channels); i++) {
      s->low = data[i] < s->low ? data[i] : s->low;
      s->high = data[i] > s->high ? data[i] : s->high;
    }
  for (uint32_t at = 0; at < frames;) {
    // mono_piece holds 16384 frames, so larger chunks are split: 40000 frames go as 16384, 16384
    // and 7232.
    uint32_t n = frames - at < 16384 ? frames - at : 16384;
    kdet_mono(data + size_t(at) * s->channels, n, s->channels, mono_piece);
    long got = kdet_rs_push(&resampler, mono_piece, n, s->out + s->made, s->room - s->made);
    if (got < 0) {
      s->failed = true;
      return 0;
    }
    s->made += got;
    at += n;
  }
  return 1;
}

// Fills the record's result and sets read_ok only after a full analysis. The early returns leave
// the zeros from calloc, which finished_on_ui takes as not read.
void run_request(worker_record* w) {
  const request& r = w->req;
  if (stale(r) || stopping()) return;
  // Polls 50 ms apart: up to about 20 seconds for an automatic request, 5 for a manual one. When
  // the tries run out the read is attempted all the same.
  int tries = r.automatic ? 400 : 100;
  for (int i = 0; i < tries; i++) {
    if (stale(r) || stopping()) return;
    if (sample_ready(r.sample)) break;
    usleep(50000);
  }
  uint32_t t0 = now_ms();
  audio_holder h = sample_audio(r.sample);
  if (!h.audio) {
    bkn_log("keydet: %s: no read stream\n", r.name);
    return;
  }
  keydet_format f;
  long n = keydet_read_format(h.audio, &f);
  int channels = f.channels, rate = f.rate;
  long frames = f.frames;
  read_state s{&r, nullptr, 0, 0, 1e9f, -1e9f, channels, 0, false};
  if (n > 0 && kdet_rs_init(&resampler, rate) == 0) {
    // The length scales with the rate ratio, multiplied before dividing so the ratio is not cut to
    // an integer: a source at twice kKdetRate needs n / 2, plus 193 spare samples.
    s.room = long((long long)n * kKdetRate / rate) + 193;
    s.out = static_cast<float*>(malloc(sizeof(float) * size_t(s.room)));
    if (s.out) {
      chunk_closure c{on_chunk, &s};
      audio_read(h.audio, 0, uint32_t(n), &c, 16384);
      if (!stale(r) && !stopping()) {
        // Fetches what the resampler still holds after the last chunk; without it the end of the
        // sample would be missing.
        long got = kdet_rs_flush(&resampler, s.out + s.made, s.room - s.made);
        if (got > 0) s.made += got;
      }
    }
  }
  bkn_log("keydet: %s: stream vt 0x%lx deleter 0x%lx, %d frames, first block %.4f..%.4f\n", r.name,
          long(peek_ptr(h.audio) - base_addr), long(uintptr_t(h.release) - base_addr), int(frames), double(s.low),
          double(s.high));
  // The stream is given back before detection starts, so it is not held during the analysis.
  if (h.release) h.release(h.audio);
  uint32_t t1 = now_ms();
  if (s.out && !stale(r) && !stopping()) {
    int key = 0, mode = 0;
    int found = kdet_run(s.out, s.made, &key, &mode);
    free(s.out);
    uint32_t t2 = now_ms();
    key_result& out = w->result;
    out.state = 2;
    out.sample = r.sample;
    out.key = key;
    out.mode = mode;
    out.found = found;
    out.read_ms = int32_t(t1 - t0);
    out.detect_ms = int32_t(t2 - t1);
    memcpy(out.name, r.name, sizeof out.name);
    char text[16] = "none";
    if (found) snprintf(text, sizeof text, "%d,%d", key, mode);
    bkn_log("keydet: %s key=%s read=%d det=%d frames=%ld rate=%d ch=%d\n", r.name, text, out.read_ms, out.detect_ms, n,
            rate, channels);
    w->read_ok = 1;
  } else {
    // Reached without a buffer, where free does nothing, or with one whose request went stale;
    // only the first case is logged as unreadable.
    free(s.out);
    if (!s.out) bkn_log("keydet: %s: cannot read (ch %d rate %d frames %d)\n", r.name, channels, rate, int(frames));
  }
}

void* worker(void*) {
  // On Linux a thread id here sets the nice value of that thread alone, so the analysis yields to
  // the rest of the process.
  setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
  for (;;) {
    // The request is copied out under the lock and the lock dropped before the slow work, so
    // enqueue never waits for an analysis. The wait sits in a loop because a condition variable
    // can wake without a signal.
    pthread_mutex_lock(&lock);
    while (!count) pthread_cond_wait(&wake, &lock);
    request r = queue[head];
    head = (head + 1) % 8;
    count--;
    pthread_mutex_unlock(&lock);
    auto* w = static_cast<worker_record*>(calloc(1, sizeof(worker_record)));
    if (!w) {
      bkn_log("keydet: no memory, %s skipped\n", r.name);
      keydet_pool_release(r.ref);
      continue;
    }
    w->req = r;
    run_request(w);
    // Posted even when nothing was read, because finished_on_ui is where the reference is released
    // and the record freed.
    ui_post(post_fn, finished_on_ui, uint64_t(uintptr_t(w)));
  }
  return nullptr;
}

// Wraps the stock sample load and judges by the pad's sample pointer before and after it, not by
// the result, which is passed on unchanged.
int sample_load(uintptr_t project, uintptr_t path) {
  uintptr_t p = padroute_project();
  int pad = p ? int32_t(peek_u32(p + L::project_current_pad, uint32_t(-1))) : -1;
  if (pad < 0 || pad > 127) return stock_load(project, path);
  uintptr_t before = pad_sample(pad);
  int result = stock_load(project, path);
  uintptr_t after = pad_sample(pad);
  // The attack default is for a pad that was empty; key detection below also runs when one sample
  // replaced another.
  if (!before && after && defattack_on_load) defattack_on_load(pad);
  if (after && after != before) keydet_auto(after);
  return result;
}

// What the Tuner reads and writes of keys. Its key screen counts pitches from C (its note names
// start there); the sample tools count them from A: the rows convert.
int from_a(int pitch) { return (pitch + 9) % 12; }
// The inverse of from_a: C is 0 on the Tuner's screen and 3 counted from A, and (3 + 9) % 12 leads
// back to 0.
int to_a(int pitch) { return (pitch + 3) % 12; }
void tuner_result(keydet_record* out) {
  key_result r;
  keydet_result(&r);
  *out = keydet_record{r.state, r.sample, r.found, r.found ? from_a(r.key) : r.key, r.mode};
}
int tuner_key_get(uintptr_t sample, int* pitch, int* mode) {
  int p = 0;
  int valid = keyset_get ? keyset_get(sample, &p, mode) : 0;
  // Without a key the pitch passes through unconverted.
  if (pitch) *pitch = valid ? from_a(p) : p;
  return valid;
}
void tuner_key_post(uintptr_t sample, int pitch, int mode, int has) {
  // Brings the pitch into 0 to 11 before converting: -1 becomes 11 (B), which is 2 counted from A.
  // When has is 0 the pitch goes on as it came.
  if (keyset_post) keyset_post(sample, has ? to_a(((pitch % 12) + 12) % 12) : pitch, mode, has);
}
int tuner_sample_name(uintptr_t sample, char* out, size_t size) { return sample && peek_string(sample + L::sample_name, out, size) > 0; }
// Counts pads, not layers: a pad with the sample in several layers adds one. A zero sample ends
// the loop at once, as it would otherwise match empty layers.
int tuner_sample_pads(uintptr_t sample) {
  int n = 0;
  for (int pad = 0; pad < 128 && sample; pad++) {
    uintptr_t instr = eq_pad_instr(pad);
    uintptr_t layers[L::instr_layer_count];
    if (!instr || peek_bytes(layers, instr + L::instr_layer_samples, sizeof layers) != 0) continue;
    for (uintptr_t s : layers)
      if (s == sample) {
        n++;
        break;
      }
  }
  return n;
}

// Filled by position, so the order here must follow the members of tuner_key_tools.
const tuner_key_tools kTunerKeys{tuner_key_get, tuner_key_post,     keyset_pad_shift,  keyset_pad_sample, keydet_request_selected,
                                 tuner_result,  keydet_cancel,   tuner_sample_name, tuner_sample_pads};

}  // namespace

void keydet_init(uintptr_t base) {
  static bool done;
  if (done) return;
  // Set before the checks, so a failed start is not tried again.
  done = true;
  // Registered before the reader is checked: the Tuner gets its key tools even when detection
  // stays off.
  tuner_use_keys(&kTunerKeys);
  uintptr_t find = stock_addr(base, SYM_stock_pool_find), ready = stock_addr(base, SYM_stock_sample_ready);
  uintptr_t audio = stock_addr(base, SYM_stock_sample_audio), read = stock_addr(base, SYM_stock_audio_read);
  if (!starts_right(find) || !starts_right(ready) || !starts_right(audio) || !starts_right(read)) {
    bkn_log("keydet: stock reader not as expected -- off\n");
    return;
  }
  // Set only once the entries have passed; keydet_pool_ref refuses to work while it is 0.
  base_addr = base;
  pool_find = reinterpret_cast<decltype(pool_find)>(find);
  sample_ready = reinterpret_cast<decltype(sample_ready)>(ready);
  sample_audio = reinterpret_cast<decltype(sample_audio)>(audio);
  audio_read = reinterpret_cast<decltype(audio_read)>(read);
  release_ref = stock_fn<decltype(release_ref)>(base, SYM_stock_release_ref);
  post_fn = uipost_fn();
  pthread_t t;
  // without the worker no analysis is posted, but the load wrap still carries the attack default
  if (pthread_create(&t, nullptr, worker, nullptr) != 0)
    post_fn = nullptr;
  else
    pthread_detach(t);
  // Wrapped last, when the pointers that keydet_auto depends on are in place.
  stock_load = stock_wrap(base, SYM_stock_sample_load, sample_load, "keydet_ssload");
}

void keydet_request_pad(int pad) {
  // The pad travels as the low 32 bits of the posted value, so -1 arrives intact in manual_on_ui,
  // where it means the selected pad.
  if (post_fn) ui_post(post_fn, manual_on_ui, uint64_t(uint32_t(pad)));
}
void keydet_request_selected() { keydet_request_pad(-1); }

void keydet_cancel() {
  // Makes a queued or running manual request stale; the worker notices at its next check.
  // Automatic requests carry on.
  generation.fetch_add(1);
  publish_cleared(0);
}

void keydet_result(key_result* out) {
  pthread_mutex_lock(&lock);
  *out = published;
  pthread_mutex_unlock(&lock);
}

void keydet_auto(uintptr_t sample) {
  if (!sample || !post_fn || !settings_auto_key()) return;
  char name[64];
  name_of(sample, name);
  if (keyset_get && keyset_get(sample, nullptr, nullptr)) {
    bkn_log("keydet: auto key: '%s' has a key, skipped\n", name);
    return;
  }
  request r{};
  r.sample = sample;
  // No pad is needed: an automatic result is applied to the sample itself.
  r.pad = -1;
  r.automatic = 1;
  enqueue(r);
}

// Looks the sample up by its path and fills pair with the sample and a reference that the caller
// must release. Returns 0, with nothing to release, when it is not found.
int keydet_pool_ref(uintptr_t sample, uintptr_t pair[2]) {
  uintptr_t project = padroute_project();
  if (!base_addr || !pool_find || !sample || !project) return 0;
  entry_pair e = pool_find(project + L::project_pool, sample + L::sample_path);
  // The path may now lead to a different sample; the reference that came with that one is given
  // back.
  if (e.sample != sample) {
    if (e.control) release_ref(e.control);
    return 0;
  }
  pair[0] = e.sample;
  pair[1] = e.control;
  return 1;
}

void keydet_pool_release(uintptr_t reference) {
  if (reference && release_ref) release_ref(reference);
}
