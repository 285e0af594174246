// The accessibility model and its page text. The model lock guards the draws, items, pairs,
// labels, slots and paint state; the format lock serialises the page text, its counter and the
// selection cache. The overlay is asked only outside the model lock: the overlay calls in here
// with its own lock held.
#include "ui/a11y.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/uipost.h"
#include "core/utf8.h"
#include "ui/overlay.h"

namespace {

// kCache equals kItems, so the selection of each recorded item can be cached.
constexpr int kText = 96, kDraws = 256, kItems = 256, kPairs = 32, kLabels = 64, kCache = 256;
constexpr int kScreenW = 320, kScreenH = 240;
// One slot per overlay region, so that no screen goes without its title or summary.
constexpr int kSlots = kOverlayRegions;

// `pixels` points at the place in a buffer the text was drawn relative to, and `x` and `y` are
// offsets from it. `size` is in 1/64 pixel.
struct draw_rec {
  const uint32_t* pixels;  // null: consumed
  int32_t width, x, y, size;
  char text[kText];
};

// Coordinates are on the screen. `owner` is an overlay region, or negative for the stock's own
// text; `cursor` is negative when the item is not being edited.
struct item {
  int32_t x, y, w, h, owner, cursor;
  char under;
  uint32_t seq;  // overlay_content_seq of its owner when recorded
  char text[kText];
};

// The last label seen in a box at the bottom of the stock's screen, kept to be put before a number
// shown later in the same box.
struct pair {
  int32_t x, y, w, h;
  char label[32];
};

struct label {
  uint64_t key;
  char text[kText];
};

struct slot {
  char summary[160];
  char title[32];
};

// The box, owner, sequence number and text together form the key; `selected` is the answer stored
// for it.
struct cached {
  int32_t x, y, w, h, owner, selected;
  uint32_t seq;
  char text[kText];
};

constinit std::atomic<bool> running;
constinit std::mutex model_lock;
// A ring: next_draw is the slot written next and therefore also the oldest one.
draw_rec draws[kDraws];
int next_draw;
item items[kItems];
int item_count;
pair pairs[kPairs];
int pair_count;
label labels[kLabels];
int next_label;
slot slots[kSlots];
uintptr_t paint_object;
char screen_name[64];
char browser_text[512];

constinit std::mutex format_lock;
cached cache[kCache];
int cache_count;
char last_body[8192];
uint32_t counter_n = 1;
uint32_t copy_pixels[kScreenW * kScreenH];

template <size_t N>
void copy_text(char (&dst)[N], const char* src) {
  utf8_copy(dst, N, src);
}

// Tab, line feed and carriage return become spaces; at most 95 bytes, never half a UTF-8
// character; no trailing spaces.
void clean(char (&out)[kText], const char* text) {
  size_t n = text ? utf8_cut(text, kText - 1) : 0;
  for (size_t i = 0; i < n; i++) {
    char c = text[i];
    out[i] = c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
  }
  while (n > 0 && out[n - 1] == ' ') n--;
  out[n] = 0;
}

// Assumes about 0.6 of the size per character. Size 1024 (16 pixels) with 10 characters gives 1024
// * 10 * 6 / 640 + 1 = 97.
int est_width(int size, const char* text) { return size * utf8_chars(text) * 6 / 640 + 1; }

bool in_rect(int px, int py, int x, int y, int w, int h) { return px >= x && px < x + w && py >= y && py < y + h; }

int centre_x(const item& it) { return it.x + it.w / 2; }
int centre_y(const item& it) { return it.y + it.h / 2; }

// Where a recorded draw lies in a buffer of that width; false when it is not in the buffer.
bool draw_in(const draw_rec& d, const uint32_t* pixels, int width, int height, int* col, int* row) {
  // The width must match as well as the address, or the offset would be split into the wrong
  // column and row. In a 320 wide buffer, offset 645 is row 2, column 5.
  if (!d.pixels || !pixels || d.width != width || width <= 0 || d.pixels < pixels ||
      d.pixels >= pixels + size_t(width) * height)
    return false;
  size_t offset = size_t(d.pixels - pixels);
  *col = int(offset % width);
  *row = int(offset / width);
  return true;
}

// The estimated centre of a draw in its buffer's coordinates.
void draw_centre(const draw_rec& d, int col, int row, int* cx, int* cy) {
  *cx = col + d.x + est_width(d.size, d.text) / 2;
  *cy = row + d.y + (d.size / 64 + 2) / 2 - d.size / 64;
}

bool numeric_start(const char* s) { return (*s >= '0' && *s <= '9') || *s == '+' || *s == '-' || *s == '.'; }

// With the model lock held.
void add_item(int x, int y, int w, int h, int owner, const char* text, int cursor, char under) {
  item add{};
  clean(add.text, text);
  // An empty text is kept only with a cursor, so that an empty edit field is still reported.
  if (!add.text[0] && cursor < 0) return;
  // In the bottom strip the stock shows a name and its value in the same box in turn. After
  // "Tempo" a "120" there is recorded as "Tempo: 120"; a text that does not start like a number
  // becomes the box's new label.
  if (owner < 0 && y > 194) {
    pair* found = nullptr;
    for (int i = 0; i < pair_count && !found; i++)
      if (pairs[i].x == x && pairs[i].y == y && pairs[i].w == w && pairs[i].h == h) found = &pairs[i];
    if (numeric_start(add.text) && found) {
      char joined[2 * kText + 4];
      snprintf(joined, sizeof joined, "%s: %s", found->label, add.text);
      clean(add.text, joined);
    } else if (found) {
      copy_text(found->label, add.text);
    } else if (pair_count < kPairs) {
      pairs[pair_count] = {x, y, w, h, {}};
      copy_text(pairs[pair_count++].label, add.text);
    }
  }
  uint32_t seq = overlay_content_seq(owner);
  for (int i = 0; i < item_count; i++) {
    item& it = items[i];
    // A region's item is matched by position alone, since its width is estimated from the text and
    // changes with it. Stock items must match in the whole box.
    if (it.owner != owner || it.x != x || it.y != y || (owner < 0 && (it.w != w || it.h != h))) continue;
    it.w = w, it.h = h, it.cursor = cursor, it.under = under, it.seq = seq;
    memcpy(it.text, add.text, kText);
    return;
  }
  // With the table full a new item is dropped, while known ones can still be updated above.
  if (item_count == kItems) return;
  add.x = x, add.y = y, add.w = w, add.h = h, add.owner = owner, add.cursor = cursor, add.under = under;
  add.seq = seq;
  items[item_count++] = add;
}

// The last item moves into the gap, so the order is not kept and the same index has to be examined
// again, as remove_items_if does by not advancing.
void remove_item(int i) { items[i] = items[--item_count]; }

template <typename F>
void remove_items_if(F f) {
  for (int i = 0; i < item_count;)
    if (f(items[i]))
      remove_item(i);
    else
      i++;
}

// Every pixel of the box, clipped to the buffer, has one colour.
bool uniform(const uint32_t* pixels, int buf_w, int buf_h, int x, int y, int w, int h) {
  int x1 = std::max(x, 0), y1 = std::max(y, 0), x2 = std::min(x + w, buf_w), y2 = std::min(y + h, buf_h);
  // A box wholly outside the buffer is not uniform, so nothing is removed on the strength of
  // pixels that were not there.
  if (x1 >= x2 || y1 >= y2) return false;
  // The top byte is masked off, so a difference in it alone does not count as another colour.
  uint32_t first = pixels[size_t(y1) * buf_w + x1] & 0xFFFFFF;
  for (int row = y1; row < y2; row++)
    for (int col = x1; col < x2; col++)
      if ((pixels[size_t(row) * buf_w + col] & 0xFFFFFF) != first) return false;
  return true;
}

// ---- the page text ----

// 1 when the text sits on a lit background, 0 when not, -1 when the frame cannot be read.
int compute_selected(const item& it) {
  int x1 = std::max(it.x, 0), y1 = std::max(it.y, 0);
  int x2 = std::min(it.x + it.w, kScreenW), y2 = std::min(it.y + it.h, kScreenH);
  if (x1 >= x2 || y1 >= y2) return 0;
  int w = x2 - x1, h = y2 - y1;
  if (overlay_copy_rect(copy_pixels, x1, y1, w, h) != 0) return -1;
  int classes[8] = {};
  for (int i = 0; i < w * h; i++) {
    uint32_t p = copy_pixels[i];
    uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    // The weights add up to 10, and multiplying by 6554 and shifting by 21 stands for dividing by
    // 320. This gives brightness classes of 32 levels: grey 31 is class 0, grey 32 class 1 and
    // white class 7.
    classes[((3 * r + 6 * g + b) * 6554) >> 21]++;
  }
  int most = 0;
  // The most frequent class is taken as the background. The strict comparison leaves a tie with
  // the darker class, and any winner but class 0 counts as lit.
  for (int c = 1; c < 8; c++)
    if (classes[c] > classes[most]) most = c;
  return most != 0;
}

// With the format lock held; fills the new cache as it goes. A mark is kept only when it was
// read from a frame that shows the item's own pixels: until then each reading reads again.
int selected_of(const item& it, cached* fresh, int* fresh_count) {
  // -2 means not in the cache, which is distinct from the -1 of an unreadable frame.
  int sel = -2;
  for (int i = 0; i < cache_count && sel == -2; i++) {
    const cached& c = cache[i];
    if (c.x == it.x && c.y == it.y && c.w == it.w && c.h == it.h && c.owner == it.owner && c.seq == it.seq &&
        !strcmp(c.text, it.text))
      sel = c.selected;
  }
  if (sel == -2) {
    // Asked before the pixels are read. Asked afterwards, a frame drawn in between could make a
    // reading of the older picture look final and be cached.
    bool drawn = overlay_content_drawn(it.owner, it.seq);
    sel = compute_selected(it);
    if (!drawn || sel < 0) return sel;
  }
  // Cache hits are carried over too, so the new cache holds just the items seen in this pass and
  // older entries drop out.
  if (*fresh_count < kCache) {
    cached& c = fresh[(*fresh_count)++];
    c = {it.x, it.y, it.w, it.h, it.owner, sel, it.seq, {}};
    memcpy(c.text, it.text, kText);
  }
  return sel;
}

struct view {
  item items[kItems];
  int count;
  char screen[64];
  char browser[512];
  slot slots[kSlots];
};
// Working copy for a11y_format, used under the format lock so that the model lock is held only
// while copying.
view snap;
cached fresh_cache[kCache];

struct out_buf {
  char* p;
  size_t size, len;
  // All or nothing: a piece that would not leave room for the terminator is refused whole, so no
  // item is cut in the middle.
  bool put(const char* s, size_t n) {
    if (len + n >= size) return false;
    memcpy(p + len, s, n);
    len += n;
    p[len] = 0;
    return true;
  }
  bool put(const char* s) { return put(s, strlen(s)); }
};

// Items whose centres fall in the same 6 pixel band form one text line: centres 36 and 41 share
// band 6, while 42 starts band 7.
int band_of(const item& it) { return centre_y(it) / 6; }

}  // namespace

