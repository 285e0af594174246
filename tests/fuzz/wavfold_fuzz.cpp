// The take fold on any take and base: a refusal leaves the take as it was, a fold leaves no
// temporary file, and every path stays within its buffers.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sequencer/wavfold.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// The directory is made on the first call and its name kept for the life of the process, so each
// input writes over the same two files. mkdtemp fills in the X's in place, which is why the
// template is a writable array.
std::string folder() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/wavfoldXXXXXX";
    if (!mkdtemp(tmpl)) abort();
    return std::string(tmpl);
  }();
  return dir;
}

// The temporary stream closes at the end of the statement, so the bytes are out before wavfold
// opens the path; trunc drops the tail of a longer earlier input.
void write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
std::string read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  uint8_t mode = in.byte();
  int64_t L = in.take<int16_t>();
  int64_t s = in.take<int16_t>();
  int64_t fade = in.small(0, 20);
  int channels = (mode & 8) ? in.small(0, 9) : 0;
  size_t take_bytes = in.take<uint16_t>();
  // The wanted length is capped at what the input still holds; the base then takes the rest.
  std::string take(take_bytes < in.n ? take_bytes : in.n, '\0');
  in.raw(take.data(), take.size());
  std::string base(in.n, '\0');
  in.raw(base.data(), base.size());
  const std::string take_path = folder() + "/take.wav", base_path = folder() + "/base.wav";
  write(take_path, take);
  write(base_path, base);
  // With bit 2 set, 4096 floats are passed as 512 frames, eight floats to a frame; otherwise null
  // and 0.
  std::vector<float> preload((mode & 4) ? 4096 : 0);
  wavfold_result r;
  char msg[64];
  int rc = wavfold(take_path.c_str(), (mode & 2) ? base_path.c_str() : nullptr, L, s, mode & 1, fade, channels, 0, 0,
                   preload.empty() ? nullptr : preload.data(), int64_t(preload.size() / 8), &r, msg, sizeof msg);
  if (rc != 0 && read(take_path) != take) abort();
  if (access((take_path + ".odtmp").c_str(), F_OK) == 0) abort();
  if (rc == 0 && r.output_frames < 0) abort();
  return 0;
}
