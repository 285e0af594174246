// The side file's text: one "key=value" line per item. The file is outside input (a card can
// hold anything): every line is checked and a bad one costs only itself.
#include <cmath>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bklog.h"
#include "core/sidecar.h"

namespace {

// Counts the line feed but not the terminating zero, so a 255-byte line still fits the parser's
// buffer and a 256-byte one is dropped whole.
constexpr size_t kLineMax = 255;  // bytes of a line with its line feed
// Bad lines past this number are still counted, so sidecar_parse can report how many went
// unlogged.
constexpr int kBadLinesLogged = 16;  // per read; a hostile file cannot flood the log

const char* const kRowKeys[3] = {"padfx", "flexbeat", "colorcomp"};
const char* const kRowValues[3] = {"off", "insert", "hidden"};
// Indexed by slot, like fx and fx_set. The trailing dot keeps "kfx.en" apart from the plain "kfx"
// key.
const char* const kFxPrefix[2] = {"kfx.", "colorcomp."};

struct reader {
  sidecar_state* s;
  int bad;  // bad lines met
};

// Logs a bad line while the read has logged few; the line is text from the file, never a format.
void bad_line(reader& r, const char* what, const char* line) {
  if (++r.bad > kBadLinesLogged) return;
  // The line may or may not carry its own line end; cutting it here gives the message exactly one
  // line feed.
  size_t n = strcspn(line, "\r\n");
  bkn_log("sidecar: %s%.*s\n", what, int(n), line);
}

bool has_prefix(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// A name of 1..63 bytes from [from, to) without "=", CR or LF.
bool take_name(char (&out)[64], const char* from, const char* to) {
  size_t n = size_t(to - from);
  // 63 bytes is the limit because out needs its last byte for the terminating zero.
  if (n < 1 || n > 63 || memchr(from, '=', n) || memchr(from, '\r', n) || memchr(from, '\n', n)) return false;
  memcpy(out, from, n);
  out[n] = 0;
  return true;
}

bool line_end(const char* p) { return *p == 0 || *p == '\r' || *p == '\n'; }

// Decimal digits only, followed by the line's end or by `stop`; at most 9 digits.
bool take_decimal(const char* p, int* out, const char** end = nullptr, char stop = 0) {
  int v = 0, digits = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    // Nine digits reach at most 999999999, so v cannot overflow an int.
    if (++digits > 9) return false;
    v = v * 10 + (*p - '0');
  }
  if (!digits) return false;
  // With stop set, end lands on the stop character itself, and the caller steps over it. Neither
  // out nor end is written on failure.
  if (stop ? *p != stop : !line_end(p)) return false;
  *out = v;
  if (end) *end = p;
  return true;
}

sidecar_padname_entry* find_padname(sidecar_state* s, const char* program, int pad) {
  for (int i = 0; i < s->padname_count; i++)
    if (s->padnames[i].pad == pad && strcmp(s->padnames[i].program, program) == 0) return &s->padnames[i];
  return nullptr;
}

sidecar_track_entry* find_track(sidecar_state* s, const char* name) {
  for (int i = 0; i < s->track_count; i++)
    if (strcmp(s->tracks[i].name, name) == 0) return &s->tracks[i];
  return nullptr;
}

// "<name>.<number>=<value>": the first "=" and the last "." before it (null when missing).
void split_dotted(const char* body, const char** dot, const char** eq) {
  *eq = strchr(body, '=');
  *dot = nullptr;
  // Program names may hold dots: the body "Kit.v2.5=Kick" splits into program "Kit.v2" and pad 5.
  // Dots after the "=" are never looked at.
  for (const char* p = body; *eq && p < *eq; p++)
    if (*p == '.') *dot = p;
}

// "padname.<program>.<pad>=<name>": the last "." before the "=" separates the pad.
void read_padname(reader& r, const char* line) {
  const char* body = line + 8;
  const char *dot, *eq;
  split_dotted(body, &dot, &eq);
  sidecar_padname_entry e{};
  int pad;
  const char* name = eq ? eq + 1 : nullptr;
  size_t name_len = name ? strcspn(name, "\r\n") : 0;
  // A non-null dot implies an "=" was found, so name is valid once the first test passes. The
  // limit of 31 leaves room for the zero in name[32].
  if (!dot || !take_name(e.program, body, dot) || !take_decimal(dot + 1, &pad, nullptr, '=') || pad > 127 ||
      name_len < 1 || name_len > 31) {
    bad_line(r, "bad or too many padname line, ignored: ", line);
    return;
  }
  // A repeated program and pad overwrites its entry, so the last line wins and works even when the
  // table is full.
  sidecar_padname_entry* at = find_padname(r.s, e.program, pad);
  if (!at) {
    if (r.s->padname_count >= kSidecarPadnames) {
      bad_line(r, "bad or too many padname line, ignored: ", line);
      return;
    }
    at = &r.s->padnames[r.s->padname_count++];
  }
  e.pad = pad;
  // e was zeroed at its declaration, which supplies the terminating zero.
  memcpy(e.name, name, name_len);
  *at = e;
}

// "midich.<track>=1..17" and "mutegrp.<track>=1..8"
void read_track(reader& r, const char* line, bool midich) {
  const char* body = line + (midich ? 7 : 8);
  const char* eq = strchr(body, '=');
  char name[64];
  int v;
  sidecar_track_entry* t = nullptr;
  // Everything is checked before a table slot is taken, so a malformed line never uses one up.
  if (eq && take_name(name, body, eq) && take_decimal(eq + 1, &v) && v >= 1 && v <= (midich ? 17 : 8)) {
    // Both keys share one entry per track: "midich.Bass=3" and "mutegrp.Bass=2" fill two fields of
    // the same entry, in either order.
    t = find_track(r.s, name);
    if (!t && r.s->track_count < kSidecarTracks) {
      t = &r.s->tracks[r.s->track_count++];
      *t = {};
      memcpy(t->name, name, sizeof name);
    }
  }
  if (!t) {
    bad_line(r, "bad or too many track line, ignored: ", line);
    return;
  }
  (midich ? t->midich : t->mutegrp) = v;
}

void read_submixgrp(reader& r, const char* line) {
  int n, group;
  const char* eq;
  // The first call leaves eq on the "=", and eq is read only if that call succeeded. For example,
  // "submixgrp.3=5" stores 5 in submixgrp[2].
  if (!take_decimal(line + 10, &n, &eq, '=') || !take_decimal(eq + 1, &group) || n < 1 || n > 8 || group < 1 ||
      group > 8) {
    bad_line(r, "bad submixgrp line, ignored: ", line);
    return;
  }
  r.s->submixgrp[n - 1] = group;
}

// "autorest.<target>.<id>=<float>"
void read_autorest(reader& r, const char* line) {
  const char* body = line + 9;
  const char *dot, *eq;
  split_dotted(body, &dot, &eq);
  sidecar_autorest_entry e{};
  int id;
  char* end = nullptr;
  float v = eq ? strtof(eq + 1, &end) : NAN;
  // The dot test must come first: without an "=" both eq and end are null, and a non-null dot
  // rules that out.
  bool ok = dot && take_name(e.target, body, dot) && take_decimal(dot + 1, &id, nullptr, '=') && id >= 1 &&
            end != eq + 1 && line_end(end) && !std::isnan(v);
  sidecar_autorest_entry* at = nullptr;
  if (ok) {
    for (int i = 0; i < r.s->autorest_count && !at; i++)
      if (r.s->autorest[i].param == id && strcmp(r.s->autorest[i].target, e.target) == 0) at = &r.s->autorest[i];
    // A new key with the table full leaves at null, so it is reported like a malformed line.
    if (!at && r.s->autorest_count < kSidecarAutorest) at = &r.s->autorest[r.s->autorest_count++];
  }
  if (!at) {
    bad_line(r, "bad or too many autorest line, ignored: ", line);
    return;
  }
  e.param = id;
  e.value = v;
  *at = e;
}

// "kfx.fx", "kfx.en", "kfx.pN" and the same under "colorcomp."
void read_fx(reader& r, int slot, const char* key, const char* value) {
  const char* field = key + strlen(kFxPrefix[slot]);
  int index = -1;
  // Index stays -1 for keys that do not start with "p" and becomes -2 for a bad number: "p5" gives
  // 5, "p64" gives -2. Only 0..63 may reach params.
  if (field[0] == 'p' && !(take_decimal(field + 1, &index) && index <= 63)) index = -2;
  char* end = nullptr;
  long id = 0;
  float v = 0;
  if (!strcmp(field, "fx"))
    id = strtol(value, &end, 10);
  else
    v = strtof(value, &end);
  bool known = !strcmp(field, "fx") || !strcmp(field, "en") || index >= 0;
  // The value has no whitespace left, so the number must use all of it. The range test matters
  // where long is wider than int.
  if (!known || end == value || *end || id < INT_MIN || id > INT_MAX) {
    if (++r.bad <= kBadLinesLogged) bkn_log("sidecar: bad %s, ignored\n", key);
    return;
  }
  sidecar_fx_params& p = r.s->fx[slot];
  // The first valid line of a slot sets its defaults, enabled and with no effect id; later lines
  // change single fields. A bad line returns before this and leaves the slot unset.
  if (!r.s->fx_set[slot]) {
    p = {};
    p.effect_id = -1;
    p.enabled = 1;
    r.s->fx_set[slot] = 1;
  }
  if (!strcmp(field, "fx"))
    p.effect_id = int32_t(id);
  else if (!strcmp(field, "en"))
    p.enabled = v != 0;
  else {
    p.params[index] = v;
    // Count follows the highest index seen, in any order. With only p0 and p5 given it becomes 6,
    // and p1 to p4 stay 0.
    if (p.count < index + 1) p.count = index + 1;
  }
}

// Printable UTF-8 up to the line's end (CR LF or LF): no control character, no stray or
// overlong byte, no surrogate; what a text editor would show as one line.
bool printable_text(const char* p) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(p[k]); };
  while (*p && *p != '\n') {
    // A CR passes only as part of the line's end, so one in the middle makes the line unfit.
    if (*p == '\r') return p[1] == '\n' || !p[1];
    unsigned c = at(0);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
      p++;
      continue;
    }
    // The lead byte gives the sequence length; 0 covers stray continuation bytes as well as C0, C1
    // and F5 upwards, which cannot start valid UTF-8.
    int n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (!n) return false;
    // The mask keeps the lead byte's payload bits. For E2 82 AC, n is 3 and the steps give 2, then
    // 0x82, then 0x20AC.
    unsigned cp = c & (0x7F >> n);
    for (int k = 1; k < n; k++) {
      // The terminating zero fails this test too, so a sequence cut short never reads past the
      // line.
      if ((at(size_t(k)) & 0xC0) != 0x80) return false;
      cp = cp << 6 | (at(size_t(k)) & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF) ||
        (cp >= 0x80 && cp <= 0x9F))
      return false;
    p += n;
  }
  return true;
}

