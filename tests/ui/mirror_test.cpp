// The screen mirror: its request parser as a table, and the server on loopback with a frame on
// the simulated display, checked with a real PNG decoder.
#include "ui/mirror.h"

#include <arpa/inet.h>
#include <drm_fourcc.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <png.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xf86drm.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sim/drm/simdrm.h"
#include "tests/loopback.h"
#include "ui/a11y.h"
#include "ui/overlay.h"

namespace {

// A result of 1 means a complete head, 0 that the blank line ending it has not come yet, -1 a
// request line that cannot be parsed. A complete head is then accepted with status 0 or refused
// with the HTTP status to send.
TEST(MirrorParse, HostMethodTargetAndQuery) {
  struct {
    const char* request;
    int result, status;
    const char* path;
    uint32_t n;
  } cases[] = {
      {"GET /frame.png?n=12 HTTP/1.1\r\nHost: vaz.local:7410\r\n\r\n", 1, 0, "/frame.png", 12},
      {"GET / HTTP/1.1\r\nhOsT:\t127.0.0.1\r\n\r\n", 1, 0, "/", 0},
      {"GET / HTTP/1.1\r\nHost: EDEDIV.LOCAL\r\n\r\n", 1, 0, "/", 0},
      {"GET /a11y.txt?x=1&n=5 HTTP/1.1\r\nHost: 127.0.0.1:7410\r\n\r\n", 1, 0, "/a11y.txt", 5},
      {"GET / HTTP/1.1\r\nHost: vaz.local:80\r\n\r\n", 1, 403, "", 0},
      {"GET / HTTP/1.1\r\nHost: vaz.local:7410x\r\n\r\n", 1, 403, "", 0},
      {"GET / HTTP/1.1\r\nHost: .local\r\n\r\n", 1, 403, "", 0},  // too short for a name
      {"GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n", 1, 403, "", 0},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.10\r\n\r\n", 1, 403, "", 0},
      {"GET / HTTP/1.1\r\nX-Host: vaz.local\r\n\r\n", 1, 403, "", 0},
      {"POST / HTTP/1.1\r\nHost: vaz.local\r\n\r\n", 1, 405, "", 0},
      {"GET /nospace\r\nHost: vaz.local\r\n\r\n", -1, 0, "", 0},
      {"GET / HTTP/1.1\r\nHost: vaz.local\r\n", 0, 0, "", 0},
  };
  for (const auto& c : cases) {
    mirror_request req{};
    int got = mirror_parse(c.request, strlen(c.request), "127.0.0.1", 7410, &req);
    EXPECT_EQ(got, c.result) << c.request;
    if (got != 1) continue;
    // The length takes in the closing blank line, so on a kept connection the next request starts
    // right behind it.
    EXPECT_EQ(req.header_len, strlen(c.request)) << c.request;
    EXPECT_EQ(req.status, c.status) << c.request;
    // Refused rows carry no path to compare, but their n is still checked below and must be 0.
    if (!c.status) {
      EXPECT_STREQ(req.path, c.path) << c.request;
    }
    EXPECT_EQ(req.n, c.n) << c.request;
  }
}

// The variable counts only in a simulated build and only as a whole number from 1 to 65535. Unset,
// empty, 0, 65536 and trailing letters all fall back to 7410.
TEST(MirrorPort, OnlyTheSimulatedBuildTakesItFromTheEnvironment) {
  struct {
    int simulated;
    const char* env;
    int port;
  } cases[] = {{1, "8123", 8123}, {0, "8123", 7410}, {1, nullptr, 7410}, {1, "", 7410},
               {1, "0", 7410},    {1, "65536", 7410}, {1, "81x", 7410},  {1, "65535", 65535}};
  for (const auto& c : cases)
    EXPECT_EQ(mirror_port(c.simulated, c.env), c.port) << c.simulated << " " << (c.env ? c.env : "(unset)");
}

// A frame with a pattern on display, and the mirror listening on a free port.
struct served {
  int port;
  uint32_t* px;
  // In bytes, so a row is pitch / 4 pixels long and may be wider than the panel.
  uint32_t pitch;
  // The order matters: the overlay gets its display functions first, then a frame is committed,
  // then the port is set and the server started. A constructor cannot use ASSERT macros, so a
  // failed step is recorded and the test goes on.
  served() {
    overlay_use_drm({drmModeAddFB2, drmModeAtomicAddProperty, drmModeAtomicCommit, drmModeGetProperty,
                     drmModeFreeProperty, drmModeDirtyFB, drmIoctl});
    int fd = drmOpen("simdrm", nullptr);
    drm_mode_create_dumb c = {};
    c.width = kPanelWidth, c.height = kPanelHeight, c.bpp = 32;
    EXPECT_EQ(drmIoctl(fd, DRM_IOCTL_MODE_CREATE_DUMB, &c), 0);
    drm_mode_map_dumb m = {};
    m.handle = c.handle;
    EXPECT_EQ(drmIoctl(fd, DRM_IOCTL_MODE_MAP_DUMB, &m), 0);
    // Shared, so that pixels written here are the ones in the framebuffer the display and the
    // mirror read.
    px = static_cast<uint32_t*>(mmap(nullptr, c.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(m.offset)));
    pitch = c.pitch;
    // Red is x, green y and blue x ^ y, a byte each, so swapped channels or shifted rows show up.
    // At x = 300, y = 10 the pixel is 0x2C0A26. The top byte stays 0, which lets decoded 24-bit
    // pixels be compared with these words directly.
    for (int y = 0; y < kPanelHeight; y++)
      for (int x = 0; x < kPanelWidth; x++) px[y * (pitch / 4) + x] = uint32_t((x & 0xFF) << 16 | y << 8 | ((x ^ y) & 0xFF));
    uint32_t handles[4] = {c.handle}, pitches[4] = {c.pitch}, offsets[4] = {}, fb;
    EXPECT_EQ(overlay_add_fb2(fd, kPanelWidth, kPanelHeight, DRM_FORMAT_XRGB8888, handles, pitches, offsets, &fb, 0),
              0);
    drmModeAtomicReqPtr req = drmModeAtomicAlloc();
    // Property 17 is the plane's FB_ID, named kFbIdProp in the overlay's tests. Setting it tells
    // the overlay which framebuffer the commit puts on display.
    overlay_add_property(req, kPlaneId, 17, fb);
    EXPECT_EQ(overlay_commit(fd, req, 0, nullptr), 0);
    drmModeAtomicFree(req);
    port = loopback_free_port();
    // Must come before mirror_init, so that the server listens on the port connect_to uses.
    setenv("BRAKMOD_MIRROR_PORT", std::to_string(port).c_str(), 1);
    mirror_init();
    // The server may not accept connections at once, so this tries up to 100 times, 20 ms apart,
    // about 2 s in all. The probe is closed straight away because the server has only four places.
    for (int i = 0; i < 100; i++) {
      int s = connect_to();
      if (s >= 0) {
        close(s);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the mirror does not listen";
  }
  int connect_to() const { return loopback_connect(port); }
  // Ends with one line break only, so a caller adds either more headers or the blank line that
  // finishes the head.
  std::string host() const { return "Host: vaz.local:" + std::to_string(port) + "\r\n"; }
};

struct response {
  std::string status, headers, body;
  // Matches the exact case of the name, and only at the start of a line, thanks to the line break
  // in front: asking for Host does not find X-Host. A missing header gives an empty string.
  std::string header(const std::string& name) const {
    size_t at = headers.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    // Skips the name and four more characters: the line break before it and the colon and space
    // after it.
    at += name.size() + 4;
    return headers.substr(at, headers.find("\r\n", at) - at);
  }
};

// Reads one answer; an empty status when the connection ended first.
response read_answer(int s) {
  // Bytes received past the end of one answer wait here for the next call, which makes two answers
  // arriving together readable. It is shared by all sockets of the thread, so an answer must be
  // read whole before another connection is read.
  static thread_local std::string pending;
  response r;
  auto fill = [&]() {
    char buf[65536];
    ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) return false;
    pending.append(buf, size_t(n));
    return true;
  };
  size_t end;
  // Searches from the start again after each receive, as the blank line can arrive split in two.
  while ((end = pending.find("\r\n\r\n")) == std::string::npos)
    if (!fill()) return r;
  // Keeps the last header's line break, which header() needs to find where that value ends.
  r.headers = pending.substr(0, end + 2);
  // Drops the 9 characters of "HTTP/1.1 ": for "HTTP/1.1 200 OK" the line break is at 15, leaving
  // the 6 characters "200 OK".
  r.status = r.headers.substr(9, r.headers.find("\r\n") - 9);
  // Every answer read here needs a Content-Length, a 204 too: std::stoul throws on an empty
  // string.
  size_t len = std::stoul(r.header("Content-Length"));
  while (pending.size() < end + 4 + len)
    if (!fill()) return response{};
  r.body = pending.substr(end + 4, len);
  pending.erase(0, end + 4 + len);
  return r;
}

// MSG_NOSIGNAL turns a write to a closed connection into a failed check instead of a signal that
// kills the process. The ASSERT leaves only this helper, not the calling test.
void send_text(int s, const std::string& text) { ASSERT_EQ(send(s, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size())); }

// The server ended the connection (a reset when it closed with our bytes unread).
bool closed_by_peer(int s) {
  // Reads the socket itself, not the bytes read_answer has kept. An unread byte counts as still
  // open.
  char c;
  ssize_t n = recv(s, &c, 1, 0);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Returns an empty vector for data that does not decode or is not 320 by 240, so a comparison with
// a full frame fails.
std::vector<uint32_t> decode_png(const std::string& data) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, data.data(), data.size())) return {};
  // Set before the buffer is sized, since PNG_IMAGE_SIZE depends on the format: three bytes a
  // pixel here.
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr) || img.width != 320 || img.height != 240) return {};
  std::vector<uint32_t> out(320 * 240);
  for (size_t i = 0; i < out.size(); i++) out[i] = uint32_t(rgb[3 * i]) << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2];
  return out;
}

}  // namespace

