/*
 * Turns stem choices and sample names into short strings, buffers a float WAV out to disk, copies
 * and digests files, and parses the text `stemcut` prints. The WAV path runs header, puts, then a
 * last flush, and keeps its first failure in the writer struct. The line parser is fed raw bytes,
 * cuts them into lines and checks each "wrote" path against paths set up beforehand. Both file
 * paths use static buffers, so they serve one job at a time.
 */
#include "sample/split/split_io.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/safefile.h"
#include "core/sha256.h"
#include "core/utf8.h"

// Bit i of stems picks letter i, so stems 5 with merge gives "VB+". The longest result is four
// letters, '+' and the NUL: 6 of the 8 bytes.
void split_pick(int stems, int merge, char out[8]) {
  static const char kLetters[] = "VDBO";
  int n = 0;
  for (int i = 0; i < 4; i++)
    if (stems & (1 << i)) out[n++] = kLetters[i];
  if (merge && n >= 2) out[n++] = '+';
  out[n] = 0;
}

void split_prefix(const char* name, char out[32]) {
  size_t n = 0;
  if (name)
    while (name[n]) n++;
  size_t keep = n > 24 ? 24 : n;
  // If byte 24 continues a character, the cut moves back to that character's first byte. With a
  // two-byte character at bytes 23 and 24, keep becomes 23 and the whole character goes.
  if (n > 24)
    while (keep > 0 && utf8_continuation(name[keep])) keep--;
  for (size_t i = 0; i < keep; i++) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    out[i] = c < 0x20 || strchr("/\"*:<>?\\|", c) ? '_' : char(c);
  }
  out[keep] = 0;
  // A null or empty name ends up here, so the prefix is not empty.
  if (!keep) strcpy(out, "Sample");
}

const char* split_stem_word(int mask) {
  switch (mask) {
    case 1: return "Vox";
    case 2: return "Drms";
    case 4: return "Bass";
    case 8: return "Othr";
  }
  return "Stems";
}

namespace {

// Low byte first, as RIFF wants, whatever the byte order of the CPU.
void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xffff);
  put16(p + 2, v >> 16);
}

}  // namespace

