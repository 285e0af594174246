// The display interposition's state, the region table and the compositor, the overlay thread
// and the screen queries. One mutex guards all of it and is held across each composed commit.
#include "ui/overlay.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "core/bklog.h"
#include "core/safefile.h"
#include "core/thread.h"
#include "core/context.h"
#include "core/setscreen/setdraw.h"
#include "ui/a11y.h"

namespace {

// ---- the region table ----

}  // namespace
namespace {

enum paint_kind : uint8_t { kCopy, kBand, kCustom, kJoined };

struct region_row {
  int16_t x, y, w, h;
  paint_kind kind;
  overlay_custom_fn custom;  // the owner's painter; null until its module is built
};

// By id. Custom painters (rsui, tseq, eraseall, overdub, tail, export) join their rows when
// their modules are built; until then those regions paint nothing. A joined row belongs to one
// build only and paints through the function its installer gives.
constexpr paint_kind kind_copy = kCopy, kind_band = kBand, kind_custom = kCustom, kind_joined = kJoined;
constexpr overlay_custom_fn custom_painter(int id) { return id == REGION_settings_b2 ? settings_b2_paint : nullptr; }
constexpr region_row kRows[kOverlayRegions] = {
#define X(name, x, y, w, h, paint) {x, y, w, h, kind_##paint, custom_painter(REGION_##name)},
    OVERLAY_REGIONS(X)
#undef X
};

// Ids from the bottom of the stack to the top.
constexpr int kZOrder[] = {OVERLAY_STACK};
static_assert(std::size(kZOrder) == kOverlayRegions, "every region has its place in the stack");

constexpr size_t area(const region_row& r) { return size_t(r.w) * r.h; }
constexpr size_t content_size() {
  size_t n = 0;
  for (const region_row& r : kRows)
    if (r.kind == kCopy || r.kind == kBand) n += area(r);
  return n;
}

uint32_t content_pool[content_size()];

void paint_copy(overlay_fb* fb, overlay_region* r);
void paint_band(overlay_fb* fb, overlay_region* r);
void paint_custom(overlay_fb* fb, overlay_region* r);
void paint_nothing(overlay_fb*, overlay_region*) {}

struct region_tables {
  overlay_region by_id[kOverlayRegions];
  int z_of[kOverlayRegions];
};

constexpr region_tables make_tables() {
  region_tables t{};
  size_t content = 0;
  for (int id = 0; id < kOverlayRegions; id++) {
    const region_row& row = kRows[id];
    overlay_region& r = t.by_id[id];
    r.x = row.x, r.y = row.y, r.w = row.w, r.h = row.h;
    if (row.kind == kCopy || row.kind == kBand) {
      r.paint = row.kind == kCopy ? paint_copy : paint_band;
      r.content = &content_pool[content];
      content += area(row);
    } else {
      r.paint = row.kind == kCustom ? paint_custom : paint_nothing;
      r.custom = row.custom;
    }
  }
  for (int z = 0; z < kOverlayRegions; z++) t.z_of[kZOrder[z]] = z;
  return t;
}

constinit region_tables tables = make_tables();
overlay_region* const regions = tables.by_id;
// Ids below this are in use: the table's last rows wait for their build's installer.
constinit std::atomic<int> region_count = kOverlayVolumeRegion;
bool valid_id(int id) { return id >= 0 && id < region_count.load(std::memory_order_acquire); }

overlay_region* at_z(int z) { return &regions[kZOrder[z]]; }
int id_of(const overlay_region* r) { return int(r - regions); }

// ---- the step grid ----

constexpr int kGridId = REGION_stepscr_grid;

// Rows [start, end) are left to the stock screen; rows above first are not drawn.
struct grid_band {
  int start, end, first;
  bool operator==(const grid_band&) const = default;
};
grid_band painted_band;
int painted_line = -1;  // the playhead column in the shown grid

grid_band band_now() {
  grid_band b{0, 0, 0};
  overlay_up().stepscr_band.call(&b.start, &b.end, &b.first);
  return b;
}
bool grid_row(const grid_band& b, int y) { return y >= b.first && !(y >= b.start && y < b.end); }
int line_x(int use_playhead) { return overlay_up().stepscr_line_x.call_or(-1, use_playhead); }
void line_paint(overlay_fb* fb, int x) {
  overlay_up().stepscr_line_paint.call(fb->map, int(fb->pitch / 4), x);
}

// ---- display state ----

constinit std::mutex lock;
constinit overlay_drm drm{};
int64_t clock_monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
using clock_fn = int64_t (*)();
constinit clock_fn now = clock_monotonic_ms;

int64_t now_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

constexpr uint32_t kXR24 = 0x34325258;
constexpr uint32_t kTestOnly = 0x100;
constexpr unsigned long kMapDumb = 0xc01064b3;

constinit std::atomic<bool> installed;
int device_fd = -1;
uint32_t fb_id_prop;
uint32_t other_props[64];
int other_count;
drmModeAtomicReqPtr remembered_req;
uint32_t remembered_fb;
overlay_fb fbs[kOverlayMaxFbs];
int fb_count;
overlay_fb* current;
int64_t last_flip;
constinit std::atomic<int64_t> flip_hold;
int all_hidden;
constinit std::atomic<uint32_t> version;
// Per region, the latest update's number and the one whose pixels the region's buffer holds
// (under the lock), and the stock frames shown: what the text model asks before it trusts a
// mark read from the shown frame.
constinit std::atomic<uint32_t> update_seq[kOverlayRegions];
uint32_t content_seq[kOverlayRegions];
constinit std::atomic<uint32_t> stock_flips;
int timing;
int64_t step_wait_us, step_total_us;  // the last update of the step grid, with the timing switch
struct {
  int n;
  int64_t sum[3], max[3];  // draw, commit, held
} times;

struct dirty_batch {
  int on, count;
  overlay_dirty_rect r[8];
};
thread_local dirty_batch batch;

int fb_index(const overlay_fb* fb) { return int(fb - fbs); }

overlay_fb* fb_by_id(uint32_t id) {
  for (int i = 0; i < fb_count; i++)
    if (fbs[i].fb_id == id) return &fbs[i];
  return nullptr;
}

// Maps a framebuffer on first need; 1 when it has a mapping.
int map_fb(overlay_fb* fb) {
  if (fb->map) return 1;
  if (!drm.ioctl || device_fd < 0) return 0;
  struct {
    uint32_t handle, pad;
    uint64_t offset;
  } req = {fb->handle, 0, 0};
  if (drm.ioctl(device_fd, kMapDumb, &req) != 0) return 0;
  void* p =
      mmap(nullptr, size_t(fb->height) * fb->pitch, PROT_READ | PROT_WRITE, MAP_SHARED, device_fd, off_t(req.offset));
  if (p == MAP_FAILED) return 0;
  fb->map = static_cast<uint32_t*>(p);
  return 1;
}

int live_ok(const overlay_region* r) { return !r->live || r->live(); }

bool overlaps(const overlay_region* a, int x, int y, int w, int h) {
  return a->x < x + w && x < a->x + a->w && a->y < y + h && y < a->y + a->h;
}
bool overlaps(const overlay_region* a, const overlay_region* b) { return overlaps(a, b->x, b->y, b->w, b->h); }

uint32_t* fb_row(overlay_fb* fb, int y) { return fb->map + size_t(y) * (fb->pitch / 4); }

// ---- the stock's pixels under the regions ----

// Per framebuffer: the stock's own pixels under every region painted there, and per row the
// span they cover (the hull of those regions' rows; empty when x2 <= x1). Pixels between
// regions in a span are the stock's too, since only painted regions put pixels in a frame.
struct kept_span {
  int16_t x1, x2;
};
uint32_t kept_pixels[kOverlayMaxFbs][kScreenWidth * kScreenHeight];
kept_span kept[kOverlayMaxFbs][kScreenHeight];

uint32_t* kept_row(int f, int y) { return &kept_pixels[f][size_t(y) * kScreenWidth]; }

// Copies h rows of w pixels; rows that lie back to back in both buffers go in one copy.
void copy_rows(uint32_t* dst, size_t dst_stride, const uint32_t* src, size_t src_stride, int w, int h) {
  if (h <= 0 || w <= 0) return;
  if (size_t(w) == dst_stride && size_t(w) == src_stride) {
    memcpy(dst, src, size_t(w) * h * 4);
    return;
  }
  for (int row = 0; row < h; row++) memcpy(dst + row * dst_stride, src + row * src_stride, w * 4u);
}

// Keeps the stock's pixels of a rectangle of a mapped framebuffer, where not kept already.
void keep_stock(overlay_fb* fb, int x, int y, int w, int h) {
  int f = fb_index(fb);
  size_t stride = fb->pitch / 4;
  int run = -1;  // first of the rows seen with nothing kept yet
  auto flush = [&](int end) {
    if (run >= 0) copy_rows(kept_row(f, run) + x, kScreenWidth, fb_row(fb, run) + x, stride, w, end - run);
    run = -1;
  };
  for (int row = y; row < y + h; row++) {
    kept_span& s = kept[f][row];
    if (s.x2 <= s.x1) {
      if (run < 0) run = row;
      s = {int16_t(x), int16_t(x + w)};
      continue;
    }
    flush(row);
    const uint32_t* frame = fb_row(fb, row);
    uint32_t* k = kept_row(f, row);
    if (x < s.x1) memcpy(k + x, frame + x, (s.x1 - x) * 4u), s.x1 = int16_t(x);
    if (x + w > s.x2) memcpy(k + s.x2, frame + s.x2, (x + w - s.x2) * 4u), s.x2 = int16_t(x + w);
  }
  flush(y + h);
}

// Puts the stock's pixels back into a framebuffer, which then holds no overlay pixel.
void put_back_stock(overlay_fb* fb) {
  int f = fb_index(fb);
  size_t stride = fb->pitch / 4;
  for (int row = 0; row < kScreenHeight;) {
    kept_span s = kept[f][row];
    int end = row + 1;
    while (end < kScreenHeight && kept[f][end].x1 == s.x1 && kept[f][end].x2 == s.x2) end++;
    if (s.x2 > s.x1 && fb->map)
      copy_rows(fb_row(fb, row) + s.x1, stride, kept_row(f, row) + s.x1, kScreenWidth, s.x2 - s.x1, end - row);
    for (; row < end; row++) kept[f][row] = {0, 0};
  }
}

void paint_copy(overlay_fb* fb, overlay_region* r) {
  copy_rows(fb_row(fb, r->y) + r->x, fb->pitch / 4, r->content, r->w, r->w, r->h);
}

void paint_band(overlay_fb* fb, overlay_region* r) {
  painted_band = band_now();
  for (int row = 0; row < r->h; row++)
    if (grid_row(painted_band, r->y + row)) memcpy(fb_row(fb, r->y + row) + r->x, r->content + row * r->w, r->w * 4u);
  painted_line = line_x(1);
  line_paint(fb, painted_line);
}

// Content that goes to the frame as it stands: the plain copy, or the grid in the band of its last paint.
bool copies_content(const overlay_region* r) {
  return r->paint == paint_copy || (r->paint == paint_band && band_now() == painted_band);
}

void paint_custom(overlay_fb* fb, overlay_region* r) {
  if (r->custom) r->custom(fb->map, int(fb->pitch / 4), int(fb->height));
}

// A painter without content learns its text from the frame it drew into.
void report_painted(overlay_region* r, overlay_fb* fb) {
  if (r->content) return;
  int id = id_of(r);
  content_seq[id] = update_seq[id].fetch_add(1) + 1;
  a11y_region(id, fb->map, 0, 0, int(fb->pitch / 4), int(fb->height), r->x, r->y, r->w, r->h);
}

// Takes the overlay pixels of every region off a framebuffer.
void clean_fb(overlay_fb* fb) {
  int f = fb_index(fb);
  put_back_stock(fb);
  for (overlay_region& r : tables.by_id) r.painted[f] = 0;
}

// The parts of region `order[i]` no later plain copy covers: rows [y1, y2) share the spans
// [x1, x2) of `spans`, in bands from top to bottom; returns the spans written (-1: too many).
struct visible_span {
  int16_t y1, y2, x1, x2;
};
int visible_spans(overlay_region** order, int n, int i, visible_span* out, int most) {
  const overlay_region* r = order[i];
  int cuts[2 * kOverlayRegions + 2], nc = 0;
  cuts[nc++] = r->y;
  cuts[nc++] = r->y + r->h;
  for (int j = i + 1; j < n; j++) {
    const overlay_region* o = order[j];
    if (o->paint != paint_copy || !overlaps(o, r)) continue;
    if (o->y > r->y) cuts[nc++] = o->y;
    if (o->y + o->h < r->y + r->h) cuts[nc++] = o->y + o->h;
  }
  std::sort(cuts, cuts + nc);
  int count = 0;
  for (int c = 0; c + 1 < nc; c++) {
    int y1 = cuts[c], y2 = cuts[c + 1];
    if (y1 == y2) continue;
    // the later copies over these rows, as x intervals, then what they leave of the region
    int16_t from[kOverlayRegions], to[kOverlayRegions];
    int k = 0;
    for (int j = i + 1; j < n; j++) {
      const overlay_region* o = order[j];
      if (o->paint == paint_copy && o->y <= y1 && o->y + o->h >= y2 && o->x < r->x + r->w && r->x < o->x + o->w)
        from[k] = int16_t(o->x), to[k++] = int16_t(o->x + o->w);
    }
    for (int a = 1; a < k; a++)  // a few intervals: insertion sort by start
      for (int b = a; b > 0 && from[b] < from[b - 1]; b--) std::swap(from[b], from[b - 1]), std::swap(to[b], to[b - 1]);
    int x = r->x, end = r->x + r->w;
    for (int q = 0; q <= k && x < end; q++) {
      int stop = q < k ? std::min<int>(from[q], end) : end;
      if (stop > x) {
        if (count == most) return -1;
        out[count++] = {int16_t(y1), int16_t(y2), int16_t(x), int16_t(stop)};
      }
      if (q < k) x = std::max<int>(x, to[q]);
    }
  }
  return count;
}

// Paints every region in `order` (bottom first) into a mapped framebuffer. A region's content
// goes only where no later plain copy paints over it, so every pixel is copied once; a region
// with nothing left to show is marked painted without drawing (the step grid still notes its
// band and playhead as painted). Custom painters draw their whole rectangle.
void paint_all(overlay_fb* fb, overlay_region** order, int n) {
  constexpr int kSpans = 256;
  // under the overlay lock: the spans of the regions shown last, kept while the same are shown
  static visible_span spans[kOverlayRegions][kSpans];
  static int count[kOverlayRegions];
  static overlay_region* shown_before[kOverlayRegions];
  static int n_before = -1;
  if (n != n_before || !std::equal(order, order + n, shown_before)) {
    for (int i = 0; i < n; i++) {
      bool clipped = order[i]->paint == paint_copy || (order[i]->paint == paint_band && order[i]->content);
      count[i] = clipped ? visible_spans(order, n, i, spans[i], kSpans) : -1;
    }
    std::copy(order, order + n, shown_before);
    n_before = n;
  }
  for (int i = 0; i < n; i++)
    if (count[i] != 0) keep_stock(fb, order[i]->x, order[i]->y, order[i]->w, order[i]->h);
  int f = fb_index(fb);
  for (int i = 0; i < n; i++) {
    overlay_region* r = order[i];
    r->painted[f] = 1;
    r->pending = 0;
    if (count[i] < 0) {  // all of it, or a painter of its own
      r->paint(fb, r);
      report_painted(r, fb);
      continue;
    }
    bool band = r->paint == paint_band;
    if (band) painted_band = band_now();
    for (int k = 0; k < count[i]; k++) {
      const visible_span& v = spans[i][k];
      const uint32_t* from = r->content + size_t(v.y1 - r->y) * r->w + (v.x1 - r->x);
      if (!band) {
        copy_rows(fb_row(fb, v.y1) + v.x1, fb->pitch / 4, from, r->w, v.x2 - v.x1, v.y2 - v.y1);
        continue;
      }
      for (int y = v.y1; y < v.y2; y++, from += r->w)
        if (grid_row(painted_band, y)) memcpy(fb_row(fb, y) + v.x1, from, size_t(v.x2 - v.x1) * 4);
    }
    if (band) {
      painted_line = line_x(1);
      if (count[i] > 0) line_paint(fb, painted_line);
    }
  }
}

int painted_on_current(const overlay_region* r) { return current && r->painted[fb_index(current)]; }

// ---- dirty rectangles ----

bool empty(const overlay_dirty_rect& d) { return d.x2 <= d.x1 || d.y2 <= d.y1; }
int64_t rect_area(const overlay_dirty_rect& d) { return empty(d) ? 0 : int64_t(d.x2 - d.x1) * (d.y2 - d.y1); }

overlay_dirty_rect rect_of(int x, int y, int w, int h) {
  return {uint16_t(x), uint16_t(y), uint16_t(x + w), uint16_t(y + h)};
}

overlay_dirty_rect unite(const overlay_dirty_rect& a, const overlay_dirty_rect& b) {
  if (empty(a)) return b;
  if (empty(b)) return a;
  return {std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
}

void send_to_display(overlay_dirty_rect* rects, int count) {
  if (current && drm.dirty_fb && device_fd >= 0 && count > 0) drm.dirty_fb(device_fd, current->fb_id, rects, count);
}

// With the overlay lock held.
void dirty(overlay_dirty_rect d) {
  if (empty(d)) return;
  version.fetch_add(1);
  if (!batch.on) {
    send_to_display(&d, 1);
    return;
  }
  for (int i = 0; i < batch.count; i++) {
    overlay_dirty_rect u = unite(batch.r[i], d);
    if (batch.count == 8 || rect_area(u) <= rect_area(batch.r[i]) + rect_area(d) + 2560) {
      batch.r[i] = u;
      return;
    }
  }
  batch.r[batch.count++] = d;
}

// ---- drawing on the shown frame ----

constinit uint32_t* compose_buf;
size_t compose_size;
bool fresh[kOverlayRegions];  // painted anew since the last recompose: their text is reported

// Marks one region painted or not on the shown frame and extends the union to recompose.
void paint_one(overlay_region* r, int show, overlay_dirty_rect* u) {
  if (!current || !map_fb(current)) return;
  int f = fb_index(current);
  if (show && !all_hidden && live_ok(r)) {
    if (!r->painted[f]) keep_stock(current, r->x, r->y, r->w, r->h);
    r->painted[f] = 1;
    fresh[id_of(r)] = true;
  } else if (r->painted[f]) {
    r->painted[f] = 0;
  } else {
    return;
  }
  *u = unite(*u, rect_of(r->x, r->y, r->w, r->h));
}

// Draws a rectangle of the shown frame anew, off-screen first: the stock's kept pixels, then
// every region painted there from the bottom up.
void recompose(const overlay_dirty_rect& u) {
  if (empty(u) || !current || !map_fb(current)) return;
  overlay_fb off = *current;
  size_t need = size_t(current->height) * current->pitch;
  if (compose_size < need) {
    void* p = realloc(compose_buf, need);
    if (p) {
      compose_buf = static_cast<uint32_t*>(p);
      compose_size = need;
    } else {
      bkn_log("overlay: no compose buffer (%zu bytes) -- drawing on screen\n", need);
    }
  }
  if (compose_size >= need) off.map = compose_buf;
  int f = fb_index(current);
  size_t width = (u.x2 - u.x1) * 4u;
  for (int y = u.y1; y < u.y2; y++) {
    if (off.map != current->map) memcpy(fb_row(&off, y) + u.x1, fb_row(current, y) + u.x1, width);
    const kept_span& s = kept[f][y];
    int x1 = std::max<int>(s.x1, u.x1), x2 = std::min<int>(s.x2, u.x2);
    if (x2 > x1) memcpy(fb_row(&off, y) + x1, kept_row(f, y) + x1, (x2 - x1) * 4u);
  }
  for (int z = 0; z < kOverlayRegions; z++) {
    overlay_region* r = at_z(z);
    if (!r->painted[f] || !overlaps(r, u.x1, u.y1, u.x2 - u.x1, u.y2 - u.y1)) continue;
    if (r->paint == paint_copy) {
      int x1 = std::max<int>(r->x, u.x1), x2 = std::min<int>(r->x + r->w, u.x2);
      for (int y = std::max<int>(r->y, u.y1); y < std::min<int>(r->y + r->h, u.y2); y++)
        memcpy(fb_row(&off, y) + x1, r->content + (y - r->y) * r->w + (x1 - r->x), (x2 - x1) * 4u);
    } else {
      r->paint(&off, r);
    }
    if (fresh[id_of(r)]) report_painted(r, &off);
  }
  if (off.map != current->map)
    for (int y = u.y1; y < u.y2; y++) memcpy(fb_row(current, y) + u.x1, fb_row(&off, y) + u.x1, width);
  std::fill(std::begin(fresh), std::end(fresh), false);
}

// Brings one region and every shown region stacked over it into a consistent state.
void repaint(int z, int show) {
  overlay_region* r = at_z(z);
  overlay_dirty_rect u{};
  for (int above = z + 1; above < kOverlayRegions; above++)
    if (at_z(above)->shown && overlaps(at_z(above), r)) paint_one(at_z(above), 1, &u);
  paint_one(r, show, &u);
  recompose(u);
  dirty(u);
  r->pending = 0;
}

// Copies changed rows of an uncovered shown region straight into the shown frame.
int draw_direct(overlay_region* r, int z, int x, int y, int w, int h, int message) {
  if (!r->content || !copies_content(r) || !r->shown || r->pending || all_hidden || message) return 0;
  if (!current || !map_fb(current) || !r->painted[fb_index(current)]) return 0;
  int x2 = std::min(x + w, r->x + r->w), y2 = std::min(y + h, r->y + r->h);
  x = std::max(x, r->x), y = std::max(y, r->y), w = x2 - x, h = y2 - y;
  if (w <= 0 || h <= 0) return 1;
  for (int above = z + 1; above < kOverlayRegions; above++)
    if (at_z(above)->shown && overlaps(at_z(above), x, y, w, h)) return 0;
  for (int row = y; row < y + h; row++)
    if (r->paint == paint_copy || grid_row(painted_band, row))
      memcpy(fb_row(current, row) + x, r->content + (row - r->y) * r->w + (x - r->x), w * 4u);
  if (r->paint == paint_band && painted_line >= x && painted_line <= x + w) line_paint(current, painted_line);
  dirty(rect_of(x, y, w, h));
  return 1;
}

// Some region above, overlapping and on the shown frame, whose live predicate says no.
int covered(int z) {
  overlay_region* r = at_z(z);
  for (int above = z + 1; above < kOverlayRegions; above++) {
    overlay_region* a = at_z(above);
    if (overlaps(a, r) && painted_on_current(a) && a->live && !a->live()) return 1;
  }
  return 0;
}

int held() {
  int64_t h = flip_hold.load();
  return h != 0 && now() < h;
}

// The region's own pixels cover the stock screen at the point (custom painters never count).
bool covers_point(const overlay_region* r, int x, int y) {
  if (!r->shown || !r->content || !overlaps(r, x, y, 1, 1) || !live_ok(r)) return false;
  return r->paint == paint_copy || grid_row(painted_band, y);
}

// The first and last row that differ, or -1 when none does.
int changed_rows(const overlay_region* r, const uint32_t* pixels, int* last) {
  size_t row_bytes = r->w * 4u;
  int first = 0;
  while (first < r->h && !memcmp(r->content + first * r->w, pixels + first * r->w, row_bytes)) first++;
  if (first == r->h) return -1;
  *last = r->h - 1;
  while (*last > first && !memcmp(r->content + *last * r->w, pixels + *last * r->w, row_bytes)) (*last)--;
  return first;
}

// copied_rows: the changed rows when the caller has copied the pixels into the content already.
void update_locked(overlay_region* r, int z, const uint32_t* pixels, int show, int message,
                   const int* copied_rows = nullptr) {
  int first = -1, last = -1;
  if (copied_rows) {
    first = copied_rows[0], last = copied_rows[1];
  } else if (show && pixels && r->shown && r->content && copies_content(r)) {
    first = changed_rows(r, pixels, &last);
    if (first < 0) return;
  }
  if (pixels && r->content && !copied_rows) memcpy(r->content, pixels, size_t(r->w) * r->h * 4);
  int64_t t = now();
  if (!show) {
    if (painted_on_current(r) && ((r->wait && r->live && !r->live()) || covered(z))) {
      r->shown = 0;
      if (!r->hide_stamp) r->hide_stamp = t;
      return;  // the pixels go at the next flip or with the overlay thread
    }
    r->hide_stamp = 0;
    if (current && !r->painted[fb_index(current)]) {
      r->shown = 0;
      r->pending = 0;
      return;
    }
    // pixels left behind by a deferred hide go too: they must not stay on a still frame
    if (r->shown || current) repaint(z, 0);
    r->shown = 0;
    return;
  }
  if (!r->shown && r->show_wait) {
    r->pending = live_ok(r) && t - last_flip > 39;
    if (r->pending) r->pending_since = t;
  }
  int is_covered = covered(z), is_held = held();
  if (!live_ok(r) || is_held || is_covered) {
    if ((is_held || is_covered) && live_ok(r)) {
      r->pending = 1;
      r->pending_since = t;
    }
    r->shown = 1;
    return;
  }
  if (!r->shown && r->pending && r->show_wait) {
    r->shown = 1;
    return;
  }
  if (r->shown && pixels && r->paint == paint_copy && !all_hidden && !message && painted_on_current(r) &&
      t - last_flip <= 149) {
    r->pending = 1;
    return;
  }
  if (first >= 0 && draw_direct(r, z, r->x, r->y + first, r->w, last - first + 1, message)) return;
  r->hide_stamp = 0;
  repaint(z, 1);
  r->shown = 1;
}

// Records a framebuffer the stock application registered, while fewer than 4 are.
void track_fb(int fd, uint32_t id, uint32_t handle, uint32_t width, uint32_t height, uint32_t pitch) {
  std::lock_guard g(lock);
  if (fb_count == kOverlayMaxFbs) return;
  device_fd = fd;
  fbs[fb_count++] = {id, handle, width, height, pitch, 0, nullptr};
  bkn_log("overlay: track fb=%u %ux%u pitch=%u\n", id, width, height, pitch);
}

// ---- the overlay thread ----

bool write_rows(FILE* f, void*) {
  for (uint32_t y = 0; y < current->height; y++)
    if (fwrite(fb_row(current, y), 4, current->width, f) != current->width) return false;
  return true;
}

void screenshot() {
  // the request is a file anyone could plant in /tmp: only a regular file of this user counts
  int request = safefile_open("/tmp/brakmod.shot", O_RDONLY, 0, kSafefileControl);
  if (request < 0) return;
  close(request);
  unlink("/tmp/brakmod.shot");
  std::lock_guard g(lock);
  bool ok = current && device_fd >= 0 && map_fb(current) &&
            safefile_replace("/tmp/screen.raw", 0644, write_rows, nullptr) == 0;
  bkn_log("overlay: screenshot %s\n", ok ? "ok" : "failed");
}

void* overlay_thread(void*) {
  for (;;) {
    usleep(50 * 1000);
    overlay_cycle();
  }
  return nullptr;
}

}  // namespace

void overlay_use_drm(const overlay_drm& next) {
  std::lock_guard g(lock);
  drm = next;
}

void overlay_use_clock(int64_t (*now_ms)()) { now = now_ms ? now_ms : clock_monotonic_ms; }

// ---- the interposers' work ----

int overlay_installed() { return installed.load(); }

int overlay_add_fb2(int fd, uint32_t width, uint32_t height, uint32_t format, const uint32_t handles[4],
                    const uint32_t pitches[4], const uint32_t offsets[4], uint32_t* id, uint32_t flags) {
  int ret = drm.add_fb2 ? drm.add_fb2(fd, width, height, format, handles, pitches, offsets, id, flags) : -1;
  if (ret != 0 || format != kXR24 || !handles || !pitches || !offsets || !id || height < 240 || width < 320 ||
      offsets[0] != 0)
    return ret;
  track_fb(fd, *id, handles[0], width, height, pitches[0]);
  return ret;
}

int overlay_add_property(drmModeAtomicReqPtr req, uint32_t object, uint32_t property, uint64_t value) {
  {
    std::lock_guard g(lock);
    if (fb_count > 0) {
      bool known_other = false;
      for (int i = 0; i < other_count && !known_other; i++) known_other = other_props[i] == property;
      if (!fb_id_prop && !known_other && device_fd >= 0 && drm.get_property && drm.free_property) {
        drmModePropertyPtr p = drm.get_property(device_fd, property);
        if (p) {
          if (!strcmp(p->name, "FB_ID")) {
            fb_id_prop = property;
            bkn_log("overlay: FB_ID prop=%u\n", property);
          } else if (other_count < 64) {
            other_props[other_count++] = property;
          }
          drm.free_property(p);
        }
      }
      if (fb_id_prop && property == fb_id_prop && value <= UINT32_MAX && fb_by_id(uint32_t(value))) {
        remembered_req = req;
        remembered_fb = uint32_t(value);
      }
    }
  }
  return drm.atomic_add_property ? drm.atomic_add_property(req, object, property, value) : -1;
}

namespace {

// One composed frame, shared by the atomic commit and the legacy page flip: the framebuffer
// `fb_id` is cleaned, every shown region painted into it, `show` puts it on the display, and
// the buffer shown before comes back clean. A frame that failed to show leaves the shown one
// current and is itself handed back clean. The atomic path then tells the panel what changed.
template <typename Show>
int compose_frame(int fd, uint32_t fb_id, bool send_dirty, Show&& show) {
  while (flip_hold.load() != 0 && now() < flip_hold.load()) usleep(1000);
  flip_hold.store(0);

  int message = context_message_active();
  std::lock_guard g(lock);
  int64_t t0 = timing ? now_us() : 0;
  device_fd = fd;
  overlay_fb* fb = fb_by_id(fb_id);
  int mapped = fb && map_fb(fb);
  bool was_painted[kOverlayRegions], was_pending[kOverlayRegions];
  for (int z = 0; send_dirty && z < kOverlayRegions; z++) {
    was_painted[z] = painted_on_current(at_z(z));
    was_pending[z] = at_z(z)->pending;
  }
  if (fb) clean_fb(fb);
  int line_before = painted_line;
  if (mapped && !all_hidden && !message) {
    overlay_region* order[kOverlayRegions];
    int n = 0;
    for (int z = 0; z < kOverlayRegions; z++)
      if (at_z(z)->shown && live_ok(at_z(z))) order[n++] = at_z(z);
    paint_all(fb, order, n);
  }
  last_flip = now();
  int64_t t1 = timing ? now_us() : 0;
  int ret = show();
  int64_t t2 = timing ? now_us() : 0;

  if (ret != 0) {
    // the frame on the display is still the old one: keep drawing into that, and hand the
    // stock application this buffer back clean
    if (fb && fb != current) clean_fb(fb);
  } else {
    if (current && current != fb) clean_fb(current);
    current = fb;
    stock_flips.fetch_add(1);
  }
  version.fetch_add(1);

  if (send_dirty && ret == 0 && mapped) {
    for (int z = 0; z < kOverlayRegions; z++) {
      overlay_region* r = at_z(z);
      bool now_painted = r->painted[fb_index(fb)];
      if (now_painted != was_painted[z] || (now_painted && (was_pending[z] || !r->content)))
        dirty(rect_of(r->x, r->y, r->w, r->h));
    }
    if (painted_line != line_before) {
      const overlay_region* grid = &regions[kGridId];
      for (int x : {line_before, painted_line})
        if (x >= 0) dirty(rect_of(std::max(x - 1, 0), grid->y, 2, grid->h));
    }
  }

  if (timing) {
    int64_t spans[3] = {t1 - t0, t2 - t1, now_us() - t0};
    for (int i = 0; i < 3; i++) {
      times.sum[i] += spans[i];
      if (spans[i] > times.max[i]) times.max[i] = spans[i];
    }
    if (++times.n == 50) {
      bkn_log("overlay: time n=%d draw %lld/%lld commit %lld/%lld held %lld/%lld us (mean/max)\n", times.n,
              (long long)(times.sum[0] / 50), (long long)times.max[0], (long long)(times.sum[1] / 50),
              (long long)times.max[1], (long long)(times.sum[2] / 50), (long long)times.max[2]);
      times = {};
    }
  }
  return ret;
}

}  // namespace

int overlay_commit(int fd, drmModeAtomicReqPtr req, uint32_t flags, void* user) {
  if (!drm.atomic_commit) return -1;
  uint32_t fb_id;
  {
    std::lock_guard g(lock);
    bool mine = req == remembered_req;
    fb_id = mine ? remembered_fb : 0;
    remembered_req = nullptr;
    remembered_fb = 0;
  }
  if ((flags & kTestOnly) || !fb_id) return drm.atomic_commit(fd, req, flags, user);
  return compose_frame(fd, fb_id, true, [&] { return drm.atomic_commit(fd, req, flags, user); });
}

int overlay_add_fb(int fd, uint32_t width, uint32_t height, uint8_t depth, uint8_t bpp, uint32_t pitch,
                   uint32_t handle, uint32_t* id) {
  if (!drm.add_fb) {
    errno = ENOSYS;
    return -1;
  }
  int ret = drm.add_fb(fd, width, height, depth, bpp, pitch, handle, id);
  if (ret == 0 && width >= kScreenWidth && height >= kScreenHeight && bpp == 32 && id)
    track_fb(fd, *id, handle, width, height, pitch);
  return ret;
}

int overlay_page_flip(int fd, uint32_t crtc, uint32_t fb, uint32_t flags, void* user) {
  if (!drm.page_flip) {
    errno = ENOSYS;
    return -1;
  }
  return compose_frame(fd, fb, false, [&] { return drm.page_flip(fd, crtc, fb, flags, user); });
}

// ---- regions ----

int overlay_update(int id, const uint32_t* pixels, int show) {
  if (!valid_id(id)) return -1;
  const overlay_region* reported = &regions[id];
  // numbered before the text model records the pixels, taken as the buffer's once they are in it
  uint32_t seq = pixels ? update_seq[id].fetch_add(1) + 1 : 0;
  if (pixels) a11y_region(id, pixels, reported->x, reported->y, reported->w, reported->h, reported->x, reported->y,
                          reported->w, reported->h);
  int message = context_message_active();
  bool timed = timing && id == kGridId;
  int64_t t0 = timed ? now_us() : 0;
  std::lock_guard g(lock);
  int64_t t1 = timed ? now_us() : 0;
  if (pixels) content_seq[id] = seq;
  if (id == kGridId && pixels) overlay_up().stepscr_line_commit.call();
  update_locked(&regions[id], tables.z_of[id], pixels, show, message);
  if (timed) {
    step_wait_us = t1 - t0;
    step_total_us = now_us() - t0;
  }
  return 0;
}

int overlay_update_rect(int id, const uint32_t* pixels, int x, int y, int w, int h) {
  if (!valid_id(id)) return -1;
  overlay_region* r = &regions[id];
  int x1 = std::max(x, r->x), y1 = std::max(y, r->y);
  int x2 = std::min(x + w, r->x + r->w), y2 = std::min(y + h, r->y + r->h);
  bool clip_empty = x2 <= x1 || y2 <= y1;
  uint32_t seq = pixels && !clip_empty ? update_seq[id].fetch_add(1) + 1 : 0;
  if (pixels && !clip_empty) a11y_region(id, pixels, r->x, r->y, r->w, r->h, x1, y1, x2 - x1, y2 - y1);
  int message = context_message_active();
  {
    std::lock_guard g(lock);
    if (id == kGridId && pixels) overlay_up().stepscr_line_commit.call();
    if (pixels && r->content && copies_content(r) && r->shown && !r->pending) {
      memcpy(r->content, pixels, size_t(r->w) * r->h * 4);
      if (seq) content_seq[id] = seq;
      int z = tables.z_of[id];
      if (draw_direct(r, z, x1, y1, clip_empty ? 0 : x2 - x1, clip_empty ? 0 : y2 - y1, message) || clip_empty)
        return 0;
      // the content holds the new pixels now: a comparison would find nothing changed
      const int rows[2] = {y1 - r->y, y2 - 1 - r->y};
      update_locked(r, z, pixels, 1, message, rows);
      return 0;
    }
  }
  if (!clip_empty) return overlay_update(id, pixels, 1);
  return 0;
}

void overlay_set_live(int id, int (*live)()) {
  if (!valid_id(id)) return;
  std::lock_guard g(lock);
  regions[id].live = live;
}

void overlay_set_painter(int id, overlay_custom_fn paint) {
  if (!valid_id(id) || kRows[id].kind != kCustom) return;
  std::lock_guard g(lock);
  regions[id].custom = paint;
}

void overlay_set_wait(int id) {
  if (!valid_id(id)) return;
  std::lock_guard g(lock);
  regions[id].wait = 1;
}

void overlay_set_show_wait(int id) {
  if (!valid_id(id)) return;
  std::lock_guard g(lock);
  regions[id].show_wait = 1;
}

void overlay_batch_begin() {
  batch.on = 1;
  batch.count = 0;
}

void overlay_batch_end() {
  batch.on = 0;
  if (!batch.count) return;
  std::lock_guard g(lock);
  send_to_display(batch.r, batch.count);
  batch.count = 0;
}

// ---- the overlay thread ----

overlay_upper& overlay_up() {
  static overlay_upper up;
  return up;
}

void overlay_init() {
  installed.store(true);
  const char* debug = getenv("BRAKMOD_DEBUG");
  timing = debug && debug[0] == '1';
  thread_start_detached(overlay_thread, nullptr, 256 * 1024);
  bkn_log("overlay: init (mon 0,0 %dx%d, set 0,%d %dx%d)\n", 320, 13, 13, 320, 227);
}

namespace {

// A build's own step of the overlay thread; joins while the thread already runs.
constinit std::atomic<void (*)()> cycle_extra;

void cycle_locked(int message) {
  if (message != all_hidden) {
    all_hidden = message;
    overlay_dirty_rect u{};
    if (message) {
      for (int z = kOverlayRegions - 1; z >= 0; z--) paint_one(at_z(z), 0, &u);
    } else {
      for (int z = 0; z < kOverlayRegions; z++)
        if (at_z(z)->shown) paint_one(at_z(z), 1, &u);
    }
    recompose(u);
    dirty(u);
  }
  if (all_hidden) return;
  int64_t t = now();
  if (t - last_flip >= 100) {
    for (int z = 0; z < kOverlayRegions; z++) {
      overlay_region* r = at_z(z);
      if (r->pending && r->shown && t - r->pending_since >= 100) repaint(z, 1);
    }
  }
  if (!current) return;
  for (int z = 0; z < kOverlayRegions; z++) {
    overlay_region* r = at_z(z);
    if (!r->hide_stamp || r->shown) continue;
    if (!painted_on_current(r)) {
      r->hide_stamp = 0;
    } else if (t - r->hide_stamp >= 300) {
      repaint(z, 0);
      r->hide_stamp = 0;
    }
  }
  for (int z = 0; z < kOverlayRegions; z++) {
    overlay_region* r = at_z(z);
    if (r->live && r->shown && !painted_on_current(r) && r->live() && !held() && !r->pending) repaint(z, 1);
  }
}

}  // namespace

void overlay_cycle() {
  screenshot();
  int message = context_message_active();
  {
    std::lock_guard g(lock);
    cycle_locked(message);
  }
  if (void (*extra)() = cycle_extra.load()) extra();
}

void overlay_join_region(int id, overlay_paint_fn paint, void (*cycle)()) {
  if (id < kOverlayVolumeRegion || id >= kOverlayRegions || kRows[id].kind != kJoined || !paint) return;
  {
    std::lock_guard g(lock);
    regions[id].paint = paint;
    cycle_extra.store(cycle);
  }
  region_count.store(std::max(region_count.load(), id + 1), std::memory_order_release);
}

int overlay_place_region(int id, int x, int y, int w, int h) {
  if (id < 0 || id >= kOverlayRegions || !regions[id].content || w <= 0 || h <= 0 || x < 0 || y < 0 ||
      x + w > kScreenWidth || y + h > kScreenHeight || size_t(w) * h > area(kRows[id]))
    return -1;
  std::lock_guard g(lock);
  overlay_region& r = regions[id];
  if (r.shown) return -1;
  r.x = x, r.y = y, r.w = w, r.h = h;
  return 0;
}

int overlay_region_rect(int id, int* x, int* y, int* w, int* h) {
  if (id < 0 || id >= kOverlayRegions) return -1;
  std::lock_guard g(lock);
  const overlay_region& r = regions[id];
  *x = r.x, *y = r.y, *w = r.w, *h = r.h;
  return 0;
}

int overlay_stock_rect(uint32_t* pixels, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > kScreenWidth || y + h > kScreenHeight) return -1;
  std::lock_guard g(lock);
  if (!current || !map_fb(current)) return -1;
  int f = fb_index(current);
  for (int row = 0; row < h; row++) {
    const kept_span& s = kept[f][y + row];
    for (int col = 0; col < w; col++) {
      int px = x + col;
      bool under = px >= s.x1 && px < s.x2;
      pixels[size_t(row) * w + col] = under ? kept_row(f, y + row)[px] : fb_row(current, y + row)[px];
    }
  }
  return 0;
}

