// The kit reader on any bytes, read as a track file (".xtd") and as a program file (".xpm")
// in a private folder whose sample folders hold a few WAV names.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/kitxpm.h"

namespace {

std::string folder() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/kitfuzzXXXXXX";
    if (!mkdtemp(tmpl)) abort();
    std::string d = tmpl;
    for (const char* sub : {"/Kit_[TrackData]", "/Kit_[ProgramData]"}) {
      mkdir((d + sub).c_str(), 0755);
      for (const char* wav : {"/Kick.wav", "/snare.WAV", "/Clap.wav"})
        if (FILE* f = fopen((d + sub + wav).c_str(), "w")) fclose(f);
    }
    return d;
  }();
  return dir;
}

void read_as(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);
  static kit_info kit;
  int r = kitxpm_parse(path.c_str(), &kit);
  if (r < 0 || r > 2) __builtin_trap();
  if (r == 0 && (kit.count < 0 || kit.count > 128 || kit.missing < 0 || strnlen(kit.name, 128) == 128)) __builtin_trap();
  for (int i = 0; r == 0 && i < kit.count; i++)
    if (kit.pad[i] < 0 || kit.pad[i] > 127 || strnlen(kit.sample[i], 256) == 256) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  read_as(folder() + "/Kit.xtd", data, size);
  read_as(folder() + "/Kit.xpm", data, size);
  return 0;
}
