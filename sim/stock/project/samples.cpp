/*
 * Keeps the pool of loaded samples and serves their audio, keys and use counts. samples_loaded
 * fills a sample's record, enters it in the pool and starts a detached thread, which later stores
 * the decoded audio and only then raises the ready flag. stock_audio_read hands out nothing before
 * that flag is up. One mutex guards the pool list and the fields written after a load, while use
 * counts and the ready flag are also accessed atomically. The console commands at the end drive
 * these paths, several of them through ui_run.
 */
#include "sim/stock/project/samples.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/project/loading.h"
#include "sim/stock/tracks/pads.h"

namespace {

// Not recursive: code that holds it must not call a function here that takes it, such as
// stock_pool_find or stock_sample_set_key. in_use takes no lock, so it can run under it.
std::mutex lock;  // the pool's list; a sample's record is written on the UI and loader threads
std::vector<PoolEntry> pool;

STOCK void sample_control_dispose(SampleControl*) {}
const void* const kControlVtable[] = {reinterpret_cast<const void*>(sample_control_dispose)};

// The frames of a PCM 16/24-bit or float 32-bit WAV, interleaved, with its format; false for any
// other file.
bool read_wav(const char* path, std::vector<float>* out, uint16_t* channels, uint32_t* rate) {
  std::ifstream in(path, std::ios::binary);
  std::string w((std::istreambuf_iterator<char>(in)), {});
  if (w.size() < 12 || w.compare(0, 4, "RIFF") || w.compare(8, 4, "WAVE")) return false;
  uint16_t format = 0, bits = 0;
  *channels = 0;
  // Walks the chunks after the 12-byte RIFF header. Each has a 4-byte id and a 4-byte size, and
  // the loop condition makes sure both are there before they are read.
  for (size_t at = 12; at + 8 <= w.size();) {
    uint32_t size;
    memcpy(&size, &w[at + 4], 4);
    // Clamped to the bytes really present, so a data chunk cut short still yields the frames it
    // has.
    size_t body = at + 8, n = std::min<size_t>(size, w.size() - body);
    if (!w.compare(at, 4, "fmt ") && n >= 16) {
      memcpy(&format, &w[body], 2);
      memcpy(channels, &w[body + 2], 2);
      memcpy(rate, &w[body + 4], 4);
      memcpy(&bits, &w[body + 14], 2);
      // 0xfffe is the extensible format: the real code is in the first two bytes of the sub-format
      // at offset 24, hence the need for 26 bytes.
      if (format == 0xfffe && n >= 26) memcpy(&format, &w[body + 24], 2);
    } else if (!w.compare(at, 4, "data") && *channels) {
      int bytes = bits / 8;
      // The format must be known by now: a data chunk that comes before "fmt " finds channels at 0
      // and is passed over like an unknown chunk.
      bool ok = (format == 1 && (bits == 16 || bits == 24)) || (format == 3 && bits == 32);
      if (!ok) return false;
      out->clear();
      for (size_t i = body; i + size_t(bytes) <= body + n; i += size_t(bytes)) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(&w[i]);
        // Integers scale to -1..1: the 16-bit bytes 00 80 give -32768 / 32768 = -1. A 24-bit value
        // is built in the top three bytes and shifted down by 8 to carry its sign, so ff ff ff
        // becomes -1, not 16777215.
        float v;
        if (format == 3) memcpy(&v, b, 4);
        else if (bits == 16) v = float(int16_t(b[0] | b[1] << 8)) / 32768.0f;
        else v = float(int32_t(uint32_t(b[0]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 24) >> 8) / 8388608.0f;
        out->push_back(v);
      }
      // Drops a last partial frame: 7 values of 2 channels leave 6. Later code divides by the
      // channel count and relies on whole frames.
      out->resize(out->size() - out->size() % *channels);
      return true;
    }
    // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
    at = body + size + (size & 1);
  }
  return false;
}

// How long the loader thread takes before a sample's audio is there (ms), -1 never.
int ready_ms() {
  const char* v = getenv("SIM_SAMPLE_READY_MS");
  if (v && !strcmp(v, "never")) return -1;
  // Text without a number gives 0, audio with no delay. decode treats every negative number as
  // never.
  return v ? atoi(v) : 300;
}

struct decode_job {
  StockSample* sample;
  std::string path;
};

// Owns the job and deletes it on each path. The sample is only borrowed, so its record must
// outlive this thread.
void* decode(void* p) {
  auto* job = static_cast<decode_job*>(p);
  int ms = ready_ms();
  if (ms >= 0) {
    usleep(useconds_t(ms) * 1000);
    std::vector<float> audio;
    uint16_t channels;
    uint32_t rate;
    // The file is read before the lock is taken, so the pool's other users don't wait for the
    // disk. A failed read leaves the sample not ready.
    if (read_wav(job->path.c_str(), &audio, &channels, &rate)) {
      std::lock_guard g(lock);
      job->sample->audio = std::move(audio);
      // Stored after the audio is in place. The release pairs with the acquire in
      // stock_sample_ready, so a thread that sees 1 also sees the audio.
      __atomic_store_n(&job->sample->ready, 1, __ATOMIC_RELEASE);
    }
  }
  delete job;
  return nullptr;
}

// Nothing joins the thread, so whatever arg points to has to stay valid until fn is done with it.
void start_detached(void* (*fn)(void*), void* arg) {
  pthread_t t;
  if (pthread_create(&t, nullptr, fn, arg) == 0) pthread_detach(t);
}

}  // namespace