// ---- queries ----

int overlay_hold_flips(int ms) {
  flip_hold.store(ms > 0 ? now() + ms : 0);
  return 0;
}

int overlay_on_screen(int id) {
  if (!valid_id(id)) return 0;
  std::lock_guard g(lock);
  return painted_on_current(&regions[id]);
}

int overlay_covers(int x, int y) {
  if (context_message_active()) return 0;
  std::lock_guard g(lock);
  if (all_hidden) return 0;
  for (const overlay_region& r : tables.by_id)
    if (covers_point(&r, x, y)) return 1;
  return 0;
}

int overlay_region_shown(int id, int x, int y) {
  if (!valid_id(id)) return 0;
  int message = context_message_active();
  std::lock_guard g(lock);
  const overlay_region* r = &regions[id];
  if (!r->shown || all_hidden) return 0;
  if (id == kGridId) {
    if (!grid_row(painted_band, y)) return 0;
    for (int above = tables.z_of[id] + 1; above < kOverlayRegions; above++)
      if (covers_point(at_z(above), x, y)) return 0;
  }
  return !message && live_ok(r);
}

int overlay_step_line() {
  int message = context_message_active();
  std::lock_guard g(lock);
  int x = line_x(0);
  if (x == painted_line) return 1;
  overlay_region* grid = &regions[kGridId];
  int z = tables.z_of[kGridId];
  if (grid->shown && painted_on_current(grid) && now() - last_flip < 150) return 2;
  if (!draw_direct(grid, z, grid->x, grid->y, 0, 0, message)) return 0;
  int old = painted_line;
  painted_line = -1;
  if (old >= 0) draw_direct(grid, z, old - 1, grid->y, 2, grid->h, message);
  painted_line = x;
  if (x >= 0) draw_direct(grid, z, x - 1, grid->y, 2, grid->h, message);
  return 1;
}

