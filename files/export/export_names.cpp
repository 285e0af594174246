/*
 * Builds the file names and paths of an export as text in the caller's buffers. A template value
 * packs five slot kinds; each slot is rendered to a part, the non-empty parts are joined with the
 * separator, and the result is cleaned and shortened into the base name. The range suffix and the
 * track part are made separately, and the path builders join them to the folder and base. Those
 * builders only measure the length, so names must be cleaned before they get there.
 */
#include "files/export/export_names.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "core/utf8.h"
#include "files/tzone.h"

namespace {

constexpr int kTemplateSetting = 7, kBpmSetting = 5, kSepSetting = 6;
constexpr int kPartChars = 95, kTrackCellChars = 63;
// Four bytes is the longest UTF-8 character, so 95 characters and the NUL always fit in 381 bytes.
constexpr size_t kPartSize = kPartChars * 4 + 1;
constexpr size_t kSummaryMax = 47;
// Indexed by slot kind, so the order must follow export_slot_kind.
constexpr const char* kSlotShort[kSlotKinds] = {"", "Proj", "Seq", "BPM", "YYMMDD", "YY-MM-DD"};

// Copies at most `chars` characters of src (null: "") into dst of `size` bytes.
void copy_chars(char* dst, size_t size, const char* src, int chars) {
  utf8_copy(dst, size, src);
  dst[utf8_prefix(dst, chars)] = 0;
}

// Bytes from 128 up pass, which keeps multi-byte UTF-8 characters intact.
bool forbidden(unsigned char c) { return c < 32 || strchr("/\\:*?\"<>|", c); }

// "%.2f" less trailing zeros and then a trailing point.
void tempo_text(char* out, size_t size, float tempo) {
  snprintf(out, size, "%.2f", double(tempo));
  size_t n = strlen(out);
  while (n > 0 && out[n - 1] == '0') out[--n] = 0;
  if (n > 0 && out[n - 1] == '.') out[--n] = 0;
}

// Leaves the part empty when there is nothing to show, such as a tempo of 0 or a time that cannot
// be converted; the template then omits the slot along with its separator.
void make_part(char* part, int kind, const char* project, const char* label, const char* sep, time_t now,
               float tempo) {
  part[0] = 0;
  switch (kind) {
    case kSlotProject:
      copy_chars(part, kPartSize, project, kPartChars);
      break;
    case kSlotSequence:
      copy_chars(part, kPartSize, label, kPartChars);
      break;
    case kSlotBpm:
      if (tempo > 0) {
        char t[32];
        tempo_text(t, sizeof t, tempo);
        // With "_" as separator the text is "120BPM", otherwise "120 BPM".
        snprintf(part, kPartSize, "%s%sBPM", t, sep[0] == '_' ? "" : " ");
      }
      break;
    case kSlotYymmdd:
    case kSlotYyDate: {
      struct tm tm;
      // When strftime returns 0 the buffer's contents are unspecified, so the part is emptied
      // again.
      if (tzone_local(now, settings_time_zone(), &tm) &&
          !strftime(part, kPartSize, kind == kSlotYymmdd ? "%y%m%d" : "%y-%m-%d", &tm))
        part[0] = 0;
      break;
    }
    default:
      break;
  }
}

bool exists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

}  // namespace

const char* const kExportSlotLong[kSlotKinds] = {"None", "Project", "Sequence", "BPM", "YYMMDD", "YY-MM-DD"};

// Slot i sits in bits 3i to 3i+2: 17 is 1 + (2 << 3), Project then Sequence, with the rest None.
// Three bits can also hold 6 and 7, which name no kind and read as None.
void export_template_kinds(int value, int bpm, int kinds[kExportSlots]) {
  if (value == 0) {
    const int dflt[kExportSlots] = {kSlotProject, kSlotSequence, bpm ? kSlotBpm : kSlotNone, kSlotNone, kSlotNone};
    memcpy(kinds, dflt, sizeof dflt);
    return;
  }
  for (int i = 0; i < kExportSlots; i++) {
    int k = (value >> (3 * i)) & 7;
    kinds[i] = k < kSlotKinds ? k : kSlotNone;
  }
}

void export_template_now(int kinds[kExportSlots]) {
  export_template_kinds(settings_export(kTemplateSetting), settings_export(kBpmSetting), kinds);
}

