// Test helper: HTTP over loopback TCP, for the screen mirror's tests and its benchmark.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

// A port nothing listens on now.
inline int loopback_free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// A connection to 127.0.0.1:port whose reads give up after `timeout_s`; -1 when refused.
inline int loopback_connect(int port, int timeout_s = 15) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  timeval t{timeout_s, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  return s;
}

// Reads one whole answer into `in` (its head, then Content-Length bytes of body): the length of
// the head through its blank line, or 0 when the connection ended first.
inline size_t loopback_read_answer(int s, std::string& in, size_t* total) {
  char buf[65536];
  size_t end = std::string::npos;
  for (;;) {
    if (end == std::string::npos && (end = in.find("\r\n\r\n")) != std::string::npos) {
      size_t at = in.find("Content-Length: ");
      *total = end + 4 + (at < end ? std::stoul(in.substr(at + 16)) : 0);
    }
    if (end != std::string::npos && in.size() >= *total) return end + 4;
    ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    in.append(buf, size_t(n));
  }
}