TEST(MirrorServer, RoutesHostChecksAndKeepAlive) {
  served m;
  int s = m.connect_to();
  ASSERT_GE(s, 0);
  struct {
    std::string request, status, type, body;
  } cases[] = {
      {"GET /version HTTP/1.1\r\n" + m.host() + "\r\n", "200 OK", "text/plain", "Brakken OS 0.5.2"},
      {"GET /version HTTP/1.1\r\nHost: vaz.local:80\r\n\r\n", "403 Forbidden", "text/plain", ""},
      {"GET /version HTTP/1.1\r\n\r\n", "403 Forbidden", "text/plain", ""},
      {"POST /version HTTP/1.1\r\n" + m.host() + "Content-Length: 0\r\n\r\n", "405 Method Not Allowed", "text/plain",
       ""},
      {"GET /nothing HTTP/1.1\r\n" + m.host() + "\r\n", "404 Not Found", "text/plain", "not found"},
      {"GET /a11y.txt HTTP/1.1\r\n" + m.host() + "\r\n", "200 OK", "text/plain; charset=utf-8", ""},
  };
  // one connection throughout: every answer, 403 and 405 too, leaves it open
  for (const auto& c : cases) {
    send_text(s, c.request);
    response r = read_answer(s);
    EXPECT_EQ(r.status, c.status) << c.request;
    EXPECT_EQ(r.header("Content-Type"), c.type) << c.request;
    EXPECT_EQ(r.header("Cache-Control"), "no-store");
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    // An empty body in the table means it is not compared.
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body) << c.request;
    }
    if (c.status.rfind("405", 0) == 0) {
      EXPECT_EQ(r.header("Allow"), "GET");
    }
  }
  for (const char* page : {"/", "/speak"}) {
    send_text(s, std::string("GET ") + page + " HTTP/1.1\r\n" + m.host() + "\r\n");
    response r = read_answer(s);
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    // page[1] is the terminating zero for "/" and 's' for "/speak", which picks the title.
    EXPECT_NE(r.body.find(page[1] ? "<title>VAZ Edediv Screen Text</title>" : "<title>VAZ Edediv Screen</title>"),
              std::string::npos);
    EXPECT_EQ(r.body.find("innerHTML"), std::string::npos) << "screen text goes in as text only";
  }
  close(s);
}

