// Looper overdub: the fold job made when the recorder stops, the fold when the stock loads the
// take file, the region's end, B3 and its label, and the Looper's K2 kept at Free.
#include "sequencer/overdub.h"

#include <string.h>

#include <algorithm>
#include <atomic>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/regions.h"
#include "sequencer/overdub_state.h"
#include "sequencer/wavfold.h"
#include "ui/text.h"

namespace {

namespace L = stock_layout;

constexpr int kB3 = 14;
constexpr int kRegion = REGION_overdub_b3;
static_assert(kRegion == 11);
constexpr int kRegionLeft = 213, kRegionRight = 319, kRegionTop = 13, kRegionBottom = 34;
constexpr int kBoxLeft = 222, kBoxRight = 309, kBoxTop = 15, kBoxBottom = 32, kBoxWidth = 88;
constexpr int kBaseline = 28, kTextSize = 768;
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;
constexpr double kMinRate = 8000, kMaxRate = 192000, kTicksPerBeat = 960;
constexpr int64_t kFade = 88;
constexpr size_t kMessage = 200;
constexpr uintptr_t kPage = 4096, kAbsentObject = 0x20;

const overdub_stock* st;
// k2_in_flight is up from the B3 press that posts the K2 change until overdub_k2_run ends.
// release_owed marks a B3 press that was taken here, so that its release is taken too.
std::atomic<int> installed{0}, k2_in_flight{0}, release_owed{0};
// Written and read on the stock thread that stops the recording and loads its file.
overdub_job job;
int64_t trim_n;  // the take's frames, for the region's log line
// The module thread's label state.
bool label_shown;
int label_setting = -1;

int on(int (*f)()) { return f && f() ? 1 : 0; }

template <typename T>
T read(uintptr_t addr, T dflt) {
  T v;
  return addr && peek_bytes(&v, addr, sizeof v) == 0 ? v : dflt;
}

template <typename T>
void store(uintptr_t addr, T v) {
  __atomic_store_n(reinterpret_cast<T*>(addr), v, __ATOMIC_RELAXED);
}

// A NUL-terminated text of at most kOverdubPathMax - 1 bytes, read in pieces that never cross a
// page, so a text that ends just before an unmapped page still reads. A path begins with "/".
bool read_path(uintptr_t text, char* out) {
  if (!text) return false;
  size_t got = 0;
  while (got < size_t(kOverdubPathMax - 1)) {
    uintptr_t at = text + got;
    // A text that starts at page offset 4090 is read as 6 bytes first, then from the start of the
    // next page.
    size_t run = std::min(size_t(kPage - at % kPage), size_t(kOverdubPathMax - 1) - got);
    if (peek_bytes(out + got, at, run) != 0) return false;
    // The terminator is in this piece, so the text is complete. An empty text fails the test for
    // "/" as well.
    if (memchr(out + got, 0, run)) return out[0] == '/';
    got += run;
  }
  // No terminator within the limit: the path is refused, not cut short.
  return false;
}

// The Looper's K2 value object, 0 when absent.
uintptr_t k2_object() {
  uintptr_t kfx = st->knobfx ? st->knobfx() : 0;
  // Here and for K2 below, the value 0x20 counts as absent just like 0 and must not be followed.
  if (!kfx || kfx == kAbsentObject) return 0;
  uintptr_t props = peek_ptr(kfx + L::knobfx_recording);
  uintptr_t k2 = props ? peek_ptr(props + L::recprops_looper_k2) : 0;
  return k2 == kAbsentObject ? 0 : k2;
}
// The Looper's K2 mode: 1 Seq, 0 Free, -1 when it cannot be read.
int k2_mode(uintptr_t k2) {
  uint8_t mode;
  return k2 && peek_bytes(&mode, k2 + L::k2_mode, 1) == 0 ? mode & 1 : -1;
}

void replace_line(int pad, int64_t frames, int64_t slices, int64_t loop) {
  bkn_log("overdub: pad %d old sample frames=%ld L=%ld slices=%ld -- replace\n", pad, long(frames), long(loop),
          long(slices));
}

// The base pad's sample becomes the job's base when it is one loop long, has at most one slice
// and is the pad's only layer; else the take replaces it.
void find_base(int pad, int64_t loop) {
  uintptr_t program = 0;
  uintptr_t instr = st->pad_instr ? st->pad_instr(&program) : 0;
  uintptr_t samples[L::instr_layer_count];
  if (!instr || peek_bytes(samples, instr + L::instr_layer_samples, sizeof samples) != 0) return;
  // A sample in a second or later layer leaves job.base empty, so the fold goes ahead without a
  // base.
  for (int i = 1; i < L::instr_layer_count; i++)
    if (samples[i]) return;
  int64_t frames = samples[0] ? read<int64_t>(samples[0] + L::sample_frames, -1) : -1;
  uintptr_t slices_begin = samples[0] ? peek_ptr(samples[0] + L::sample_slices) : 0;
  uintptr_t slices_end = samples[0] ? peek_ptr(samples[0] + L::sample_slices + 8) : 0;
  if (frames < 0 || slices_end < slices_begin) {
    replace_line(pad, 0, -1, loop);
    return;
  }
  int64_t slices = int64_t((slices_end - slices_begin) / L::slice_size);
  char path[kOverdubPathMax];
  // The frame count must match exactly, because base and take are laid over each other across one
  // loop. The path is read last and must be usable too; otherwise the base stays empty.
  if (frames == loop && slices <= 1 && read_path(peek_ptr(samples[0] + L::sample_path + L::string_data), path)) {
    memcpy(job.base, path, sizeof path);
    bkn_log("overdub: layer on pad %d, base %s\n", pad, job.base);
    return;
  }
  replace_line(pad, frames, slices, loop);
}

}  // namespace