// ---- recording ----

void a11y_run() { running.store(true); }
int a11y_running() { return running.load(); }

uintptr_t a11y_paint_object() {
  std::lock_guard g(model_lock);
  return paint_object;
}

void a11y_own_text(const uint32_t* pixels, int width, int x, int y, const char* text, int size) {
  if (!pixels || !text || !*text || !running.load()) return;
  std::lock_guard g(model_lock);
  draw_rec& d = draws[next_draw];
  next_draw = (next_draw + 1) % kDraws;
  d = {pixels, width, x, y, size, {}};
  clean(d.text, text);
}

void a11y_clear(const uint32_t* pixels, int width, int height, int x, int y, int w, int h) {
  if (!running.load()) return;
  std::lock_guard g(model_lock);
  // Forgets texts whose estimated centre was painted over before they reached a region, so they
  // are not reported later.
  for (draw_rec& d : draws) {
    int col, row, cx, cy;
    if (!draw_in(d, pixels, width, height, &col, &row)) continue;
    draw_centre(d, col, row, &cx, &cy);
    if (in_rect(cx, cy, x, y, w, h)) d.pixels = nullptr;
  }
}

void a11y_band(const uint32_t* pixels, int width, int height, int x, int y, int w, int h, const uint32_t* band) {
  if (!running.load() || !band) return;
  std::lock_guard g(model_lock);
  for (draw_rec& d : draws) {
    int col, row, cx, cy;
    if (!draw_in(d, pixels, width, height, &col, &row)) continue;
    draw_centre(d, col, row, &cx, &cy);
    if (!in_rect(cx, cy, x, y, w, h)) continue;
    // The text was copied into a separate buffer, so its record moves along. The pointer becomes
    // the start of the band and the offsets become relative to it: a text at 50, 60 in a band
    // taken from 40, 50 ends up at 10, 10.
    d.pixels = band;
    d.width = w;
    d.x = col + d.x - x;
    d.y = row + d.y - y;
  }
}