void keep_other(reader& r, const char* line) {
  size_t n = strlen(line);
  bool newline = n && line[n - 1] == '\n';
  sidecar_state* s = r.s;
  // only text goes back into the file: a binary file must not be copied on at every save
  if (!printable_text(line)) {
    if (++r.bad <= kBadLinesLogged) bkn_log("sidecar: line not text, dropped\n");
    return;
  }
  // Reserves one more byte when the line lacks its line feed. The buffer may fill completely and
  // has no terminating zero, so readers must go by other_len.
  if (size_t(s->other_len) + n + !newline > sizeof s->other) {
    if (++r.bad <= kBadLinesLogged) bkn_log("sidecar: no space, dropped line: %s%s", line, newline ? "" : "\n");
    return;
  }
  memcpy(s->other + s->other_len, line, n);
  s->other_len += int32_t(n);
  if (!newline) s->other[s->other_len++] = '\n';
}

// Lines of the plain "key=value" form.
void read_keyed(reader& r, const char* line) {
  char key[64], value[32];
  // A line without "=", without a value or with a key over 63 bytes is skipped without being
  // counted as bad. The value ends at its first whitespace.
  if (sscanf(line, "%63[^=]=%31s", key, value) != 2 || !strcmp(key, "v")) return;
  sidecar_state* s = r.s;
  for (int row = 0; row < 3; row++) {
    if (strcmp(key, kRowKeys[row]) != 0) continue;
    for (int v = 0; v < 3; v++)
      if (!strcmp(value, kRowValues[v])) {
        s->rows[row] = v;
        return;
      }
    // A known key with a bad value ends here and does not reach keep_other, so it is not written
    // back at the next save.
    if (++r.bad <= kBadLinesLogged) bkn_log("sidecar: bad %s=%s, ignored\n", key, value);
    return;
  }
  for (int slot = 0; slot < 2; slot++)
    if (has_prefix(key, kFxPrefix[slot])) {
      read_fx(r, slot, key, value);
      return;
    }
  if (!strcmp(key, "recqstrength")) {
    int v;
    if (take_decimal(value, &v) && v <= 99)
      s->recq_strength = v;
    else if (++r.bad <= kBadLinesLogged)
      bkn_log("sidecar: bad recqstrength=%s, ignored\n", value);
    return;
  }
  // Any hidden value of 4 and above is written as "hidden" and read back as 7, so a 5 does not
  // survive a save and load as 5.
  if (!strcmp(key, "kfx")) {
    if (!strcmp(value, "off"))
      s->kfx = -1;
    else if (!strcmp(value, "hidden"))
      s->kfx = 7;
    else if (value[0] >= '0' && value[0] <= '3' && !value[1])
      s->kfx = value[0] - '0';
    else if (++r.bad <= kBadLinesLogged)
      bkn_log("sidecar: bad kfx=%s, ignored\n", value);
    return;
  }
  keep_other(r, line);
}

