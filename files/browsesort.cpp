#include "files/browsesort.h"

#include <cstring>

#include "core/builds/layout.h"
#include "core/peek.h"

namespace L = stock_layout;

namespace {

// The extension of the n bytes at s: after the last part's last ".", none when that
// "." starts the part.
const char* extension_of(const char* s, size_t n, size_t* len) {
  const char* end = s + n;
  const char* dot = static_cast<const char*>(memrchr(s, '.', n));
  // a "." that starts the last part, or one before a later "/", gives none
  if (!dot || dot == s || dot[-1] == '/' || memchr(dot, '/', size_t(end - dot))) {
    *len = 0;
    return end;
  }
  *len = size_t(end - dot - 1);
  return dot + 1;
}

// ASCII case folding, as strcasecmp's in the C locale
int fold(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
}

int extension_compare(const char* a, size_t la, const char* b, size_t lb) {
  for (size_t i = 0; i < la && i < lb; i++) {
    int x = fold(a[i]), y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return la == lb ? 0 : la < lb ? -1 : 1;
}

constexpr uint64_t kOnes = 0x0101010101010101ull, kLow7 = 0x7f7f7f7f7f7f7f7full, kHigh = 0x8080808080808080ull;

// 0x80 in the bytes of w that equal c
uint64_t bytes_equal(uint64_t w, unsigned char c) {
  uint64_t t = w ^ (kOnes * c);
  return ~(((t & kLow7) + kLow7) | t | kLow7);
}

// The folded extension of the n bytes at s, from their last 8 bytes alone, as a number that orders
// like the text (then the length): false when those bytes do not tell (a "/", or no "." or one at
// their start in a longer name). The sort's hot path: no byte loop, few branches.
inline __attribute__((always_inline)) bool extension_key(const char* s, size_t n, uint64_t* key, size_t* len) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the window is read little-endian");
  uint64_t w = 0;
  size_t first = 0;  // the window's first byte of the name
  if (n >= 8) {
    memcpy(&w, s + n - 8, 8);
  } else if (n >= 4) {
    // two loads that overlap: the same bytes in the same places
    uint32_t lo, hi;
    first = 8 - n;
    memcpy(&lo, s, 4);
    memcpy(&hi, s + n - 4, 4);
    w = uint64_t(hi) << 32 | uint64_t(lo) << (8 * first);
  } else {
    first = 8 - n;
    for (size_t i = 0; i < n; i++) w |= uint64_t(static_cast<unsigned char>(s[i])) << (8 * (first + i));
  }
  if (bytes_equal(w, '/')) return false;
  uint64_t dots = bytes_equal(w, '.');
  if (!dots) {
    if (n >= 8) return false;
    *key = *len = 0;
    return true;
  }
  size_t k = size_t(63 - __builtin_clzll(dots)) / 8;
  if (k == first) {
    if (n >= 8) return false;
    *key = *len = 0;  // the only "." starts the name
    return true;
  }
  *len = 7 - k;
  uint64_t ext = k == 7 ? 0 : w >> (8 * (k + 1));
  uint64_t h = ext & kLow7, upper = (h + kOnes * (0x80 - 'A')) & ~(h + kOnes * (0x80 - 'Z' - 1)) & ~ext & kHigh;
  *key = __builtin_bswap64(ext | (upper >> 2));
  return true;
}

inline __attribute__((always_inline)) int order_of(int order, int fa, int fb, const char* na, size_t la, const char* nb, size_t lb, int64_t da, int64_t db) {
  if ((fa != 0) != (fb != 0)) return fa ? -1 : 1;
  if (order == 2) {
    uint64_t ka, kb;
    size_t ea, eb;
    if (extension_key(na, la, &ka, &ea) && extension_key(nb, lb, &kb, &eb)) {
      if (ka != kb) return ka < kb ? -1 : 1;
      if (ea != eb) return ea < eb ? -1 : 1;
      return 0;
    }
    const char *xa = extension_of(na, la, &ea), *xb = extension_of(nb, lb, &eb);
    if (int c = extension_compare(xa, ea, xb, eb)) return c;
  }
  if (order == 1 && da != db) return da > db ? -1 : 1;
  return 0;
}

}  // namespace

