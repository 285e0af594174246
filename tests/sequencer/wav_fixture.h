// Test helper: RIFF/WAVE files built byte by byte, and their samples read back.
#pragma once
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct wav_format {
  // tag 1 PCM, 3 float; written as 0xFFFE with this sub-format when extensible
  wav_format(int tag = 1, int channels = 1, int bits = 16, uint32_t rate = 44100, bool extensible = false)
      : tag(tag), channels(channels), bits(bits), rate(rate), extensible(extensible) {}
  int tag, channels, bits;
  uint32_t rate;
  bool extensible;
  std::string before, after;  // whole chunks around the data chunk
};

// Writes the low byte first. A negative value arrives sign-extended, so its low bytes are its
// two's complement form: -2 in two bytes is FE FF.
inline void wav_put(std::string& s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; i++) s += char(uint8_t(v >> (8 * i)));
}

// The size field leaves out the pad byte: a body of "abc" says 3 but the chunk takes 12 bytes. The
// id must have four characters.
inline std::string wav_chunk(const char* id, const std::string& body) {
  std::string s(id, 4);
  wav_put(s, body.size(), 4);
  s += body;
  if (body.size() & 1) s += '\0';
  return s;
}

// Integer samples as raw values, float samples as values (cast to float).
inline std::string wav_bytes(const wav_format& w, const std::vector<double>& samples) {
  std::string fmt;
  wav_put(fmt, w.extensible ? 0xFFFE : w.tag, 2);
  wav_put(fmt, w.channels, 2);
  wav_put(fmt, w.rate, 4);
  wav_put(fmt, uint64_t(w.rate) * w.channels * w.bits / 8, 4);
  wav_put(fmt, w.channels * w.bits / 8, 2);
  wav_put(fmt, w.bits, 2);
  if (w.extensible) {
    // The extension is 22 bytes: 2 for the valid bits, 4 for the channel mask and 16 for the
    // sub-format, whose first two bytes are the tag.
    wav_put(fmt, 22, 2);
    wav_put(fmt, w.bits, 2);
    wav_put(fmt, 0, 4);
    wav_put(fmt, w.tag, 2);
    // The length is given because the bytes contain zeros, which would end a plain C string.
    fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  std::string data;
  for (double v : samples) {
    // A float sample takes four bytes whatever bits says.
    if (w.tag == 3) {
      float f = float(v);
      uint32_t u;
      memcpy(&u, &f, 4);
      wav_put(data, u, 4);
    } else {
      // Goes through int64_t first, since converting a negative double straight to an unsigned
      // type is undefined.
      wav_put(data, uint64_t(int64_t(v)), w.bits / 8);
    }
  }
  std::string body = "WAVE" + wav_chunk("fmt ", fmt) + w.before + wav_chunk("data", data) + w.after;
  std::string s = "RIFF";
  // The RIFF size counts from "WAVE" on, so it is 8 less than the file's length.
  wav_put(s, body.size(), 4);
  return s + body;
}

inline std::string wav_read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline uint32_t wav_u32(const std::string& s, size_t at) {
  // The bytes are made unsigned first, otherwise a char above 0x7F could sign-extend over the
  // higher bytes.
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

// The samples of the first data chunk (integers as raw values).
inline std::vector<double> wav_samples(const std::string& s, int tag, int bits) {
  std::vector<double> out;
  // The walk starts at 12, after "RIFF", the size and "WAVE".
  for (size_t at = 12; at + 8 <= s.size();) {
    uint32_t size = wav_u32(s, at + 4);
    if (s.compare(at, 4, "data") == 0) {
      int bytes = bits / 8;
      for (size_t i = 0; i + bytes <= size; i += bytes) {
        uint64_t u = 0;
        for (int b = 0; b < bytes; b++) u |= uint64_t(uint8_t(s[at + 8 + i + b])) << (8 * b);
        if (tag == 3) {
          uint32_t w = uint32_t(u);
          float f;
          memcpy(&f, &w, 4);
          out.push_back(f);
        } else {
          // Shifting up and back down copies the sign bit: 16-bit 0xFFFE becomes -2.
          int64_t v = int64_t(u << (64 - bits)) >> (64 - bits);
          out.push_back(double(v));
        }
      }
      return out;
    }
    // Skips the pad byte after an odd chunk, so a size of 3 moves on by 12.
    at += 8 + size + (size & 1);
  }
  return out;
}
