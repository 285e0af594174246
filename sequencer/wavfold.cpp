/*
 * Rewrites a WAV take in place, either folding it onto a loop of L frames or cutting frames from
 * its start. When folding, source frame q is added at output frame (q + s) mod L, so a take longer
 * than L overlaps itself, and an optional base file of L frames is mixed in. Samples are summed as
 * doubles one chunk at a time, then rounded, clipped and written to a temporary file with the
 * take's other chunks kept around them. Only a finished, synced file is renamed over the take, and
 * the caller's preload is updated after that.
 */
#include "sequencer/wavfold.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/safefile.h"

namespace {

// The least size is the RIFF header's 12 bytes, a fmt chunk of 8 + 16 and an empty data chunk's
// header of 8: 44 in all.
constexpr int64_t kMinFile = 44, kMaxFile = int64_t(256) << 20;
constexpr int64_t kRiffHeader = 12, kChunkHeader = 8;
constexpr size_t kChunkBytes = size_t(1) << 20;
constexpr int kTagPcm = 1, kTagFloat = 3, kTagExtensible = 0xFFFE;
constexpr uint32_t kFmtShort = 16, kFmtLong = 40;
constexpr int kFmtTag = 0, kFmtChannels = 2, kFmtRate = 4, kFmtAlign = 12, kFmtBits = 14, kFmtSubformat = 24;
constexpr int kMaxChannels = 8;
// Just under 2^63 (about 9.22e18), so a clamped sum can be converted to int64_t without overflow.
constexpr double kIntLimit = 9e18;
constexpr int64_t kRiffMax = 0xFFFFFFFFLL;
constexpr size_t kTempMax = 4096;
constexpr mode_t kTempMode = 0600;

// Built byte by byte because WAV numbers are little-endian and may sit at odd addresses.
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

int fail(char* msg, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Always answers -1, so a caller can report and return in one statement; a null or empty message
// buffer is skipped.
int fail(char* msg, size_t size, const char* fmt, ...) {
  if (msg && size) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, size, fmt, ap);
    va_end(ap);
  }
  return -1;
}

// Goes on after short reads and interrupts; reaching the file's end before n bytes is a failure.
// pread leaves the descriptor's own position alone.
bool read_at(int fd, void* buf, size_t n, int64_t off) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    ssize_t got = pread(fd, p, n, off_t(off));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
    off += got;
  }
  return true;
}

bool write_all(int fd, const void* buf, size_t n) {
  auto* p = static_cast<const uint8_t*>(buf);
  while (n > 0) {
    ssize_t put = write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write of 0 bytes does not set errno, and the caller prints it.
      if (put == 0) errno = EIO;
      return false;
    }
    p += put;
    n -= size_t(put);
  }
  return true;
}

// Owns its descriptor and closes it when it goes out of scope, which covers each early return in
// parse and wavfold.
struct wav {
  int fd = -1;
  int64_t size = 0;
  mode_t mode = 0;
  int tag = 0, channels = 0, bits = 0, align = 0;
  long rate = 0;
  int64_t data_at = 0;  // the data chunk's header
  int64_t data_size = 0, frames = 0;
  int64_t after = 0;  // past the data chunk and its pad byte
  bool is_float() const { return tag == kTagFloat; }
  bool frames_at(void* buf, int64_t first, int64_t count) const {
    return read_at(fd, buf, size_t(count * align), data_at + kChunkHeader + first * align);
  }
  ~wav() {
    if (fd >= 0) close(fd);
  }
};