int overlay_copy_shown(uint32_t* pixels, int width, int height) {
  std::lock_guard g(lock);
  if (!current || device_fd < 0 || uint32_t(width) != current->width || uint32_t(height) != current->height ||
      !map_fb(current))
    return -1;
  for (int y = 0; y < height; y++) memcpy(pixels + size_t(y) * width, fb_row(current, y), width * 4u);
  return 0;
}

int overlay_copy_rect(uint32_t* pixels, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0 || x < 0 || y < 0) return -1;
  std::lock_guard g(lock);
  if (!current || device_fd < 0 || uint32_t(x + w) > current->width || uint32_t(y + h) > current->height ||
      !map_fb(current))
    return -1;
  for (int row = 0; row < h; row++) memcpy(pixels + size_t(row) * w, fb_row(current, y + row) + x, w * 4u);
  return 0;
}

int overlay_peek(int x, int y) {
  std::lock_guard g(lock);
  if (!current || !map_fb(current) || x < 0 || y < 0 || uint32_t(x) >= current->width || uint32_t(y) >= current->height)
    return -1;
  return int(fb_row(current, y)[x] & 0xFFFFFF);
}

uint32_t overlay_screen_version() { return version.load(); }

uint32_t overlay_content_seq(int id) {
  if (id < 0) return stock_flips.load() + 1;
  return valid_id(id) ? update_seq[id].load() : 0;
}

