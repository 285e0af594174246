// The kit reader on any bytes, read as a track file (".xtd") and as a program file (".xpm")
// in a private folder whose sample folders hold a few WAV names; and the same bytes gzipped and
// cut short, which must never read as a kit.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <zlib.h>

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

int read_as(const std::string& path, const uint8_t* data, size_t size) {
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
  return r;
}

// The bytes as one gzip member.
std::string gzipped(const uint8_t* data, size_t size) {
  z_stream z = {};
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) abort();
  std::string out(deflateBound(&z, uLong(size)), '\0');
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(size);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  read_as(folder() + "/Kit.xtd", data, size);
  read_as(folder() + "/Kit.xpm", data, size);
  if (size < 2) return 0;
  // the first two bytes choose where the gzipped rest is cut
  std::string gz = gzipped(data + 2, size - 2);
  size_t keep = (size_t(data[0]) << 8 | data[1]) % gz.size();
  auto cut = reinterpret_cast<const uint8_t*>(gz.data());
  if (read_as(folder() + "/Kit.xtd", cut, keep) == kKitRead) __builtin_trap();
  if (read_as(folder() + "/Kit.xpm", cut, keep) == kKitRead) __builtin_trap();
  return 0;
}
