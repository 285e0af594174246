// The display of the simulated device under libdrm's names (SONAME libdrm.so.2): dumb buffers
// live in one memfd per opened device, so a process's own mmap at the map offset shares pages
// with ours; one plane scans out whichever framebuffer the last atomic commit or page flip named.
#include <drm_fourcc.h>
#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xf86drm.h>
#include <xf86drmMode.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "sim/drm/simdrm.h"

// The libdrm header only declares this type, so the layout is free here; zeroed memory is an empty
// request.
struct _drmModeAtomicReq {
  int count;
  struct {
    uint32_t object, property;
    uint64_t value;
  } item[64];
};

namespace {

// One buffer in the memfd. The handle is its index in dumbs plus one, pitch is in bytes, offset is
// both its place in the memfd and the map offset given out, and fb stays 0 until a framebuffer is
// registered on it.
struct dumb {
  uint32_t handle, width, height, pitch, fb;
  uint64_t offset, size;
  uint32_t* pixels;
};

const struct {
  uint32_t id;
  const char* name;
} kPlaneProps[] = {{16, "type"},  {17, "FB_ID"},  {18, "CRTC_ID"}, {19, "SRC_W"},
                   {20, "SRC_H"}, {21, "CRTC_W"}, {22, "CRTC_H"}};
// Must match the FB_ID entry above: callers find the id by name through that table, while a commit
// looks for this constant.
constexpr uint32_t kFbIdProp = 17;
constexpr int kMaxDumbs = 8, kCommitRing = 256, kDirtyRing = 1024;

// Guards all the mutable state below. It is not recursive, so the helpers in this namespace take
// no lock and expect the caller to hold it.
std::mutex mu;
int device = -1;
uint64_t device_size;
dumb dumbs[kMaxDumbs];
int dumb_count, fb_count;
dumb* shown;
uint32_t panel[kPanelWidth * kPanelHeight];
simdrm_commit commit_ring[kCommitRing];
int commit_count;
drmModeClip dirty_ring[kDirtyRing];
int dirty_count;
int failures[kFailKinds];

// Uses up one armed failure per call. Callers test it after their own argument checks, so a call
// that is invalid anyway does not consume one.
bool failing(simdrm_failure what) {
  if (!failures[what]) return false;
  failures[what]--;
  return true;
}

dumb* by_handle(uint32_t h) {
  for (int i = 0; i < dumb_count; i++)
    if (dumbs[i].handle == h) return &dumbs[i];
  return nullptr;
}

// The test for a nonzero fb keeps a lookup of 0 from matching a buffer that has no framebuffer
// yet.
dumb* by_fb(uint32_t fb) {
  for (int i = 0; i < dumb_count; i++)
    if (dumbs[i].fb && dumbs[i].fb == fb) return &dumbs[i];
  return nullptr;
}

// Copies a rectangle, right and bottom edges exclusive, cut to the panel: x from 300 to 400 copies
// 20 pixels, 80 bytes. Without the x2 > x1 test an inverted rectangle would turn into a huge
// unsigned length. The source is not clipped, so the buffer must cover the area.
void to_panel(const dumb* d, int x1, int y1, int x2, int y2) {
  int stride = d->pitch / 4;
  x2 = x2 > kPanelWidth ? kPanelWidth : x2;
  y2 = y2 > kPanelHeight ? kPanelHeight : y2;
  for (int y = y1; y < y2; y++)
    if (x2 > x1) memcpy(panel + y * kPanelWidth + x1, d->pixels + y * stride + x1, (x2 - x1) * 4u);
}

int create_dumb(drm_mode_create_dumb* c) {
  if (dumb_count == kMaxDumbs || c->bpp != 32) return -EINVAL;
  dumb& d = dumbs[dumb_count];
  d = {uint32_t(dumb_count + 1), c->width, c->height, c->width * 4, 0, device_size, 0, nullptr};
  // Rounded up to whole 4096-byte pages because the next buffer starts at this one's end and mmap
  // needs an aligned offset: 100 x 100 pixels take 40000 bytes, stored as 40960.
  d.size = (uint64_t(d.pitch) * d.height + 4095) & ~uint64_t(4095);
  // The file has to grow before the mapping is used, since touching pages past its end raises
  // SIGBUS.
  if (ftruncate(device, off_t(device_size + d.size)) != 0) return -ENOMEM;
  void* p = mmap(nullptr, d.size, PROT_READ | PROT_WRITE, MAP_SHARED, device, off_t(d.offset));
  if (p == MAP_FAILED) return -ENOMEM;
  d.pixels = static_cast<uint32_t*>(p);
  // The size and count advance only once both steps have succeeded, so after a failure the next
  // create reuses the same slot, handle and offset.
  device_size += d.size;
  dumb_count++;
  c->handle = d.handle;
  c->pitch = d.pitch;
  c->size = d.size;
  return 0;
}

}  // namespace