TEST(MirrorServer, FramesDecodeToTheScreenAndTheCurrentOneGets204) {
  served m;
  int s = m.connect_to();
  ASSERT_GE(s, 0);
  // two requests in one send: answered in order
  send_text(s, "GET /frame.png HTTP/1.1\r\n" + m.host() + "\r\nGET /version HTTP/1.1\r\n" + m.host() + "\r\n");
  // The declarations run left to right, so the first answer must be the frame and the second the
  // version.
  response png = read_answer(s), version = read_answer(s);
  ASSERT_EQ(png.status, "200 OK");
  EXPECT_EQ(version.body, "Brakken OS 0.5.2");
  std::vector<uint32_t> want(320 * 240);
  // Copied row by row to leave out any padding the pitch adds.
  for (int y = 0; y < 240; y++) std::copy_n(m.px + y * (m.pitch / 4), 320, &want[y * 320]);
  EXPECT_EQ(decode_png(png.body), want);
  std::string frame = png.header("X-Frame");
  ASSERT_FALSE(frame.empty());
  // Sending back the number of the frame just received asks for something newer; as nothing has
  // changed, the answer has no body.
  send_text(s, "GET /frame.png?n=" + frame + " HTTP/1.1\r\n" + m.host() + "\r\n");
  response same = read_answer(s);
  EXPECT_EQ(same.status, "204 No Content");
  EXPECT_EQ(same.body, "");
  send_text(s, "GET /frame.png?n=999 HTTP/1.1\r\n" + m.host() + "\r\n");
  EXPECT_EQ(read_answer(s).status, "200 OK");
  // the page text's counter works the same way
  send_text(s, "GET /a11y.txt HTTP/1.1\r\n" + m.host() + "\r\n");
  std::string n = read_answer(s).header("X-Frame");
  send_text(s, "GET /a11y.txt?n=" + n + " HTTP/1.1\r\n" + m.host() + "\r\n");
  EXPECT_EQ(read_answer(s).status, "204 No Content");
  close(s);
}