// The dotted keys with names are taken out first because their names may hold spaces, at which the
// scan in read_keyed would cut the value.
void read_line(reader& r, const char* line) {
  if (has_prefix(line, "padname."))
    read_padname(r, line);
  else if (has_prefix(line, "mutegrp."))
    read_track(r, line, false);
  else if (has_prefix(line, "midich."))
    read_track(r, line, true);
  else if (has_prefix(line, "submixgrp."))
    read_submixgrp(r, line);
  else if (has_prefix(line, "autorest."))
    read_autorest(r, line);
  else
    read_keyed(r, line);
}

}  // namespace

// The defaults must come from the initialisers: plain zeroing would turn the -2 marks into real
// values, such as kfx choice 0.
void sidecar_state_reset(sidecar_state* s) { *s = sidecar_state(); }

// The found flag plays no part here; only values that the file would hold count.
bool sidecar_state_empty(const sidecar_state& s) {
  for (int g : s.submixgrp)
    if (g) return false;
  return s.kfx == -2 && s.rows[0] == -2 && s.rows[1] == -2 && s.rows[2] == -2 && !s.fx_set[0] && !s.fx_set[1] &&
         !s.padname_count && !s.track_count && s.recq_strength == -2 && !s.autorest_count && !s.other_len;
}

void sidecar_parse(sidecar_state* s, const char* text, size_t len) {
  // This clears found as well, so a caller has to set it after parsing.
  sidecar_state_reset(s);
  reader r{s, 0};
  char line[kLineMax + 1];
  for (size_t at = 0; at < len;) {
    const char* nl = static_cast<const char*>(memchr(text + at, '\n', len - at));
    // The length includes the line feed, and the last line may lack one. Dropped lines advance by
    // the same length, so no tail of an overlong line is read as a new one.
    size_t n = nl ? size_t(nl - (text + at)) + 1 : len - at;
    if (n > kLineMax) {
      if (++r.bad <= kBadLinesLogged) bkn_log("sidecar: line too long, dropped\n");
    } else if (memchr(text + at, 0, n)) {
      if (++r.bad <= kBadLinesLogged) bkn_log("sidecar: line with a zero byte, dropped\n");
    } else {
      memcpy(line, text + at, n);
      // The line readers rely on this zero; text itself need not have one.
      line[n] = 0;
      read_line(r, line);
    }
    at += n;
  }
  if (r.bad > kBadLinesLogged) bkn_log("sidecar: %d more bad lines not logged\n", r.bad - kBadLinesLogged);
}

