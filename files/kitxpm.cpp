// The kit reader: one forward pass over the whole text, no tree, nothing allocated per byte.
#include "files/kitxpm.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/dynsym.h"
#include "core/safefile.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* skip_blanks(const char* p, const char* end) {
  while (p < end && blank(*p)) p++;
  return p;
}

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 names are compared as
// they are.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool same_ignoring_case(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool ends_with_ignoring_case(const char* s, size_t len, const char* tail) {
  size_t n = strlen(tail);
  return len >= n && same_ignoring_case(s + len - n, tail, n);
}

// Past the closing quote of the string whose opening quote is at p, or null when unterminated.
const char* past_string(const char* p, const char* end) {
  for (p++; p < end; p++) {
    // A backslash takes the next character with it, so the quote in "a\"b" does not end the
    // string. One as the last byte means the text was cut.
    if (*p == '\\') {
      if (++p >= end) return nullptr;
    } else if (*p == '"') {
      return p + 1;
    }
  }
  return nullptr;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = ascii_lower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The four hex digits after "\u" at p, or -1.
long hex4(const char* p, const char* end) {
  if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return -1;
  long v = 0;
  for (int i = 2; i < 6; i++) {
    int d = hex_digit(p[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// UTF-8 of code point cp (below 0x110000) into out; returns its length.
int utf8_encode(unsigned long cp, char out[4]) {
  // The first byte carries the length and the top bits, the others six bits apiece: 0xE9 becomes
  // C3 A9.
  if (cp < 0x80) {
    out[0] = char(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = char(0xC0 | cp >> 6);
    out[1] = char(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = char(0xE0 | cp >> 12);
    out[1] = char(0x80 | (cp >> 6 & 0x3F));
    out[2] = char(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | cp >> 18);
  out[1] = char(0x80 | (cp >> 12 & 0x3F));
  out[2] = char(0x80 | (cp >> 6 & 0x3F));
  out[3] = char(0x80 | (cp & 0x3F));
  return 4;
}

// Appends n bytes when they leave room for the terminator.
bool put(char* buf, size_t size, size_t* pos, const char* bytes, int n) {
  // The bytes go in whole or not at all, so a full buffer does not split a UTF-8 character.
  if (*pos + size_t(n) >= size) return false;
  memcpy(buf + *pos, bytes, size_t(n));
  *pos += size_t(n);
  return true;
}

// ---- gzip JSON kits ----

using gzfile = void*;
struct zlib_calls {
  gzfile (*dopen)(int, const char*);
  int (*read)(gzfile, void*, unsigned);
  int (*close)(gzfile);
  const char* (*error)(gzfile, int*);
};

std::atomic<void*> zlib_handle;  // opened once, kept for the life of the process

bool find_zlib(zlib_calls* z) {
  void* lib = zlib_handle.load(std::memory_order_acquire);
  if (!lib) {
    // Two threads that get here together both open the library, but dlopen gives them the same
    // handle, so either store is right.
    lib = dlopen("libz.so.1", RTLD_NOW);
    if (!lib) return false;
    zlib_handle.store(lib, std::memory_order_release);
  }
  z->dopen = dynsym_fn<decltype(z->dopen)>(lib, "gzdopen");
  z->read = dynsym_fn<decltype(z->read)>(lib, "gzread");
  z->close = dynsym_fn<decltype(z->close)>(lib, "gzclose");
  z->error = dynsym_fn<decltype(z->error)>(lib, "gzerror");
  return z->dopen && z->read && z->close && z->error;
}

// The whole decompressed text of the open file, NUL-terminated, or null (too big, unreadable,
// or a stream that ends before its gzip trailer).
char* read_gzip_text(int fd, size_t* len) {
  zlib_calls z;
  if (!find_zlib(&z)) return nullptr;
  // gzclose closes the descriptor it was given, so zlib gets a copy and kitxpm_parse can still
  // close its own.
  int own = dup(fd);
  if (own < 0) return nullptr;
  gzfile f = z.dopen(own, "rb");
  if (!f) {
    // A failed gzdopen does not take over the descriptor, so the copy is closed here.
    close(own);
    return nullptr;
  }
  // Starts at 1 MiB and doubles when full. The extra byte in each allocation is for the
  // terminator.
  size_t cap = size_t(1) << 20, n = 0;
  char* text = static_cast<char*>(malloc(cap + 1));
  while (text) {
    int got = z.read(f, text + n, unsigned(cap - n));
    if (got < 0) break;
    if (got == 0) {
      int err = 0;
      z.error(f, &err);
      if (err != 0) break;  // a cut stream reads as an end, only gzerror tells
      z.close(f);
      text[n] = 0;
      *len = n;
      return text;
    }
    n += size_t(got);
    // A short read is not the end of the text; only a read of 0 is.
    if (n < cap) continue;
    // The size limit is tested when the buffer is full, so a text that exactly fills the last
    // buffer is refused too.
    if (cap >= kKitJsonCap) break;
    cap *= 2;
    char* bigger = static_cast<char*>(realloc(text, cap + 1));
    // After a failed realloc the old block still belongs to `text` and is freed below.
    if (!bigger) break;
    text = bigger;
  }
  free(text);
  z.close(f);
  return nullptr;
}

// A drum program's type is the number 0.
bool type_is_zero(const char* v) { return v[0] == '0' && !(v[1] >= '0' && v[1] <= '9'); }

// One element of "instruments": the first layer with a sample name, looked up in the folder.
void read_instrument(const char* element, const char* end, int position, kit_info* kit) {
  const char* layers = kitxpm_json_find(element, end, "layersv");
  if (!layers || *layers != '[') return;
  char name[256] = {}, file[256] = {};
  for (const char* layer = layers + 1;;) {
    layer = skip_blanks(layer, end);
    if (layer >= end || *layer == ']') break;
    const char* v = kitxpm_json_find(layer, end, "sampleName");
    if (v && kitxpm_json_string(v, end, name, sizeof name) && name[0]) {
      if (const char* f = kitxpm_json_find(layer, end, "sampleFile")) kitxpm_json_string(f, end, file, sizeof file);
    }
    if (name[0]) break;
    layer = kitxpm_json_skip(layer, end);
    if (!layer) break;
    layer = skip_blanks(layer, end);
    if (layer >= end || *layer != ',') break;
    layer++;
  }
  if (!name[0]) return;
  char found[256];
  // The file name is tried first and the sample name is the fallback, also when the layer has no
  // "sampleFile".
  if ((file[0] && kitxpm_find_wav(kit->folder, file, found)) || kitxpm_find_wav(kit->folder, name, found)) {
    kit->pad[kit->count] = position;
    memcpy(kit->sample[kit->count], found, sizeof found);
    kit->count++;
  } else {
    kit->missing++;
  }
}

int read_gzip_json(int fd, const char* path, bool track, kit_info* kit) {
  const char* suffix = track ? "_[TrackData]" : "_[ProgramData]";
  size_t len = strlen(path);
  // Cuts the dot and three letters of the extension: "/k/A.xtd" looks for its samples in
  // "/k/A_[TrackData]", and another kit "/k/B.xpm" in "/k/B_[ProgramData]".
  size_t stem = len >= 4 ? len - 4 : 0;
  // Tested before copying; >= leaves the byte for the terminator.
  if (stem + strlen(suffix) >= sizeof kit->folder) return kKitUnreadable;
  memcpy(kit->folder, path, stem);
  strcpy(kit->folder + stem, suffix);

  size_t n;
  char* text = read_gzip_text(fd, &n);
  if (!text) return kKitUnreadable;
  const char* end = text + n;
  int result = kKitUnreadable;
  // Starts at the first brace, so anything in front of the JSON object is passed over.
  const char* top = static_cast<const char*>(memchr(text, '{', n));
  const char* data = top ? kitxpm_json_find(top, end, "data") : nullptr;
  // A track keeps its program one level deeper than a kit does. The name is read from `data` in
  // both cases.
  const char* prog = data && track ? kitxpm_json_find(data, end, "program") : data;
  const char* type = prog ? kitxpm_json_find(prog, end, "type") : nullptr;
  // A missing type leaves the result unreadable, while another type is a readable file of the
  // wrong kind.
  if (type && !type_is_zero(type)) result = kKitNotDrum;
  if (type && type_is_zero(type)) {
    result = kKitRead;
    if (const char* name = kitxpm_json_find(data, end, "name")) kitxpm_json_string(name, end, kit->name, sizeof kit->name);
    const char* drum = kitxpm_json_find(prog, end, "drum");
    const char* list = drum ? kitxpm_json_find(drum, end, "instruments") : nullptr;
    if (list && *list == '[') {
      const char* p = list + 1;
      // `i` is the place in the list and becomes the pad number, so it also advances over
      // instruments without a sample. Pads therefore keep their numbers when earlier ones are
      // empty.
      for (int i = 0; i < 128 && kit->count < 128; i++) {
        p = skip_blanks(p, end);
        if (p >= end) result = kKitUnreadable;
        if (p >= end || *p == ']') break;
        if (*p == '{') read_instrument(p, end, i, kit);
        // Moves past the whole element from its start, whatever read_instrument found in it.
        p = kitxpm_json_skip(p, end);
        if (p) p = skip_blanks(p, end);
        if (!p || p >= end) result = kKitUnreadable;  // a cut element, or a list cut after one
        if (!p || p >= end || *p != ',') break;
        p++;
      }
    } else if (!kitxpm_json_skip(prog, end)) {
      result = kKitUnreadable;  // no list because the text was cut before it
    }
  }
  free(text);
  return result;
}

// ---- legacy XML kits ----

const char* find_text(const char* from, const char* end, const char* what) {
  // Also keeps the subtraction from wrapping round to a huge length when `from` is past the end.
  if (from >= end) return nullptr;
  return static_cast<const char*>(memmem(from, size_t(end - from), what, strlen(what)));
}

// The whole open file, 1 byte to 32 MiB, NUL-terminated, or null.
char* read_whole(int fd, size_t* len) {
  struct stat st;
  char* text = nullptr;
  if (fstat(fd, &st) == 0 && st.st_size >= 1 && size_t(st.st_size) <= kKitXmlCap) {
    size_t size = size_t(st.st_size), n = 0;
    text = static_cast<char*>(malloc(size + 1));
    while (text && n < size) {
      ssize_t got = pread(fd, text + n, size - n, off_t(n));
      // An error, or a file that became shorter than fstat said, drops the text instead of
      // returning part of it.
      if (got <= 0) {
        free(text);
        text = nullptr;
        break;
      }
      n += size_t(got);
    }
    if (text) {
      text[size] = 0;
      *len = size;
    }
  }
  return text;
}

// The decimal number at p (digits only; anything past 999 counts as too big).
int xml_number(const char* p, const char* end) {
  int v = 0;
  // Stops growing once past 999, so long digit runs cannot overflow: "12345" stays at 1234. No
  // digits give 0, which xml_instrument refuses.
  for (; p < end && *p >= '0' && *p <= '9'; p++) v = v > 999 ? v : v * 10 + (*p - '0');
  return v;
}

void xml_instrument(const char* body, const char* close, int number, kit_info* kit) {
  static const char kOpen[] = "<SampleName>", kClose[] = "</SampleName>";
  char name[256];
  // Looks no further than this instrument's closing tag, so a name of the next one is not taken.
  for (const char* p = body; (p = find_text(p, close, kOpen));) {
    p += strlen(kOpen);
    const char* stop = find_text(p, close, kClose);
    if (!stop) return;
    kitxpm_xml_text(p, stop, name, sizeof name, false);
    p = stop + strlen(kClose);
    // An empty layer is passed over and the next one tried; the first layer with a name decides.
    if (!name[0]) continue;
    // XML numbers run from 1 to 128 and pads from 0 to 127. A number outside counts neither as a
    // sample nor as missing.
    if (number < 1 || number > 128) return;
    char found[256];
    if (kitxpm_find_wav(kit->folder, name, found)) {
      kit->pad[kit->count] = number - 1;
      memcpy(kit->sample[kit->count], found, sizeof found);
      kit->count++;
    } else {
      kit->missing++;
    }
    return;
  }
}

// The instrument list or the program is closed after `from`: nothing of the kit was cut away.
bool xml_closed(const char* from, const char* end) {
  return find_text(from, end, "</Instruments>") || find_text(from, end, "</Program>");
}

int read_xml(int fd, const char* path, kit_info* kit) {
  size_t n;
  char* text = read_whole(fd, &n);
  if (!text) return kKitUnreadable;
  const char* end = text + n;
  // Matched byte for byte, so a file without exactly this text is reported as not a drum kit.
  const char* tag = find_text(text, end, "<Program type=\"Drum\"");
  if (!tag) {
    free(text);
    return kKitNotDrum;
  }
  // Searched without its ">", so a tag with attributes is found as well; the name starts after the
  // ">".
  if (const char* open = find_text(tag, end, "<ProgramName")) {
    const char* body = static_cast<const char*>(memchr(open, '>', size_t(end - open)));
    const char* close = body ? find_text(body, end, "</") : nullptr;
    if (close) kitxpm_xml_text(body + 1, close, kit->name, sizeof kit->name, true);
  }
  // XML kits keep their samples beside the kit file, so the folder is the path up to the last
  // slash, or "." when there is none.
  const char* slash = strrchr(path, '/');
  if (slash) {
    size_t dir = size_t(slash - path) < sizeof kit->folder - 1 ? size_t(slash - path) : sizeof kit->folder - 1;
    memcpy(kit->folder, path, dir);
    kit->folder[dir] = 0;
  } else {
    strcpy(kit->folder, ".");
  }
  static const char kInstrument[] = "<Instrument number=\"", kEnd[] = "</Instrument>";
  int result = kKitRead;
  for (const char* p = tag; kit->count < 128;) {
    const char* at = find_text(p, end, kInstrument);
    // When no further instrument is found, `body` stays at the last closing tag, and the check
    // below looks for the end of the list from there.
    const char* body = at ? at + strlen(kInstrument) : p;
    const char* close = at ? find_text(body, end, kEnd) : nullptr;
    if (!close) {
      if (!xml_closed(body, end)) result = kKitUnreadable;  // the file ends inside the kit
      break;
    }
    xml_instrument(body, close, xml_number(body, close), kit);
    p = close;
  }
  free(text);
  return result;
}

// A numeric character reference at p ("&#65;", "&#x41;"): its value and length, or false.
bool xml_char_ref(const char* p, const char* end, unsigned long* value, size_t* len) {
  const char* q = p + 2;
  if (end - p < 3 || p[1] != '#') return false;
  bool hex = *q == 'x' || *q == 'X';
  if (hex) q++;
  unsigned long v = 0;
  const char* digits = q;
  for (; q < end; q++) {
    int d = hex ? hex_digit(*q) : (*q >= '0' && *q <= '9' ? *q - '0' : -1);
    if (d < 0) break;
    // Stops growing past the highest code point, so long references cannot overflow.
    v = v > 0x10FFFF ? v : v * (hex ? 16 : 10) + unsigned(d);
  }
  // Needs at least one digit and the semicolon. The value 0 is refused because it would end the
  // text early. "&#x41;" gives 65 and length 6.
  if (q == digits || q >= end || *q != ';' || v < 1 || v > 0x10FFFF) return false;
  *value = v;
  *len = size_t(q + 1 - p);
  return true;
}

}  // namespace

// Returns the place just after one value, or null when it is cut or missing. Strings are jumped
// whole, so brackets inside them are not counted. In [1,{"a":2}],3 the depth goes 1, 2, 1, 0 and
// the result points at the last comma.
const char* kitxpm_json_skip(const char* p, const char* end) {
  p = skip_blanks(p, end);
  int depth = 0;
  while (p < end) {
    char c = *p;
    if (c == '"') {
      p = past_string(p, end);
      if (!p) return nullptr;
      if (depth == 0) return p;
      continue;
    }
    if (c == '[' || c == '{') {
      depth++;
    } else if (c == ']' || c == '}') {
      // A closing bracket before any value means there is none here.
      if (depth == 0) return nullptr;
      if (--depth == 0) return p + 1;
    } else if (depth == 0) {
      while (p < end && *p != ',' && *p != '}' && *p != ']' && *p && !blank(*p)) p++;
      return p;
    }
    p++;
  }
  // Depth 0 here means there were only blanks; any other depth means the text ended inside a list
  // or object.
  return depth == 0 ? p : nullptr;
}

// Finds keys of this object only, as nested values are skipped whole, and the first of equal keys
// wins. The result may be `end` itself when nothing follows the colon; the terminator there keeps
// the callers' look at the first character valid.
const char* kitxpm_json_find(const char* object, const char* end, const char* key) {
  const char* p = skip_blanks(object, end);
  if (p >= end || *p != '{') return nullptr;
  size_t key_len = strlen(key);
  for (p++;;) {
    p = skip_blanks(p, end);
    if (p >= end || *p != '"') return nullptr;
    const char* key_end = past_string(p, end);
    if (!key_end) return nullptr;
    // Compares the raw bytes between the quotes, so a key written with escapes does not match.
    bool match = size_t(key_end - 1 - (p + 1)) == key_len && memcmp(p + 1, key, key_len) == 0;
    p = skip_blanks(key_end, end);
    if (p >= end || *p != ':') return nullptr;
    p = skip_blanks(p + 1, end);
    if (match) return p;
    p = kitxpm_json_skip(p, end);
    if (!p) return nullptr;
    p = skip_blanks(p, end);
    if (p >= end || *p != ',') return nullptr;
    p++;
  }
}

// Returns true only for a complete string that fits. On false `buf` may hold a part without a
// terminator, which is why the callers here pass zeroed buffers.
bool kitxpm_json_string(const char* p, const char* end, char* buf, size_t size) {
  p = skip_blanks(p, end);
  if (p >= end || *p != '"') return false;
  size_t pos = 0;
  for (p++; p < end; p++) {
    char bytes[4];
    int n = 1;
    if (*p == '"') {
      buf[pos] = 0;
      return true;
    }
    if (*p != '\\') {
      bytes[0] = *p;
    } else if (p + 1 >= end) {
      return false;
    } else {
      switch (p[1]) {
        case '"': case '\\': case '/': bytes[0] = p[1]; break;
        case 'b': bytes[0] = '\b'; break;
        case 'f': bytes[0] = '\f'; break;
        case 'n': bytes[0] = '\n'; break;
        case 'r': bytes[0] = '\r'; break;
        case 't': bytes[0] = '\t'; break;
        case 'u': {
          long cp = hex4(p, end);
          if (cp <= 0) return false;
          long low = cp >= 0xD800 && cp <= 0xDBFF ? hex4(p + 6, end) : -1;
          if (low >= 0xDC00 && low <= 0xDFFF) {
            n = utf8_encode(0x10000 + (unsigned long)((cp - 0xD800) << 10) + (unsigned long)(low - 0xDC00), bytes);
            p += 6;
          } else {
            n = utf8_encode((unsigned long)cp, bytes);
          }
          // Passes the four digits; the "u" and the backslash are passed by the p++ below and the
          // one in the loop.
          p += 4;
          break;
        }
        default: return false;
      }
      p++;
    }
    if (!put(buf, size, &pos, bytes, n)) return false;
  }
  return false;
}

// Unlike kitxpm_json_string, a text that is too long is cut after the last whole character and
// still terminated.
void kitxpm_xml_text(const char* p, const char* end, char* buf, size_t size, bool trim) {
  static const struct {
    const char* text;
    char c;
  } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  if (!size) return;
  if (trim) p = skip_blanks(p, end);
  size_t pos = 0;
  while (p < end) {
    char bytes[4] = {*p};
    int n = 1;
    size_t used = 1;
    unsigned long cp;
    if (*p == '&' && xml_char_ref(p, end, &cp, &used)) {
      n = utf8_encode(cp, bytes);
    } else if (*p == '&') {
      // An unknown entity matches nothing, so its "&" is copied as it stands and the rest follows
      // as plain text.
      for (const auto& e : kEntities) {
        size_t len = strlen(e.text);
        if (size_t(end - p) >= len && memcmp(p, e.text, len) == 0) {
          bytes[0] = e.c;
          used = len;
          break;
        }
      }
    }
    if (!put(buf, size, &pos, bytes, n)) break;
    p += used;
  }
  while (trim && pos > 0 && blank(buf[pos - 1])) pos--;
  buf[pos] = 0;
}

bool kitxpm_find_wav(const char* folder, const char* name, char out[256]) {
  size_t len = strlen(name);
  // A name with a slash could lead out of the folder, so it is refused before any lookup.
  if (!len || strchr(name, '/')) return false;
  // The length test asks for a character before ".wav". A name without the extension is matched
  // with it added: "Kick" finds "kick.WAV", whose 8 characters are 4 + 4.
  bool wav = len >= 5 && ends_with_ignoring_case(name, len, ".wav");
  DIR* dir = opendir(folder);
  if (!dir) return false;
  bool found = false;
  while (const dirent* e = readdir(dir)) {
    size_t n = strlen(e->d_name);
    // Leaves out dot entries and names that would not fit `out` with their terminator.
    if (e->d_name[0] == '.' || n >= 256) continue;
    bool match = wav ? n == len && same_ignoring_case(e->d_name, name, n)
                     : n == len + 4 && same_ignoring_case(e->d_name, name, len) && ends_with_ignoring_case(e->d_name, n, ".wav");
    if (match) {
      // Hands back the spelling on disk, which is the one needed to open the file where case
      // matters.
      memcpy(out, e->d_name, n + 1);
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

int kitxpm_parse(const char* path, kit_info* kit) {
  // The readers count up from these zeros and rely on them to end the name buffer.
  memset(kit, 0, sizeof *kit);
  // Opened once and read only through this descriptor: a FIFO, a link or a folder at the path
  // is refused without waiting, and nothing swapped in later is read by name.
  int fd = safefile_open(path, O_RDONLY, 0);
  if (fd < 0) return kKitUnreadable;
  size_t len = strlen(path);
  // The magic bytes are read with pread, which leaves the file offset at 0. The descriptor that
  // read_gzip_text copies shares that offset, so a plain read here would make zlib start two bytes
  // late.
  unsigned char magic[2] = {};
  int result;
  // A track is known by its extension alone; other files are told apart by their first two bytes,
  // and those that are not gzip are read as XML.
  if (len >= 5 && ends_with_ignoring_case(path, len, ".xtd"))
    result = read_gzip_json(fd, path, true, kit);
  else if (pread(fd, magic, 2, 0) == 2 && magic[0] == 0x1F && magic[1] == 0x8B)
    result = read_gzip_json(fd, path, false, kit);
  else
    result = read_xml(fd, path, kit);
  close(fd);
  return result;
}