void a11y_summary(int region, const char* text) {
  if (region < 0 || region >= kSlots) return;
  std::lock_guard g(model_lock);
  copy_text(slots[region].summary, text);
}

void a11y_screen(int region, const char* title) {
  if (region < 0 || region >= kSlots) return;
  std::lock_guard g(model_lock);
  copy_text(slots[region].title, title);
}

void a11y_region(int region, const uint32_t* pixels, int buf_x, int buf_y, int buf_w, int buf_h, int x, int y, int w,
                 int h) {
  if (!running.load() || !pixels || buf_w <= 0 || buf_h <= 0) return;
  std::lock_guard g(model_lock);
  int col, row;
  bool any = false;
  // Without new texts in this buffer the region's items are kept, apart from those blanked out
  // below.
  for (const draw_rec& d : draws) any = any || draw_in(d, pixels, buf_w, buf_h, &col, &row);
  auto changed = [&](const item& it) { return it.owner == region && in_rect(centre_x(it), centre_y(it), x, y, w, h); };
  if (any) {
    // A repaint of the whole buffer replaces everything the region had, even items whose centre
    // lies outside the box.
    bool whole = x == buf_x && y == buf_y && w == buf_w && h == buf_h;
    remove_items_if([&](const item& it) { return whole ? it.owner == region : changed(it); });
    // Oldest first, so that of two texts drawn at the same place the later one overwrites the
    // earlier in add_item.
    for (int k = 0; k < kDraws; k++) {
      draw_rec& d = draws[(next_draw + k) % kDraws];
      if (!draw_in(d, pixels, buf_w, buf_h, &col, &row)) continue;
      // The recorded y is treated as the baseline, so the box starts one text height above it:
      // size 1024 at row 50 gives a top of 34 and a height of 18.
      int ix = buf_x + col + d.x, iy = buf_y + row + d.y - d.size / 64;
      add_item(ix, iy, est_width(d.size, d.text), d.size / 64 + 2, region, d.text, -1, 0);
      // Consumed, so a later flush of the same buffer does not record the text again.
      d.pixels = nullptr;
    }
  }
  // An item over a single flat colour no longer has any visible text, so it is dropped even when
  // no new text was drawn.
  remove_items_if([&](const item& it) {
    return changed(it) && uniform(pixels, buf_w, buf_h, it.x - buf_x, it.y - buf_y, it.w, it.h);
  });
}