void overdub_use(const overdub_stock* stock) {
  st = stock;
  installed.store(stock ? 1 : 0);
}

const overdub_job& overdub_job_now() { return job; }

void overdub_reset_for_tests() {
  job = {};
  trim_n = 0;
  label_shown = false;
  label_setting = -1;
  k2_in_flight.store(0);
  release_owed.store(0);
}

// Decides when the recorder stops what overdub_h_fold will do once the file is loaded. The old job
// is cleared first, so that an early return cannot leave one behind for the next take. The return
// value is 0 on each path.
int overdub_h_stop(uintptr_t recorder, uintptr_t record) {
  job.record = 0;
  job.trim = 0;
  job.base[0] = 0;
  void* looper = nullptr;
  long ticks = 0;
  double bpm = 0;
  if (!on(st->toseq) || !st->take || !st->take(&looper, &ticks, &bpm) || !looper ||
      peek_ptr(uintptr_t(looper) + L::looper_recorder) != recorder)
    return 0;
  const int64_t n = read<int64_t>(record ? record + L::takerec_frames : 0, 0);
  const uintptr_t meta = record ? peek_ptr(record + L::takerec_meta) : 0;
  const int rate = read<int32_t>(meta ? meta + L::takemeta_rate : 0, 0);
  int64_t loop = 0;
  // Loop length in frames: 3840 ticks at 120 bpm and 48000 Hz are 4 beats or 2 seconds, so 96000.
  // Implausible ticks, tempo or rate leave it at 0, which ends the job below.
  if (ticks >= 1 && bpm > 0 && rate >= kMinRate && rate <= kMaxRate)
    loop = int64_t(double(ticks) * 60.0 * double(rate) / (bpm * kTicksPerBeat));
  long s = 0, d = 0, r = 0;
  // The shift is trusted only when take_shift returns exactly 1; otherwise the phase is unknown
  // and the three values are dropped.
  int k = st->take_shift && st->take_shift(looper, &s, &d, &r) == 1 ? 1 : 0;
  if (!k) s = d = r = 0;
  const bool overlong = on(st->overdub) && n > loop;
  const int chops = peek_ptr(recorder + L::recorder_slices_begin) != peek_ptr(recorder + L::recorder_slices_end);
  bkn_log("overdub: take n=%ld L=%ld (ticks=%ld bpm=%.3f rate=%d chops=%d sr=%p) phase %s s=%ld (D=%ld R=%ld)\n",
          long(n), long(loop), ticks, bpm, rate, chops, reinterpret_cast<void*>(recorder), k ? "on" : "unknown", s, d,
          r);
  // A take that already has slices is left to the stock, as is one without a record or a usable
  // loop length.
  if (!record || loop < 1 || chops) return 0;
  const int pad = st->base_pad ? st->base_pad() : -1;
  const bool layer = k && pad >= 0;
  if (layer) find_base(pad, loop);
  // Folding is chosen for a layer on a base pad, for a take longer than the loop with the Looper
  // on, and for a take of exactly one loop whose phase is known.
  const bool fold = layer || overlong || (k && n == loop);
  if (k && pad < 0 && overlong) {
    long start = 0, length = 0;
    int armed = 0;
    long t = st->probe_t ? st->probe_t(&start, &length, &armed) : 0;
    // Only when the probe lies past the loop start is the distance converted to frames and added
    // to the shift. With no result of at least 1 frame, s keeps its value.
    long f = t > start && st->rebase ? st->rebase(looper, t, start) : -1;
    if (t > start && f >= 1) {
      s += f;
      if (st->rebase_t) st->rebase_t(start);
      bkn_log("overdub: loop on the loop start: T=%ld -> S=%ld (+%ld frames)\n", t, start, f);
    }
  } else if (!k) {
    // With the phase unknown, only an overlong take is still handled, folded with a shift of 0.
    if (!overlong) return 0;
    s = 0;
  }
  // Without a fold, a job is made only for a negative shift smaller than the take: with n = 1000,
  // s = -200 qualifies and s = -1000 does not.
  if (fold || (s < 0 && int64_t(s) > -n)) {
    job.L = loop;
    job.n = n;
    job.s = s;
    job.fold = fold ? 1 : 0;
    job.record = record;
  }
  return 0;
}

