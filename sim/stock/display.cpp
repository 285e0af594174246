// The stock display: a render thread draws the stock screens with FreeType and the embedded font
// into three XR24 framebuffers and commits one per frame through libdrm's atomic interface.
#include <ft2build.h>
#include <png.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xf86drm.h>
#include <xf86drmMode.h>
#include FT_FREETYPE_H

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

#include "commands.h"
#include "knobs.h"
#include "objects.h"
#include "screen_text.h"
#include "sim/drm/simdrm.h"
#include "stock.h"

// A render thread paints the stock screens into one of three mapped buffers every 50 ms and
// commits it, while counters record whether anything else changed those pixels. display_start runs
// setup, which loads the font, looks up the plane properties and maps the buffers, and only then
// starts the thread, so later reads of that state need no lock. Script commands steer the loop
// through atomic flags and read or wait on its counters under mu. display_stop ends the loop and
// joins the thread.
extern "C" const unsigned char stock_font[], stock_font_end[];

namespace {

constexpr int kBuffers = 3, kFrameMs = 50, kTestOnlyEvery = 8;

// The pitch is in bytes, while the drawing helpers take a stride in pixels, pitch / 4.
struct framebuffer {
  uint32_t fb, pitch;
  uint32_t* pixels;
  // Empty until the buffer's first turn, so that turn is not counted as stale.
  std::vector<uint32_t> drawn;  // what the stock drew there last
};

int device = -1;
framebuffer bufs[kBuffers];
// Property ids are assigned at run time, so setup looks them up by name.
uint32_t prop_fb, prop_crtc, prop_src_w, prop_src_h;
FT_Library library;
FT_Face face;
// Commands write these while the render thread reads them without mu, so a change shows from a
// following frame at the latest.
std::atomic<bool> committing{true}, popup, cover, stopping;
std::mutex mu;
std::condition_variable frame_done;
// Guarded by mu. Stale counts buffers that came back altered, and test_only_foreign counts
// test-only commits whose checksum differed from the stock's pixels.
int frames, stale, test_only, test_only_foreign, failed;
std::thread thread;

// The right and bottom edges are exclusive and nothing is clipped, so callers must keep the
// rectangle inside the buffer.
void fill(uint32_t* px, int stride, int x1, int y1, int x2, int y2, uint32_t colour) {
  for (int y = y1; y < y2; y++)
    for (int x = x1; x < x2; x++) px[y * stride + x] = colour;
}

// Here y is the baseline, not the top of the text, and each pixel is clipped to the panel.
void text(uint32_t* px, int stride, int x, int y, const char* s, uint32_t colour, int size) {
  // The size is in 64ths of a point, and at 72 dpi a point is one pixel: 768 gives 12-pixel text.
  FT_Set_Char_Size(face, 0, size, 72, 72);
  for (; *s; s++) {
    // The cast keeps bytes above 127 from becoming negative character codes. A glyph that fails to
    // load is skipped without advancing x.
    if (FT_Load_Char(face, (unsigned char)*s, FT_LOAD_RENDER) != 0) continue;
    FT_GlyphSlot g = face->glyph;
    for (unsigned i = 0; i < g->bitmap.rows; i++)
      for (unsigned j = 0; j < g->bitmap.width; j++) {
        int t = g->bitmap.buffer[i * g->bitmap.pitch + j];
        int tx = x + g->bitmap_left + int(j), ty = y - g->bitmap_top + int(i);
        if (!t || tx < 0 || ty < 0 || tx >= kPanelWidth || ty >= kPanelHeight) continue;
        uint32_t& p = px[ty * stride + tx];
        uint32_t out = 0;
        for (int sh = 0; sh <= 16; sh += 8) {
          int o = (p >> sh) & 0xFF, n = (colour >> sh) & 0xFF;
          // Blends each channel by the glyph's coverage: old 24, new 255 and t 128 give 24 + 231 *
          // 128 / 255 = 139. The difference can be negative, hence the signed ints.
          out |= uint32_t(o + (n - o) * t / 255) << sh;
        }
        p = out;
      }
    // The advance is in 64ths of a pixel too.
    x += int(g->advance.x >> 6);
  }
}

// Where the knob labels go: the buffer being drawn.
struct label_target {
  uint32_t* px;
  int stride;
};

// Called back from knobs_draw; the target is the label_target on draw_screen's stack, valid only
// during that call.
void draw_label_text(StockDrawContext* ctx, int x, int baseline, const char* s) {
  auto* t = static_cast<label_target*>(ctx->target);
  text(t->px, t->stride, x, baseline, s, 0xc0c0c0, 768);
}

// A stock menu page: its tab at B2 and a few rows.
void draw_menu(uint32_t* px, int stride, const char* tab, const char* const* rows, int count) {
  fill(px, stride, 121, 10, 207, 29, 0xd0d0d0);
  text(px, stride, 128, 23, tab, 0x000000, 768);
  // Row baselines fall at 60, 88 and 116.
  for (int i = 0; i < count; i++) text(px, stride, 16, 60 + 28 * i, rows[i], 0xffffff, 704);
}

// The screen the stock shows (the Main screen with a running position, the MIDI Config screen
// or the FADER menu), a question over it and the Message popup over all when open.
void draw_screen(uint32_t* px, int stride, int frame) {
  // near black, as on the device: text on a lit background reads as selected
  fill(px, stride, 0, 0, kPanelWidth, kPanelHeight, 0x0c1018);
  fill(px, stride, 0, 0, kPanelWidth, 13, 0x181c24);
  const char* front = screen_in_front();
  static const char* const kMidiRows[] = {"Input Channel   All", "Output Port   Off", "Clock   Receive"};
  static const char* const kFaderRows[] = {"Volume", "Pan", "Filter"};
  if (front && !strcmp(front, "MidiConfigScreen")) {
    draw_menu(px, stride, "MIDI", kMidiRows, 3);
  } else if (front && !strcmp(front, "FaderMenuScreen")) {
    draw_menu(px, stride, "Fader", kFaderRows, 3);
  } else {
    screen_text_paint(px, stride, frame);
    label_target target{px, stride};
    StockFonts fonts{768, face};
    StockDrawContext labels{&target, &fonts, draw_label_text};
    knobs_draw(&labels);
  }
  if (cover) {
    // The lighter rectangle is two pixels larger on each side, which leaves a border around the
    // dark one.
    fill(px, stride, 30, 60, 290, 180, 0xd0d0d0);
    fill(px, stride, 32, 62, 288, 178, 0x181818);
    text(px, stride, 50, 100, "Question", 0xffffff, 1056);
    text(px, stride, 50, 130, "Are you sure?", 0xd0d0d0, 768);
  }
  if (!popup) return;
  fill(px, stride, 40, 80, 280, 160, 0xffffff);
  fill(px, stride, 42, 82, 278, 158, 0x202020);
  text(px, stride, 60, 112, "Message", 0xffffff, 1056);
  text(px, stride, 60, 140, "Saving project...", 0xd0d0d0, 768);
}

// The caller frees the request.
drmModeAtomicReqPtr plane_request(uint32_t fb) {
  drmModeAtomicReqPtr req = drmModeAtomicAlloc();
  drmModeAtomicAddProperty(req, kPlaneId, prop_crtc, kCrtcId);
  drmModeAtomicAddProperty(req, kPlaneId, prop_fb, fb);
  // Source sizes are 16.16 fixed point, hence the shift.
  drmModeAtomicAddProperty(req, kPlaneId, prop_src_w, uint64_t(kPanelWidth) << 16);
  drmModeAtomicAddProperty(req, kPlaneId, prop_src_h, uint64_t(kPanelHeight) << 16);
  return req;
}

void render_one(int frame) {
  framebuffer& b = bufs[frame % kBuffers];
  int stride = int(b.pitch / 4);
  // the buffer must come back exactly as the stock left it: no overlay pixel behind
  bool dirty = !b.drawn.empty() && memcmp(b.drawn.data(), b.pixels, b.drawn.size() * 4) != 0;
  draw_screen(b.pixels, stride, frame);
  // Copied before any commit, so whatever a commit leaves in the buffer is found when its turn
  // comes again three frames later.
  b.drawn.assign(b.pixels, b.pixels + size_t(stride) * kPanelHeight);
  uint32_t sum = simdrm_checksum(b.pixels, stride);
  bool foreign = false;
  if (frame % kTestOnlyEvery == 0) {
    drmModeAtomicReqPtr check = plane_request(b.fb);
    drmModeAtomicCommit(device, check, DRM_MODE_ATOMIC_TEST_ONLY, nullptr);
    drmModeAtomicFree(check);
    // Compares the latest commit simdrm recorded with the checksum of the stock's own pixels.
    foreign = simdrm_commit_at(simdrm_commits() - 1).sum != sum;
  }
  drmModeAtomicReqPtr req = plane_request(b.fb);
  int ret = drmModeAtomicCommit(device, req, 0, nullptr);
  drmModeAtomicFree(req);
  // Taken only after drawing and committing, so commands never wait for a whole frame.
  std::lock_guard g(mu);
  stale += dirty;
  test_only += frame % kTestOnlyEvery == 0;
  test_only_foreign += foreign;
  failed += ret != 0;
  // A failed commit counts as a frame too, so a flips wait still ends.
  frames++;
  frame_done.notify_all();
}

void render_loop() {
  auto next = std::chrono::steady_clock::now();
  // only frames drawn advance: the next buffer is never the one on display
  for (int frame = 0; !stopping;) {
    // Stepping from the previous deadline, not from now, keeps drawing time out of the period;
    // after a delay the loop catches up without sleeping.
    next += std::chrono::milliseconds(kFrameMs);
    std::this_thread::sleep_until(next);
    if (committing) render_one(frame++);
  }
}

bool setup() {
  if (FT_Init_FreeType(&library) != 0 ||
      FT_New_Memory_Face(library, stock_font, stock_font_end - stock_font, 0, &face) != 0)
    return false;
  knobs_init();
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
    drm_mode_create_dumb create = {};
    create.width = kPanelWidth;
    create.height = kPanelHeight;
    create.bpp = 32;
    drm_mode_map_dumb map = {};
    if (drmIoctl(device, DRM_IOCTL_MODE_CREATE_DUMB, &create) != 0) return false;
    map.handle = create.handle;
    // This yields only an offset, which the mmap below turns into the mapping.
    if (drmIoctl(device, DRM_IOCTL_MODE_MAP_DUMB, &map) != 0) return false;
    void* p = mmap(nullptr, create.size, PROT_READ | PROT_WRITE, MAP_SHARED, device, off_t(map.offset));
    if (p == MAP_FAILED) return false;
    b.pixels = static_cast<uint32_t*>(p);
    b.pitch = create.pitch;
    // XRGB8888 has a single plane, so the other three entries stay zero.
    uint32_t handles[4] = {create.handle}, pitches[4] = {create.pitch}, offsets[4] = {};
    if (drmModeAddFB2(device, kPanelWidth, kPanelHeight, DRM_FORMAT_XRGB8888, handles, pitches, offsets, &b.fb, 0))
      return false;
  }
  return true;
}

