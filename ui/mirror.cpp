// The screen mirror's server: one listener thread and at most four connection threads, each
// serving keep-alive requests one after another until an error or a time limit.
#include "ui/mirror.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/dynsym.h"
#include "core/thread.h"
#include "ui/a11y.h"
#include "ui/overlay.h"

#ifndef MIRROR_ADDRESS
#define MIRROR_ADDRESS "127.0.0.1"
#endif

namespace {

constexpr int kWidth = 320, kHeight = 240, kMaxClients = 4, kDefaultPort = 7410;
constexpr int64_t kRequestUs = 10 * 1000000LL;  // a whole request head, from its start
// A client whose head is not complete this long after it began gives its place to a waiting one.
constexpr int64_t kSlowHeadUs = 1000000;
constexpr int64_t kLingerUs = 1000000;  // reading what a refused client still sends
constexpr size_t kRaw = size_t(kHeight) * (1 + 3 * kWidth);  // 230640
constexpr size_t kPngExtra = 57;  // signature, IHDR, the IDAT frame and IEND around the data

extern const char kViewerPage[];
extern const char kSpeechPage[];

mirror_zlib zlib;
int port = kDefaultPort;

// ---- the four places for clients ----
// A connection thread's phase, so that a waiting client can take the place of one that is
// idle between keep-alive requests, or slow to send its head; never of one being answered.
enum client_phase { kFree, kHead, kIdle, kAnswer };
struct client_slot {
  client_phase phase;
  int fd;           // -1 until accepted
  int64_t since;    // the head's start (kHead) or the last answer's start (kAnswer, kIdle), in us
  bool kicked;      // shut down for a waiting client
};
constinit std::mutex slots_lock;
client_slot slots[kMaxClients];
using page_text_fn = int (*)(char*, size_t, uint32_t*);
constinit std::atomic<page_text_fn> page_text = a11y_format;

// ---- frame state ----
constinit std::mutex frame_lock;
uint32_t last_copy[kWidth * kHeight];
uint32_t copied[kWidth * kHeight];
int64_t last_copy_ms;
unsigned char* png;
size_t png_capacity, png_size;
uint32_t frame_counter;
int64_t copy_max_us, encode_max_us;

constinit std::mutex text_lock;
char text_buf[8192];

int64_t now_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

bool ends_with_local(const char* host, size_t len) {
  return len >= 7 && !strncasecmp(host + len - 6, ".local", 6);
}

// The Host header names this device: its address or a ".local" name, on our port.
bool host_ok(const char* header, const char* address, int listen_port) {
  const char* at = nullptr;
  for (const char* p = header; (p = strstr(p, "\r\n")) != nullptr; p += 2)
    if (!strncasecmp(p + 2, "Host:", 5)) {
      at = p + 7;
      break;
    }
  if (!at) return false;
  while (*at == ' ' || *at == '\t') at++;
  size_t len = strcspn(at, " \t\r");
  const char* colon = static_cast<const char*>(memchr(at, ':', len));
  size_t host_len = len;
  if (colon) {
    host_len = size_t(colon - at);
    const char* digits = colon + 1;
    size_t digit_len = len - host_len - 1;
    if (digit_len == 0 || digit_len > 5 || strspn(digits, "0123456789") < digit_len) return false;
    if (atoi(digits) != listen_port) return false;
  }
  if (host_len == strlen(address) && !strncmp(at, address, host_len)) return true;
  return ends_with_local(at, host_len);
}

// Sends every byte of the pieces in as few calls as the socket takes: an answer in one
// segment, never a header left waiting for the peer's delayed acknowledgement.
bool send_all(int fd, iovec* iov, int count) {
  while (count > 0) {
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = size_t(count);
    ssize_t n = sendmsg(fd, &m, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    for (; count > 0 && size_t(n) >= iov->iov_len; iov++, count--) n -= ssize_t(iov->iov_len);
    if (count > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + n;
      iov->iov_len -= size_t(n);
    }
  }
  return true;
}

bool answer(int fd, const char* status, const char* type, const void* body, size_t len, const char* extra = "") {
  char head[320];
  int n = snprintf(head, sizeof head,
                   "HTTP/1.1 %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\nCache-Control: no-store\r\n"
                   "X-Content-Type-Options: nosniff\r\n%s\r\n",
                   status, type, len, extra);
  if (n < 0 || size_t(n) >= sizeof head) return false;
  iovec parts[2] = {{head, size_t(n)}, {const_cast<void*>(body), len}};
  return send_all(fd, parts, len ? 2 : 1);
}

bool answer_frame(int fd, uint32_t n) {
  std::unique_lock g(frame_lock);
  int64_t t = now_us();
  if (!png_size || t / 1000 - last_copy_ms >= 40) {
    if (overlay_copy_shown(copied, kWidth, kHeight) != 0) {
      if (!png_size) {
        g.unlock();
        return answer(fd, "503 Service Unavailable", "text/plain", "no screen", 9);
      }
    } else {
      int64_t after = now_us();
      last_copy_ms = after / 1000;
      if (after - t > copy_max_us) copy_max_us = after - t;
      if (!png_size || memcmp(copied, last_copy, sizeof copied) != 0) {
        memcpy(last_copy, copied, sizeof copied);
        int64_t e0 = now_us();
        png_size = mirror_png(zlib, last_copy, &png, &png_capacity);
        if (!png_size) {
          g.unlock();
          return answer(fd, "503 Service Unavailable", "text/plain", "no screen", 9);
        }
        int64_t spent = now_us() - e0;
        if (spent > encode_max_us) encode_max_us = spent;
        if (++frame_counter % 100 == 0) {
          bkn_log("mirror: frame %u, copy max %lld us, encode max %lld us, png %zu B\n", frame_counter,
                  (long long)copy_max_us, (long long)encode_max_us, png_size);
          copy_max_us = encode_max_us = 0;
        }
      }
    }
  }
  uint32_t counter = frame_counter;
  if (n == counter) {
    g.unlock();
    return answer(fd, "204 No Content", "image/png", nullptr, 0);
  }
  size_t size = png_size;
  unsigned char* copy = static_cast<unsigned char*>(malloc(size));
  if (!copy) return false;
  memcpy(copy, png, size);
  g.unlock();
  char extra[32];
  snprintf(extra, sizeof extra, "X-Frame: %u\r\n", counter);
  bool ok = answer(fd, "200 OK", "image/png", copy, size, extra);
  free(copy);
  return ok;
}

bool answer_text(int fd, uint32_t n) {
  std::lock_guard g(text_lock);
  uint32_t counter = 0;
  int len = page_text.load()(text_buf, sizeof text_buf, &counter);
  if (len <= 0) return answer(fd, "503 Service Unavailable", "text/plain", "no screen", 9);
  if (n == counter) return answer(fd, "204 No Content", "text/plain; charset=utf-8", nullptr, 0);
  char extra[32];
  snprintf(extra, sizeof extra, "X-Frame: %u\r\n", counter);
  return answer(fd, "200 OK", "text/plain; charset=utf-8", text_buf, size_t(len), extra);
}

bool route(int fd, const mirror_request& req) {
  if (req.status == 403) return answer(fd, "403 Forbidden", "text/plain", nullptr, 0);
  if (req.status == 405) return answer(fd, "405 Method Not Allowed", "text/plain", nullptr, 0, "Allow: GET\r\n");
  const char* html = "text/html; charset=utf-8";
  if (!strcmp(req.path, "/")) return answer(fd, "200 OK", html, kViewerPage, strlen(kViewerPage));
  if (!strcmp(req.path, "/frame.png")) return answer_frame(fd, req.n);
  if (!strcmp(req.path, "/a11y.txt")) return answer_text(fd, req.n);
  if (!strcmp(req.path, "/speak")) return answer(fd, "200 OK", html, kSpeechPage, strlen(kSpeechPage));
  if (!strcmp(req.path, "/version")) return answer(fd, "200 OK", "text/plain", "Brakken OS 0.5.2", 16);
  return answer(fd, "404 Not Found", "text/plain", "not found", 9);
}

// ---- connections ----

void set_phase(int slot, client_phase phase) {
  if (slot < 0) return;
  std::lock_guard g(slots_lock);
  // idle counts from the answer's start: its client may go on before this thread runs again
  bool answered = slots[slot].phase == kAnswer && phase == kIdle;
  if (slots[slot].phase != phase && !answered) slots[slot].since = now_us();
  slots[slot].phase = phase;
}

// The place is being answered now; false when it was already given to a waiting client.
bool begin_answer(int slot) {
  if (slot < 0) return true;
  std::lock_guard g(slots_lock);
  slots[slot].phase = kAnswer;
  slots[slot].since = now_us();
  return !slots[slot].kicked;
}

// Frees a place and closes its connection (fd -1: none yet) under the lock, so that a waiting
// client never shuts down a descriptor that was reused meanwhile.
void free_place(int slot, int fd) {
  std::lock_guard g(slots_lock);
  if (fd >= 0) close(fd);
  slots[slot] = client_slot{kFree, -1, 0, false};
}

enum { kEnd = -1, kLineTooLong = -2, kHeaderTooLong = -3 };

// Reads until a whole header is in the buffer, within 10 s of the request's start: 1, or one
// of the ends above.
int read_request(int fd, char* buf, size_t* len, mirror_request* req, int slot, bool first) {
  int64_t deadline = now_us() + kRequestUs;
  if (!first) set_phase(slot, *len ? kHead : kIdle);
  for (;;) {
    int parsed = mirror_parse(buf, *len, MIRROR_ADDRESS, port, req);
    if (parsed != 0) return parsed;
    if (*len >= kMirrorRequestMax) return strstr(buf, "\r\n") ? kHeaderTooLong : kLineTooLong;
    int64_t left_ms = (deadline - now_us()) / 1000;
    if (left_ms <= 0) return kEnd;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, int(left_ms));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return kEnd;
    ssize_t n = recv(fd, buf + *len, kMirrorRequestMax - *len, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return kEnd;
    if (*len == 0) set_phase(slot, kHead);
    *len += size_t(n);
    buf[*len] = 0;
  }
}

// A refused request gets its answer before the close: what the client still sends is read
// (for a while) so that the close does not reset the connection over the answer.
void refuse(int fd, const char* status) {
  if (!answer(fd, status, "text/plain", nullptr, 0, "Connection: close\r\n")) return;
  shutdown(fd, SHUT_WR);
  char sink[4096];
  for (int64_t end = now_us() + kLingerUs, left; (left = (end - now_us()) / 1000) > 0;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, int(left)) <= 0 || recv(fd, sink, sizeof sink, 0) <= 0) break;
  }
}