void a11y_add_stock(int x, int y, int w, int h, const char* text, int cursor, char under) {
  if (!running.load()) return;
  std::lock_guard g(model_lock);
  add_item(x, y, w, h, -1, text, cursor, under);
}

void a11y_label_store(uint64_t key, const char* text) {
  std::lock_guard g(model_lock);
  label* l = nullptr;
  for (label& candidate : labels)
    if (candidate.key == key && candidate.text[0]) l = &candidate;
  if (!l) {
    // An unknown key takes the next slot in turn, pushing out whatever label was stored there.
    l = &labels[next_label];
    next_label = (next_label + 1) % kLabels;
  }
  l->key = key;
  // A text that cleans to nothing leaves an entry that both lookups skip, which in effect deletes
  // the label.
  clean(l->text, text);
}

int a11y_label_text(uint64_t key, char* out, size_t size) {
  std::lock_guard g(model_lock);
  for (const label& l : labels)
    if (l.key == key && l.text[0]) {
      snprintf(out, size, "%s", l.text);
      return 1;
    }
  return 0;
}

namespace {
std::atomic<int> stock_painted{0};
}  // namespace

int a11y_stock_painted() { return stock_painted.load(std::memory_order_acquire); }

void a11y_paint_begin(uintptr_t object, a11y_visible_fn visible, const char* screen, const char* browser) {
  // exchange returns the old value, so uipost_painted runs for the first paint only, even if two
  // threads arrive together.
  if (!stock_painted.exchange(1, std::memory_order_acq_rel)) uipost_painted();
  struct box {
    int32_t x, y, w, h;
  };
  // Static and used partly outside the lock, so two paints must not run through here at the same
  // time.
  static box boxes[kItems];
  static bool repainted[kItems];
  int n = 0;
  {
    std::lock_guard g(model_lock);
    paint_object = object;
    for (int i = 0; i < item_count; i++)
      if (items[i].owner < 0) boxes[n++] = {items[i].x, items[i].y, items[i].w, items[i].h};
  }
  // the stock's own method, without our lock: it may take stock locks of its own
  for (int i = 0; i < n; i++) repainted[i] = visible && (visible(object, boxes[i].x, boxes[i].y, boxes[i].w, boxes[i].h) & 1);
  std::lock_guard g(model_lock);
  for (int i = 0; i < n; i++) {
    if (!repainted[i]) continue;
    // Items can be added or moved while the lock is released for `visible`, so they are found
    // again by their box and not by index.
    remove_items_if([&](const item& it) {
      return it.owner < 0 && it.x == boxes[i].x && it.y == boxes[i].y && it.w == boxes[i].w && it.h == boxes[i].h;
    });
  }
  copy_text(screen_name, screen);
  copy_text(browser_text, browser);
}

