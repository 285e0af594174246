// The texts of the picks: the Sample screen's pad label, the name field cut to its box, the
// Song screen's rows, sequence names in the grid, and which sequence names are defaults.
#include <atomic>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "core/utf8.h"
#include "tracks/trkname/trkname.h"
#include "tracks/trksel/trksel.h"
#include "tracks/trksel/trksel_state.h"


namespace {

// In the units of trksel_now(). A SEQ hold shorter than this, with no encoder turn or pick yet,
// leaves the name field and the red marking as they were.
constexpr int64_t kSeqPartDelay = 300;
constexpr int kWordMax = 15;
trksel_shared& S = trksel_state;
std::atomic<int> label_pad{-1};
const trksel_stock& stock() { return trksel_stock_calls(); }

constexpr float kDefaultMinScale = 0.7f;
// Counts the bytes kept before "..", so a cut text takes at most 124 + 2 + 1 = 127 bytes with its
// terminator.
constexpr size_t kCutMax = 124;

// "Sequence NN" and "Seq XNN" (bank letter, two digits): a stock default name.
bool default_shape(const char* name) {
  // The && chain stops at the terminator, so a name that ends early is not read past its end; the
  // last test refuses a third character.
  auto digits2 = [](const char* s) { return isdigit((unsigned char)s[0]) && isdigit((unsigned char)s[1]) && !s[2]; };
  if (!strncmp(name, "Sequence ", 9)) return digits2(name + 9);
  return !strncmp(name, "Seq ", 4) && name[4] >= 'A' && name[4] <= 'Z' && digits2(name + 5);
}

}  // namespace

void trksel_default_name(int index, char out[24]) { snprintf(out, 24, "Sequence %02d", index + 1); }

// Numbers are shown one-based: sequence 0, track 2 of 2 and pad 17 give "S01 T03+ B02". The "+"
// marks a track index at or past the count, and a negative sequence or track leaves its part out.
// Returns snprintf's length, which can exceed `size`.
int trksel_label_text(char* out, size_t size, int sequence, int track, int track_count, int pad) {
  char seq[16] = "", trk[16] = "";
  if (sequence >= 0) snprintf(seq, sizeof seq, "S%02d ", sequence + 1);
  if (track >= 0) snprintf(trk, sizeof trk, "T%02d%s ", track + 1, track >= track_count ? "+" : "");
  // Banks wrap after H, so pad 128 reads A01. C++ division can give a negative bank for a negative
  // pad, hence the clamp to A, and the double modulo keeps the number in 1 to 16.
  int bank = (pad / 16) % 8;
  return snprintf(out, size, "%s%s%c%02d", seq, trk, 'A' + (bank < 0 ? 0 : bank), (pad % 16 + 16) % 16 + 1);
}

// Returns 1 only when `out` holds a shortened text; 0 with an empty `out` means the text fits once
// scaled down, or nothing useful would remain. With 20 characters 200 wide, a box of 50 and scale
// 0.5, the room is 100, ten average characters fit, and eight are kept plus "..".
int trksel_fit_cut(const char* text, float text_width, float box_width, float min_scale, char* out, size_t size) {
  if (!size) return 0;
  out[0] = 0;
  if (min_scale <= 0) min_scale = kDefaultMinScale;
  int chars = utf8_chars(text);
  float room = box_width / min_scale;
  if (!chars || text_width <= room) return 0;
  int fit = int(room / (text_width / float(chars)));
  if (fit <= 2) return 0;
  trksel_cut_after(text, fit - 2, out, size);
  return 1;
}

// The average width used by trksel_fit_cut misjudges texts with wide letters, so the result is
// measured again and cut from the full text, one character shorter each time. It stops at one kept
// character even if that is still too wide.
int trksel_fit_measured(const char* text, float (*width)(const char* text, void* user), void* user, float box_width,
                        float min_scale, char* out, size_t size) {
  if (!trksel_fit_cut(text, width(text, user), box_width, min_scale, out, size)) return 0;
  float room = box_width / (min_scale > 0 ? min_scale : kDefaultMinScale);
  for (int keep = utf8_chars(out) - 2; keep > 1 && width(out, user) > room;) trksel_cut_after(text, --keep, out, size);
  return 1;
}

// The dots are added even when nothing was dropped, so callers decide first whether to cut.
// Trailing spaces go before the dots: "Kick Long" with keep 5 gives "Kick..".
void trksel_cut_after(const char* text, int keep, char* out, size_t size) {
  if (!size) return;
  // keep whole characters, at most kCutMax bytes, and room for ".."
  size_t n = 0;
  for (int kept = 0; text[n] && kept < keep; kept++) {
    size_t next = n + 1;
    while (utf8_continuation(text[next])) next++;
    // The 3 is the two dots and the terminator; a character that would not fit whole ends the
    // copy.
    if (next > kCutMax || next + 3 > size) break;
    n = next;
  }
  while (n && text[n - 1] == ' ') n--;
  if (size < 3) {
    out[0] = 0;
    return;
  }
  memcpy(out, text, n);
  memcpy(out + n, "..", 3);
}

// Sixteen sequences to a letter, with one or two digits accepted: "B3" and "B03" both give 16 + 3
// - 1 = 18. Null, other shapes and number 0 give -1.
int trksel_song_code_index(const char* code) {
  if (!code || code[0] < 'A' || code[0] > 'Z' || !isdigit((unsigned char)code[1])) return -1;
  int number = code[1] - '0';
  if (code[2]) {
    if (!isdigit((unsigned char)code[2]) || code[3]) return -1;
    number = number * 10 + code[2] - '0';
  }
  return number < 1 ? -1 : (code[0] - 'A') * 16 + number - 1;
}