void serve_connection(int fd, int slot) {
  char buf[kMirrorRequestMax + 1];
  size_t len = 0;
  buf[0] = 0;
  static thread_local mirror_request req;
  for (bool first = true;; first = false) {
    int got = read_request(fd, buf, &len, &req, slot, first);
    if (got == kLineTooLong || got == kHeaderTooLong) {
      if (begin_answer(slot))
        refuse(fd, got == kLineTooLong ? "414 URI Too Long" : "431 Request Header Fields Too Large");
      break;
    }
    if (got != 1 || !begin_answer(slot) || !route(fd, req)) break;
    len -= req.header_len;
    memmove(buf, buf + req.header_len, len);
    buf[len] = 0;
  }
}

void* serve(void* arg) {
  int slot = int(intptr_t(arg));
  int fd = slots[slot].fd;
  serve_connection(fd, slot);
  free_place(slot, fd);
  return nullptr;
}

// A place for a waiting client: a free one (taken, >= 0), else -1 after asking the client
// that has waited longest for its head past the first deadline, or else the one idle longest,
// to leave. Clients being answered, or within their first deadline, keep their places.
int take_place() {
  std::lock_guard g(slots_lock);
  int64_t now = now_us();
  for (client_slot& c : slots)
    if (c.phase == kFree) {
      c = client_slot{kHead, -1, now, false};
      return int(&c - slots);
    }
  int victim = -1;
  for (int i = 0; i < kMaxClients; i++) {
    const client_slot& c = slots[i];
    if (c.kicked) return -1;  // a place is coming free already
    bool slow = c.phase == kHead && now - c.since >= kSlowHeadUs;
    if (!slow && c.phase != kIdle) continue;
    bool victim_slow = victim >= 0 && slots[victim].phase == kHead;
    if (victim < 0 || (slow != victim_slow ? slow : c.since < slots[victim].since)) victim = i;
  }
  // an older answer about to end idles longer than an idle victim: wait for it
  for (const client_slot& c : slots)
    if (victim >= 0 && slots[victim].phase == kIdle && c.phase == kAnswer && c.since < slots[victim].since) return -1;
  if (victim >= 0 && slots[victim].fd >= 0) {
    slots[victim].kicked = true;
    shutdown(slots[victim].fd, SHUT_RDWR);
  }
  return -1;
}

