// MIDI learn's file reader on a file of any bytes: lines of any length, numbers of any size.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "ui/midilearn_map.h"

// The button names come with the surface lights, which ask this of the settings.
int settings_pad_brightness() { return 100; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static char path[] = "/tmp/midilearn_fuzz.XXXXXX";
  static const int fd = mkstemp(path);
  if (fd < 0) abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) abort();
  static midilearn_map map;
  int n = midilearn_read(path, &map);
  if (n < 0 || n > kLearnEntries || map.count != n) abort();
  for (int key = 0; key < kLearnSources; key++)
    if (map.index[key] > map.count) abort();
  return 0;
}