void samples_loaded(StockSample* sample, const char* path) {
  if (!sample) return;
  std::vector<float> audio;
  uint16_t channels = 0;
  uint32_t rate = 0;
  // Read in full here just for the format and length; the decoded values are dropped and decode
  // reads the file again after its delay.
  bool wav = read_wav(path, &audio, &channels, &rate);
  {
    std::lock_guard g(lock);
    __atomic_store_n(&sample->ready, 0, __ATOMIC_RELEASE);
    sample->audio.clear();
    sample->channels = wav ? channels : 0;
    sample->rate = wav ? rate : 0;
    // 88200 values in stereo make 44100 frames. read_wav succeeds only with a channel count above
    // 0, so the division holds. For another kind of file, frames keeps its earlier value.
    if (wav) sample->frames = int64_t(audio.size() / channels);
    sample->has_key = 0;
    sample->key_pitch = sample->key_mode = 0;
    const char* slash = strrchr(path, '/');
    std::string name = slash ? slash + 1 : path;
    // Cuts just the last extension: "kick.v2.wav" becomes "kick.v2". A leading dot is kept, so
    // ".wav" doesn't end up as an empty name.
    if (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    stock_string_free(&sample->path);
    stock_string_make(&sample->path, path);
    stock_string_free(&sample->name);
    stock_string_make(&sample->name, name.c_str());
    // A control block marks a sample that is already in the pool, so loading into the same record
    // again refreshes it without a second entry. The new block starts with one use, the pool's
    // own.
    if (!sample->control) {
      sample->control = new SampleControl{kControlVtable, 1, 1, sample};
      pool.push_back({sample, sample->control});
    }
  }
  start_detached(decode, new decode_job{sample, path});
}

void samples_pool_clear() {
  std::lock_guard g(lock);
  // With its control cleared, a sample that is loaded again gets a new block and a new pool entry.
  for (PoolEntry& e : pool) e.sample->control = nullptr;  // the entries' blocks stay for holders
  pool.clear();
}

// Counts decoded floats at 4 bytes each, so a sample whose audio hasn't arrived adds 0. One second
// of stereo at 44100 Hz adds 352800.
int64_t samples_pool_bytes() {
  std::lock_guard g(lock);
  int64_t bytes = 0;
  for (const PoolEntry& e : pool) bytes += int64_t(e.sample->audio.size() * sizeof(float));
  return bytes;
}

// Answers begin, end and end of storage, with room for one entry even when the pool is empty. Each
// entry carries a use that the caller has to give back, and the storage comes from plain operator
// new.
STOCK PoolList stock_list_pool_samples(void*) {
  std::lock_guard g(lock);
  size_t n = pool.size();
  auto* out = static_cast<PoolEntry*>(::operator new(sizeof(PoolEntry) * (n ? n : 1)));
  for (size_t i = 0; i < n; i++) {
    out[i] = pool[i];
    __atomic_add_fetch(&pool[i].control->uses, 1, __ATOMIC_ACQ_REL);
  }
  return {out, out + n, out + (n ? n : 1)};
}

namespace {

// Looks through each layer of each pad in every track's program; a track without a program counts
// for nothing. The project must not be null.
bool in_use(const StockProject* project, const StockSample* sample) {
  for (const StockTrack* t : project->tracks) {
    const StockProgram* g = t->program;
    for (StockPadInstrument* const* pad = g ? g->pads_begin : nullptr; pad && pad != g->pads_end; pad++)
      for (const void* layer : (*pad)->layer_samples)
        if (layer == sample) return true;
  }
  return false;
}

// Goes from the last entry to the first and pushes at the front, so the chain comes out in pool
// order: for A, B, C it adds C, B, A. The nodes hold bare pointers and take no use. For one
// project state, the used and unused sets split the pool between them.
SampleSet pool_set(const StockProject* project, bool used) {
  SampleSet set{nullptr, 0};
  if (!project) return set;
  std::lock_guard g(lock);
  for (size_t i = pool.size(); i-- > 0;)
    if (in_use(project, pool[i].sample) == used) set.first = new SampleNode{set.first, pool[i].sample}, set.count++;
  return set;
}

}  // namespace

STOCK SampleSet stock_purge_candidates(StockProject* project) { return pool_set(project, false); }
STOCK SampleSet stock_used_samples(StockProject* project) { return pool_set(project, true); }

STOCK void stock_sample_set_free(SampleSet* set) {
  // The exchange steps to the next node before the current one is deleted. Just the nodes go, the
  // samples stay, and the emptied set can be passed in again.
  for (SampleNode* n = set->first; n;) delete std::exchange(n, n->next);
  *set = {nullptr, 0};
}

// Matches the exact path text and returns the first hit. The use is added while the lock is held,
// and the caller gives it back, as the tempo rewrite does.
STOCK PoolEntry stock_pool_find(void*, const StockString* key) {
  std::lock_guard g(lock);
  for (PoolEntry& e : pool)
    if (key && key->data && e.sample->path.data && !strcmp(e.sample->path.data, key->data)) {
      __atomic_add_fetch(&e.control->uses, 1, __ATOMIC_ACQ_REL);
      return e;
    }
  return {nullptr, nullptr};
}

STOCK int stock_sample_ready(const StockSample* sample) {
  return sample ? __atomic_load_n(&sample->ready, __ATOMIC_ACQUIRE) : 0;
}

STOCK void stock_audio_release(SampleAudio* audio) { delete audio; }
STOCK void stock_audio_dtor(SampleAudio*) {}
const void* const kAudioVtable[] = {reinterpret_cast<const void*>(stock_audio_dtor)};

// The format is a snapshot taken at this call, and the sample pointer is borrowed: releasing the
// holder frees the SampleAudio alone. It is handed out even before the sample is ready.
STOCK AudioHolder stock_sample_audio(StockSample* sample) {
  if (!sample) return {nullptr, nullptr};
  std::lock_guard g(lock);
  auto* a = new SampleAudio{kAudioVtable, {sample->channels, 0, uint32_t(sample->frames), sample->rate}, sample};
  return {stock_audio_release, a};
}

STOCK void stock_audio_read(SampleAudio* audio, uint32_t first, uint32_t frames, ChunkClosure* closure,
                            uint32_t chunk) {
  // A chunk of 0 would never move the loop forward, so it ends here with the null cases.
  if (!audio || !closure || !closure->fn || !chunk) return;
  StockSample* s = audio->sample;
  int channels = audio->format.channels;
  if (!s || channels < 1 || !stock_sample_ready(s)) return;
  std::vector<float> piece;
  // 1000 frames in chunks of 400 go out as 400, 400 and 200. If just 900 are there, the last piece
  // is 100 and the next round returns.
  for (uint32_t at = first; at < first + frames;) {
    uint32_t n = std::min(chunk, first + frames - at);
    {
      std::lock_guard g(lock);
      size_t have = s->audio.size() / size_t(channels);
      if (at >= have) return;
      n = uint32_t(std::min<size_t>(n, have - at));
      // Copied out so that the lock is free while the closure runs: the closure may take its time
      // or call back into the pool, and a reload may replace the audio between two pieces.
      piece.assign(s->audio.begin() + long(at) * channels, s->audio.begin() + long(at + n) * channels);
    }
    // The closure ends the reading early by answering false.
    if (!closure->fn(closure->context, piece.data(), n)) return;
    at += n;
  }
}

STOCK void stock_sample_set_key(StockSample* sample, uint64_t word, int has) {
  if (!sample) return;
  std::lock_guard g(lock);
  // The low half of the word is the pitch and the high half the mode: 2 << 32 | 9 gives pitch 9
  // and mode 2.
  sample->key_pitch = int32_t(word & 0xffffffff);
  sample->key_mode = int32_t(word >> 32);
  sample->has_key = has ? 1 : 0;
}

// The controller's key edit of a pool sample.
STOCK void stock_ctl_sample_key(StockController* controller, const PoolEntry* entry, SampleKey key) {
  if (!controller || !entry || !entry->sample) return;
  stock_sample_set_key(entry->sample, key.has ? key.word : 0, key.has);
}

namespace {

// The stock's own guess: F# minor, a while after the load.
void* guess(void* p) {
  // The result is fixed, whatever the audio holds, and it replaces a key that was set during the
  // wait.
  usleep(400 * 1000);
  stock_sample_set_key(static_cast<StockSample*>(p), uint64_t(2) << 32 | 9, 1);
  return nullptr;
}

}  // namespace

STOCK void stock_key_guess_start(StockSample* sample) {
  if (sample) start_detached(guess, sample);
}

// A sample arrives on a pad (a load, or the stock taking up a sample it holds again): its one
// call of stock_key_guess_start starts the background key guess.
STOCK void stock_sample_arrived(StockSample* sample) {
  stock_key_guess_start(sample);
  asm volatile("" : : "r"(sample) : "memory");  // a call, not a tail jump
}

// The stock sample load onto the current pad of the current drum program. 0 loaded.
STOCK int stock_sample_load(StockProject* project, const StockString* path) {
  StockProgram* program = pads_selection()->program;
  int pad = project ? project->current_pad : -1;
  // Without a project the pad is -1, which fails the range check. The key guess starts only once
  // the load has succeeded.
  if (!program || pad < 0 || pad > 127 || stock_load_sample(program, pad, path) != 0) return -1;
  stock_sample_arrived(static_cast<StockSample*>(const_cast<void*>(program->pads_begin[pad]->layer_samples[0])));
  return 0;
}

namespace {

// "sample-load PATH": the user loads the WAV at PATH onto the current pad: "sample-load R".
int sample_load_command(const char* args) {
  if (!*args) return 0;
  // The lambda captures nothing, so statics carry the path in and the answer out. The other
  // commands that use ui_run pass their values this way too.
  static std::string path;
  static int answer;
  path = args;
  ui_run([](void*) {
    StockString s;
    stock_string_make(&s, path.c_str());
    answer = stock_sample_load(stock_app().project, &s);
    stock_string_free(&s);
  }, nullptr);
  printf("sample-load %d\n", answer);
  return 1;
}

// Pad P's first-layer sample in the current drum program, or null.
StockSample* pad_sample(int pad) {
  // Doesn't check the pad number: callers refuse anything outside 0-127 first.
  StockProgram* program = pads_selection()->program;
  return program && program->pads_begin
             ? static_cast<StockSample*>(const_cast<void*>(program->pads_begin[pad]->layer_samples[0]))
             : nullptr;
}

// "sample-guess P": the stock guesses the key of pad P's sample again, as for a sample that
// arrives, the sample and its key as they are: "sample-guess P 'NAME'", "sample-guess P none".
int sample_guess_command(const char* args) {
  static int pad;
  static std::string name;
  if (sscanf(args, "%d", &pad) != 1 || pad < 0 || pad > 127) return 0;
  ui_run([](void*) {
    StockSample* s = pad_sample(pad);
    name = s && s->name.data ? s->name.data : "";
    if (s) stock_sample_arrived(s);
  }, nullptr);
  if (name.empty()) printf("sample-guess %d none\n", pad);
  else printf("sample-guess %d '%s'\n", pad, name.c_str());
  return 1;
}

// "sample-ready P": pad P's sample decoded now, as the loader thread would: "sample-ready P R".
int sample_ready_command(const char* args) {
  int pad;
  if (sscanf(args, "%d", &pad) != 1 || pad < 0 || pad > 127) return 0;
  StockSample* s = pad_sample(pad);
  std::string path;
  {
    // The path is copied under the lock and the file read without it. The lock is taken again for
    // the swap, with the ready flag stored last, as in decode.
    std::lock_guard g(lock);
    if (s && s->path.data) path = s->path.data;
  }
  std::vector<float> audio;
  uint16_t channels;
  uint32_t rate;
  bool ok = !path.empty() && read_wav(path.c_str(), &audio, &channels, &rate);
  if (ok) {
    std::lock_guard g(lock);
    s->audio = std::move(audio);
    __atomic_store_n(&s->ready, 1, __ATOMIC_RELEASE);
  }
  printf("sample-ready %d %d\n", pad, ok ? 1 : 0);
  return 1;
}

// "sample-key P": the key of pad P's sample: "sample-key P pitch=N mode=M has=H", "sample-key P none".
int sample_key_command(const char* args) {
  int pad;
  if (sscanf(args, "%d", &pad) != 1 || pad < 0 || pad > 127) return 0;
  const StockSample* s = pad_sample(pad);
  // Held across the print so that pitch, mode and flag come from the same stock_sample_set_key
  // call.
  std::lock_guard g(lock);
  if (!s) printf("sample-key %d none\n", pad);
  else printf("sample-key %d pitch=%d mode=%d has=%d\n", pad, s->key_pitch, s->key_mode, s->has_key);
  return 1;
}

// "sample-warp P ON MODE": pad P's sample's warp (bit 0 on) and warp mode (13 pitch warp).
int sample_warp_command(const char* args) {
  int pad, on, mode;
  if (sscanf(args, "%d %d %d", &pad, &on, &mode) != 3 || pad < 0 || pad > 127 || mode < 0 || mode > 255) return 0;
  StockSample* s = pad_sample(pad);
  if (!s) return 0;
  std::lock_guard g(lock);
  // Only bit 0 counts: 3 turns the warp on, 2 turns it off.
  s->warp = uint8_t(on & 1);
  s->warp_mode = uint8_t(mode);
  printf("sample-warp %d %d %d\n", pad, s->warp, s->warp_mode);
  return 1;
}

// "current-pad P": the pad played last (the one the stock's sample load fills).
int current_pad_command(const char* args) {
  int pad;
  if (sscanf(args, "%d", &pad) != 1 || pad < 0 || pad > 127) return 0;
  stock_app().project->current_pad = pad;
  printf("current-pad %d\n", pad);
  return 1;
}

// "pool": the pool's samples in order, "pool N" then "pool-sample NAME uses=U used=0|1 FILE" each.
int pool_command(const char*) {
  // The whole list is built under one lock, so its count and lines agree. The uses shown include
  // the pool's own.
  static std::string out;
  ui_run([](void*) {
    StockProject* p = stock_app().project;
    std::lock_guard g(lock);
    out = "pool " + std::to_string(pool.size()) + "\n";
    for (const PoolEntry& e : pool)
      out += std::string("pool-sample ") + (e.sample->name.data ? e.sample->name.data : "") + " uses=" +
             std::to_string(__atomic_load_n(&e.control->uses, __ATOMIC_ACQUIRE)) + " used=" +
             (in_use(p, e.sample) ? "1 " : "0 ") + (e.sample->path.data ? e.sample->path.data : "") + "\n";
  }, nullptr);
  printf("%s", out.c_str());
  return 1;
}

// "pad-erase P": the user erases pad P (0-127) of the current drum program (the stock's pad erase):
// its sample stays in the pool, unused. "pad-erase P".
int pad_erase_command(const char* args) {
  static int pad;
  if (sscanf(args, "%d", &pad) != 1 || pad < 0 || pad > 127) return 0;
  ui_run([](void*) {
    // The pad is given as both ends of the range, so just this one is erased. With no program
    // selected nothing happens, and the line is printed all the same.
    if (StockProgram* program = pads_selection()->program) stock_erase_all_pads(program, pad, pad);
  }, nullptr);
  printf("pad-erase %d\n", pad);
  return 1;
}

namespace L = stock_layout;
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Ties these fields to the offsets of the build's layout: moving one stops the compile instead of
// shifting what is read at run time.
static_assert(offsetof(StockSample, frames) == L::sample_frames && offsetof(StockSample, rate) == L::sample_rate &&
              offsetof(StockSample, channels) == L::sample_channels && offsetof(StockSample, key_pitch) == L::sample_key_pitch &&
              offsetof(StockSample, key_mode) == L::sample_key_mode && offsetof(StockSample, has_key) == L::sample_has_key &&
              offsetof(StockSample, tempo) == L::sample_tempo && offsetof(StockSample, changed) == L::sample_changed &&
              offsetof(SampleControl, uses) == L::samplectl_uses && offsetof(StockSample, slices) == L::sample_slices &&
              offsetof(StockSample, path) == L::sample_path && offsetof(StockSample, name) == L::sample_name &&
              offsetof(StockSample, warp) == L::sample_warp && offsetof(StockSample, warp_mode) == L::sample_warp_mode);
static_assert(offsetof(SampleAudio, format) == L::audio_format && offsetof(SampleFormat, channels) == L::format_channels &&
              offsetof(SampleFormat, frames) == L::format_frames && offsetof(SampleFormat, rate) == L::format_rate);

}  // namespace

const sim_command sample_commands[] = {{"sample-load", sample_load_command},
                                       {"sample-key", sample_key_command},
                                       {"sample-guess", sample_guess_command},
                                       {"sample-ready", sample_ready_command},
                                       {"sample-warp", sample_warp_command},
                                       {"current-pad", current_pad_command},
                                       {"pool", pool_command},
                                       {"pad-erase", pad_erase_command},
                                       {nullptr, nullptr}};