void start_client(int slot, int fd) {
  timeval rcv{10, 0}, snd{2, 0};
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd);
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  {
    std::lock_guard g(slots_lock);
    slots[slot].fd = fd;
  }
  if (thread_start_detached(serve, reinterpret_cast<void*>(intptr_t(slot)), 128 * 1024) != 0) free_place(slot, fd);
}

int bind_listener() {
  // non-blocking: a client that gave up between the poll and the accept never stalls the listener
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return -1;
  int one = 1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      inet_pton(AF_INET, MIRROR_ADDRESS, &a.sin_addr) != 1 ||
      bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 8) != 0) {
    int e = errno;
    close(s);
    errno = e;
    return -1;
  }
  return s;
}

void* listener(void*) {
  for (bool failed_before = false;;) {
    int s = bind_listener();
    if (s < 0) {
      if (!failed_before) bkn_log("mirror: no %s:%d yet (errno %d), retry\n", MIRROR_ADDRESS, port, errno);
      failed_before = true;
      sleep(2);
      continue;
    }
    failed_before = false;
    bkn_log("mirror: listening on %s:%d\n", MIRROR_ADDRESS, port);
    for (;;) {
      // a client waits in the backlog until it has a place
      pollfd p{s, POLLIN, 0};
      if (poll(&p, 1, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (p.revents & (POLLERR | POLLNVAL)) break;
      int slot = take_place();
      if (slot < 0) {
        usleep(20 * 1000);
        continue;
      }
      int fd = accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        start_client(slot, fd);
        continue;
      }
      free_place(slot, -1);
      if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) break;
    }
    close(s);
    sleep(1);
  }
  return nullptr;
}

