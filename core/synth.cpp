/*
 * Turns lines of text into MIDI events, setting changes and raw device bytes. A background thread
 * takes the command file away, cuts its text into lines and parses each into a word and integers,
 * then offers the line to rows of handlers until one answers non-zero. Handlers that play notes
 * all end in one function that builds the stock event record and hands it to the dispatch
 * function. The module table and the two stock function pointers are atomics, because the wiring
 * sets them and the watcher thread reads them.
 */
#include "core/synth.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <iterator>

#include "core/bklog.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/setscreen/fpick.h"
#include "core/safefile.h"
#include "core/settings.h"
#include "core/thread.h"

namespace {

constexpr const char* kCommandFile = "/tmp/brakmod.cmd";
constexpr const char* kMidiDevice = "/dev/snd/midiC0D0";
constexpr size_t kMaxRead = 255;

// dispatch_fn stays null until synth_start or synth_use_stock fills it; synth_event drops events
// until then.
std::atomic<void* (*)()> parser_fn{bkn_parser};
std::atomic<void (*)(void*, const void*)> dispatch_fn{nullptr};

void pause_ms(int ms) { usleep(useconds_t(ms) * 1000); }

// ---- parsing ----

bool is_space(char c) { return c == ' ' || c == '\t'; }

// One integer token as %i reads it. 1 read, 0 not a number (parsing stops), -1 out of range.
int parse_int(const char*& at, int* out) {
  while (is_space(*at)) at++;
  if (!*at) return 0;
  // strtoll sets errno only on failure, so a stale ERANGE would refuse a good number.
  errno = 0;
  char* end;
  long long v = strtoll(at, &end, 0);
  // A number must end at a space or the end of the text: "12x" counts as no number, while "010"
  // gives 8 and "0x90" gives 144.
  if (end == at || (*end && !is_space(*end))) return 0;
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return -1;
  *out = int(v);
  at = end;
  return 1;
}

// ---- the words ----

bool data(int v) { return synth_in(v, 0, 127); }

// Refuses data bytes over 127 here, since synth_event would mask them: 200 would go out as 72.
int play(int status, int d1, int d2) {
  if (!data(d1) || !data(d2)) return -1;
  synth_event(status, d1, d2);
  return 1;
}

int note_on(const synth_line& l) { return play(0x90, l.v[0], l.v[1]); }
int note_off(const synth_line& l) { return play(0x80, l.v[0], 0); }
int controller(const synth_line& l) { return play(0xB0, l.v[0], l.v[1]); }
int pad(const synth_line& l) { return play(0x99, l.v[0], l.v[1]); }
int midi(const synth_line& l) { return synth_in(l.v[0], 0x80, 0xEF) ? play(l.v[0], l.v[1], l.v[2]) : -1; }

int tap(const synth_line& l) {
  if (!data(l.v[0])) return -1;
  synth_event(0x90, l.v[0], 100);
  // Sleeps on the calling thread, so the lines after a tap wait until its note is released.
  pause_ms(60);
  synth_event(0x80, l.v[0], 0);
  return 1;
}

// The parsed integers are not used. The text after the word is read again as hex, so "out 90 3c
// 7f" sends 0x90 although the parser read a decimal 90.
int out(const synth_line& l) {
  const char* rest = strstr(l.text, l.word) + strlen(l.word);
  synth_out_to(rest, kMidiDevice);
  return 1;
}

int rsmode(const synth_line& l) {
  settings_set_resample_pad(strstr(l.text, "pad") != nullptr);
  bkn_log("rs: mode=%s\n", settings_resample_pad() ? "Pad" : "Seq");
  return 1;
}

int rskfx(const synth_line& l) {
  if (!synth_in(l.v[0], 0, 1)) return -1;
  settings_set_resample_kfx(l.v[0]);
  bkn_log("rs: knob FX print setting=%d\n", settings_resample_kfx());
  return 1;
}

int ktmode(const synth_line& l) {
  // Answering 0 rather than -1 leaves the line open to later rows, and to "bad cmd" if none takes
  // it.
  if (!context_takeover_set) return 0;
  if (!synth_in(l.v[0], 0, 2) || !synth_in(l.v[1], 0, 2)) return -1;
  context_takeover_set(l.v[0], l.v[1]);
  return 1;
}

const synth_word kCoreWords[] = {
    {"rsmode", 0, rsmode}, {"rskfx", 1, rskfx}, {"ktmode", 2, ktmode}, {"note", 2, note_on},
    {"noteoff", 1, note_off}, {"cc", 2, controller}, {"pad", 2, pad}, {"tap", 1, tap},
    {"midi", 3, midi}, {"out", 0, out},
};

constinit std::atomic<const synth_table*> module_words{nullptr};

// The first row that takes the line: 1 taken, -1 refused, 0 nobody.
int offer(const synth_word* rows, size_t count, const synth_line& l, bool by_word) {
  for (size_t i = 0; i < count; i++) {
    const synth_word& row = rows[i];
    // l.n counts the word too: "note 60" has n = 2 and so one integer, fewer than the two needed,
    // and the row is passed over. With by_word false the row's word is not compared and its
    // handler decides.
    if (!row.run || (by_word && strcmp(row.word, l.word) != 0) || l.n - 1 < row.needs) continue;
    if (int r = row.run(l)) return r;
  }
  return 0;
}

void* watcher(void*) {
  for (;;) {
    pause_ms(100);
    char text[kMaxRead + 1];
    size_t n = synth_take(kCommandFile, text, kMaxRead);
    if (!n) continue;
    text[n] = 0;
    synth_run_text(text);
  }
  return nullptr;
}

}  // namespace

