// The stock display: a render thread has the stock screens painted into three XR24 framebuffers
// on the UI thread and commits one per frame through libdrm's atomic interface (stock 1.3.0:
// registers them with drmModeAddFB and shows each frame with drmModePageFlip).
#include <png.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xf86drm.h>
#include <xf86drmMode.h>
#include <drm_fourcc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/drm/simdrm.h"
#include "sim/stock/commands.h"
#include "sim/stock/stock.h"

namespace {

// A frame is due every 50 ms, 20 a second, and frames 0, 8, 16 and so on are preceded by a
// test-only commit.
constexpr int kBuffers = 3, kFrameMs = 50, kTestOnlyEvery = 8;

struct framebuffer {
  // The pitch is in bytes; render_one divides it by 4 to get the stride in pixels.
  uint32_t fb, pitch;
  uint32_t* pixels;
  std::vector<uint32_t> drawn;  // what the stock drew there last
};

int device = -1;
framebuffer bufs[kBuffers];
// Property ids differ between devices, so setup finds them by name; an id stays 0 if the plane has
// no property of that name.
uint32_t prop_fb, prop_crtc, prop_src_w, prop_src_h;
std::atomic<bool> committing{true}, stopping;
// Guards the counters below. It is separate from the rendering lock, so a command can read or wait
// on them while a frame is being painted.
std::mutex mu;
std::mutex rendering;  // held while a frame is drawn and committed
std::condition_variable frame_done;
// stale counts frames whose buffer had changed since it was last painted, test_only_foreign counts
// test commits whose checksum differed from the painted pixels, and failed counts commits or flips
// that returned an error.
int frames, stale, test_only, test_only_foreign, failed;
std::thread thread;

#ifndef VAZ_STOCK_130
// The caller owns the request and frees it with drmModeAtomicFree after the commit.
drmModeAtomicReqPtr plane_request(uint32_t fb) {
  drmModeAtomicReqPtr req = drmModeAtomicAlloc();
  drmModeAtomicAddProperty(req, kPlaneId, prop_crtc, kCrtcId);
  drmModeAtomicAddProperty(req, kPlaneId, prop_fb, fb);
  // Source sizes are 16.16 fixed point, so a width of 320 would be passed as 20971520. The cast
  // comes first so that the shift is done in 64 bits.
  drmModeAtomicAddProperty(req, kPlaneId, prop_src_w, uint64_t(kPanelWidth) << 16);
  drmModeAtomicAddProperty(req, kPlaneId, prop_src_h, uint64_t(kPanelHeight) << 16);
  return req;
}
#endif

// Runs on the render thread with the rendering lock held. When ui_paint returns false, nothing is
// committed and no counter moves.
void render_one(int frame) {
  framebuffer& b = bufs[frame % kBuffers];
  int stride = int(b.pitch / 4);
  // the buffer must come back exactly as the stock left it: no overlay pixel behind
  bool dirty = !b.drawn.empty() && memcmp(b.drawn.data(), b.pixels, b.drawn.size() * 4) != 0;
  // The lambda captures nothing, so its arguments travel through this struct. It lives on this
  // stack frame, so ui_paint must be done with it before returning.
  struct pass {
    uint32_t* pixels;
    int stride, frame;
  } p{b.pixels, stride, frame};
  if (!ui_paint([](void* a) { auto* p = static_cast<pass*>(a); screens_paint(p->pixels, p->stride, p->frame); }, &p))
    return;
  // The copy is taken before any commit, so a pixel written into the buffer from then on shows as
  // a difference when the buffer's turn comes again three frames later.
  b.drawn.assign(b.pixels, b.pixels + size_t(stride) * kPanelHeight);
  uint32_t sum = simdrm_checksum(b.pixels, stride);
  bool foreign = false;
#ifdef VAZ_STOCK_130
  (void)sum;
  int ret = drmModePageFlip(device, kCrtcId, b.fb, 0, nullptr);
#else
  if (frame % kTestOnlyEvery == 0) {
    drmModeAtomicReqPtr check = plane_request(b.fb);
    drmModeAtomicCommit(device, check, DRM_MODE_ATOMIC_TEST_ONLY, nullptr);
    drmModeAtomicFree(check);
    // The newest commit simdrm has recorded is compared with the checksum of the pixels as
    // painted; a different sum means other pixels were there at the test commit.
    foreign = simdrm_commit_at(simdrm_commits() - 1).sum != sum;
  }
  drmModeAtomicReqPtr req = plane_request(b.fb);
  int ret = drmModeAtomicCommit(device, req, 0, nullptr);
  drmModeAtomicFree(req);
#endif
  std::lock_guard g(mu);
  stale += dirty;
#ifndef VAZ_STOCK_130
  test_only += frame % kTestOnlyEvery == 0;
#endif
  test_only_foreign += foreign;
  failed += ret != 0;
  // Failed commits are counted here too, so flips waits for attempts, not for successes.
  frames++;
  frame_done.notify_all();
}

void render_loop() {
  auto next = std::chrono::steady_clock::now();
  // only frames drawn advance: the next buffer is never the one on display
  for (int frame = 0; !stopping;) {
    // The deadline moves by a fixed step instead of restarting from the current time, so painting
    // time adds no drift. After a 70 ms frame the next sleep returns at once, and the loop catches
    // up.
    next += std::chrono::milliseconds(kFrameMs);
    std::this_thread::sleep_until(next);
    std::lock_guard hold(rendering);
    // The flag is read with the lock held, which is what lets commits_command know that no later
    // frame will slip through.
    if (committing) render_one(frame++);
  }
}

bool setup() {
  device = drmOpen("simdrm", nullptr);
  if (device < 0) return false;
  drmModeObjectPropertiesPtr props = drmModeObjectGetProperties(device, kPlaneId, DRM_MODE_OBJECT_PLANE);
  for (uint32_t i = 0; props && i < props->count_props; i++) {
    drmModePropertyPtr p = drmModeGetProperty(device, props->props[i]);
    if (!p) continue;
    if (!strcmp(p->name, "FB_ID")) prop_fb = p->prop_id;
    if (!strcmp(p->name, "CRTC_ID")) prop_crtc = p->prop_id;
    if (!strcmp(p->name, "SRC_W")) prop_src_w = p->prop_id;
    if (!strcmp(p->name, "SRC_H")) prop_src_h = p->prop_id;
    drmModeFreeProperty(p);
  }
  drmModeFreeObjectProperties(props);
  for (framebuffer& b : bufs) {
    // Each buffer is created by handle, mapped through the offset the driver returns, then
    // registered under a framebuffer id. The driver picks pitch and size, so both are taken from
    // its answer.
    drm_mode_create_dumb create = {};
    create.width = kPanelWidth;
    create.height = kPanelHeight;
    create.bpp = 32;
    drm_mode_map_dumb map = {};
    if (drmIoctl(device, DRM_IOCTL_MODE_CREATE_DUMB, &create) != 0) return false;
    map.handle = create.handle;
    if (drmIoctl(device, DRM_IOCTL_MODE_MAP_DUMB, &map) != 0) return false;
    void* p = mmap(nullptr, create.size, PROT_READ | PROT_WRITE, MAP_SHARED, device, off_t(map.offset));
    if (p == MAP_FAILED) return false;
    b.pixels = static_cast<uint32_t*>(p);
    b.pitch = create.pitch;
#ifdef VAZ_STOCK_130
    if (drmModeAddFB(device, kPanelWidth, kPanelHeight, 24, 32, create.pitch, create.handle, &b.fb)) return false;
#else
    // XRGB8888 has a single plane, so just the first entry of each array is filled.
    uint32_t handles[4] = {create.handle}, pitches[4] = {create.pitch}, offsets[4] = {};
    if (drmModeAddFB2(device, kPanelWidth, kPanelHeight, DRM_FORMAT_XRGB8888, handles, pitches, offsets, &b.fb, 0))
      return false;
#endif
  }
  return true;
}

// Returns nonzero on success. Each pixel is 0xRRGGBB and the narrowing to a byte drops the higher
// bits: 0x303440 becomes 30, 34, 40 in hex.
int write_png(const char* path) {
  std::vector<uint32_t> panel(kPanelWidth * kPanelHeight);
  simdrm_panel(panel.data());
  std::vector<uint8_t> rgb(panel.size() * 3);
  for (size_t i = 0; i < panel.size(); i++) {
    rgb[3 * i] = panel[i] >> 16;
    rgb[3 * i + 1] = panel[i] >> 8;
    rgb[3 * i + 2] = panel[i];
  }
  png_image img = {};
  img.version = PNG_IMAGE_VERSION;
  img.width = kPanelWidth;
  img.height = kPanelHeight;
  img.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&img, path, 0, rgb.data(), 0, nullptr);
}

