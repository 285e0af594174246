/*
 * Converts between the learn file's text and the in-memory map, and edits and lists that map.
 * Reading takes each line through the parser into the entry array, and the index points at the
 * entry that counts for a source; lines without a mapping go to the kept store, tied to the next
 * mapping. Writing walks the index in key order and puts the kept lines back. Edits that remove or
 * toggle build a fresh, compact map. No function here takes a lock, so a map must not change
 * during a call.
 */
#include "ui/midilearn/midilearn_map.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/bklog.h"
#include "core/safefile.h"
#include "ui/btnled.h"

namespace {

struct command_row {
  int first;
  const char* format;  // "%d": numbered from 1
};
const command_row kCommands[] = {
    {0, "Play/Stop"},         {1, "Next Seq"},         {2, "Prev Seq"},
    {3, "Mute Track %d"},     {19, "Solo Track %d"},   {35, "Solo Submix %d"},
    {43, "Track Volume %d"},  {59, "Track Pan %d"},    {75, "Submix Volume %d"},
    {83, "Submix Pan %d"},    {91, "Master Volume"},
};
const char* const kKnobs[] = {"K1", "K2", "K3", "FADER"};
const char kHeader[] = "# Brakken MIDI Learn: <cc|note> <ch> <num> <button|knob|pad|cmd> <arg> <hold|tap>";
const char* const kKindWords[] = {nullptr, "button", "knob", "pad", "cmd"};

bool arg_ok(int kind, long arg) {
  switch (kind) {
    case kLearnButton: return arg >= 0 && arg <= 127;
    case kLearnKnob: return arg >= 0 && arg <= 3;
    case kLearnPad: return arg >= 1 && arg <= 16;
    default: return arg >= 0 && arg < kLearnCommands;
  }
}

// One whitespace-separated field as the line's conversions read it: up to 7 characters of a
// word, or a whole number within int (base 10, or as %i reads it: 0x hex, 0 octal).
enum field_result { kFieldOk, kFieldStop, kFieldBad };
field_result word_field(const char* tok, char* out) {
  if (strlen(tok) > 7) return kFieldStop;
  strcpy(out, tok);
  return kFieldOk;
}
field_result int_field(const char* tok, int base, int* out) {
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise reject a good number.
  errno = 0;
  char* end;
  long long v = strtoll(tok, &end, base);
  if (end == tok || *end) return kFieldStop;
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return kFieldBad;  // never wrapped
  *out = int(v);
  return kFieldOk;
}

// The caller must raise count itself, and `at` must stay below kLearnEntries. Slot 0 is stored as
// 1, because 0 in the index means not mapped; the last slot, 127, gives 128, which still fits the
// byte.
void fill_mapping(midilearn_map* map, uint32_t key, midilearn_entry e, int at) {
  map->entry[at] = e;
  map->index[key] = uint8_t(at + 1);
}

struct save_job {
  const midilearn_map* map;
  const midilearn_kept* kept;
};
bool fill_file(FILE* f, void* ctx) {
  auto* job = static_cast<const save_job*>(ctx);
  return midilearn_write(f, *job->map, job->kept);
}

// One line without its line end (LF or CRLF) into out (kLearnLineMax + 2 bytes); false at the
// end of the file. A line longer than kLearnLineMax is cut there and marked too long.
bool next_line(FILE* f, char* out, bool* too_long) {
  size_t n = 0;
  bool any = false;
  *too_long = false;
  for (int c; (c = getc(f)) != EOF;) {
    any = true;
    if (c == '\n') break;
    // One byte more than the limit is stored, so that the CR of a 159-character CRLF line gets in
    // and can be stripped below; if the 160th byte is not a CR, the line is too long.
    if (n < kLearnLineMax + 1) out[n++] = char(c);
    else *too_long = true;
  }
  if (n && out[n - 1] == '\r') n--;
  if (n > kLearnLineMax) *too_long = true;
  out[n] = 0;
  return any;
}

// Text that a rewrite may put back: UTF-8 without control characters other than tab.
bool printable_utf8(const char* s) {
  for (auto* p = reinterpret_cast<const unsigned char*>(s); *p;) {
    unsigned c = *p;
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    // The number of continuation bytes the lead byte calls for: 0xc3 gives 1, 0xe2 gives 2. A
    // stray continuation byte, 0xc0, 0xc1 and anything above 0xf4 give -1.
    int more = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 && c >= 0xc2 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 && c <= 0xf4 ? 3 : -1;
    if (more < 0) return false;
    p++;
    // A sequence cut short ends on the terminator, which fails this test, so p does not run past
    // the string.
    for (int i = 0; i < more; i++, p++)
      if ((*p & 0xc0) != 0x80) return false;
  }
  return true;
}

// Keeps a line that holds no mapping until the next mapping line names its anchor.
void keep_line(midilearn_kept* kept, const char* line, const char* path, bool* full_logged) {
  if (!kept || !strcmp(line, kHeader)) return;  // the header is written anew
  size_t len = strlen(line);
  if (!printable_utf8(line) || kept->count >= kLearnKeptLines || kept->used + len + 1 > kLearnKeptText) {
    if (!*full_logged) bkn_log("midilearn: %s: a line not kept for the next save\n", path);
    *full_logged = true;
    return;
  }
  kept->start[kept->count] = uint16_t(kept->used);
  // A provisional anchor: the reader replaces it at the next good mapping line, and lines after
  // the last mapping keep it and are written at the end.
  kept->anchor[kept->count++] = uint16_t(kLearnSources);
  memcpy(kept->text + kept->used, line, len + 1);
  kept->used += len + 1;
}

}  // namespace

