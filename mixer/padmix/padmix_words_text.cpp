// The texts of Pad Mix's command words: a parameter line and the Multi Select dump.
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "mixer/padmix/padmix_words.h"

namespace {

constexpr size_t kNameMax = 64, kTextMax = 24;
constexpr size_t kLogRoom = 480;  // a log line's text, kept under the log's 496 bytes
constexpr const char* kMoreHeader = "mselmix: items (more) |";

// Bytes outside 0x20..0x7e become dots one by one, so a two-byte UTF-8 character shows as two.
// Null text gives an empty string.
void copy_printable(char* out, size_t n, const char* text) {
  size_t i = 0;
  for (; text && text[i] && i + 1 < n; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    out[i] = c >= 0x20 && c <= 0x7e ? char(c) : '.';
  }
  if (n) out[i] = 0;
}

}  // namespace

void padmix_params_line(char* out, size_t n, int index, const char* name, float value, const char* text, int steps) {
  char shown_name[kNameMax], shown_text[kTextMax];
  copy_printable(shown_name, sizeof shown_name, name);
  copy_printable(shown_text, sizeof shown_text, text);
  // A step count of INT_MAX is printed as 0, the same as an unreadable one.
  snprintf(out, n, "padmix: params:   %d \"%s\" = %.4f \"%s\" steps %d\n", index, shown_name, double(value),
           shown_text, steps == INT_MAX ? 0 : steps);
}

size_t padmix_dump_text(int level, const padmix_dump_item* items, int n, char* out, size_t cap) {
  if (!out || !cap) return 0;
  // Leaves room for the terminator: a cap of 993 allows the full 992 characters.
  size_t cut = cap - 1 < kPadmixDumpMax ? cap - 1 : kPadmixDumpMax;
  int used = snprintf(out, cap, "mselmix: items level %d |", level);
  // snprintf returns the length it wanted, not what it wrote, so the header length is held to the
  // cut.
  size_t len = used < 0 ? 0 : size_t(used) < cut ? size_t(used) : cut;
  out[len] = 0;
  for (int i = 0; i < n; i++) {
    char route[sizeof items[i].route], item_text[96];
    copy_printable(route, sizeof route, items[i].route);
    int w = snprintf(item_text, sizeof item_text, " %d:%.4f/g%d/%s", items[i].index, double(items[i].value), items[i].group,
                     route);
    // The first item that does not fit ends the dump, so no later, shorter item appears out of
    // sequence.
    if (w < 0 || size_t(w) >= sizeof item_text || len + size_t(w) > cut) break;
    // The extra byte copies the terminator, keeping the text complete after each item.
    memcpy(out + len, item_text, size_t(w) + 1);
    len += size_t(w);
  }
  return len;
}

int padmix_dump_log(const char* text) {
  const char* bar = strchr(text, '|');
  size_t head = bar ? size_t(bar - text) + 1 : 0;
  const char* rest = text + head;
  int lines = 0;
  bool first = true;
  do {
    const char* prefix = first ? text : kMoreHeader;
    size_t prefix_len = first ? head : strlen(kMoreHeader);
    // The header "mselmix: items level 1 |" is 24 characters, which leaves 456 for items on the
    // first line.
    size_t room = kLogRoom - prefix_len, take = strlen(rest);
    if (take > room) {
      take = room;
      while (take && rest[take] != ' ') take--;  // whole items only
      // With no blank to cut at, a full line is taken; a take of 0 would loop for ever.
      if (!take) take = room;
    }
    bkn_log("%.*s%.*s\n", int(prefix_len), prefix, int(take), rest);
    lines++;
    rest += take;
    first = false;
  } while (*rest);
  return lines;
}