const char* browsesort_extension(const char* path) {
  size_t n;
  return extension_of(path, strlen(path), &n);
}

int browsesort_order(int order, const browsesort_entry& a, const browsesort_entry& b) {
  return order_of(order, a.folder, b.folder, a.path, strlen(a.path), b.path, strlen(b.path), a.date, b.date);
}

const char* browsesort_order_name(int order) {
  static const char* const kNames[] = {"Sort: Name", "Sort: Date", "Sort: Type"};
  return order >= 0 && order < 3 ? kNames[order] : kNames[0];
}

void browsesort_read_safe(const peek_range* ranges, int n, const unsigned char** at) {
  unsigned char ok[2] = {};
  if (n > 2) n = 2;
  peek_ranges(ranges, n, ok);
  for (int i = 0; i < n; i++) at[i] = ok[i] ? static_cast<const unsigned char*>(ranges[i].dst) : nullptr;
}

void browsesort_read_direct(const peek_range* ranges, int n, const unsigned char** at) {
  for (int i = 0; i < n; i++) at[i] = reinterpret_cast<const unsigned char*>(ranges[i].src);
}

namespace {

// In place, a comparison is a few loads: no ranges, no copies
template <bool kInPlace>
int compare_with(int order, uintptr_t a, uintptr_t b, browsesort_read_fn* read) {
  constexpr size_t kRecord = L::entry_date + 8, kName = 512;
  static const unsigned char kNone[kRecord] = {};
  const unsigned char* at[2] = {reinterpret_cast<const unsigned char*>(a), reinterpret_cast<const unsigned char*>(b)};
  alignas(8) unsigned char rec[kInPlace ? 1 : 2][kRecord];
  if (!kInPlace) {
    peek_range ranges[2] = {{rec[0], a, kRecord}, {rec[kInPlace ? 0 : 1], b, kRecord}};
    read(ranges, 2, at);
    for (int i = 0; i < 2; i++)
      if (!at[i]) at[i] = kNone;
  }
  const char* names[2] = {"", ""};
  size_t sizes[2] = {};
  char text[kInPlace ? 1 : 2][kInPlace ? 1 : kName];
  if (order == 2) {
    peek_range texts[2];
    int which[2], n = 0;
    for (int i = 0; i < 2; i++) {
      uint64_t data, size;
      memcpy(&data, at[i] + L::entry_name + L::string_data, 8);
      memcpy(&size, at[i] + L::entry_name + L::string_size, 8);
      // a name cut to the buffer keeps no true extension: none
      if (data && size && size < kName) {
        if (kInPlace) {
          names[i] = reinterpret_cast<const char*>(data);
          sizes[i] = size_t(size);
        } else {
          which[n] = i;
          texts[n++] = {text[kInPlace ? 0 : i], uintptr_t(data), size_t(size)};
        }
      }
    }
    const unsigned char* got[2] = {};
    if (n) read(texts, n, got);
    for (int j = 0; j < n; j++)
      if (got[j]) {
        names[which[j]] = reinterpret_cast<const char*>(got[j]);
        sizes[which[j]] = texts[j].len;
      }
  }
  int64_t da = 0, db = 0;
  if (order == 1) {
    memcpy(&da, at[0] + L::entry_date, 8);
    memcpy(&db, at[1] + L::entry_date, 8);
  }
  return order_of(order, at[0][L::entry_folder], at[1][L::entry_folder], names[0], sizes[0], names[1], sizes[1], da, db);
}

}  // namespace

int browsesort_compare_entries(int order, uintptr_t a, uintptr_t b, browsesort_read_fn* read) {
  return read == browsesort_read_direct ? compare_with<true>(order, a, b, read) : compare_with<false>(order, a, b, read);
}
