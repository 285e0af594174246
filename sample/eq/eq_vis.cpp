// The EQ spectrum: the audio thread appends the target's audio to a ring and publishes its
// write position with a release store; a drawing thread turns the newest 1024 samples into 72
// logarithmic bands with falling levels and held peaks.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include "sample/eq/eq.h"

namespace {

// Shows the sound of one pad as a spectrum. eq_vis_target names the source; the capture calls
// compare their source with it and drop everything else, mix the rest to mono and append it to the
// ring. On the drawing side eq_spectrum_tick reads the ring, transforms it and updates the levels,
// which eq_spectrum_draw and eq_spectrum_levels then only read. The levels, the window and the
// transform buffers have no lock, so those calls belong on one thread.
constexpr int kRing = 4096;
constexpr int kFft = 1024;
constexpr int kBands = 72;
constexpr float kFloor = -120.0f;
constexpr double kBin = 44100.0 / kFft;
// A full-scale sine gives 1024 / 2 = 512 in its bin, and the Hann window halves that to 256.
constexpr float kOffset = 48.164803f;  // 20 log10 256: a full-scale sine reads about 0 dB

float ring[kRing];
std::atomic<uint32_t> write_pos;
std::atomic<uintptr_t> target, spectrum_voice;

float window[kFft];
bool window_made;
uint32_t seen_pos;
float level[kBands], peak[kBands];
int hold[kBands];
float re[kFft], im[kFft];
bool levels_set;

void append(const float* mono_or_pairs, int frames, int channels) {
  // The position counts on without wrapping at the ring size. 4096 divides 2^32, so the index
  // stays continuous when the counter overflows.
  uint32_t at = write_pos.load(std::memory_order_relaxed);
  for (int i = 0; i < frames; i++) {
    float x = channels == 2 ? (mono_or_pairs[2 * i] + mono_or_pairs[2 * i + 1]) * 0.5f : mono_or_pairs[i];
    ring[(at + uint32_t(i)) % kRing] = x;
  }
  write_pos.store(at + uint32_t(frames), std::memory_order_release);
}

void fft() {
  // Bit-reversed order first: j runs 512, 256, 768 while i runs 1, 2, 3. The test i < j swaps each
  // pair once; without it the second swap would undo the first.
  for (int i = 1, j = 0; i < kFft; i++) {
    int bit = kFft >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(re[i], re[j]), std::swap(im[i], im[j]);
  }
  for (int m = 2; m <= kFft; m <<= 1) {
    // The twiddle factor is stepped by multiplication, in double so the error stays small over 512
    // steps.
    double ang = -2 * M_PI / m, wr0 = cos(ang), wi0 = sin(ang);
    for (int k = 0; k < kFft; k += m) {
      double wr = 1, wi = 0;
      for (int j = 0; j < m / 2; j++) {
        float tr = float(wr * re[k + j + m / 2] - wi * im[k + j + m / 2]);
        float ti = float(wr * im[k + j + m / 2] + wi * re[k + j + m / 2]);
        re[k + j + m / 2] = re[k + j] - tr, im[k + j + m / 2] = im[k + j] - ti;
        re[k + j] += tr, im[k + j] += ti;
        double t = wr * wr0 - wi * wi0;
        wi = wr * wi0 + wi * wr0, wr = t;
      }
    }
  }
}

void clear_levels() {
  for (int k = 0; k < kBands; k++) level[k] = peak[k] = kFloor, hold[k] = 0;
  levels_set = true;
}

}  // namespace

// Band edges on a logarithmic scale: 30 Hz at k = 0, about 735 Hz at 36 and 18000 Hz at 72, the
// upper edge of the last band.
float eq_band_lo(int k) { return float(30.0 * pow(600.0, k / 72.0)); }

void eq_vis_target(uintptr_t object) {
  // The same target again changes nothing, so the page may call this on every tick.
  if (target.exchange(object, std::memory_order_acq_rel) == object) return;
  spectrum_voice.store(0, std::memory_order_release);
  // only the new source's audio from here on
  for (float& x : ring) x = 0;
}

void eq_vis_capture_planar(uintptr_t source, const float* const* channels, int frames, int count) {
  if (!source || source != target.load(std::memory_order_acquire) || frames <= 0 || !channels || !channels[0]) return;
  uint32_t at = write_pos.load(std::memory_order_relaxed);
  for (int i = 0; i < frames; i++)
    ring[(at + uint32_t(i)) % kRing] = count == 2 ? (channels[0][i] + channels[1][i]) * 0.5f : channels[0][i];
  write_pos.store(at + uint32_t(frames), std::memory_order_release);
}