TEST(MirrorServer, APageTextThatCannotBeFormattedIsNoScreen) {
  served m;
  int s = m.connect_to();
  ASSERT_GE(s, 0);
  // Returning 0 stands for a text that could not be formatted. The server must answer 503, not 200
  // with an empty page.
  mirror_use_page_text([](char* out, size_t size, uint32_t*) {
    if (size) out[0] = 0;
    return 0;
  });
  send_text(s, "GET /a11y.txt HTTP/1.1\r\n" + m.host() + "\r\n");
  response r = read_answer(s);
  // The hook outlives this connection, so it is taken out before the checks. The request after it
  // shows that the connection survived the 503.
  mirror_use_page_text(nullptr);
  EXPECT_EQ(r.status, "503 Service Unavailable");
  EXPECT_EQ(r.body, "no screen");
  send_text(s, "GET /a11y.txt HTTP/1.1\r\n" + m.host() + "\r\n");
  EXPECT_EQ(read_answer(s).status, "200 OK");
  close(s);
}

TEST(MirrorServer, OverlongRequestLinesAndHeadersAreAnsweredBeforeTheClose) {
  served m;
  std::string header = "GET / HTTP/1.1\r\n" + m.host() + "X-Pad: ";
  // Pads the head to exactly 2047 bytes with no blank line, so the server has to answer on size
  // alone instead of waiting for the end.
  header += std::string(2047 - header.size(), 'a');
  struct {
    std::string request, status;
  } cases[] = {
      {header, "431 Request Header Fields Too Large"},
      {"GET /" + std::string(3000, 'a') + " HTTP/1.1\r\n" + m.host() + "\r\n", "414 URI Too Long"},
  };
  for (const auto& c : cases) {
    int s = m.connect_to();
    send_text(s, c.request);
    response r = read_answer(s);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header("Connection"), "close");
    char byte;
    // Closing a socket with received bytes still unread sends a reset, which could cost the client
    // the answer, so the server has to take in the rest of the request first.
    EXPECT_EQ(recv(s, &byte, 1, 0), 0) << "a clean close, not a reset";
    close(s);
  }
}