int synth_parse(const char* text, synth_line* out) {
  *out = synth_line{text, {}, {0, 0, 0, 0}, 0};
  const char* at = text;
  while (is_space(*at)) at++;
  size_t len = 0;
  while (at[len] && !is_space(at[len])) len++;
  if (!len) return 1;
  // Fifteen characters fit; the sixteenth byte is the zero left by the initialiser above, which
  // ends the word.
  if (len >= sizeof out->word) return 0;
  memcpy(out->word, at, len);
  out->n = 1;
  at += len;
  for (int i = 0; i < 4; i++) {
    int r = parse_int(at, &out->v[i]);
    if (r < 0) return 0;
    // Text that is not a number ends the reading but keeps the line: "rsmode pad" parses with n =
    // 1.
    if (r == 0) break;
    out->n++;
  }
  return 1;
}

void synth_run_line(const char* text) {
  synth_line l;
  if (!synth_parse(text, &l)) {
    bkn_log("synth: bad line '%s'\n", text);
    return;
  }
  if (l.n < 1) return;
  static constexpr synth_table kNone{};
  const synth_table* t = module_words.load(std::memory_order_acquire);
  if (!t) t = &kNone;
  // Each later stage runs only while r is 0, so a refusal ends the search just as a taken line
  // does.
  int r = offer(t->first, t->first_count, l, false);
  if (!r) r = offer(kCoreWords, std::size(kCoreWords), l, true);
  if (!r) r = offer(t->words, t->words_count, l, true);
  if (!r) r = offer(t->last, t->last_count, l, false);
  if (r < 0) bkn_log("synth: value out of range in '%s'\n", text);
  if (r == 0) bkn_log("synth: bad cmd '%s'\n", text);
}

void synth_run_text(const char* text) {
  char line[kMaxRead + 1];
  while (*text) {
    size_t len = strcspn(text, "\r\n");
    if (len < sizeof line) {
      memcpy(line, text, len);
      line[len] = 0;
      synth_run_line(line);
    }
    text += len;
    // Skips a whole run of line ends, so "\r\n" is one break.
    text += strspn(text, "\r\n");
  }
}

size_t synth_take(const char* path, char* buf, size_t cap) {
  char work[256];
  if (snprintf(work, sizeof work, "%s.work", path) >= int(sizeof work)) return 0;
  // The rename comes first so that a new file written to `path` is separate from the one being
  // read. A missing file is the usual case and returns 0 without a log line.
  if (rename(path, work) != 0) return 0;
  int fd = safefile_open(work, O_RDONLY, 0, kSafefileControl);
  if (fd < 0) {
    bkn_log("synth: %s refused (%s) -- deleted\n", path, strerror(errno));
    unlink(work);
    return 0;
  }
  // Only a file read to its end runs: a cut last line could be another command.
  size_t n = 0;
  bool whole = false, failed = false, retried = false;
  for (;;) {
    char extra;
    // With the buffer full, one more byte is tried to tell an exact fit from a longer file: at cap
    // 255, a 255-byte file is whole and a 256-byte one is refused.
    ssize_t got = n < cap ? read(fd, buf + n, cap - n) : read(fd, &extra, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failed = true;
      break;
    }
    // One retry only; a second empty read is taken as an empty file and returns 0.
    if (got == 0 && n == 0 && !retried) {  // the writer may still be writing
      retried = true;
      pause_ms(20);
      continue;
    }
    if (got == 0) {
      whole = true;
      break;
    }
    if (n == cap) break;
    n += size_t(got);
  }
  close(fd);
  unlink(work);
  if (!whole && !failed) bkn_log("synth: %s refused (longer than %zu bytes) -- deleted\n", path, cap);
  return whole ? n : 0;
}