int frame_command(const char* args) {
  char path[1024];
  if (sscanf(args, "%1023s", path) != 1) return 0;
  if (!write_png(path)) printf("error: cannot write %s\n", path);
  return 1;
}

int commits_command(const char* args) {
  int on;
  if (!parse_on_off(args, &on)) return 0;
  // The flag must change before the lock is taken, or a frame could still start between the two.
  committing = on;
  std::lock_guard settled(rendering);  // a frame under way when stopping is committed first
  return 1;
}

int flips_command(const char* args) {
  int n;
  if (sscanf(args, "%d", &n) != 1) return 0;
  std::unique_lock lock(mu);
  // The target is relative: at 40 frames, "flips 3" waits for 43. The wait releases mu, without
  // which render_one could not count.
  int until = frames + n;
  if (!frame_done.wait_for(lock, std::chrono::seconds(20), [&] { return frames >= until; }))
    printf("error: no %d frames committed\n", n);
  return 1;
}

// A test's region owner: fills a region with one colour through the library's overlay.
int region_command(const char* args) {
  int id;
  char what[16];
  if (sscanf(args, "%d %15s", &id, what) != 2) return 0;
  // overlay_update(int, const uint32_t*, int), under its C++ name
  auto update = library_function<int (*)(int, const uint32_t*, int)>("_Z14overlay_updateiPKji");
  if (!update) {
    printf("error: no overlay\n");
    return 1;
  }
  if (!strcmp(what, "off")) {
    update(id, nullptr, 0);
    return 1;
  }
  // Static, because the overlay is handed a pointer to these pixels and the command returns
  // straight afterwards.
  static std::vector<uint32_t> pixels(kPanelWidth * kPanelHeight);
  uint32_t colour = uint32_t(strtoul(what, nullptr, 16));
  std::fill(pixels.begin(), pixels.end(), colour);
  update(id, pixels.data(), 1);
  return 1;
}