const char* export_separator() { return settings_export(kSepSetting) ? "_" : " - "; }

void export_name_template(char* out, size_t size, const char* project, const char* label, const char* sep,
                          time_t now, float tempo) {
  if (!size) return;
  out[0] = 0;
  int kinds[kExportSlots];
  export_template_now(kinds);
  size_t used = 0;
  for (int i = 0; i < kExportSlots; i++) {
    char part[kPartSize];
    make_part(part, kinds[i], project, label, sep, now, tempo);
    if (!part[0]) continue;
    const char* lead = used ? sep : "";
    size_t add = strlen(lead) + strlen(part);
    // A part goes in whole or not at all, with room kept for the NUL; the first one that does not
    // fit ends the name.
    if (used + add >= size) break;
    snprintf(out + used, size - used, "%s%s", lead, part);
    used += add;
  }
}

// Moves one slot to the next kind allowed beside the other four: no kind twice, at most one of the
// two date forms, and None only while another slot is set. Otherwise the template could pack to 0,
// which means the default.
void export_slot_step(int slot, int direction) {
  if (slot < 0 || slot >= kExportSlots || (direction != 1 && direction != -1)) return;
  int kinds[kExportSlots];
  export_template_now(kinds);
  int others = 0;
  bool other_date = false;
  for (int i = 0; i < kExportSlots; i++) {
    if (i == slot) continue;
    others += kinds[i] != kSlotNone;
    other_date |= kinds[i] == kSlotYymmdd || kinds[i] == kSlotYyDate;
  }
  int kind = kinds[slot];
  // Six tries go once round the kinds, the last being the kind it started from; if that is
  // rejected too, the slot stays as it was.
  for (int tries = 0; tries < kSlotKinds; tries++) {
    // Adding kSlotKinds keeps the remainder from going negative: None stepped by -1 gives 5, the
    // YY-MM-DD form.
    kind = (kind + direction + kSlotKinds) % kSlotKinds;
    bool rejected = false;
    if (kind == kSlotNone) {
      rejected = others == 0;
    } else {
      for (int i = 0; i < kExportSlots; i++)
        if (i != slot && kinds[i] == kind) rejected = true;
      if ((kind == kSlotYymmdd || kind == kSlotYyDate) && other_date) rejected = true;
    }
    if (!rejected) {
      kinds[slot] = kind;
      break;
    }
  }
  int value = 0;
  for (int i = 0; i < kExportSlots; i++) value |= kinds[i] << (3 * i);
  // Stepping from the default stores an explicit template, so the BPM setting no longer decides
  // slot 3.
  if (value) settings_set_export(kTemplateSetting, value);
}

// Works in place, one byte for one, so the length never changes.
void export_sanitize(char* text) {
  bool dots = text[0] != 0;
  for (char* p = text; *p; p++) {
    if (forbidden(static_cast<unsigned char>(*p))) *p = '_';
    dots &= *p == '.';
  }
  // "." and ".." would name the export folder or its parent.
  if (dots)
    for (char* p = text; *p; p++) *p = '_';
}

// Trailing spaces, dashes and underscores are dropped only after a cut, so a name within the limit
// keeps its ending. At least one byte always remains.
void export_trim_name(char* text, int limit) {
  if (limit < 0 || utf8_chars(text) <= limit) return;
  size_t n = utf8_prefix(text, limit);
  text[n] = 0;
  while (n > 1 && (text[n - 1] == ' ' || text[n - 1] == '-' || text[n - 1] == '_')) text[--n] = 0;
}

// Index 2 named "Kick" gives "S03 Kick"; named "Sequence 3" it gives just "S03". The size must not
// be 0.
void export_seq_label(char* out, size_t size, int index, const char* name) {
  if (!name || !name[0] || !strncmp(name, "Sequence ", 9))
    snprintf(out, size, "S%02d", index + 1);
  else
    snprintf(out, size, "S%02d %s", index + 1, name);
  // snprintf may stop inside a multi-byte character; this cuts back to a whole one.
  out[utf8_cut(out, size - 1)] = 0;
}