int trksel_song_shows_name(int index, const char* code, const char* name) {
  if (!name || !name[0]) return 0;
  char seq[24], own[24];
  snprintf(seq, sizeof seq, "Seq %s", code);
  trksel_default_name(index, own);
  return strcmp(name, seq) != 0 && strcmp(name, own) != 0;
}

// 415 is the last index a bank letter can express (Z16). Index 17 has the two defaults "Seq B02"
// and "Sequence 18"; a name equal to either is not kept.
int trksel_load_keeps_name(int index, const char* name) {
  if (index < 0 || index > 415 || !name || !name[0] || !strcmp(name, "(unused)")) return 0;
  char seq[16], own[24];
  snprintf(seq, sizeof seq, "Seq %c%02d", 'A' + index / 16, index % 16 + 1);
  trksel_default_name(index, own);
  return strcmp(name, seq) != 0 && strcmp(name, own) != 0;
}

// `out` is filled in either case, but 1 is returned only if the source has a default-shaped name
// that differs from it. "Sequence 01" copied to index 4 becomes "Sequence 05", while a name of
// another shape gives 0.
int trksel_copy_name(int destination, const char* name, char out[24]) {
  trksel_default_name(destination, out);
  return name && default_shape(name) && strcmp(name, out) != 0;
}

void trksel_grid_name(const char* name, char out[24]) {
  if (!name || !name[0])
    snprintf(out, 24, "-");
  else if (!strncmp(name, "Sequence ", 9))
    snprintf(out, 24, "S%s", name + 9);
  else
    snprintf(out, 24, "%s", name);
}

namespace {

int tracks() { return stock().track_count ? stock().track_count() : 0; }
int current_track() { return stock().current_track ? stock().current_track() : -1; }

// The sequence shown: the current one, or the SEQ encoder's target while it is being turned.
int shown_sequence() {
  int i = stock().current_sequence ? stock().current_sequence() : -1;
  int count = stock().sequence_count ? stock().sequence_count() : 0, delta = S.seq_delta.load();
  // The turn is previewed until it is applied, so the delta also counts while pending after the
  // release. Current 2 with delta 5 among 4 sequences shows index 3.
  if (i >= 0 && count > 0 && delta && (S.seq_hold.load() || S.seq_pending.load()))
    i = std::clamp(i + delta, 0, count - 1);
  return i;
}

bool seq_picking() {
  return S.seq_hold.load() &&
         (trksel_now() - S.seq_time.load() >= kSeqPartDelay || S.seq_enc_used.load() || S.seq_used.load());
}

// Writes the terminator without looking at `size`, so callers must pass at least one byte.
void sequence_name(int index, char* out, size_t size) {
  if (index < 0 || !stock().sequence_name || !stock().sequence_name(index, out, size)) out[0] = 0;
}
void track_name(int index, char* out, size_t size) {
  if (index < 0 || !stock().track_name || !stock().track_name(index, out, size)) out[0] = 0;
}

}  // namespace

int trksel_label_pad() { return label_pad.load(); }

bool trksel_seq_part_active() { return S.queued.load() >= 0 || seq_picking(); }

int trksel_label_for(int pad, char* out, size_t size) {
  // Remembered for trksel_name_text, which has no pad argument and shows no pad name until a label
  // has been asked for.
  label_pad.store(pad);
  int n = tracks(), c = current_track();
  int target = trksel_pick_target(n, c);
  if (target >= 0) c = target;
  return trksel_label_text(out, size, shown_sequence(), c, n, pad);
}

void trksel_name_text(char* out, size_t size) {
  if (!size) return;
  out[0] = 0;
  // The order is the priority: a SEQ pick hides a PAD BANK pick, which hides the queued sequence,
  // and the user's setting counts only when none of them is active.
  if (seq_picking()) {
    sequence_name(shown_sequence(), out, size);
    return;
  }
  if (trksel_held()) {
    int n = tracks(), target = trksel_pick_target(n, current_track());
    // A target at or past the count has no track yet, so -1 is passed and the field stays empty.
    track_name(target >= 0 ? (target < n ? target : -1) : current_track(), out, size);
    return;
  }
  if (S.queued.load() >= 0) {
    char name[64];
    sequence_name(S.queued.load(), name, sizeof name);
    if (name[0]) snprintf(out, size, "Next %s", name);
    return;
  }
  switch (settings_sample_name()) {
    case 0:
      if (stock().track_object && current_track() >= 0 && label_pad.load() >= 0)
        trkname_pad_label(stock().track_object(current_track()), 0, label_pad.load(), out, int(size < 40 ? size : 40));
      break;
    case 1: track_name(current_track(), out, size); break;
    // Reads the current sequence directly, not shown_sequence(), so a pending encoder turn does
    // not alter this field.
    case 2: sequence_name(stock().current_sequence ? stock().current_sequence() : -1, out, size); break;
  }
}

// Offsets and lengths are in bytes. A run longer than kWordMax is split, the rest starting the
// next word.
int trksel_label_words(const char* text, trksel_word* words, int max) {
  int n = 0;
  for (int at = 0; text[at] && n < max;) {
    while (text[at] == ' ') at++;
    if (!text[at]) break;
    int len = 0;
    while (text[at + len] && text[at + len] != ' ' && len < kWordMax) len++;
    words[n++] = {at, len, false};
    at += len;
  }
  // A second pass, because the pad is recognised as the last word and the count is known only now.
  for (int i = 0; i < n; i++) {
    char first = text[words[i].offset];
    words[i].red = (i == 0 && first == 'S' && trksel_seq_part_active()) || (first == 'T' && trksel_held()) ||
                   (i == n - 1 && S.sample_held.load());
  }
  return n;
}