// `what` names the file in the open and size errors ("read" for the take, "base" for the base).
int parse(const char* path, const char* what, wav& w, char* msg, size_t size) {
  w.fd = safefile_open(path, O_RDONLY, 0);
  if (w.fd < 0) return fail(msg, size, "%s: %s", what, strerror(errno));
  struct stat st;
  if (fstat(w.fd, &st) != 0) return fail(msg, size, "%s: %s", what, strerror(errno));
  if (!S_ISREG(st.st_mode) || st.st_size < kMinFile || st.st_size > kMaxFile)
    return fail(msg, size, "%s: %s", what, strerror(EINVAL));
  w.size = st.st_size;
  w.mode = st.st_mode & 07777;
  uint8_t head[kRiffHeader];
  if (!read_at(w.fd, head, sizeof head, 0)) return fail(msg, size, "%s: %s", what, strerror(EIO));
  if (memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "WAVE", 4) != 0) return fail(msg, size, "not RIFF/WAVE");
  uint8_t fmt[kFmtLong] = {};
  uint32_t fmt_size = 0;
  bool have_fmt = false, have_data = false;
  for (int64_t at = kRiffHeader; at + kChunkHeader <= w.size;) {
    uint8_t chunk[kChunkHeader];
    if (!read_at(w.fd, chunk, sizeof chunk, at)) return fail(msg, size, "%s: %s", what, strerror(EIO));
    uint32_t body = u32(chunk + 4);
    // A chunk that claims more than the file holds is refused, but a missing pad byte after the
    // last chunk is accepted: the loop just ends, and w.after is held to the file size.
    if (at + kChunkHeader + int64_t(body) > w.size)
      return fail(msg, size, "chunk %.4s size %ld past the end", reinterpret_cast<const char*>(chunk), long(body));
    // The first usable fmt and the first data chunk count, later ones are passed over. A fmt body
    // under 16 bytes is passed over too, so it ends as "no fmt/data chunk".
    if (!have_fmt && memcmp(chunk, "fmt ", 4) == 0 && body >= kFmtShort) {
      fmt_size = body;
      if (!read_at(w.fd, fmt, body >= kFmtLong ? kFmtLong : kFmtShort, at + kChunkHeader))
        return fail(msg, size, "%s: %s", what, strerror(EIO));
      have_fmt = true;
    } else if (!have_data && memcmp(chunk, "data", 4) == 0) {
      w.data_at = at;
      w.data_size = body;
      have_data = true;
    }
    // Chunks start on even offsets: a body of 5 bytes moves on by 8 + 5 + 1 = 14.
    at += kChunkHeader + int64_t(body) + (body & 1);
  }
  if (!have_fmt || !have_data) return fail(msg, size, "no fmt/data chunk");
  w.tag = u16(fmt + kFmtTag);
  // The extensible form keeps the real encoding in the first two bytes of its subformat field.
  if (fmt_size >= kFmtLong && w.tag == kTagExtensible) w.tag = u16(fmt + kFmtSubformat);
  w.channels = u16(fmt + kFmtChannels);
  w.rate = long(u32(fmt + kFmtRate));
  w.align = u16(fmt + kFmtAlign);
  w.bits = u16(fmt + kFmtBits);
  bool encoding = (w.tag == kTagPcm && (w.bits == 16 || w.bits == 24 || w.bits == 32)) ||
                  (w.tag == kTagFloat && w.bits == 32);
  // The align test, such as 24 bits * 2 channels / 8 = 6, also keeps the division below from
  // meeting a zero.
  if (!encoding || w.channels < 1 || w.channels > kMaxChannels || w.align != w.bits * w.channels / 8)
    return fail(msg, size, "format tag=%d ch=%d bits=%d align=%ld not supported", w.tag, w.channels, w.bits,
                long(w.align));
  // Rounds down, so a partial frame at the end of the data is dropped.
  w.frames = w.data_size / w.align;
  w.after = std::min(w.size, w.data_at + kChunkHeader + w.data_size + (w.data_size & 1));
  return 0;
}

// Integers keep their own scale, so a 16-bit sample gives -32768 to 32767, while floats come back
// as stored. Sums are therefore in the take's units, which is why a base must share its format.
double sample_at(const uint8_t* p, int bits, bool is_float) {
  if (is_float) {
    float f;
    memcpy(&f, p, sizeof f);
    return f;
  }
  if (bits == 16) return int16_t(u16(p));
  if (bits == 24) {
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    // Carries the 24-bit sign up: 0x800000 becomes 0xFF800000, which is -8388608.
    if (v & 0x800000) v |= 0xFF000000u;
    return int32_t(v);
  }
  return int32_t(u32(p));
}