// Reads a compiler-encoded type name, in which each part is preceded by its length:
// "15TrackEditScreen" gives "Track Edit". `out` stays empty when no complete part is found.
void a11y_screen_name(const char* type_name, int browser_is_load, char* out, size_t size) {
  if (!size) return;
  out[0] = 0;
  if (!type_name) return;
  // the last complete <length><name> component, nested names included
  const char* s = type_name;
  if (*s == 'N') s++;
  const char* last = nullptr;
  size_t last_len = 0;
  while (*s >= '1' && *s <= '9') {
    size_t len = 0;
    while (*s >= '0' && *s <= '9' && len < 4096) len = len * 10 + size_t(*s++ - '0');
    // A length that runs past the end of the text stops the scan, and the last complete part
    // before it is used.
    if (strnlen(s, len) < len) break;
    last = s, last_len = len;
    s += len;
  }
  if (!last) return;
  // The minimum lengths here and below leave at least one character, so a name made up of the
  // prefix or "Screen" alone is not emptied.
  if (last_len >= 5 && !strncmp(last, "AC50", 4)) last += 4, last_len -= 4;
  if (last_len >= 7 && !strncmp(last + last_len - 6, "Screen", 6)) last_len -= 6;
  char name[64];
  size_t n = 0;
  for (size_t i = 0; i < last_len && n < sizeof name - 1; i++) {
    if (i > 0 && last[i - 1] >= 'a' && last[i - 1] <= 'z' && last[i] >= 'A' && last[i] <= 'Z') {
      // Stops when there is room for the space but not for the letter after it, so the name does
      // not end in a blank.
      if (n == sizeof name - 2) break;
      name[n++] = ' ';
    }
    name[n++] = last[i];
  }
  name[n] = 0;
  if (!strcmp(name, "File Select")) snprintf(name, sizeof name, "%s", browser_is_load ? "Load" : "Sample Select");
  snprintf(out, size, "%s", name);
}

