// The HTTP screen mirror: a small HTTP/1.1 server on the device's own address of its USB link
// that serves the viewer page, the screen as PNG frames, the accessibility text and its speech
// page. GET only, and only for a Host that names the device or a ".local" name.
#pragma once
#include "core/common.h"

// Loads zlib and starts the listener; once only.
void mirror_init();
// The port to listen on: 7410, or BRAKMOD_MIRROR_PORT's value in the simulated build.
int mirror_port(int simulated, const char* env);

// ---- what the tests and the fuzz target reach ----

// The page text's source (null restores a11y_format).
void mirror_use_page_text(int (*format)(char* out, size_t size, uint32_t* counter));

constexpr size_t kMirrorRequestMax = 2047;

struct mirror_request {
  size_t header_len;  // through the blank line
  int status;         // 0 to route, else 403 or 405
  char path[kMirrorRequestMax + 1];
  uint32_t n;  // the query's n=, 0 when absent
};

// One request at the front of buf (len bytes, NUL after them): 1 parsed, 0 the header is not
// complete yet, -1 the connection must end.
int mirror_parse(const char* buf, size_t len, const char* address, int port, mirror_request* req);

// Serves the requests arriving on fd one after another, as a connection thread does, until the
// connection ends; an over-long request line or header is answered 414 or 431 first. fd stays
// open.
void mirror_serve(int fd);

// The PNG of a 320 x 240 xrgb frame with zlib's functions; returns its size, 0 on failure.
// The buffer grows as needed (never shrinks).
struct mirror_zlib {
  unsigned long (*compress_bound)(unsigned long len);
  int (*compress2)(unsigned char* dst, unsigned long* dst_len, const unsigned char* src, unsigned long src_len,
                   int level);
  unsigned long (*crc32)(unsigned long crc, const unsigned char* buf, unsigned len);
};
size_t mirror_png(const mirror_zlib& z, const uint32_t* pixels, unsigned char** buf, size_t* capacity);