// "X Y W H RRGGBB": how many pixels of the rectangle the panel shows in that colour; false when
// the arguments do not fit the panel.
bool panel_pixels(const char* args, int* n, int* area) {
  int x, y, w, h;
  char colour_text[16];
  if (sscanf(args, "%d %d %d %d %15s", &x, &y, &w, &h, colour_text) != 5 || x < 0 || y < 0 || w < 0 || h < 0 ||
      x + w > kPanelWidth || y + h > kPanelHeight)
    return false;
  uint32_t colour = uint32_t(strtoul(colour_text, nullptr, 16));
  std::vector<uint32_t> panel(kPanelWidth * kPanelHeight);
  simdrm_panel(panel.data());
  *n = 0;
  // The panel's top byte is masked off but the wanted colour is not, so the colour should be given
  // as six hex digits. An empty rectangle gives 0 of 0.
  for (int row = y; row < y + h; row++)
    for (int col = x; col < x + w; col++) *n += (panel[size_t(row) * kPanelWidth + col] & 0xffffff) == colour;
  *area = w * h;
  return true;
}

int panel_count_command(const char* args) {
  int n, area;
  if (!panel_pixels(args, &n, &area)) return 0;
  printf("panel-count %d of %d\n", n, area);
  return 1;
}

// The same as "panel-has yes" (some pixel of that colour) or "panel-has no", for a wait.
int panel_has_command(const char* args) {
  int n, area;
  if (!panel_pixels(args, &n, &area)) return 0;
  printf("panel-has %s\n", n ? "yes" : "no");
  return 1;
}

int display_command(const char*) {
  std::lock_guard g(mu);
  printf("display frames=%d stale=%d failed=%d test-only=%d test-only-foreign=%d framebuffers=%d\n", frames, stale,
         failed, test_only, test_only_foreign, simdrm_framebuffers());
  return 1;
}

int drm_fail_command(const char* args) {
  char what[16];
  int n;
  if (sscanf(args, "%15s %d", what, &n) != 2) return 0;
  if (!strcmp(what, "commit"))
    simdrm_fail(kFailCommit, n);
  else if (!strcmp(what, "addfb"))
    simdrm_fail(kFailAddFb, n);
  else if (!strcmp(what, "map"))
    simdrm_fail(kFailMap, n);
  else if (!strcmp(what, "flip"))
    simdrm_fail(kFailFlip, n);
  else
    return 0;
  return 1;
}

}  // namespace

void display_start() {
  // SIM_COMMITS=off: no frame, so no stock paint either, until `commits on`
  if (const char* v = getenv("SIM_COMMITS"); v && !strcmp(v, "off")) committing = false;
  if (!setup()) {
    fprintf(stderr, "display: no display\n");
    return;
  }
  // Started last, since the loop reads the buffers and property ids without a lock.
  thread = std::thread(render_loop);
}

void display_stop() {
  stopping = true;
  // There is no thread to join if setup failed. Otherwise the loop notices the flag after its
  // current pass, which may still commit one frame.
  if (thread.joinable()) thread.join();
}

const sim_command display_commands[] = {
    {"frame", frame_command},     {"commits", commits_command},   {"flips", flips_command}, {"region", region_command},
    {"panel-count", panel_count_command}, {"panel-has", panel_has_command},
    {"display", display_command}, {"drm-fail", drm_fail_command}, {nullptr, nullptr},
};