// `box` holds x, y, width and height. False, with the box unchanged, means that the transform has
// shear and the result would not be an upright rectangle; scaled values are cut toward zero.
bool a11y_apply_transform(const a11y_transform& t, int box[4]) {
  if (t.integer_only) {
    box[0] += t.dx;
    box[1] += t.dy;
    return true;
  }
  if (t.shx != 0 || t.shy != 0) return false;
  float x = float(box[0]), y = float(box[1]), w = float(box[2]), h = float(box[3]);
  box[0] = int(t.sx * x + t.tx);
  box[1] = int(t.sy * y + t.ty);
  box[2] = int(t.sx * w);
  box[3] = int(t.sy * h);
  return true;
}

// ---- the page text ----

int a11y_format(char* out, size_t size, uint32_t* counter) {
  if (size > 0) out[0] = 0;
  if (size < 64) return 0;
  // The format lock is taken first and the model lock inside it. Code that needs both must keep
  // this order, or two threads could wait for each other.
  std::lock_guard fg(format_lock);
  {
    std::lock_guard g(model_lock);
    snap.count = item_count;
    memcpy(snap.items, items, sizeof(item) * item_count);
    copy_text(snap.screen, screen_name);
    copy_text(snap.browser, browser_text);
    memcpy(snap.slots, slots, sizeof slots);
  }
  // visibility, by each item's centre
  static bool visible[kItems];
  static int selected[kItems];
  for (int i = 0; i < snap.count; i++) {
    const item& it = snap.items[i];
    int cx = centre_x(it), cy = centre_y(it);
    if (cx >= kScreenW || cy >= kScreenH)
      visible[i] = false;
    else
      visible[i] = it.owner < 0 ? !overlay_covers(cx, cy) : overlay_region_shown(it.owner, cx, cy) != 0;
  }
  // Stock text under a visible overlay text is hidden, judged by its centre. Overlay items are
  // skipped as candidates, so their visibility is settled before this pass and the order of
  // checking does not matter.
  for (int i = 0; i < snap.count; i++) {
    if (!visible[i] || snap.items[i].owner >= 0) continue;
    for (int j = 0; j < snap.count && visible[i]; j++) {
      const item& own = snap.items[j];
      if (visible[j] && own.owner >= 0 &&
          in_rect(centre_x(snap.items[i]), centre_y(snap.items[i]), own.x, own.y, own.w, own.h))
        visible[i] = false;
    }
  }
  // the visible items in reading order, with their selection
  static int order[kItems];
  int n = 0, fresh_count = 0;
  for (int i = 0; i < snap.count; i++)
    if (visible[i]) {
      selected[i] = selected_of(snap.items[i], fresh_cache, &fresh_count);
      order[n++] = i;
    }
  // Replaced only after the loop, because selected_of still searches the old cache while it fills
  // the new one.
  memcpy(cache, fresh_cache, sizeof(cached) * fresh_count);
  cache_count = fresh_count;
  // Bands run top to bottom and x orders the items inside one, so small differences in height do
  // not break up a row. Being stable, the sort leaves items with equal band and x in recorded
  // order.
  std::stable_sort(order, order + n, [](int a, int b) {
    const item &p = snap.items[a], &q = snap.items[b];
    if (band_of(p) != band_of(q)) return centre_y(p) < centre_y(q);
    return p.x < q.x;
  });

  static char lines[6144];
  out_buf l{lines, sizeof lines, 0};
  lines[0] = 0;
  int line_band = -1;
  // The limit leaves 104 bytes, enough for a separator, the mark, a 95 byte text and the
  // terminator, so an item that is started also fits.
  for (int k = 0; k < n && l.len < 6040; k++) {
    const item& it = snap.items[order[k]];
    if (k > 0) l.put(band_of(it) == line_band ? "  " : "\n");
    if (k == 0 || band_of(it) != line_band) line_band = band_of(it);
    if (selected[order[k]] == 1) l.put("> ");
    l.put(it.text);
  }

  char sel_text[512] = "";
  out_buf s{sel_text, sizeof sel_text, 0};
  for (int k = 0; k < n; k++) {
    int i = order[k];
    const item& it = snap.items[i];
    int cy = centre_y(it);
    // Only centres from 41 to 194 count, which leaves out the top of the screen and the bottom
    // strip.
    if (selected[i] != 1 || cy < 41 || cy > 194) continue;
    // A lit item counts as a selection only if an unlit one stands in the same column, within 2
    // pixels in x and at least 7 away in y. A lit text with no such neighbour is not reported.
    bool in_column = false;
    for (int m = 0; m < n && !in_column; m++) {
      const item& other = snap.items[order[m]];
      int oy = centre_y(other);
      in_column = selected[order[m]] != 1 && oy >= 41 && oy <= 194 && (oy - cy >= 7 || cy - oy >= 7) &&
                  other.x - it.x <= 2 && it.x - other.x <= 2;
    }
    if (!in_column || s.len + 100 >= sizeof sel_text) continue;
    if (s.len) s.put(" | ");
    s.put(it.text);
  }

  char screen[64];
  copy_text(screen, snap.screen);
  // Summary and title are taken separately, each from the first region shown at the screen's
  // middle that has one, so they may come from different regions. They replace the texts derived
  // above.
  bool summary_taken = false, title_taken = false;
  for (int r = 0; r < kSlots; r++) {
    const slot& sl = snap.slots[r];
    if ((!sl.summary[0] && !sl.title[0]) || !overlay_region_shown(r, 160, 120)) continue;
    if (sl.summary[0] && !summary_taken) {
      copy_text(sel_text, sl.summary);
      summary_taken = true;
    }
    if (sl.title[0] && !title_taken) {
      copy_text(screen, sl.title);
      title_taken = true;
    }
  }

  char editor[2 * kText + 64] = "";
  for (int k = 0; k < n; k++) {
    const item& it = snap.items[order[k]];
    if (it.cursor < 0) continue;
    const char* title = "";
    // The item just before the field in reading order serves as the title, unless it lies in the
    // top 40 pixels.
    if (k > 0 && centre_y(snap.items[order[k - 1]]) > 40) title = snap.items[order[k - 1]].text;
    snprintf(editor, sizeof editor, "title=%s\nedit=%s\ncursor=%d\nchar=%c\n", title, it.text, it.cursor + 1,
             it.under ? it.under : ' ');
    if (title[0]) copy_text(screen, title);
    break;
  }

  static char body[8192];
  int len = snprintf(body, sizeof body, "screen=%s\nselected=%s\n%s%s--\n%s\n", screen, sel_text, snap.browser, editor,
                     lines);
  if (len < 0) return 0;
  // The counter moves only when the text differs from the last one, so a reader can tell from n
  // alone whether anything changed. It starts at 1 and last_body is empty, so the first page has
  // n=2.
  if (strcmp(body, last_body) != 0) {
    counter_n++;
    memcpy(last_body, body, sizeof body);
  }
  if (counter) *counter = counter_n;
  int written = snprintf(out, size, "n=%u\n%s", counter_n, body);
  if (written < 0) return 0;
  // snprintf returns the length it wanted, so the minimum gives the bytes actually in `out` when
  // the page was cut.
  return std::min(written, int(size) - 1);
}