char* midilearn_cmd_name(int command, char* buffer, int size) {
  if (command < 0 || command >= kLearnCommands || size <= 0) return nullptr;
  // Going backwards, the first row whose `first` is not above the command is its run, so the rows
  // must stay in ascending order. Command 45 passes 91, 83, 75 and 59, stops at 43 and becomes
  // Track Volume 3.
  for (int i = int(sizeof kCommands / sizeof kCommands[0]) - 1; i >= 0; i--) {
    if (command < kCommands[i].first) continue;
    if (strstr(kCommands[i].format, "%d"))
      snprintf(buffer, size_t(size), kCommands[i].format, command - kCommands[i].first + 1);
    else
      snprintf(buffer, size_t(size), "%s", kCommands[i].format);
    break;
  }
  return buffer;
}

const char* midilearn_target_name(uint32_t target, char* out) {
  int kind = int(target >> 8), arg = int(target & 0xff);
  switch (kind) {
    case kLearnKnob: snprintf(out, 24, "%s", arg < 4 ? kKnobs[arg] : "?"); break;
    case kLearnPad: snprintf(out, 24, "PAD %d", arg); break;
    case kLearnCommand:
      if (!midilearn_cmd_name(arg, out, 24)) snprintf(out, 24, "CMD %d", arg);
      break;
    case kLearnButton: {
      char own[24];
      snprintf(out, 24, "%s", surface_button_name(arg, own));
      break;
    }
    default: snprintf(out, 24, "?");
  }
  return out;
}

void midilearn_source_text(uint32_t key, char* out, size_t size) {
  snprintf(out, size, "%s %d ch%d", key & 0x800 ? "Note" : "CC", int(key & 0x7f), int((key >> 7) & 0xf) + 1);
}