int write_png(const char* path) {
  std::vector<uint32_t> panel(kPanelWidth * kPanelHeight);
  simdrm_panel(panel.data());
  std::vector<uint8_t> rgb(panel.size() * 3);
  for (size_t i = 0; i < panel.size(); i++) {
    // Narrowing to a byte keeps the low eight bits: 0x0c1018 becomes 0c, 10, 18.
    rgb[3 * i] = panel[i] >> 16;
    rgb[3 * i + 1] = panel[i] >> 8;
    rgb[3 * i + 2] = panel[i];
  }
  png_image img = {};
  img.version = PNG_IMAGE_VERSION;
  img.width = kPanelWidth;
  img.height = kPanelHeight;
  img.format = PNG_FORMAT_RGB;
  // A row stride of 0 means tightly packed rows; the result is nonzero on success.
  return png_image_write_to_file(&img, path, 0, rgb.data(), 0, nullptr);
}

int on_off(const char* args, int* on) {
  if (!strcmp(args, "on"))
    *on = 1;
  else if (!strcmp(args, "off"))
    *on = 0;
  else
    return 0;
  return 1;
}

int frame_command(const char* args) {
  char path[1024];
  // Reading stops at white space, so a path cannot contain a space.
  if (sscanf(args, "%1023s", path) != 1) return 0;
  if (!write_png(path)) printf("error: cannot write %s\n", path);
  return 1;
}