namespace {

struct writer {
  char* out;
  size_t len;
  __attribute__((format(printf, 2, 3))) void put(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(out + len, kSidecarTextMax - len, fmt, args);
    va_end(args);
    // vsnprintf returns the length it needed, even when it cut the text. Clamping to one below the
    // maximum keeps len on the terminating zero, so later calls add nothing and stay in bounds.
    if (n > 0) len = len + size_t(n) < kSidecarTextMax ? len + size_t(n) : kSidecarTextMax - 1;
  }
};

void put_fx(writer& w, const sidecar_state& s, int slot) {
  if (!s.fx_set[slot]) return;
  const sidecar_fx_params& p = s.fx[slot];
  const char* prefix = kFxPrefix[slot];
  // Only slot 0 writes its effect id; slot 1 reads back with the default -1. The "en" line is
  // always written, so a set slot stays set after a reload.
  if (slot == 0) w.put("%sfx=%d\n", prefix, p.effect_id);
  w.put("%sen=%d\n", prefix, p.enabled);
  // Nine significant digits are enough to bring a float back to the same value.
  for (int i = 0; i < p.count && i < 64; i++) w.put("%sp%d=%.9g\n", prefix, i, double(p.params[i]));
}

}  // namespace

// The buffer must hold kSidecarTextMax bytes, because the writer is bounded by that constant and
// is given no size.
size_t sidecar_format(const sidecar_state& s, char* out) {
  writer w{out, 0};
  w.put("v=%d\n", 1);
  if (s.kfx == -1)
    w.put("kfx=off\n");
  else if (s.kfx >= 4)
    w.put("kfx=hidden\n");
  else if (s.kfx != -2)
    w.put("kfx=%d\n", s.kfx);
  for (int row = 0; row < 3; row++)
    if (s.rows[row] >= 0 && s.rows[row] <= 2) w.put("%s=%s\n", kRowKeys[row], kRowValues[s.rows[row]]);
  put_fx(w, s, 0);
  put_fx(w, s, 1);
  for (int i = 0; i < s.padname_count; i++)
    w.put("padname.%s.%d=%s\n", s.padnames[i].program, s.padnames[i].pad, s.padnames[i].name);
  for (int i = 0; i < s.track_count; i++)
    if (s.tracks[i].midich) w.put("midich.%s=%d\n", s.tracks[i].name, s.tracks[i].midich);
  for (int i = 0; i < s.track_count; i++)
    if (s.tracks[i].mutegrp) w.put("mutegrp.%s=%d\n", s.tracks[i].name, s.tracks[i].mutegrp);
  for (int n = 0; n < 8; n++)
    if (s.submixgrp[n]) w.put("submixgrp.%d=%d\n", n + 1, s.submixgrp[n]);
  if (s.recq_strength != -2) w.put("recqstrength=%d\n", s.recq_strength);
  for (int i = 0; i < s.autorest_count; i++)
    w.put("autorest.%s.%d=%.9g\n", s.autorest[i].target, s.autorest[i].param, double(s.autorest[i].value));
  // The kept lines already end in line feeds and go out unchanged. The precision bounds the read,
  // as the buffer has no terminating zero.
  w.put("%.*s", int(s.other_len), s.other);
  return w.len;
}

bool sidecar_file_path(const char* project, char* out, size_t size) {
  size_t n = strlen(project);
  // The suffix match is case-sensitive. "/a/Song.xpj" becomes "/a/Song_[ProjectData]/.brakken".
  if (n < 4 || strcmp(project + n - 4, ".xpj") != 0) return false;
  int made = snprintf(out, size, "%.*s%s", int(n - 4), project, "_[ProjectData]/.brakken");
  // A length equal to size means the last byte was lost to the zero, so it fails too; out then
  // holds a cut path that must not be used.
  return made > 0 && size_t(made) < size;
}