void put_be32(unsigned char* p, uint32_t v) {
  p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// Length, type and data are in place at chunk; appends the CRC; returns the chunk's full size.
size_t seal_chunk(const mirror_zlib& z, unsigned char* chunk, size_t data_len) {
  put_be32(chunk, uint32_t(data_len));
  uint32_t crc = uint32_t(z.crc32(z.crc32(0, nullptr, 0), chunk + 4, unsigned(4 + data_len)));
  put_be32(chunk + 8 + data_len, crc);
  return 12 + data_len;
}

// The filtered rows: a 0 filter byte, then R, G, B of each pixel.
unsigned char raw_rows[kRaw];

}  // namespace

int mirror_parse(const char* buf, size_t len, const char* address, int listen_port, mirror_request* req) {
  const char* end = strstr(buf, "\r\n\r\n");
  if (!end || size_t(end - buf) + 4 > len) return 0;
  req->header_len = size_t(end - buf) + 4;
  req->status = 0;
  req->path[0] = 0;
  req->n = 0;
  // the header alone: what follows belongs to the next request
  char header[kMirrorRequestMax + 1];
  size_t header_len = req->header_len < sizeof header - 1 ? req->header_len : sizeof header - 1;
  memcpy(header, buf, header_len);
  header[header_len] = 0;
  if (!host_ok(header, address, listen_port)) {
    req->status = 403;
    return 1;
  }
  if (strncmp(header, "GET ", 4) != 0) {
    req->status = 405;
    return 1;
  }
  const char* target = header + 4;
  size_t line_len = strcspn(target, "\r");
  const char* space = static_cast<const char*>(memchr(target, ' ', line_len));
  if (!space) return -1;
  size_t target_len = size_t(space - target);
  const char* query = static_cast<const char*>(memchr(target, '?', target_len));
  size_t path_len = query ? size_t(query - target) : target_len;
  memcpy(req->path, target, path_len);
  req->path[path_len] = 0;
  if (query) {
    char q[kMirrorRequestMax + 1];
    size_t q_len = target_len - path_len - 1;
    memcpy(q, query + 1, q_len);
    q[q_len] = 0;
    for (char* p = q; p && *p; p = strchr(p, '&') ? strchr(p, '&') + 1 : nullptr)
      if (!strncmp(p, "n=", 2)) {
        req->n = uint32_t(strtoul(p + 2, nullptr, 10));
        break;
      }
  }
  return 1;
}

