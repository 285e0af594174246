// MIDI learn's file reader on a file of any bytes: lines of any length, numbers of any size.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/midilearn/midilearn_map.h"

// The button names come with the surface lights, which ask this of the settings.
int settings_pad_brightness() { return 100; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static char path[] = "/tmp/midilearn_fuzz.XXXXXX";
  static const int fd = mkstemp(path);
  if (fd < 0) abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) abort();
  static midilearn_map map, back;
  static midilearn_kept kept, kept_back;
  int n = midilearn_read(path, &map, &kept);
  if (n < 0 || n > kLearnEntries || map.count != n) abort();
  for (int key = 0; key < kLearnSources; key++)
    if (map.index[key] > map.count) abort();
  if (kept.count > kLearnKeptLines || kept.used > kLearnKeptText) abort();
  // the rewrite reads back as the same mappings and kept lines
  static char saved[] = "/tmp/midilearn_fuzz_saved.XXXXXX";
  static const int saved_fd = mkstemp(saved);
  char* text = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&text, &len);
  if (saved_fd < 0 || !f || !midilearn_write(f, map, &kept)) abort();
  fclose(f);
  bool put = ftruncate(saved_fd, 0) == 0 && pwrite(saved_fd, text, len, 0) == ssize_t(len);
  free(text);
  if (!put) abort();
  if (midilearn_read(saved, &back, &kept_back) < 0 || kept_back.count != kept.count) abort();
  for (int key = 0; key < kLearnSources; key++) {
    if (!map.index[key] != !back.index[key]) abort();
    if (map.index[key] && memcmp(&map.entry[map.index[key] - 1], &back.entry[back.index[key] - 1], 3)) abort();
  }
  return 0;
}
