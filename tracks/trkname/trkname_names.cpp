/*
 * Holds the rules behind renaming: titles, cleaned text, unique track names, preset lists,
 * scrolling and colour stepping. Results go into the caller's buffers or are returned by value,
 * and no state is kept here between calls; the K1 gesture lives in a struct the caller owns. A
 * list is built by filtering a kind's presets into visible indices, finding the row of the last
 * pick among them, and then working out the first row to draw from the selection.
 */
#include "tracks/trkname/trkname_names.h"

#include <cstdio>
#include <cstring>

#include "core/utf8.h"
#include "tracks/newtrack/newtrack.h"

namespace {

const char* const kLabels[kNameKinds] = {"Track Name", "Submix Name", "Sequence Name", "Pad", "Folder Name"};

const char* const kTrackFull[] = {"Drums", "Perc", "Bass", "Keys", "Synth", "Pad", "Lead", "Vocal", "Sample", "Loop", "FX"};
const char* const kTrackAbbr[] = {"Drm", "Perc", "Bass", "Keys", "Syn", "Pad", "Lead", "Vox", "Smpl", "Loop", "FX"};
const char* const kSubFull[] = {"Drums", "Perc", "Bass", "Keys", "Synths", "Vocals", "FX", "Reverb", "Delay", "Bus"};
const char* const kSubAbbr[] = {"Drm", "Perc", "Bass", "Keys", "Syn", "Vox", "FX", "Rvb", "Dly", "Bus"};
const char* const kSeqFull[] = {"Intro", "Verse", "Chorus", "Pre-Chorus", "Bridge", "Breakdown",
                                "Drop", "Build-Up", "Hook", "Interlude", "Break", "Outro"};
const char* const kPadFull[] = {"Kick", "Snare", "Clap", "Hihat", "Open Hat", "Cymbal", "Perc", "Tom", "Bass",
                                "Vocal", "Sample", "FX", "Rim", "Shaker", "Ride", "Crash", "808", "Sub",
                                "Keys", "Chord", "Synth", "Lead", "Pad", "Stab", "Vox Chop", "Riser"};
const char* const kPadAbbr[] = {"Kick", "Snr", "Clap", "HH", "OH", "Cym", "Perc", "Tom", "Bass",
                                "Vox", "Smpl", "FX", "Rim", "Shkr", "Ride", "Crsh", "808", "Sub",
                                "Keys", "Chrd", "Syn", "Lead", "Pad", "Stab", "VxCh", "Rise"};

// Both lengths are deduced from the arrays, so a name added to one table but not to its partner
// stops the build. Index i must mean the same preset in both.
template <size_t N, size_t M>
constexpr trkname_preset_list list_of(const char* const (&full)[N], const char* const (&abbr)[M]) {
  static_assert(N == M);
  return {int(N), full, abbr};
}

}  // namespace

const char* trkname_kind_label(int kind) { return kind >= 0 && kind < kNameKinds ? kLabels[kind] : ""; }

void trkname_title(int kind, int pad, const char* text_title, char* out, size_t size) {
  if (!size) return;
  // Sixteen pads make a bank: pad 17 gives 'A' + 1 and 17 % 16 + 1, so "Pad Name B02". A pad
  // outside 0 to 127 falls through to the plain label.
  if (kind == kNamePad && pad >= 0 && pad < 128)
    snprintf(out, size, "Pad Name %c%02d", 'A' + pad / 16, pad % 16 + 1);
  else if (kind == kNameText)
    utf8_copy(out, size, text_title && *text_title ? text_title : kLabels[kNameText]);
  else
    utf8_copy(out, size, trkname_kind_label(kind));
}

void trkname_trim(const char* text, char* out, size_t size) {
  if (!size) return;
  if (!text) text = "";
  while (*text == ' ') text++;
  size_t n = strlen(text);
  while (n && text[n - 1] == ' ') n--;
  // The limit leaves a byte for the terminator, and utf8_cut may shorten n further. The copy is a
  // memcpy, so out must not overlap text.
  n = utf8_cut(text, n < size - 1 ? n : size - 1);
  memcpy(out, text, n);
  out[n] = 0;
}

void track_short(int number, char* buf, size_t size) {
  if (size) snprintf(buf, size, "T%02d", number);
}