int commits_command(const char* args) {
  int on;
  if (!on_off(args, &on)) return 0;
  // With commits off the loop keeps ticking but the frame number stands still, so drawing resumes
  // with the next buffer in turn.
  committing = on;
  return 1;
}

int popup_command(const char* args) {
  int on;
  if (!on_off(args, &on)) return 0;
  // Set before the screen object is tried, so the popup is drawn even when the error is printed.
  popup = on;
  if (!screen_set("MessagePopup", on)) printf("error: no Message popup yet\n");
  return 1;
}

// A stock question that opens over the screen in front and leaves it shown under it.
int cover_command(const char* args) {
  int on;
  if (!on_off(args, &on)) return 0;
  cover = on;
  if (!screen_set("QuestionScreen", on)) printf("error: no Question screen yet\n");
  return 1;
}

int flips_command(const char* args) {
  int n;
  if (sscanf(args, "%d", &n) != 1) return 0;
  std::unique_lock lock(mu);
  // Counts from now: with 40 frames done, "flips 3" waits for 43.
  int until = frames + n;
  // Waiting releases mu, which render_one needs to count its frame. With commits off this runs
  // into the timeout.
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
  // Static, so the pixels outlive this call; the next region command overwrites them, whatever its
  // id.
  static std::vector<uint32_t> pixels(kPanelWidth * kPanelHeight);
  // Read as hex RRGGBB; text that is not hex gives 0, black.
  uint32_t colour = uint32_t(strtoul(what, nullptr, 16));
  std::fill(pixels.begin(), pixels.end(), colour);
  update(id, pixels.data(), 1);
  return 1;
}

int display_command(const char*) {
  // One lock over the whole line, so the counters belong to the same frame.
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
  else
    return 0;
  return 1;
}

}  // namespace

void display_start() {
  // On failure no thread starts, and display_stop then finds nothing to join.
  if (!setup()) {
    fprintf(stderr, "display: no display\n");
    return;
  }
  thread = std::thread(render_loop);
}

void display_stop() {
  // Must come before the join, or the loop would never end. Nothing clears it, so the display runs
  // once per process.
  stopping = true;
  if (thread.joinable()) thread.join();
}

const sim_command display_commands[] = {
    {"frame", frame_command},   {"commits", commits_command}, {"popup", popup_command},       {"flips", flips_command},
    {"region", region_command}, {"display", display_command}, {"drm-fail", drm_fail_command},
    {"cover", cover_command},   {nullptr, nullptr},
};