void mirror_serve(int fd) { serve_connection(fd, -1); }

size_t mirror_png(const mirror_zlib& z, const uint32_t* pixels, unsigned char** buf, size_t* capacity) {
  for (int y = 0; y < kHeight; y++) {
    unsigned char* row = raw_rows + size_t(y) * (1 + 3 * kWidth);
    const uint32_t* src = pixels + size_t(y) * kWidth;
    row[0] = 0;
    for (int x = 0; x < kWidth; x++) {
      row[1 + 3 * x] = uint8_t(src[x] >> 16);
      row[2 + 3 * x] = uint8_t(src[x] >> 8);
      row[3 + 3 * x] = uint8_t(src[x]);
    }
  }
  size_t need = size_t(z.compress_bound(kRaw)) + kPngExtra;
  if (*capacity < need) {
    auto* grown = static_cast<unsigned char*>(realloc(*buf, need));
    if (!grown) return 0;
    *buf = grown;
    *capacity = need;
  }
  unsigned char* p = *buf;
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  memcpy(p, kSignature, 8);
  unsigned char* ihdr = p + 8;
  memcpy(ihdr + 4, "IHDR", 4);
  put_be32(ihdr + 8, kWidth);
  put_be32(ihdr + 12, kHeight);
  const unsigned char kFormat[5] = {8, 2, 0, 0, 0};  // depth 8, RGB, deflate, filter 0, no interlace
  memcpy(ihdr + 16, kFormat, 5);
  unsigned char* idat = ihdr + seal_chunk(z, ihdr, 13);
  memcpy(idat + 4, "IDAT", 4);
  unsigned long packed = *capacity - kPngExtra;
  if (z.compress2(idat + 8, &packed, raw_rows, kRaw, 1) != 0) return 0;
  unsigned char* iend = idat + seal_chunk(z, idat, packed);
  memcpy(iend + 4, "IEND", 4);
  return size_t(iend + seal_chunk(z, iend, 0) - p);
}

void mirror_use_page_text(int (*format)(char* out, size_t size, uint32_t* counter)) {
  page_text.store(format ? format : a11y_format);
}

int mirror_port(int simulated, const char* env) {
  // only the simulated build's tests move it, to run several devices side by side
  if (!simulated || !env || !*env) return kDefaultPort;
  char* end;
  long v = strtol(env, &end, 10);
  return *end || v < 1 || v > 65535 ? kDefaultPort : int(v);
}

void mirror_init() {
  static int calls;
  if (++calls != 1) return;
  void* lib = dlopen("libz.so.1", RTLD_NOW);
  if (lib) {
    zlib.compress_bound = dynsym_fn<decltype(zlib.compress_bound)>(lib, "compressBound");
    zlib.compress2 = dynsym_fn<decltype(zlib.compress2)>(lib, "compress2");
    zlib.crc32 = dynsym_fn<decltype(zlib.crc32)>(lib, "crc32");
  }
  if (!zlib.compress_bound || !zlib.compress2 || !zlib.crc32) {
    bkn_log("mirror: no libz, off\n");
    return;
  }
  port = mirror_port(this_build.simulated, getenv("BRAKMOD_MIRROR_PORT"));
  if (thread_start_detached(listener, nullptr, 256 * 1024) != 0) bkn_log("mirror: thread create failed\n");
}

