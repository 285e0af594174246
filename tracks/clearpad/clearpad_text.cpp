#include <cstdio>
#include <cstring>

#include "tracks/clearpad/clearpad.h"

namespace {

constexpr size_t kListChars = 25;

int count_of(const uint64_t set[2]) { return __builtin_popcountll(set[0]) + __builtin_popcountll(set[1]); }
bool has(const uint64_t set[2], int i) { return set[i >> 6] >> (i & 63) & 1; }
int lowest(const uint64_t set[2]) {
  for (int i = 0; i < 128; i++)
    if (has(set, i)) return i;
  return -1;
}

}  // namespace

void clearpad_list(const uint64_t set[2], bool sequences, char* out, size_t size) {
  if (!size) return;
  char list[64] = "";
  size_t len = 0;
  int n = count_of(set), shown = 0;
  for (int i = 0; i < 128; i++) {
    if (!has(set, i)) continue;
    char name[16], more[16] = "";
    if (sequences) snprintf(name, sizeof name, "S%02d", i + 1);
    else snprintf(name, sizeof name, "%c%02d", 'A' + i / 16, i % 16 + 1);
    size_t need = (len ? 1 : 0) + strlen(name);
    // Seven pads A01 to A07: after five names len is 19, and the sixth would need 4 more plus 3
    // for " +1", 26 in all and over 25. The loop stops and the list reads "A01 A02 A03 A04 A05
    // +2". With six pads the sixth needs no suffix and fits at 23.
    if (n - shown - 1 > 0) snprintf(more, sizeof more, " +%d", n - shown - 1);  // room while more follow
    if (len + need + strlen(more) > kListChars) break;
    len += size_t(snprintf(list + len, sizeof list - len, "%s%s", len ? " " : "", name));
    shown++;
  }
  if (shown < n) snprintf(list + len, sizeof list - len, "%s+%d", len ? " " : "", n - shown);
  snprintf(out, size, "%s", list);
}

void clearpad_texts(const uint64_t selection[2], int events, const uint64_t sequences[2], int track,
                    clearpad_texts_out* out) {
  int n = count_of(selection), first = lowest(selection);
  // A negative events gives s = 0, as zero does; the sign is tested again below to choose "all
  // sequences".
  int s = events > 0 ? count_of(sequences) : 0;
  const char* plural = s == 1 ? "" : "s";
  char suffix[16] = "";
  if (track > 0) snprintf(suffix, sizeof suffix, "/T%02d", track);
  auto& l = out->line;
  for (auto& line : l) line[0] = 0;
  if (n > 1) {
    snprintf(l[0], kClearpadText, "Erase %d Pads%s?", n, suffix);
    clearpad_list(selection, false, l[1], kClearpadText);
    if (s > 0) snprintf(l[2], kClearpadText, "Notes in %d seq%s stay.", s, plural);
    else snprintf(l[2], kClearpadText, "They lose their samples.");
    snprintf(l[4], kClearpadText, "%s", l[1]);
    if (s > 0) snprintf(l[5], kClearpadText, "Samples + events, %d seq%s", s, plural);
    else snprintf(l[5], kClearpadText, "%s", events < 0 ? "Events: all sequences." : "They lose their samples.");
  } else if (n == 1) {
    snprintf(l[0], kClearpadText, "Erase Pad %c%02d%s?", 'A' + first / 16, first % 16 + 1, suffix);
    snprintf(l[1], kClearpadText, "The pad loses its sample.");
    if (s > 0) snprintf(l[2], kClearpadText, "Notes in %d seq%s stay.", s, plural);
    if (s > 0) snprintf(l[4], kClearpadText, "Sample + events, %d seq%s:", s, plural);
    else snprintf(l[4], kClearpadText, "The pad loses its sample.");
    if (s > 0) clearpad_list(sequences, true, l[5], kClearpadText);
    else if (events < 0) snprintf(l[5], kClearpadText, "Events: all sequences.");
  }
  snprintf(l[3], kClearpadText, "%s", l[0]);
}

void clearpad_stepedit_more(int track, int sequence, char* out, size_t size) {
  if (!size) return;
  out[0] = 0;
  // Sequences count from 0 here and from 1 in the text: track 3, sequence 0 gives "/T03/S01", and
  // 415 gives S416.
  if (sequence < 0 || sequence > 415) return;
  if (track > 0) snprintf(out, size, "/T%02d/S%02d", track, sequence + 1);
  else snprintf(out, size, "/S%02d", sequence + 1);
}