void put_sample(uint8_t* p, int bits, int64_t v) {
  for (int i = 0; i < bits / 8; i++) p[i] = uint8_t(uint64_t(v) >> (8 * i));
}

// Linear in and out: with 1000 frames and a fade of 10, frame 0 weighs 0, frame 5 weighs 0.5,
// frame 995 weighs 0.4 and frame 999 weighs 0. Where a short take's two fades overlap, the weights
// are multiplied.
float fade_weight(int64_t i, int64_t frames, int64_t fade) {
  if (fade <= 0) return 1.0f;
  int64_t r = frames - 1 - i;
  if (i < fade) {
    float w = float(i) / float(fade);
    if (r < fade) w *= float(r) / float(fade);
    return w;
  }
  if (r < fade) return float(r) / float(fade);
  return 1.0f;
}

// Adds `count` frames read into `src`, weighted by their index among `frames` (first is src's).
void add_faded(double* acc, const uint8_t* src, int64_t count, const wav& w, int64_t first, int64_t frames,
               int64_t fade) {
  int bytes = w.bits / 8;
  for (int64_t i = 0; i < count; i++) {
    double weight = fade_weight(first + i, frames, fade);
    for (int c = 0; c < w.channels; c++) {
      double& a = acc[i * w.channels + c];
      a = fma(sample_at(src + (i * w.channels + c) * bytes, w.bits, w.is_float()), weight, a);
    }
  }
}

struct buffers {
  double* acc = nullptr;
  uint8_t *chunk = nullptr, *head = nullptr, *tail = nullptr;
  float* mirror = nullptr;
  ~buffers() {
    free(acc);
    free(chunk);
    free(head);
    free(tail);
    free(mirror);
  }
};

// malloc(0) may return null, which the caller would take for lack of memory; a take with nothing
// after its data asks for 0 bytes.
void* alloc(int64_t bytes) { return malloc(size_t(std::max<int64_t>(bytes, 1))); }

// The temporary file; removed unless it was renamed over the take.
struct temp_file {
  // An empty path means there is nothing to remove, so it is cleared whenever the file was not
  // created here.
  char path[kTempMax] = {};
  int fd = -1;
  bool keep = false;
  ~temp_file() {
    if (fd >= 0) close(fd);
    if (!keep && path[0]) unlink(path);
  }
};

}  // namespace