namespace {

const char kViewerPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>VAZ Edediv Screen</title>
<meta name="viewport" content="width=device-width">
<style>html,body{margin:0;height:100%;background:#000;color:#ccc;font:16px sans-serif}
body{display:flex;align-items:center;justify-content:center}
img{image-rendering:pixelated;image-rendering:crisp-edges}#msg{position:fixed;top:1em;width:100%;text-align:center}</style>
</head><body><img id="screen" alt="VAZ Edediv screen" width="320" height="240"><div id="msg"></div>
<script>
const img = document.getElementById('screen'), msg = document.getElementById('msg');
let frame = 0, url = null;
function fit() {
  const d = window.devicePixelRatio || 1;
  const k = Math.max(1, Math.floor(Math.min(innerWidth * d / 320, innerHeight * d / 240)));
  img.style.width = (320 * k / d) + 'px';
  img.style.height = (240 * k / d) + 'px';
}
addEventListener('resize', fit);
fit();
async function poll() {
  try {
    const r = await fetch('/frame.png?n=' + frame, {cache: 'no-store'});
    if (r.status === 200) {
      frame = Number(r.headers.get('X-Frame')) || 0;
      const next = URL.createObjectURL(await r.blob());
      img.src = next;
      if (url) URL.revokeObjectURL(url);
      url = next;
    }
    msg.textContent = '';
    setTimeout(poll, 50);
  } catch (e) {
    msg.textContent = 'No connection to the VAZ. Check the USB cable.';
    setTimeout(poll, 1000);
  }
}
poll();
</script></body></html>
)";

const char kSpeechPage[] = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>VAZ Edediv Screen Text</title>
<style>body{font:18px sans-serif;margin:1em}#lines div{white-space:pre}</style></head><body>
<h1 id="screen">Screen</h1>
<label><input type="checkbox" id="voice"> Speak with the browser voice</label>
<button id="all">Read the whole screen</button>
<p id="msg"></p><div id="lines"></div>
<div id="live" aria-live="polite" style="position:absolute;left:-9999px"></div>
<script>
const $ = id => document.getElementById(id);
let n = 0, prev = null, said = '';
function parse(body) {
  const cut = body.indexOf('\n--\n');
  const head = cut < 0 ? body : body.slice(0, cut), rest = cut < 0 ? '' : body.slice(cut + 4);
  const kv = {};
  for (const l of head.split('\n')) { const e = l.indexOf('='); if (e > 0) kv[l.slice(0, e)] = l.slice(e + 1); }
  const lines = rest.split('\n').filter(l => l.trim() !== '');
  const items = [];
  for (const l of lines) for (const p of l.split('  ')) if (p.trim() !== '') items.push(p.trim());
  return {kv, lines, items};
}
function say(text) {
  if (!text || text === said) return;
  said = text;
  $('live').textContent = text;
  if ($('voice').checked && window.speechSynthesis) {
    speechSynthesis.cancel();
    speechSynthesis.speak(new SpeechSynthesisUtterance(text));
  }
}
function charName(c) {
  if (!c || c === ' ') return 'space';
  return c >= 'A' && c <= 'Z' ? 'capital ' + c : c;
}
function selection(s) {
  const k = s.kv;
  if (k.item === 'empty') return 'empty folder';
  if (k.name) return k.name + (k.type === 'folder' ? ', folder, ' : ', ') + (k.item || '');
  if (k.selected) return k.selected;
  return s.items.filter(i => i.startsWith('> ')).map(i => i.slice(2)).join(', ');
}
function announce(s, p) {
  const k = s.kv, q = p ? p.kv : {};
  const editing = k.edit !== undefined || k.cursor !== undefined;
  const screenChanged = !p || k.screen !== q.screen;
  const where = () => charName(k.char) + ', position ' + k.cursor;
  if (editing && (q.cursor === undefined || screenChanged))
    return (k.title || k.screen || 'Name') + '. ' + (k.edit || 'empty') + '. ' + where();
  if (editing && (k.cursor !== q.cursor || k.char !== q.char)) return where();
  if (screenChanged) return (k.screen || 'Screen') + '. ' + selection(s);
  const sel = selection(s);
  if (sel !== selection(p)) return sel;
  const before = new Set(p.items);
  return s.items.filter(i => !before.has(i)).slice(0, 3).map(i => i.replace(/^> /, '')).join('. ');
}
function show(s) {
  $('screen').textContent = s.kv.screen || 'Screen';
  const box = $('lines');
  box.replaceChildren();
  for (const l of s.lines) { const d = document.createElement('div'); d.textContent = l; box.appendChild(d); }
}
$('all').onclick = () => { if (prev) { said = ''; say((prev.kv.screen || 'Screen') + '. ' + prev.lines.join('. ')); } };
async function poll() {
  try {
    const r = await fetch('/a11y.txt?n=' + n, {cache: 'no-store'});
    if (r.status === 200) {
      n = Number(r.headers.get('X-Frame')) || 0;
      const s = parse(await r.text());
      show(s);
      say(announce(s, prev));
      prev = s;
    }
    $('msg').textContent = '';
    setTimeout(poll, 150);
  } catch (e) {
    $('msg').textContent = 'No connection to the VAZ. Check the USB cable.';
    setTimeout(poll, 1000);
  }
}
poll();
</script></body></html>
)";

}  // namespace
