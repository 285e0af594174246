// The mirror's request handling on arbitrary bytes: the parser on a connection's buffer as
// keep-alive takes requests from its front, then the server itself reading the same bytes from
// a connection, answering and routing them. Every answer must be whole and in HTTP form.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "ui/mirror.h"

// What the routes call: no screen (503) and an empty page text.
int overlay_copy_shown(uint32_t*, int, int) { return -1; }
int a11y_format(char* out, size_t size, uint32_t*) {
  if (size) out[0] = 0;
  return 0;
}

namespace {

void parse_all(const uint8_t* data, size_t size) {
  static char buf[kMirrorRequestMax + 1];
  static mirror_request req;
  size_t len = size < kMirrorRequestMax ? size : kMirrorRequestMax;
  memcpy(buf, data, len);
  buf[len] = 0;
  while (mirror_parse(buf, len, "127.0.0.1", 7410, &req) == 1) {
    if (req.header_len > len || strlen(req.path) > kMirrorRequestMax) __builtin_trap();
    len -= req.header_len;
    memmove(buf, buf + req.header_len, len);
    buf[len] = 0;
  }
}

// Each answer: a status line, a Content-Length and exactly that many body bytes.
void check_answers(const std::string& out) {
  for (size_t at = 0; at < out.size();) {
    if (out.compare(at, 9, "HTTP/1.1 ") != 0) __builtin_trap();
    size_t end = out.find("\r\n\r\n", at);
    size_t length = out.find("\r\nContent-Length: ", at);
    if (end == std::string::npos || length == std::string::npos || length > end) __builtin_trap();
    at = end + 4 + strtoul(out.c_str() + length + 18, nullptr, 10);
    if (at > out.size()) __builtin_trap();
  }
}

void serve_all(const uint8_t* data, size_t size) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
  std::string out;
  std::thread client([&] {
    // the request bytes in, then the answers read until the server lets the connection go
    for (size_t at = 0; at < size;) {
      ssize_t n = send(pair[0], data + at, size - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += size_t(n);
    }
    shutdown(pair[0], SHUT_WR);
    char buf[65536];
    for (ssize_t n; (n = recv(pair[0], buf, sizeof buf, 0)) > 0;) out.append(buf, size_t(n));
  });
  mirror_serve(pair[1]);
  shutdown(pair[1], SHUT_RDWR);
  client.join();
  close(pair[0]);
  close(pair[1]);
  check_answers(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  parse_all(data, size);
  serve_all(data, size);
  return 0;
}