// Carries out the waiting job on the take's file. Each early exit leaves the take's lengths as the
// stock set them, and job.trim stays 0, so overdub_h_trim does nothing either.
int overdub_h_fold(uintptr_t loader, uintptr_t file) {
  const uintptr_t record = job.record;
  // Another loader's file leaves the job waiting. From the next line on it is used up, whatever
  // the outcome.
  if (!record || peek_ptr(record + L::takerec_loader) != loader) return 0;
  job.record = 0;
  char path[kOverdubPathMax];
  if (!file || file != peek_ptr(record + L::takerec_file) || !read_path(peek_ptr(file + L::string_data), path)) {
    bkn_log("overdub: no WAV path (file=%p) -- stock\n", reinterpret_cast<void*>(file));
    return 0;
  }
  const uintptr_t meta = peek_ptr(record + L::takerec_meta), loader_meta = peek_ptr(loader + L::takeloader_meta);
  // The new frame count is written through the take's meta, so the loader must be using that same
  // object or it would go on with the old length.
  if (!meta || loader_meta != meta) {
    bkn_log("overdub: sample meta %p is not the take meta %p -- stock\n", reinterpret_cast<void*>(loader_meta),
            reinterpret_cast<void*>(meta));
    return 0;
  }
  const int c = int(read<uint32_t>(meta + L::takemeta_channels, 0) & 0xFFFF);
  const int rate = read<int32_t>(meta + L::takemeta_rate, 0);
  const int64_t meta_frames = read<int64_t>(meta + L::takemeta_frames, 0);
  const uintptr_t begin = peek_ptr(record + L::takerec_data_begin), end = peek_ptr(record + L::takerec_data_end),
                  cap = peek_ptr(record + L::takerec_data_cap);
  const uintptr_t frame_bytes = uintptr_t(c) * sizeof(float);
  // The samples already in memory are handed over only when they form whole frames within the
  // buffer's capacity. In stereo a frame is 8 bytes, so 800 bytes are 100 frames.
  const bool preloaded = c > 0 && begin && begin < end && end <= cap && (end - begin) % frame_bytes == 0;
  const int64_t preload_frames = preloaded ? int64_t((end - begin) / frame_bytes) : 0;
  wavfold_result res;
  char msg[kMessage];
  const int64_t t0 = st->now_ms ? st->now_ms() : 0;
  int rc = wavfold(path, job.base[0] ? job.base : nullptr, job.L, job.s, job.fold, kFade, c, rate, 0,
                   preloaded ? reinterpret_cast<float*>(begin) : nullptr, preload_frames, &res, msg, sizeof msg);
  const int64_t elapsed = (st->now_ms ? st->now_ms() : 0) - t0;
  if (rc != 0) {
    bkn_log("overdub: %s frames=%ld L=%ld (n=%ld meta=%ld) path=%s%s%s -- stock\n", rc == 1 ? "no fold" : "fold failed",
            rc == 1 ? long(res.source_frames) : -1L, long(job.L), long(job.n), long(meta_frames), path,
            rc == 1 ? "" : ": ", rc == 1 ? "" : msg);
    return 0;
  }
  // Lengths change only after wavfold has succeeded, so that memory and file agree. The buffer's
  // end is only ever pulled in, never moved out.
  store<int64_t>(meta + L::takemeta_frames, res.output_frames);
  if (preload_frames > res.output_frames)
    store<uintptr_t>(record + L::takerec_data_end, begin + uintptr_t(res.output_frames) * frame_bytes);
  job.trim = res.output_frames;
  trim_n = job.n;
  bkn_log("overdub: %s frames=%ld -> %ld L=%ld s=%ld passes=%d clip=%ld path=%s (n=%ld meta=%ld ch=%d rate=%d "
          "bits=%d%s preload=%ld) %ld ms at %ld ms\n",
          job.fold ? "fold" : "shift", long(res.source_frames), long(res.output_frames), long(job.L),
          long(job.s), int(res.passes), long(res.clipped), path, long(job.n), long(meta_frames), res.channels,
          res.rate, res.bits, res.is_float ? " float" : "", long(preload_frames), long(elapsed), long(t0));
  return 0;
}

