// UTF-8 text in fixed buffers: cuts that never split a character, and counts of characters.
#pragma once
#include <cstddef>

inline bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of s cut to at most `max` bytes, less a character the cut (or the end of s)
// leaves incomplete. Bytes that no lead byte owns are cut like any other.
inline size_t utf8_cut(const char* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n]) n++;
  size_t lead = n;
  while (lead > 0 && n - lead < 3 && utf8_continuation(s[lead - 1])) lead--;
  if (lead == 0) return n;
  unsigned first = static_cast<unsigned char>(s[lead - 1]);
  size_t whole = first >= 0xF8 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  return n - (lead - 1) < whole ? lead - 1 : n;
}

// Copies src (null: "") into dst of `size` bytes, cut at a character boundary.
inline void utf8_copy(char* dst, size_t size, const char* src) {
  if (!size) return;
  size_t n = src ? utf8_cut(src, size - 1) : 0;
  for (size_t i = 0; i < n; i++) dst[i] = src[i];
  dst[n] = 0;
}

// The length in bytes of the first `chars` characters of s.
inline size_t utf8_prefix(const char* s, int chars) {
  size_t n = 0;
  for (int seen = 0; s[n]; n++)
    if (!utf8_continuation(s[n]) && seen++ == chars) break;
  return n;
}

inline int utf8_chars(const char* s) {
  int n = 0;
  for (; *s; s++) n += !utf8_continuation(*s);
  return n;
}