// Answers 0 when the take was rewritten, 1 when a cut was asked for but s leaves nothing to do,
// and -1 with a message on failure. Zero for channels, rate or bits skips that check.
int wavfold(const char* path, const char* base, int64_t L, int64_t s, int fold, int64_t fade, int channels,
            int rate, int bits, float* preload, int64_t preload_frames, wavfold_result* result, char* msg,
            size_t msg_size) {
  wavfold_result unused;
  wavfold_result& out = result ? *result : unused;
  memset(&out, 0, sizeof out);
  if (msg && msg_size) msg[0] = 0;
  if (L < 1) return fail(msg, msg_size, "bad L %ld", long(L));
  wav take;
  if (parse(path, "read", take, msg, msg_size) != 0) return -1;
  if ((channels && channels != take.channels) || (rate && rate != take.rate) || (bits && bits != take.bits))
    return fail(msg, msg_size, "format ch=%d rate=%ld bits=%d, take says ch=%d rate=%d bits=%d", channels, long(rate),
                bits, take.channels, int(take.rate), take.bits);
  out.channels = take.channels;
  out.rate = int(take.rate);
  out.bits = take.bits;
  out.is_float = take.is_float();
  const int64_t K = take.frames;
  out.source_frames = K;
  const bool has_base = base && base[0];
  const bool shift = !has_base && !fold;
  int64_t N;
  if (shift) {
    // A cut must take at least one frame and leave at least one: K = 100 allows s from -99 to -1.
    if (!(s < 0 && s > -K)) return 1;
    N = K + s;
    out.passes = 1;
  } else {
    N = L;
    // Rounds up: 10 source frames over a loop of 4 are 2 full passes and a part, so 3.
    out.passes = K / L + (K % L != 0);
  }
  out.output_frames = N;
  const int ch = take.channels, align = take.align;
  // Everything before the data chunk's header and after its pad byte is carried over unchanged,
  // apart from the RIFF size.
  const int64_t head_bytes = take.data_at, tail_bytes = take.size - take.after;
  // a RIFF size past 32 bits would wrap and describe another file
  if (N > (kRiffMax - head_bytes - tail_bytes - 1) / align)
    return fail(msg, msg_size, "%ld frames do not fit a WAV file", long(N));
  // the stock plays the new frame count from its copy: a longer fold would be read past its end
  if (preload && preload_frames > 0 && N > preload_frames)
    return fail(msg, msg_size, "fold of %ld frames is longer than the loaded %ld", long(N), long(preload_frames));
  const int64_t data_size = N * align;
  // Whole frames only, so a frame is never split between chunks: at 6 bytes a frame, 1048576 / 6
  // gives 174762.
  const int64_t C = int64_t(kChunkBytes) / align;
  const int64_t mirror_frames = preload && preload_frames > 0 ? std::min(preload_frames, N) : 0;
  buffers b;
  b.acc = static_cast<double*>(alloc(C * ch * int64_t(sizeof(double))));
  b.chunk = static_cast<uint8_t*>(alloc(C * align));
  b.head = static_cast<uint8_t*>(alloc(head_bytes));
  b.tail = static_cast<uint8_t*>(alloc(tail_bytes));
  if (mirror_frames) b.mirror = static_cast<float*>(alloc(mirror_frames * ch * int64_t(sizeof(float))));
  if (!b.acc || !b.chunk || !b.head || !b.tail || (mirror_frames && !b.mirror)) return fail(msg, msg_size, "out of memory");
  if (!read_at(take.fd, b.head, size_t(head_bytes), 0) ||
      (tail_bytes && !read_at(take.fd, b.tail, size_t(tail_bytes), take.after)))
    return fail(msg, msg_size, "read: %s", strerror(EIO));

  wav base_wav;
  if (has_base) {
    if (parse(base, "base", base_wav, msg, msg_size) != 0) return -1;
    if (base_wav.tag != take.tag || base_wav.channels != ch || base_wav.bits != take.bits ||
        base_wav.rate != take.rate || base_wav.frames != L)
      return fail(msg, msg_size, "base tag=%d ch=%d bits=%d rate=%ld frames=%ld: not the take format or not L=%ld",
                  base_wav.tag, base_wav.channels, base_wav.bits, base_wav.rate, long(base_wav.frames), long(L));
  }

  temp_file temp;
  if (!safefile_temp_name(path, ".odtmp", temp.path, sizeof temp.path)) {
    temp.path[0] = 0;
    return fail(msg, msg_size, "path too long");
  }
  temp.fd = safefile_create(temp.path, kTempMode);
  if (temp.fd < 0) {
    fail(msg, msg_size, "create %s: %s", temp.path, strerror(errno));
    temp.path[0] = 0;  // not ours to remove
    return -1;
  }
  // Reads errno when called, so call it straight after the failing step.
  auto write_failed = [&] { return fail(msg, msg_size, "write %s: %s", temp.path, strerror(errno)); };
  const int64_t pad = data_size & 1;
  // The RIFF size leaves out its own first 8 bytes, which cancel against the new data header's 8,
  // so neither appears in the sum.
  put32(b.head + 4, uint32_t(head_bytes + data_size + pad + tail_bytes));
  uint8_t data_header[kChunkHeader] = {'d', 'a', 't', 'a'};
  put32(data_header + 4, uint32_t(data_size));
  if (!write_all(temp.fd, b.head, size_t(head_bytes)) || !write_all(temp.fd, data_header, sizeof data_header))
    return write_failed();

  const int bytes = take.bits / 8;
  // The % operator keeps the sign of a negative s, so L is added back: s = -3 with L = 8 gives 5.
  const int64_t phase = ((s % L) + L) % L;
  const double full_scale = double(int64_t(1) << (take.bits - 1));
  const int64_t lo = -(int64_t(1) << (take.bits - 1)), hi = (int64_t(1) << (take.bits - 1)) - 1;
  for (int64_t R = 0; R < N; R += C) {
    const int64_t count = std::min(C, N - R);
    std::fill(b.acc, b.acc + count * ch, 0.0);
    if (shift) {
      // s is negative here, so s = -100 makes output frame 0 read source frame 100. The fade is
      // measured over the N frames left, so the new start fades in.
      if (!take.frames_at(b.chunk, R - s, count)) return fail(msg, msg_size, "read: %s", strerror(EIO));
      add_faded(b.acc, b.chunk, count, take, R, N, fade);
    } else {
      // runs of output frames whose source phase does not wrap, each read pass by pass
      for (int64_t j = R; j < R + count;) {
        // With K = 10, L = 4 and s = 1, output frame 0 starts at source frame 3 and sums frames 3
        // and 7; the next run starts at 0, and output frame 1 sums 0, 4 and 8.
        int64_t p = (j - phase) % L;
        if (p < 0) p += L;
        const int64_t run = std::min(R + count - j, L - p);
        for (int64_t q = p; q < K; q += L) {
          const int64_t len = std::min(run, K - q);
          if (!take.frames_at(b.chunk, q, len)) return fail(msg, msg_size, "read: %s", strerror(EIO));
          // Weighted by the place in the whole take, so only the take's two ends fade and not each
          // pass.
          add_faded(b.acc + (j - R) * ch, b.chunk, len, take, q, K, fade);
          if (K - q <= L) break;
        }
        j += run;
      }
      if (has_base) {
        if (!base_wav.frames_at(b.chunk, R, count)) return fail(msg, msg_size, "base read: %s", strerror(EIO));
        // The base goes in at full weight and by output frame: neither the fade nor the phase
        // applies to it.
        for (int64_t i = 0; i < count * ch; i++) b.acc[i] += sample_at(b.chunk + i * bytes, take.bits, take.is_float());
      }
    }
    for (int64_t i = 0; i < count * ch; i++) {
      const double v = b.acc[i];
      float mirrored;
      if (take.is_float()) {
        float f = float(v);
        if (v > 1) {
          f = 1.0f;
          out.clipped++;
        } else if (v < -1) {
          f = -1.0f;
          out.clipped++;
        }
        memcpy(b.chunk + i * bytes, &f, sizeof f);
        mirrored = f;
      } else {
        // Rounded before the range test, so a sum that rounds just past the limit is clipped and
        // counted too. The count is of samples, not frames.
        int64_t n = int64_t(round(std::clamp(v, -kIntLimit, kIntLimit)));
        if (n < lo || n > hi) {
          n = std::clamp(n, lo, hi);
          out.clipped++;
        }
        put_sample(b.chunk + i * bytes, take.bits, n);
        mirrored = float(double(n) / full_scale);
      }
      // The mirror takes the values as written, after clipping, with integers scaled by the full
      // range: 16384 at 16 bits becomes 0.5.
      if (R + i / ch < mirror_frames) b.mirror[R * ch + i] = mirrored;
    }
    if (!write_all(temp.fd, b.chunk, size_t(count * align))) return write_failed();
  }
  close(take.fd);
  take.fd = -1;
  const uint8_t zero = 0;
  if ((pad && !write_all(temp.fd, &zero, 1)) || !write_all(temp.fd, b.tail, size_t(tail_bytes))) return write_failed();
  // Synced before the rename, so the take's name does not come to stand for data that has not
  // reached the disk.
  if (fchmod(temp.fd, take.mode) != 0 || fsync(temp.fd) != 0) return write_failed();
  int fd = temp.fd;
  // Cleared before the close, so the destructor does not close the same number again if close
  // reports an error.
  temp.fd = -1;
  if (close(fd) != 0) return write_failed();
  if (rename(temp.path, path) != 0) return fail(msg, msg_size, "rename: %s", strerror(errno));
  // The temporary name is gone after the rename, so the destructor must not unlink it.
  temp.keep = true;
  safefile_sync_folder(path);
  // Left until the new file is in place, so a failure on the way leaves the caller's samples
  // matching the old take. Frames past the fold's end are not touched.
  if (mirror_frames) memcpy(preload, b.mirror, size_t(mirror_frames * ch) * sizeof(float));
  return 0;
}