// ---- libdrm ----

int drmOpen(const char*, const char*) {
  std::lock_guard g(mu);
  if (device < 0) device = memfd_create("simdrm", MFD_CLOEXEC);
  return device;
}

// Leaves the memfd open: drmOpen hands the same descriptor out again, and the buffers live in it.
int drmClose(int) { return 0; }

int drmIoctl(int fd, unsigned long request, void* arg) {
  std::lock_guard g(mu);
  int ret = -EINVAL;
  if (fd == device && request == DRM_IOCTL_MODE_CREATE_DUMB) {
    ret = create_dumb(static_cast<drm_mode_create_dumb*>(arg));
  } else if (fd == device && request == DRM_IOCTL_MODE_MAP_DUMB) {
    auto* m = static_cast<drm_mode_map_dumb*>(arg);
    dumb* d = by_handle(m->handle);
    if (d && !failing(kFailMap)) {
      m->offset = d->offset;
      ret = 0;
    }
  }
  // The helpers give a negative errno; here it becomes the ioctl convention of -1 with errno set,
  // unlike the drmMode calls below, which return the negative code itself.
  if (ret == 0) return 0;
  errno = -ret;
  return -1;
}

int drmModeAddFB2(int fd, uint32_t width, uint32_t height, uint32_t format, const uint32_t handles[4],
                  const uint32_t pitches[4], const uint32_t offsets[4], uint32_t* id, uint32_t) {
  std::lock_guard g(mu);
  dumb* d = fd == device ? by_handle(handles[0]) : nullptr;
  // A buffer carries at most one framebuffer, so registering it a second time is refused. The
  // failure check comes last for the reason given at failing.
  if (!d || d->fb || format != DRM_FORMAT_XRGB8888 || width > d->width || height > d->height ||
      pitches[0] != d->pitch || offsets[0] != 0 || failing(kFailAddFb))
    return -EINVAL;
  // Ids start at 101, clear of the buffer handles (1 to 8) and of the plane and CRTC ids. Both
  // registration calls draw on the same counter.
  d->fb = 100 + ++fb_count;
  *id = d->fb;
  return 0;
}

// The legacy registration: one plane of 32-bit pixels.
int drmModeAddFB(int fd, uint32_t width, uint32_t height, uint8_t depth, uint8_t bpp, uint32_t pitch, uint32_t handle,
                 uint32_t* id) {
  std::lock_guard g(mu);
  dumb* d = fd == device ? by_handle(handle) : nullptr;
  if (!d || d->fb || bpp != 32 || depth != 24 || width > d->width || height > d->height || pitch != d->pitch ||
      failing(kFailAddFb))
    return -EINVAL;
  d->fb = 100 + ++fb_count;
  *id = d->fb;
  return 0;
}

drmModePropertyPtr drmModeGetProperty(int, uint32_t id) {
  for (const auto& p : kPlaneProps) {
    if (p.id != id) continue;
    auto* res = static_cast<drmModePropertyPtr>(calloc(1, sizeof(drmModePropertyRes)));
    res->prop_id = id;
    // The copy stops one byte short in zeroed memory, so the name stays terminated.
    strncpy(res->name, p.name, DRM_PROP_NAME_LEN - 1);
    return res;
  }
  return nullptr;
}

void drmModeFreeProperty(drmModePropertyPtr p) { free(p); }

drmModeObjectPropertiesPtr drmModeObjectGetProperties(int, uint32_t object, uint32_t) {
  if (object != kPlaneId) return nullptr;
  constexpr uint32_t n = sizeof kPlaneProps / sizeof kPlaneProps[0];
  auto* res = static_cast<drmModeObjectPropertiesPtr>(calloc(1, sizeof(drmModeObjectProperties)));
  res->count_props = n;
  res->props = static_cast<uint32_t*>(calloc(n, sizeof(uint32_t)));
  res->prop_values = static_cast<uint64_t*>(calloc(n, sizeof(uint64_t)));
  for (uint32_t i = 0; i < n; i++) res->props[i] = kPlaneProps[i].id;
  return res;
}

void drmModeFreeObjectProperties(drmModeObjectPropertiesPtr p) {
  if (!p) return;
  free(p->props);
  free(p->prop_values);
  free(p);
}

drmModeAtomicReqPtr drmModeAtomicAlloc() {
  return static_cast<drmModeAtomicReqPtr>(calloc(1, sizeof(_drmModeAtomicReq)));
}

void drmModeAtomicFree(drmModeAtomicReqPtr req) { free(req); }