void eq_vis_voice(uintptr_t voice, uintptr_t instr, int fresh, const float* buf, int frames, int channels) {
  uintptr_t t = target.load(std::memory_order_acquire);
  if (!t || t != instr || frames <= 0) return;
  uintptr_t shown = spectrum_voice.load(std::memory_order_acquire);
  // Only one voice is shown. A fresh one takes over; blocks of the others are dropped, since they
  // cover the same time and would be strung together in the ring.
  if (!shown || fresh)
    spectrum_voice.store(voice, std::memory_order_release);
  else if (shown != voice)
    return;
  append(buf, frames, channels);
}

uint32_t eq_vis_read(float* dest, int n) {
  uint32_t at = write_pos.load(std::memory_order_acquire);
  // n must not exceed kRing. The unsigned subtraction may wrap: at 100 with n 1024 the first index
  // is 3172.
  for (int i = 0; i < n; i++) dest[i] = ring[(at - uint32_t(n) + uint32_t(i)) % kRing];
  return at;
}

void eq_spectrum_clear() { clear_levels(); }

void eq_spectrum_tick() {
  if (!levels_set) clear_levels();
  // one read: the position remembered is the one of the samples analysed
  uint32_t at = eq_vis_read(re, kFft);
  if (!window_made) {
    for (int i = 0; i < kFft; i++) window[i] = float(0.5 - 0.5 * cos(2 * M_PI * i / 1023.0));
    window_made = true;
  }
  float current[kBands];
  // No new audio since the last tick: the bands get the floor, so the graph falls instead of
  // freezing on old samples.
  if (at == seen_pos) {
    for (float& c : current) c = kFloor;
  } else {
    for (int i = 0; i < kFft; i++) re[i] *= window[i], im[i] = 0;
    fft();
    for (int k = 0; k < kBands; k++) {
      // Both bins are included, so neighbours can share one: band 36 takes bins 17 and 18, and the
      // lowest bands all read bin 0.
      int lo = int(eq_band_lo(k) / kBin), hi = int(eq_band_lo(k + 1) / kBin);
      double p = 0;
      if (lo <= 511 && lo <= hi)
        for (int b = lo; b <= std::min(hi, 511); b++) p = std::max(p, double(re[b]) * re[b] + double(im[b]) * im[b]);
      current[k] = float(10 * log10(p + 1e-12)) - kOffset;
    }
  }
  for (int k = 0; k < kBands; k++) {
    // Rises at once and falls 1 dB a call. A peak holds for 20 calls, then falls 1.5 dB a call,
    // but not below the level.
    level[k] = std::max(std::max(level[k] - 1, current[k]), kFloor);
    if (level[k] >= peak[k]) {
      peak[k] = level[k], hold[k] = 20;
    } else if (hold[k] > 0) {
      hold[k]--;
    } else {
      peak[k] = std::max(peak[k] - 1.5f, level[k]);
    }
  }
  seen_pos = at;
}

void eq_spectrum_levels(float* l, float* p) {
  if (!levels_set) clear_levels();
  memcpy(l, level, sizeof level);
  memcpy(p, peak, sizeof peak);
}

void eq_spectrum_draw(uint32_t* px, int width, int height, int y0, int x_left, int x_right, int y_top, int y_bottom,
                      float f_min, float f_max) {
  if (!levels_set) clear_levels();
  double s = (x_right - x_left) / log(double(f_max) / f_min);
  int H = y_bottom - y_top;
  auto put = [&](int x, int y, uint32_t c) {
    int row = y - y0;
    if (x >= 0 && x < width && row >= 0 && row < height) px[row * width + x] = c;
  };
  for (int k = 0; k < kBands; k++) {
    int a = std::max(x_left, x_left + int(s * log(eq_band_lo(k) / double(f_min))));
    // Ends one pixel before the next band starts; a band narrower than a pixel is skipped.
    int b = std::min(x_right, x_left + int(s * log(eq_band_lo(k + 1) / double(f_min))) - 1);
    if (b < a) continue;
    // Maps -66 to 0 dB onto the height: -33 dB fills half, and anything louder than 0 dB is cut at
    // the top.
    float v = std::min(1.0f, (level[k] + 66) / 66), p = std::min(1.0f, (peak[k] + 66) / 66);
    for (int x = a; x <= b; x++) {
      if (v > 0) {
        int h = int(v * float(H));
        for (int y = y_bottom - h + 1; y <= y_bottom; y++) put(x, y, 0x8B690D);
        put(x, y_bottom - h, 0xFFBB00);
      }
      if (p > 0) put(x, y_bottom - int(p * float(H)), 0xFFBB00);
    }
  }
}