int overlay_content_drawn(int id, uint32_t seq) {
  if (id < 0) return int32_t(stock_flips.load() - seq) >= 0;
  if (!valid_id(id)) return 0;
  int message = context_message_active();
  std::lock_guard g(lock);
  const overlay_region* r = &regions[id];
  return !message && !all_hidden && r->shown && !r->pending && painted_on_current(r) && live_ok(r) &&
         int32_t(content_seq[id] - seq) >= 0;
}

void overlay_step_upd_times(int64_t* lock_wait_us, int64_t* total_us) {
  std::lock_guard g(lock);
  *lock_wait_us = step_wait_us;
  *total_us = step_total_us;
}

void overlay_shift_arrow(uint32_t* pixels, int width, int height, int x, int y) {
  static const char kGlyph[8][9] = {"kkkggkkk", "kkgWWgkk", "kgWWWWgk", "gWWWWWWg",
                                    "kggWWggk", "kkgWWgkk", "kkgWWgkk", "kkgWWgkk"};
  for (int row = 0; row < 8; row++)
    for (int col = 0; col < 8; col++) {
      int px = x + col, py = y + row;
      if (px < 0 || py < 0 || px >= width || py >= height) continue;
      char c = kGlyph[row][col];
      pixels[size_t(py) * width + px] = c == 'W' ? 0xffffff : c == 'g' ? 0x808080 : 0x000000;
    }
}
