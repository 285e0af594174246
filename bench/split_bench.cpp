// The split job's files: its input file written chunk by chunk against one plain write of the
// same bytes (goal: at least 0.8 of its speed, at most 1.25 times its time), and its copy and digest of the ONNX Runtime
// library against cp and sha256sum (goal: at most 1.5 times).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/best_time.h"
#include "bench/goal.h"
#include "core/sha256.h"
#include "sample/split/split_io.h"

int main(int argc, char** argv) {
  const char* runtime = argc > 1 ? argv[1] : RUNTIME_FILE;
  char tmpl[] = "/tmp/splitbenchXXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl, in = dir + "/in.wav", plain = dir + "/plain.raw", copy = dir + "/copy";
  // 180 s (the longest split) of stereo float at 44.1 kHz, handed over in chunks of 16,384 frames
  // as the stock reader does
  const size_t frames = 180 * 44100, chunk = 16384;
  std::vector<float> audio(frames * 2, 0.25f);
  auto write_chunked = [&] {
    split_wav_out out{open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 0, false};
    uint8_t head[44];
    split_wav_header(head, 2, 44100, uint32_t(frames));
    split_wav_put(&out, head, sizeof head);
    for (size_t at = 0; at < frames; at += chunk) {
      size_t n = frames - at < chunk ? frames - at : chunk;
      split_wav_put(&out, audio.data() + 2 * at, n * 8);
    }
    split_wav_flush(&out);
    close(out.fd);
  };
  auto write_whole = [&] {
    int fd = open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    split_write_all(fd, audio.data(), audio.size() * 4);
    close(fd);
  };
  // the two in turns, so a busy moment of the machine falls on both alike
  double chunked = 1e30, whole = 1e30;
  for (int round = 0; round < 9; round++) {
    chunked = std::min(chunked, best_ns(1, [&](int) { write_chunked(); }));
    whole = std::min(whole, best_ns(1, [&](int) { write_whole(); }));
  }
  printf("in.wav of 180 s: %.1f ms chunked, %.1f ms in one write\n", chunked / 1e6, whole / 1e6);
  // at least 0.8 of the plain write's speed: at most 1.25 times its time
  bool ok = bench_goal("split in.wav time against a plain write", chunked / whole, "x", 1.25, false);
  double ours = best_ns(1, [&](int) {
    unlink(copy.c_str());
    split_copy(runtime, copy.c_str());
    int fd = open(copy.c_str(), O_RDONLY);
    char hex[65];
    sha256_fd(fd, hex);
    close(fd);
  });
  std::string cmd = "rm -f '" + copy + "' && cp '" + std::string(runtime) + "' '" + copy + "' && sha256sum '" + copy + "' >/dev/null";
  double theirs = best_ns(1, [&](int) {
    if (system(cmd.c_str()) != 0) abort();
  });
  printf("copy and SHA-256 of %s: %.1f ms, cp and sha256sum %.1f ms\n", runtime, ours / 1e6, theirs / 1e6);
  ok = bench_goal("split copy and SHA-256 against cp and sha256sum", ours / theirs, "x", 1.5, false) && ok;
  if (system(("rm -rf '" + dir + "'").c_str()) != 0) return 1;
  return ok ? 0 : 1;
}
