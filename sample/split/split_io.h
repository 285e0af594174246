// The split job's files and lines: names, the float input file, the copies to /tmp and their
// digests, the work folder, and what `stemcut` prints.
#pragma once
#include <stddef.h>
#include <sys/types.h>

#include "sample/split/split.h"

// "V", "D", "B", "O" for the picked stems, "+" when merged with two or more.
void split_pick(int stems, int merge, char out[8]);
// The sample name made a file-name prefix: unsafe bytes as '_', at most 24 bytes cut at a
// character boundary, "Sample" when nothing is left.
void split_prefix(const char* name, char out[32]);
// The stem word of an output's mask: "Vox", "Drms", "Bass", "Othr", else "Stems".
const char* split_stem_word(int mask);

// The 44-byte header of a 32-bit float WAV.
void split_wav_header(uint8_t out[44], int channels, uint32_t rate, uint32_t frames);
// Writes all of size bytes; false on a short or failed write.
bool split_write_all(int fd, const void* data, size_t size);
// The input file's frames gathered into writes of 1 MiB (the reader's chunks are small, and a
// write each costs a third more than one plain write). One job at a time: one buffer.
struct split_wav_out {
  int fd;
  size_t used;
  bool failed;
};
bool split_wav_put(split_wav_out* out, const void* data, size_t size);
bool split_wav_flush(split_wav_out* out);

// Copies src over dst unless dst is already that file (same size and time, ours, writable by us
// alone). 0 good, -1 failed (no ".tmp" left).
int split_copy(const char* src, const char* dst);
// 1 when path, opened without following a link, is a regular file of ours that others cannot
// write and its SHA-256 is `digest` (64 lower-case hex).
int split_digest_ok(const char* path, const char* digest);

// What the job makes of the program's output lines.
struct split_lines {
  // expected "wrote" paths, in output order
  int outputs;
  char expected[4][512];
  // found
  int64_t done, total;
  int progressed;
  char text[48];
  int text_set;
  char stems[4][512];
  int stem_count;
  int stray_wrote;  // a "wrote" line that is not the next expected output
  int memory_words;
  // the line buffer
  char buf[1024];
  size_t kept;
  int skipping;  // dropping the rest of an overlong line
  void (*log)(const char* line);
};
// Sets up the expected paths "<work>/<prefix>-<word>.wav" of the outputs.
void split_lines_begin(split_lines* s, const char* work, const char* prefix, int outputs, const int32_t masks[4]);
void split_line(split_lines* s, const char* line);
// Feeds read bytes: complete lines are handled, an incomplete last one kept.
void split_lines_feed(split_lines* s, const char* data, size_t size);
// Room left in the buffer for the next read (at most 1,023 bytes held).
size_t split_lines_room(const split_lines* s);