// Runs where the stock makes the region and replaces its end register. The end is inclusive: 96000
// frames give 95999. The trim is cleared on reading, so it applies to one region only.
void overdub_h_trim(uint64_t* regs) {
  int64_t trim = job.trim;
  job.trim = 0;
  if (trim < 1) return;
  bkn_log("overdub: trim end %ld -> %ld (n-1=%ld)\n", long(int64_t(regs[L::make_slice_end_reg])), long(trim - 1),
          long(trim_n - 1));
  regs[L::make_slice_end_reg] = uint64_t(trim - 1);
}

int overdub_note(int note, int velocity) {
  if (note != kB3 || !installed.load()) return 0;
  // A release is taken only if its press was, even when the label has gone or the setting has
  // changed in between; the exchange makes that happen once.
  if (velocity <= 0) return release_owed.exchange(0);
  if (!on(st->label_shown) || !on(st->toseq) || on(st->question)) return 0;
  const int now_on = !on(st->overdub);
  // the flag before the setting, or the module thread may see K2 at Seq and turn the Looper off
  const bool post =
      now_on && st->post && st->responder_enable && k2_mode(k2_object()) == 1 && !k2_in_flight.exchange(1);
  if (st->set_overdub) st->set_overdub(now_on);
  if (post) ui_post(st->post, [](void*) { overdub_k2_run(); });
  release_owed.store(1);
  return 1;
}

// Looks everything up again, because K2 or the setting may have changed since the post. The
// in-flight flag falls last, once K2 has been switched, or overdub_cycle could still see Seq and
// turn the Looper off.
void overdub_k2_run() {
  uintptr_t k2 = k2_object();
  if (k2 && on(st->overdub) && k2_mode(k2) == 1) {
    st->responder_enable(k2, 0);
    bkn_log("overdub: Looper on, K2 Seq -> Free (now %d)\n", k2_mode(k2));
  }
  k2_in_flight.store(0);
}

void overdub_cycle() {
  // K2 at Seq while the Looper is on turns the Looper off, except while a B3 press is still on its
  // way to moving K2 to Free.
  if (on(st->overdub) && !k2_in_flight.load() && k2_mode(k2_object()) == 1) {
    if (st->set_overdub) st->set_overdub(0);
    bkn_log("overdub: K2 Seq -> Looper off\n");
  }
  const int setting = on(st->overdub);
  if (on(st->label_shown) && on(st->toseq)) {
    // The overlay is updated only when the label appears or the setting differs from the one last
    // drawn, not on each cycle.
    if (!label_shown || setting != label_setting) {
      if (st->overlay_update) st->overlay_update(kRegion, nullptr, 1);
      label_shown = true;
      label_setting = setting;
    }
  } else if (label_shown) {
    if (st->overlay_update) st->overlay_update(kRegion, nullptr, 0);
    label_shown = false;
  }
}

void overdub_paint(uint32_t* pixels, int stride, int height) {
  const bool lit = st && on(st->overdub);
  // The whole region is blacked out first so that nothing of the earlier state remains. Both loops
  // are clipped to the stride and height they are given.
  for (int y = kRegionTop; y <= kRegionBottom && y < height; y++)
    for (int x = kRegionLeft; x <= kRegionRight && x < stride; x++) pixels[size_t(y) * size_t(stride) + size_t(x)] = kBlack;
  for (int y = kBoxTop; y <= kBoxBottom && y < height; y++)
    for (int x = kBoxLeft; x <= kBoxRight && x < stride; x++) {
      // With the Looper on the box is filled white and the text drawn black; otherwise only the
      // one-pixel border is white.
      bool border = y == kBoxTop || y == kBoxBottom || x == kBoxLeft || x == kBoxRight;
      if (lit || border) pixels[size_t(y) * size_t(stride) + size_t(x)] = kWhite;
    }
  const char* text = "Looper";
  // Centred in the box, which spans 222 to 309, 88 pixels with both ends: a text 40 wide starts at
  // 222 + 24 = 246.
  text_draw(pixels, stride, height, kBoxLeft + (kBoxWidth - text_width(text, kTextSize)) / 2, kBaseline, text,
            lit ? kBlack : kWhite, kTextSize);
}