int midilearn_parse_line(const char* text, uint32_t* key, midilearn_entry* entry) {
  char line[kLearnLineMax + 1];
  snprintf(line, sizeof line, "%s", text);
  line[strcspn(line, "#\r\n")] = 0;
  char source[8], target[8], mode[8] = "";
  int channel = 0, number = 0, arg = 0, n = 0;
  char* save = nullptr;
  // n counts the fields read. For "note 10 36 pad 3 tap" it reaches 6, the key is 2048 + 1152 + 36
  // = 3236, and the entry is pad 3 in tap mode.
  for (char* tok = strtok_r(line, " \t\v\f", &save); tok && n < 6; tok = strtok_r(nullptr, " \t\v\f", &save)) {
    field_result r;
    switch (n) {
      case 0: r = word_field(tok, source); break;
      case 1: r = int_field(tok, 10, &channel); break;
      case 2: r = int_field(tok, 10, &number); break;
      case 3: r = word_field(tok, target); break;
      case 4: r = int_field(tok, 0, &arg); break;
      default: r = word_field(tok, mode); break;
    }
    if (r == kFieldBad) return -1;
    if (r == kFieldStop) {
      // a word cut at 7 characters still counts as read, and ends the line there
      if (n == 0 || n == 3 || n == 5) n++;
      break;
    }
    n++;
  }
  if (n == 0) return 0;
  // The first five fields are required; with the mode missing or unknown the entry is a hold.
  if (n < 5) return -1;
  bool note = !strcmp(source, "note");
  if (!note && strcmp(source, "cc")) return -1;
  int kind = 0;
  for (int k = 1; k <= 4; k++)
    if (!strcmp(target, kKindWords[k])) kind = k;
  if (!kind || channel < 1 || channel > 16 || number < 0 || number > 127 || !arg_ok(kind, arg)) return -1;
  *key = midilearn_key(note, channel, number);
  *entry = {uint8_t(kind), uint8_t(arg), uint8_t(n == 6 && !strcmp(mode, "tap") ? kLearnTap : kLearnHold)};
  return 1;
}

int midilearn_read(const char* path, midilearn_map* map, midilearn_kept* kept) {
  memset(map, 0, sizeof *map);
  if (kept) kept->count = 0, kept->used = 0;
  int fd = safefile_open(path, O_RDONLY, 0);
  if (fd < 0) return -1;
  FILE* f = fdopen(fd, "r");
  if (!f) {
    close(fd);
    return -1;
  }
  char line[kLearnLineMax + 2];
  int number = 0, ignored = 0, anchored = 0;
  bool too_long, full_logged = false;
  while (next_line(f, line, &too_long)) {
    number++;
    if (number == 1 && !memcmp(line, "\xef\xbb\xbf", 3)) memmove(line, line + 3, strlen(line + 3) + 1);
    uint32_t key;
    midilearn_entry e;
    // The part left of a line that was cut could still parse as a mapping, so it is refused
    // unread.
    int r = too_long ? -1 : midilearn_parse_line(line, &key, &e);
    bool over = r == 1 && map->count >= kLearnEntries;  // not kept: a rewrite would move it before others
    if (over) r = -1;
    if (r == 1) {
      // every good line is an entry of its own; a later line for a source takes the source over
      fill_mapping(map, key, e, map->count++);
      // `anchored` is the first kept line still without a source, so each kept line gets the key
      // of the first good mapping after it.
      for (; kept && anchored < kept->count; anchored++) kept->anchor[anchored] = uint16_t(key);
      continue;
    }
    if (r < 0 && ++ignored <= 8) bkn_log("midilearn: %s line %d ignored\n", path, number);
    if (!too_long && !over) keep_line(kept, line, path, &full_logged);
  }
  // getc returns EOF for a read error as well as for the end, so the stream is asked before it is
  // closed. After an error the map is left partly filled.
  bool whole = !ferror(f);
  fclose(f);
  if (!whole) {
    bkn_log("midilearn: %s could not be read to its end\n", path);
    errno = EIO;
    return -1;
  }
  bkn_log("midilearn: %d mapping(s) from %s\n", map->count, path);
  return map->count;
}