// Only the pointer is kept, so the table must outlive the watcher. The release store pairs with
// the acquire load in synth_run_line, which then sees the filled rows.
void synth_use_words(const synth_table* table) { module_words.store(table, std::memory_order_release); }

void synth_use_stock(void* (*parser)(), void (*dispatch)(void* parser, const void* event)) {
  parser_fn.store(parser);
  dispatch_fn.store(dispatch);
}

void synth_start(uintptr_t dispatch_midi) {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  // Set before the thread starts, so its first line finds it. A dispatch already given through
  // synth_use_stock is kept.
  if (!dispatch_fn.load()) dispatch_fn.store(reinterpret_cast<void (*)(void*, const void*)>(dispatch_midi));
  if (thread_start_detached(watcher, nullptr, 256 * 1024) != 0) {
    bkn_log("synth: thread create failed\n");
    return;
  }
  bkn_log("synth: watcher on %s\n", kCommandFile);
}

synth_upper& synth_up() {
  static synth_upper up;
  return up;
}

void synth_event(int status, int data1, int data2) {
  // The parser is looked up afresh for each event, so one that appears later is found without a
  // restart.
  auto find_parser = parser_fn.load();
  void* parser = find_parser ? find_parser() : nullptr;
  auto dispatch = dispatch_fn.load();
  if (!parser || !dispatch) {
    bkn_log("synth: not ready (parser=%p dispatch=%p)\n", parser, reinterpret_cast<void*>(dispatch));
    return;
  }
  // A note-on with velocity 0 is a release, not a hit, and leaves no mark.
  if (status == 0x99 && data2) synth_up().stepscr_lat_mark.call();
  // the stock event record: 3 bytes inline, the count at byte 16
  alignas(8) unsigned char event[32] = {};
  event[0] = uint8_t(status);
  event[1] = uint8_t(data1 & 0x7f);
  event[2] = uint8_t(data2 & 0x7f);
  const uint32_t count = 3;
  memcpy(event + 16, &count, sizeof count);
  dispatch(parser, event);
  // after the dispatch, so a reader of the log knows the event went through
  bkn_log("synth: dispatch %02x %02x %02x\n", status & 0xff, data1 & 0xff, data2 & 0xff);
}

void synth_out_to(const char* text, const char* device) {
  unsigned char bytes[64];
  size_t len = 0;
  const char* at = text;
  while (len < sizeof bytes) {
    char* end;
    unsigned long v = strtoul(at, &end, 16);
    // Reading stops at the first text that is not hex, and the bytes before it are still sent.
    // Bytes need spaces between them: "903c" is one value over ff and sends nothing.
    if (end == at) break;
    if (v > 0xff) {
      bkn_log("synth: out byte > ff\n");
      return;
    }
    bytes[len++] = uint8_t(v);
    at = end;
  }
  int fd = -1;
  // Looks through this process's own descriptors for one already open on the device, instead of
  // opening it again.
  for (int i = 0; i < 256 && fd < 0; i++) {
    char link[32], target[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", i);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0) continue;
    target[n] = 0;
    int mode = fcntl(i, F_GETFL);
    if (!strcmp(target, device) && mode >= 0 && (mode & O_ACCMODE) != O_RDONLY) fd = i;
  }
  if (!len || fd < 0) {
    bkn_log("synth: out fd=%d len=%zu, nothing sent\n", fd, len);
    return;
  }
  ssize_t wrote = write(fd, bytes, len);
  bkn_log("synth: out fd=%d len=%zu wrote=%zd\n", fd, len, wrote);
}

int synth_wav_path_ok(const char* path) {
  size_t len = strlen(path);
  if (len < 5 || strcasecmp(path + len - 4, ".wav") != 0) return 0;
  // no link, "." or ".." anywhere: the path must already be its own resolved form
  char real[PATH_MAX];
  if (!realpath(path, real) || strcmp(real, path) != 0) return 0;
  char card[kFpickPathSize];
  const char* roots[2] = {"/data/UserContent", fpick_sd_mount(card, sizeof card) ? card : nullptr};
  bool under = false;
  for (const char* root : roots) {
    size_t n = root ? strlen(root) : 0;
    // The slash must follow the root, or "/data/UserContent2/a.wav" would pass as being under
    // "/data/UserContent".
    if (n && !strncmp(path, root, n) && path[n] == '/') under = true;
  }
  if (!under) return 0;
  int fd = safefile_open(path, O_RDONLY, 0);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}