int trkname_free_name(const char* wanted, const char (*names)[128], int count, int self, char* out, size_t size) {
  utf8_copy(out, size, wanted);
  bool taken = false;
  // Entry self is skipped so that a track can keep the name it already has. The comparison is
  // exact, including case.
  for (int i = 0; i < count && !taken; i++) taken = i != self && !strcmp(names[i], wanted);
  if (!taken) return 1;
  if (newtrack_free_suffix(wanted, names, count, self, out, size)) return 1;
  utf8_copy(out, size, wanted);
  return 0;
}

int trkname_rekey(const trkname_seen_entry* seen, int seen_count, const trkname_seen_entry* now, int now_count,
                  trkname_rekey_fn rekey) {
  struct pair {
    const char* from;
    const char* to;
  } pairs[kSeenMax];
  int n = 0;
  // Each current entry adds at most one pair because of the break, so pairs cannot overflow. The
  // pairs point into both tables, which must therefore stay unchanged until the last rekey call.
  for (int i = 0; i < now_count && i < kSeenMax; i++)
    for (int j = 0; j < seen_count && j < kSeenMax; j++)
      if (seen[j].track == now[i].track && seen[j].program == now[i].program &&
          strncmp(seen[j].name, now[i].name, kNameMax)) {
        pairs[n++] = {seen[j].name, now[i].name};
        break;
      }
  // A temporary key no track name can carry (names never hold a control character).
  char temp[kSeenMax][24];
  // All old keys are vacated before any new key is written. If "A" and "B" swap, A goes to key 0
  // and B to key 1, then key 0 becomes B and key 1 becomes A; renaming directly would merge the
  // two.
  for (int j = 0; j < n; j++) {
    snprintf(temp[j], sizeof temp[j], "\x01rekey %d", j);
    rekey(pairs[j].from, temp[j]);
  }
  for (int j = 0; j < n; j++) rekey(temp[j], pairs[j].to);
  return n;
}

trkname_preset_list trkname_presets(int kind) {
  switch (kind) {
    case kNameTrack: return list_of(kTrackFull, kTrackAbbr);
    case kNameSubmix: return list_of(kSubFull, kSubAbbr);
    case kNameSequence: return list_of(kSeqFull, kSeqFull);
    case kNamePad: return list_of(kPadFull, kPadAbbr);
    default: return {0, nullptr, nullptr};
  }
}

int trkname_visible(int kind, int (*hidden)(int kind, int n), int out[32]) {
  trkname_preset_list l = trkname_presets(kind);
  int count = 0;
  for (int i = 0; i < l.count && count < 32; i++)
    if (!hidden || !hidden(kind, i)) out[count++] = i;
  return count;
}

// last_pick is a preset index while the result is a row: with presets 0, 2 and 5 visible, a last
// pick of 5 opens on row 2.
int trkname_first_row(const int* visible, int count, int last_pick) {
  for (int i = 0; i < count; i++)
    if (visible[i] == last_pick) return i;
  return 0;
}

int trkname_first_shown(int selected, int count) {
  // Keeps the selection on the fourth row until the list's end: 10 of 12 gives min(7, 5) = 5. Near
  // the top or in a short list the result is negative and becomes 0.
  int first = selected - 3 < count - 7 ? selected - 3 : count - 7;
  return first > 0 ? first : 0;
}

int trkname_k1_step(trkname_k1_state* st, int value, uint32_t now) {
  // The unsigned difference stays right when the millisecond counter wraps. A repeated value still
  // renews the time, so it keeps the gesture alive, and a jump of any size counts as one step.
  bool fresh = st->last < 0 || uint32_t(now - st->at) > kGestureGapMs;
  int previous = st->last;
  st->last = value;
  st->at = now;
  if (fresh || value == previous) return 0;
  return value > previous ? 1 : -1;
}

int trkname_colour_after(int index, int steps) {
  if (!steps) return index;
  // From no colour, one step up gives -1 + 1 = 0 and one step down gives 24 - 1 = 23. The last
  // line mends the negative remainder, so index 0 stepped down also gives 23.
  if (index < 0 || index > 23) index = steps < 1 ? 24 : -1;
  int r = (index + steps) % 24;
  return r < 0 ? r + 24 : r;
}