bool midilearn_write(FILE* f, const midilearn_map& map, const midilearn_kept* kept) {
  bool ok = fprintf(f, "%s\n", kHeader) >= 0;
  int next_kept = 0;
  // Kept lines leave in file order. With anchors 20 and then 7, key 7 writes neither, because the
  // first waits for 20; at key 20 both go out. A line whose anchor source was deleted waits for a
  // higher mapped source, or for the end.
  auto put_kept = [&](uint32_t before) {
    for (; ok && kept && next_kept < kept->count && kept->anchor[next_kept] <= before; next_kept++)
      ok = fprintf(f, "%s\n", kept->text + kept->start[next_kept]) >= 0;
  };
  for (uint32_t key = 0; key < kLearnSources && ok; key++) {
    int i = map.index[key];
    if (!i || i > map.count) continue;
    const midilearn_entry& e = map.entry[i - 1];
    if (e.kind < kLearnButton || e.kind > kLearnCommand) continue;
    put_kept(key);
    const char* source = key & 0x800 ? "note" : "cc";
    int channel = int((key >> 7) & 0xf) + 1, number = int(key & 0x7f);
    const char* mode = e.mode == kLearnTap ? "tap" : "hold";
    if (e.kind == kLearnButton)
      ok = fprintf(f, "%s %d %d %s 0x%02x %s\n", source, channel, number, kKindWords[e.kind], e.arg, mode) > 0;
    else
      ok = fprintf(f, "%s %d %d %s %d %s\n", source, channel, number, kKindWords[e.kind], e.arg, mode) > 0;
  }
  put_kept(kLearnSources);
  return ok;
}

int midilearn_save(const char* path, const midilearn_map& map, const midilearn_kept* kept) {
  save_job job{&map, kept};
  return safefile_replace(path, 0644, fill_file, &job);
}

int midilearn_merge(const midilearn_map& file, const midilearn_map& memory, midilearn_map* out) {
  // Op 0 matches no edit, so this is a compacting copy that frees the slots of overridden
  // duplicate lines. The file wins for a source in both, and low keys get the room first,
  // controllers before notes.
  midilearn_rebuild(file, out, 0, 0);
  int dropped = 0;
  for (uint32_t key = 0; key < kLearnSources; key++) {
    int i = memory.index[key];
    if (!i || i > memory.count || out->index[key]) continue;
    if (!midilearn_bind(out, key, memory.entry[i - 1])) dropped++;
  }
  return dropped;
}

// Toggling a value target, or naming an unmapped key, changes nothing and returns 0; Clear ignores
// the key. `to` is zeroed before `from` is read, so the two must not be the same map.
int midilearn_rebuild(const midilearn_map& from, midilearn_map* to, int op, uint32_t key) {
  memset(to, 0, sizeof *to);
  int changes = 0;
  for (uint32_t k = 0; k < kLearnSources; k++) {
    int i = from.index[k];
    if (!i || i > from.count) continue;
    midilearn_entry e = from.entry[i - 1];
    if (op == kLearnClear || (op == kLearnDelete && k == key)) {
      changes++;
      continue;
    }
    if (op == kLearnToggle && k == key && !midilearn_value_target(e)) {
      e.mode = e.mode == kLearnTap ? kLearnHold : kLearnTap;
      changes++;
    }
    fill_mapping(to, k, e, to->count++);
  }
  return changes;
}

int midilearn_bind(midilearn_map* map, uint32_t key, midilearn_entry e) {
  // A bound source is replaced before the room check, so learning it again works in a full map.
  if (map->index[key] && map->index[key] <= map->count) {
    map->entry[map->index[key] - 1] = e;
    return 2;
  }
  if (map->count >= kLearnEntries) return 0;
  fill_mapping(map, key, e, map->count++);
  return 1;
}

int midilearn_rows(const midilearn_map& map, settings_learn_row* rows, int max) {
  int n = 0;
  for (uint32_t key = 0; key < kLearnSources && n < max; key++) {
    int i = map.index[key];
    if (!i || i > map.count) continue;
    const midilearn_entry& e = map.entry[i - 1];
    settings_learn_row& row = rows[n++];
    row.source_key = key;
    row.mode = midilearn_value_target(e) ? -1 : e.mode;
    midilearn_source_text(key, row.source, sizeof row.source);
    midilearn_target_name(midilearn_target(e.kind, e.arg), row.target);
  }
  return n;
}