void export_base_name(char* out, const char* free_name, const char* project, const char* label, const char* sep,
                      time_t now, float tempo) {
  if (free_name && free_name[0])
    utf8_copy(out, kExportPathSize, free_name);
  else
    export_name_template(out, kExportPathSize, project, label, sep, now, tempo);
  export_sanitize(out);
  export_trim_name(out, kExportBaseChars);
  if (!out[0]) snprintf(out, kExportPathSize, "Export");
}

void export_name_summary(char* out, size_t size) {
  if (!size) return;
  out[0] = 0;
  int kinds[kExportSlots];
  export_template_now(kinds);
  // Even five of the longest short names with four plus signs take 44 bytes, so only a small
  // buffer cuts the list.
  size_t cap = size - 1 < kSummaryMax ? size - 1 : kSummaryMax;
  size_t used = 0;
  for (int i = 0; i < kExportSlots; i++) {
    if (kinds[i] == kSlotNone) continue;
    const char* lead = used ? "+" : "";
    size_t add = strlen(lead) + strlen(kSlotShort[kinds[i]]);
    if (used + add > cap) break;
    snprintf(out + used, size - used, "%s%s", lead, kSlotShort[kinds[i]]);
    used += add;
  }
}

// Start 4 and end 8 of 16 bars give "b5-8" after the separator, since only the start is 0-based.
void export_range_suffix(char* out, size_t size, const char* sep, int start_bar, int end_bar, int bars) {
  if (start_bar > 0 || end_bar < bars)
    snprintf(out, size, "%sb%d-%d", sep, start_bar + 1, end_bar);
  else if (size)
    out[0] = 0;
}

void export_track_name(char* out, size_t size, const char* name) {
  char cell[kTrackCellChars * 4 + 1];
  copy_chars(cell, sizeof cell, name && name[0] ? name : "Track", kTrackCellChars);
  export_sanitize(cell);
  export_trim_name(cell, kExportTrackChars);
  utf8_copy(out, size, cell);
}

// snprintf returns the untruncated length, so the check also catches text that overflowed the
// scratch buffer. out is written only on success.
int export_mix_path(char* out, const char* folder, const char* base, const char* suffix) {
  char full[2 * kExportPathSize];
  int n = snprintf(full, sizeof full, "%s/%s%s.wav", folder, base, suffix);
  if (n < 0 || size_t(n) > kExportPathMax) return -1;
  memcpy(out, full, size_t(n) + 1);
  return 0;
}

// The stems argument brings its own leading slash or is empty. Track 3 named "Kick" with separator
// "_" ends in "_Tr03_Kick.wav".
int export_stem_path(char* out, const char* folder, const char* stems, const char* base, const char* suffix,
                     const char* sep, int track_no, const char* track) {
  char full[3 * kExportPathSize];
  int n = snprintf(full, sizeof full, "%s%s/%s%s%sTr%02d%s%s.wav", folder, stems, base, suffix, sep, track_no, sep,
                   track);
  if (n < 0 || size_t(n) > kExportPathMax) return -1;
  memcpy(out, full, size_t(n) + 1);
  return 0;
}

// Drops the last four bytes, taken to be ".wav", so "Mix.wav" becomes "Mix-2.wav", or "Mix-3.wav"
// if that exists. Because exists() uses lstat, a dangling link also counts as taken. The buffer
// must hold kExportPathSize bytes, as the new path is longer.
int export_keep_both(char* path) {
  size_t n = strlen(path);
  if (n < 4) return -1;
  for (int k = 2; k <= 99; k++) {
    char alt[kExportPathSize + 8];
    int m = snprintf(alt, sizeof alt, "%.*s-%d.wav", int(n - 4), path, k);
    if (m < 0 || size_t(m) > kExportPathMax) return -1;
    if (exists(alt)) continue;
    memcpy(path, alt, size_t(m) + 1);
    return 0;
  }
  return -1;
}

// The text need not end in a NUL: the scan stops at n, and utf8_cut is used only when the line is
// longer than the output allows.
void export_first_line(const char* text, size_t n, char* out, size_t size) {
  if (!size) return;
  size_t len = 0;
  while (len < n && text[len] && text[len] != '\r' && text[len] != '\n') len++;
  if (len > size - 1) len = utf8_cut(text, size - 1);
  memcpy(out, text, len);
  out[len] = 0;
  export_sanitize(out);
}
