// Test helper: what the library has logged so far (tests run with a private /tmp).
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// The lines logged so far that contain `what`, in order, each with its newline.
inline std::vector<std::string> log_lines(const char* what) {
  const std::string text = log_text();
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, end - at);
    if (line.find(what) != std::string::npos) out.push_back(line);
    at = end;
  }
  return out;
}
