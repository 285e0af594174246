// Test helper: what the library has logged so far (tests run with a private /tmp).
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include "core/bklog.h"

inline std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string log_text() {
  bklog_flush();
  return read_file("/tmp/brakmod.log");
}

// How often `part` stands in `text`, overlaps counted.
inline int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}
