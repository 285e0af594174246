// The split job's readers of outside input: the program's output lines, fed in pieces of any
// size, never hold more than their buffer, keep at most four expected stem paths and a cut
// status text; the launcher's command line, as /proc would show it, gives either a folder that
// holds "stemcut" or the card's; the slice mappings keep every slice inside its sample.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "sample/rschops.h"
#include "sample/split/split_io.h"
#include "sample/split/split_plan.h"

namespace {

std::string root() {
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/splitfuzzXXXXXX";
    if (!mkdtemp(tmpl)) abort();
    dir = tmpl;
    mkdir((dir + "/proc").c_str(), 0755);
    mkdir((dir + "/proc/7").c_str(), 0755);
    mkdir((dir + "/l").c_str(), 0755);
    mkdir((dir + "/l/split").c_str(), 0755);
    FILE* f = fopen((dir + "/l/split/stemcut").c_str(), "w");
    fclose(f);
    f = fopen((dir + "/pid").c_str(), "w");
    fputs("7\n", f);
    fclose(f);
  }
  return dir;
}

void lines(const uint8_t* data, size_t size) {
  static split_lines s;
  int32_t masks[4] = {1, 2, 4, 8};
  split_lines_begin(&s, "/m/.split", "P", data[0] % 5, masks);
  for (size_t at = 1; at < size;) {
    size_t n = 1 + data[at] % 200;
    if (n > size - at) n = size - at;
    if (n > split_lines_room(&s)) n = split_lines_room(&s);
    split_lines_feed(&s, reinterpret_cast<const char*>(data + at), n);
    if (s.kept > 1023 || s.stem_count > s.outputs || strlen(s.text) > 47) __builtin_trap();
    at += n;
  }
}

void cmdline(const uint8_t* data, size_t size) {
  std::string dir = root();
  FILE* f = fopen((dir + "/proc/7/cmdline").c_str(), "w");
  fwrite(data, 1, size, f);
  fclose(f);
  char out[256];
  split_folder_at((dir + "/pid").c_str(), (dir + "/proc").c_str(), "/media/SD", out);
  if (strcmp(out, "/media/SD/autorun/split") && strcmp(out, (dir + "/l/split").c_str())) {
    std::string program = std::string(out) + "/stemcut";
    if (access(program.c_str(), R_OK) != 0 || strlen(out) > 255) __builtin_trap();
  }
}

void slices(const uint8_t* data, size_t size) {
  rschops_slice in[128], out[128];
  int n = int(size / 24 < 128 ? size / 24 : 128);
  memcpy(in, data, size_t(n) * 24);
  for (int i = 0; i < n; i++) {
    in[i].start %= 1 << 30;
    in[i].end %= 1 << 30;
    in[i].loop %= 1 << 30;
  }
  int64_t length = 1 + (data[0] << 12), other = 1 + (data[1] << 10);
  int got = rschops_scale(in, n, length, other, out);
  for (int i = 0; i < got; i++)
    if (out[i].start < 0 || out[i].start >= out[i].end || out[i].end > other || out[i].loop < out[i].start ||
        out[i].loop > out[i].end)
      __builtin_trap();
  got = rschops_clip(in, n, 100, length, out);
  double r;
  got = rschops_map_onto(out, got, 100, length, data[2] & 1, other, 1 + data[3], data[4] % 4, out, &r);
  for (int i = 0; i < got; i++)
    if (out[i].start >= out[i].end || out[i].loop < out[i].start || out[i].loop > out[i].end ||
        (i && out[i - 1].start > out[i].start))
      __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  switch (data[0] % 3) {
    case 0: lines(data + 1, size - 1); break;
    case 1: cmdline(data + 1, size - 1); break;
    default: slices(data + 1, size - 1);
  }
  return 0;
}