// The sizes come from frames before any audio is written, so the caller must then deliver exactly
// that many. Stereo at 44,100 Hz gives 8 bytes a frame and 352,800 bytes a second.
void split_wav_header(uint8_t out[44], int channels, uint32_t rate, uint32_t frames) {
  uint32_t frame_bytes = uint32_t(channels) * 4, data = frame_bytes * frames;
  memcpy(out, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the data.
  put32(out + 4, data + 36);
  memcpy(out + 8, "WAVEfmt ", 8);
  put32(out + 16, 16);
  put16(out + 20, 3);
  put16(out + 22, uint32_t(channels));
  put32(out + 24, rate);
  put32(out + 28, frame_bytes * rate);
  put16(out + 32, frame_bytes);
  put16(out + 34, 32);
  memcpy(out + 36, "data", 4);
  put32(out + 40, data);
}

bool split_write_all(int fd, const void* data, size_t size) {
  auto* p = static_cast<const char*>(data);
  while (size) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure too; otherwise the loop could spin without progress.
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

namespace {

uint8_t wav_buf[1 << 20];   // one job at a time
uint8_t copy_buf[65536];

}  // namespace

// Flushes as soon as the buffer is full, so each turn starts with room and n is at least 1. Up to
// 1 MiB may still sit in memory on return: the caller must flush at the end.
bool split_wav_put(split_wav_out* out, const void* data, size_t size) {
  auto* p = static_cast<const uint8_t*>(data);
  while (size && !out->failed) {
    size_t n = sizeof wav_buf - out->used < size ? sizeof wav_buf - out->used : size;
    memcpy(wav_buf + out->used, p, n);
    out->used += n;
    p += n;
    size -= n;
    if (out->used == sizeof wav_buf) split_wav_flush(out);
  }
  return !out->failed;
}

bool split_wav_flush(split_wav_out* out) {
  // A failure sticks: later puts and flushes write nothing more and keep answering false.
  if (out->used && !out->failed && !split_write_all(out->fd, wav_buf, out->used)) out->failed = true;
  out->used = 0;
  return !out->failed;
}

namespace {

// A file we may run or keep: regular, ours, writable by nobody else.
bool ours(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == geteuid() && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

}  // namespace

int split_copy(const char* src, const char* dst) {
  int in = safefile_open(src, O_RDONLY, 0);
  if (in < 0) return -1;
  struct stat from, to;
  if (fstat(in, &from) != 0) {
    close(in);
    return -1;
  }
  // lstat looks at dst itself, so a symbolic link there is not a regular file and gets replaced.
  // Times are compared in whole seconds.
  if (lstat(dst, &to) == 0 && ours(to) && to.st_size == from.st_size && to.st_mtim.tv_sec == from.st_mtim.tv_sec) {
    close(in);
    return 0;
  }
  char temp[4200];
  // The copy grows under a temporary name, so dst holds either its old content or the complete new
  // one.
  int out = safefile_temp_name(dst, ".tmp", temp, sizeof temp) ? safefile_create(temp, 0755) : -1;
  if (out < 0) {
    close(in);
    return -1;
  }
  off_t count = 0;
  bool good = true;
  for (;;) {
    ssize_t n = read(in, copy_buf, sizeof copy_buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) good = false;
    if (n <= 0) break;
    if (!split_write_all(out, copy_buf, size_t(n))) {
      good = false;
      break;
    }
    count += n;
  }
  close(in);
  struct timespec times[2] = {from.st_atim, from.st_mtim};
  // The time is set after the last write, which would change it again; the next call relies on it
  // to skip the copy. The count catches a source that changed length meanwhile.
  good = good && count == from.st_size && futimens(out, times) == 0;
  // close comes first in the expression so that it runs even when the copy already failed.
  good = close(out) == 0 && good;
  if (good && rename(temp, dst) == 0) return 0;
  unlink(temp);
  return -1;
}

int split_digest_ok(const char* path, const char* digest) {
  int fd = safefile_open(path, O_RDONLY, 0);
  if (fd < 0) return 0;
  struct stat st;
  char hex[65];
  // Owner, mode and hash are all taken from the one open descriptor, so they describe the same
  // file even if path is replaced meanwhile.
  bool ok = fstat(fd, &st) == 0 && ours(st) && sha256_fd(fd, hex) == 0 && strlen(digest) == 64 && !strcmp(hex, digest);
  close(fd);
  return ok;
}

// ---- the program's lines ----

void split_lines_begin(split_lines* s, const char* work, const char* prefix, int outputs, const int32_t masks[4]) {
  // The logger is carried over the reset, which zeroes everything else.
  void (*log)(const char*) = s->log;
  *s = split_lines{};
  s->log = log;
  s->outputs = outputs < 0 ? 0 : outputs > 4 ? 4 : outputs;
  for (int i = 0; i < s->outputs; i++)
    snprintf(s->expected[i], sizeof s->expected[i], "%s/%s-%s.wav", work, prefix, split_stem_word(masks[i]));
}

namespace {

bool starts(const char* s, const char* head) { return !strncmp(s, head, strlen(head)); }

// Ignores case and matches inside words, so "std::bad_alloc" counts through "alloc".
bool speaks_of_memory(const char* line) {
  static const char* const kWords[] = {"out of memory", "cannot start a thread", "memory regions", "alloc"};
  for (const char* w : kWords)
    if (strcasestr(line, w)) return true;
  return false;
}

void set_text(split_lines* s, const char* text) {
  utf8_copy(s->text, sizeof s->text, text);
  s->text_set = 1;
}

}  // namespace

// Expects one line without its newline. A later message replaces an earlier one in text, while the
// memory and stray flags stay set once raised.
void split_line(split_lines* s, const char* line) {
  long done, total;
  if (starts(line, "progress ") && sscanf(line, "progress %ld/%ld", &done, &total) == 2) {
    s->done = done;
    s->total = total;
    s->progressed = 1;
    return;
  }
  if (starts(line, "wrote ")) {
    const char* path = line + 6;
    if (s->stem_count < 4) {
      // Paths must match exactly and in output order; stem_count is both the number found and the
      // index of the next one expected.
      if (s->stem_count < s->outputs && !strcmp(path, s->expected[s->stem_count]))
        snprintf(s->stems[s->stem_count++], 512, "%s", path);
      else
        s->stray_wrote = 1;
    }
  } else if (starts(line, "stemcut: ")) {
    const char* rest = line + 9;
    // a write line carries a path, whose name may hold any word ("Metalloc"): only its reason,
    // after the last ": ", may speak of memory
    bool write_line = starts(line, "stemcut: cannot write") || starts(line, "stemcut: cannot rename");
    const char* said = line;
    if (write_line) {
      set_text(s, "Cannot write to the SD card");
      said = "";
      // "stemcut: cannot write /x/Metalloc.wav: No space left" leaves "No space left".
      for (const char* c = strstr(line, ": "); c; c = strstr(c + 1, ": ")) said = c + 2;
    } else if (!starts(rest, "SCHED_IDLE:") && !starts(rest, "ioprio idle:")) {
      set_text(s, rest);
    }
    if (speaks_of_memory(said)) s->memory_words = 1;
  }
  if (!starts(line, "progress ") && s->log) s->log(line);
}

// At least 1 after a feed, since a full buffer is emptied there.
size_t split_lines_room(const split_lines* s) { return 1023 - s->kept; }

void split_lines_feed(split_lines* s, const char* data, size_t size) {
  while (size) {
    size_t n = size < split_lines_room(s) ? size : split_lines_room(s);
    memcpy(s->buf + s->kept, data, n);
    s->kept += n;
    data += n;
    size -= n;
    size_t from = 0;
    for (size_t i = 0; i < s->kept; i++) {
      if (s->buf[i] != '\n') continue;
      s->buf[i] = 0;
      if (!s->skipping) split_line(s, s->buf + from);
      s->skipping = 0;
      from = i + 1;
    }
    // The unfinished tail moves to the front and waits for its newline in a later feed.
    memmove(s->buf, s->buf + from, s->kept - from);
    s->kept -= from;
    // Still full here means no newline in 1,023 bytes. Of a 1,500-byte line the first 1,023 are
    // dropped now, and the other 477 are passed over when their newline arrives.
    if (s->kept == 1023) {  // an overlong line: dropped to its end
      s->kept = 0;
      s->skipping = 1;
    }
  }
}