// The four places are kept: a waiting client takes the place of the one idle longest between
// keep-alive requests, never of one being served.
TEST(MirrorServer, AWaitingClientTakesThePlaceOfTheClientIdleLongest) {
  served m;
  int held[4];
  for (int& s : held) {
    // Served one after the other, so held[0] has been idle longest when the fifth client comes.
    s = m.connect_to();
    send_text(s, "GET /version HTTP/1.1\r\n" + m.host() + "\r\n");
    ASSERT_EQ(read_answer(s).status, "200 OK");  // each is being served now
  }
  int fifth = m.connect_to();
  ASSERT_GE(fifth, 0);
  send_text(fifth, "GET /version HTTP/1.1\r\n" + m.host() + "\r\n");
  EXPECT_EQ(read_answer(fifth).status, "200 OK");
  EXPECT_TRUE(closed_by_peer(held[0]));
  for (int i = 1; i < 4; i++) {
    send_text(held[i], "GET /version HTTP/1.1\r\n" + m.host() + "\r\n");
    EXPECT_EQ(read_answer(held[i]).status, "200 OK") << i;
  }
  close(fifth);
  for (int s : held) close(s);
}

TEST(MirrorServer, SlowClientsGiveTheirPlacesAndTheirTimeRunsOut) {
  served m;
  int slow[4];
  for (int& s : slow) {
    s = m.connect_to();
    send_text(s, "GET / HTTP/1.1\r\n");  // and nothing more
  }
  // a normal client is served once the slow heads are past their first deadline
  for (int i = 0; i < 3; i++) {
    // The unfinished heads fill all four places, so this client is answered only after one of them
    // is made to leave.
    int normal = m.connect_to();
    send_text(normal, "GET /version HTTP/1.1\r\n" + m.host() + "\r\n");
    EXPECT_EQ(read_answer(normal).status, "200 OK") << i;
    close(normal);
  }
  // the ones not asked to leave are dropped 10 s after their request began
  for (int s : slow) EXPECT_TRUE(closed_by_peer(s));
  for (int s : slow) close(s);
}

// The server's request handling as the fuzz target drives it: a connection's bytes in, the
// answers out, in order, however the requests are cut.
TEST(MirrorServe, AnswersEveryRequestOfAConnectionInOrder) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::string in = "GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /x HTTP/1.1\r\nHost: a.local\r\n\r\n"
                   "POST / HTTP/1.1\r\nHost: a.local\r\n\r\nGET / HTTP/1.1\r\n";
  send_text(pair[0], in);
  // Ends the input, so mirror_serve sees the end of the connection after the unfinished fourth
  // request and returns. It runs on this thread, so the answers wait in the socket until they are
  // read below.
  shutdown(pair[0], SHUT_WR);
  mirror_serve(pair[1]);
  // Without this close the last check would find no end of the connection.
  close(pair[1]);
  EXPECT_EQ(read_answer(pair[0]).status, "200 OK");
  EXPECT_EQ(read_answer(pair[0]).status, "404 Not Found");
  EXPECT_EQ(read_answer(pair[0]).status, "405 Method Not Allowed");
  EXPECT_TRUE(closed_by_peer(pair[0])) << "an unfinished request gets no answer";
  close(pair[0]);
}