int drmModeAtomicAddProperty(drmModeAtomicReqPtr req, uint32_t object, uint32_t property, uint64_t value) {
  if (!req || req->count == 64) return -ENOMEM;
  req->item[req->count++] = {object, property, value};
  return req->count;
}

int drmModeAtomicCommit(int fd, drmModeAtomicReqPtr req, uint32_t flags, void*) {
  std::lock_guard g(mu);
  dumb* d = nullptr;
  // Only the plane's FB_ID matters here; other properties are ignored, and if it appears more than
  // once the last one wins. Without it d stays null and the commit is refused.
  for (int i = 0; req && i < req->count; i++)
    if (req->item[i].object == kPlaneId && req->item[i].property == kFbIdProp) d = by_fb(uint32_t(req->item[i].value));
  int result = fd != device || !d ? -EINVAL : failing(kFailCommit) ? -EBUSY : 0;
  // Recorded before the outcome is acted on, so refused and test-only commits count as well. The
  // ring keeps 256 records: the 257th goes into slot 0 again.
  simdrm_commit& rec = commit_ring[commit_count++ % kCommitRing];
  rec = {flags, d ? d->fb : 0, result, d ? simdrm_checksum(d->pixels, int(d->pitch / 4)) : 0};
  // A test-only commit is checked and recorded but leaves the panel and the shown buffer as they
  // were.
  if (result == 0 && !(flags & DRM_MODE_ATOMIC_TEST_ONLY)) {
    shown = d;
    to_panel(d, 0, 0, kPanelWidth, kPanelHeight);
  }
  return result;
}

// The legacy way to show a frame: the panel takes the whole framebuffer at once.
int drmModePageFlip(int fd, uint32_t crtc, uint32_t fb, uint32_t flags, void*) {
  std::lock_guard g(mu);
  dumb* d = fd == device ? by_fb(fb) : nullptr;
  int result = !d || crtc != kCrtcId ? -EINVAL : failing(kFailFlip) ? -EBUSY : 0;
  simdrm_commit& rec = commit_ring[commit_count++ % kCommitRing];
  rec = {flags, d ? d->fb : 0, result, d ? simdrm_checksum(d->pixels, int(d->pitch / 4)) : 0};
  if (result == 0) {
    shown = d;
    to_panel(d, 0, 0, kPanelWidth, kPanelHeight);
  }
  return result;
}

int drmModeDirtyFB(int fd, uint32_t fb, drmModeClipPtr clips, uint32_t count) {
  std::lock_guard g(mu);
  dumb* d = fd == device ? by_fb(fb) : nullptr;
  if (!d) return -EINVAL;
  for (uint32_t i = 0; i < count; i++) {
    dirty_ring[dirty_count++ % kDirtyRing] = clips[i];
    // Rectangles for a buffer that is not on display are still recorded, but their pixels wait for
    // a commit or flip to reach the panel.
    if (d == shown) to_panel(d, clips[i].x1, clips[i].y1, clips[i].x2, clips[i].y2);
  }
  return 0;
}

// ---- what the simulated display records ----

void simdrm_fail(simdrm_failure what, int times) {
  std::lock_guard g(mu);
  // Replaces the remaining count instead of adding to it, so 0 cancels failures still armed.
  failures[what] = times;
}

void simdrm_panel(uint32_t* out) {
  std::lock_guard g(mu);
  memcpy(out, panel, sizeof panel);
}

int simdrm_commits() {
  std::lock_guard g(mu);
  return commit_count;
}

simdrm_commit simdrm_commit_at(int i) {
  std::lock_guard g(mu);
  // The index counts from the first commit, not from the oldest kept. After 300 commits, 44 to 299
  // are still available; 43 shares its slot with 299 and returns that newer record.
  return commit_ring[i % kCommitRing];
}

int simdrm_dirty_rects() {
  std::lock_guard g(mu);
  return dirty_count;
}

drmModeClip simdrm_dirty_at(int i) {
  std::lock_guard g(mu);
  return dirty_ring[i % kDirtyRing];
}

int simdrm_framebuffers() {
  std::lock_guard g(mu);
  return fb_count;
}

// Takes no lock, because commits and flips call it with mu held. The stride is in pixels, and the
// buffer must cover the whole panel. Each pixel is mixed in as one FNV-1a step, with the unused
// top byte of XRGB masked off so that it cannot change the sum.
uint32_t simdrm_checksum(const uint32_t* pixels, int stride) {
  uint32_t h = 2166136261u;
  for (int y = 0; y < kPanelHeight; y++)
    for (int x = 0; x < kPanelWidth; x++) h = (h ^ (pixels[y * stride + x] & 0xFFFFFF)) * 16777619u;
  return h;
}
