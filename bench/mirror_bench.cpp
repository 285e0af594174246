// Keep-alive latency of the screen mirror on loopback: 200 requests on one connection for
// /version and for /frame.png, each request timed from its send to the last byte of its answer,
// the median against the first request's.
#include <arpa/inet.h>
#include <drm_fourcc.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xf86drm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/goal.h"
#include "sim/drm/simdrm.h"
#include "tests/loopback.h"
#include "ui/mirror.h"
#include "ui/overlay.h"

// No stock Message popup here; in the library the object locator answers.
int context_message_active() { return 0; }

namespace {

constexpr uint32_t kFbIdProp = 17;
constexpr int kRequests = 200;

// A patterned frame on the simulated display, so that /frame.png carries a real PNG.
void show_frame() {
  overlay_use_drm({drmModeAddFB2, drmModeAtomicAddProperty, drmModeAtomicCommit, drmModeGetProperty,
                   drmModeFreeProperty, drmModeDirtyFB, drmIoctl, nullptr, nullptr});
  int fd = drmOpen("simdrm", nullptr);
  drm_mode_create_dumb c = {};
  c.width = kPanelWidth, c.height = kPanelHeight, c.bpp = 32;
  drmIoctl(fd, DRM_IOCTL_MODE_CREATE_DUMB, &c);
  drm_mode_map_dumb m = {};
  m.handle = c.handle;
  drmIoctl(fd, DRM_IOCTL_MODE_MAP_DUMB, &m);
  auto* px = static_cast<uint32_t*>(mmap(nullptr, c.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(m.offset)));
  for (uint32_t i = 0; i < c.size / 4; i++) px[i] = i * 2654435761u >> 8;
  uint32_t handles[4] = {c.handle}, pitches[4] = {c.pitch}, offsets[4] = {}, fb;
  overlay_add_fb2(fd, kPanelWidth, kPanelHeight, DRM_FORMAT_XRGB8888, handles, pitches, offsets, &fb, 0);
  drmModeAtomicReqPtr req = drmModeAtomicAlloc();
  overlay_add_property(req, kPlaneId, kFbIdProp, fb);
  overlay_commit(fd, req, 0, nullptr);
  drmModeAtomicFree(req);
}

// One request and its whole answer; false when the connection ended first.
bool request(int s, const std::string& text) {
  if (send(s, text.data(), text.size(), MSG_NOSIGNAL) != ssize_t(text.size())) return false;
  std::string in;
  size_t total;
  return loopback_read_answer(s, in, &total) != 0;
}

}  // namespace

int main() {
  show_frame();
  int port = loopback_free_port();
  setenv("BRAKMOD_MIRROR_PORT", std::to_string(port).c_str(), 1);
  mirror_init();
  int s = -1;
  for (int i = 0; i < 250 && (s = loopback_connect(port)) < 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (s < 0) {
    fprintf(stderr, "the mirror does not listen\n");
    return 1;
  }
  close(s);
  for (const char* path : {"/version", "/frame.png"}) {
    std::string text = std::string("GET ") + path + " HTTP/1.1\r\nHost: vaz.local:" + std::to_string(port) + "\r\n\r\n";
    s = loopback_connect(port);
    std::vector<double> us;
    for (int i = 0; i < kRequests; i++) {
      auto t0 = std::chrono::steady_clock::now();
      if (!request(s, text)) {
        fprintf(stderr, "%s: the connection ended at request %d\n", path, i + 1);
        return 1;
      }
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    close(s);
    double first = us[0];
    std::nth_element(us.begin(), us.begin() + kRequests / 2, us.end());
    double median = us[kRequests / 2];
    printf("%-10s %d keep-alive requests: first %8.1f us, median %8.1f us = %.2f x the first (goal: at most 2)\n",
           path, kRequests, first, median, median / first);
    char name[64];
    snprintf(name, sizeof name, "mirror %s median against the first", path);
    bench_goal(name, median / first, "x", 2, false);
  }
  return 0;
}
