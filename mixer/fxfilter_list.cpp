// The Knob FX list filter: the highlight of the stock FX Select list steps over hidden rows, and
// the list thread draws its own six-row list over the stock one.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/bklog.h"
#include "core/peek.h"
#include "core/regions.h"
#include "core/utf8.h"
#include "mixer/fxdump.h"
#include "mixer/fxfilter.h"
#include "ui/text.h"

namespace {

constexpr int kMaxEntries = kFxListRows;
constexpr int kRowH = 26, kTextSize = 679, kTextX = 52, kBarLeft = 4, kBarRight = 295;
constexpr uint32_t kBarEdge = 0x17171A, kBarFill = 0x2E2E33, kCurrent = 0xFF7F00, kOther = 0xFFFFFF;
constexpr uint32_t kBracket = 0x777780, kThumb = 0xFFFFFF;
constexpr int kBracketLeft = 304, kBracketRight = 315, kThumbX = 309;
constexpr int kTrackTop = 9, kTrackSpan = 150, kThumbMin = 8;
constexpr int kPatchW = 84, kPatchH = 18;

// The release store pairs with the acquire load in S(), so a thread that sees the pointer also
// sees the fields filled before it was published.
std::atomic<const fxfilter_stock*> stock_in_use{nullptr};
const fxfilter_stock* S() { return stock_in_use.load(std::memory_order_acquire); }

// An object's first word is its vtable address, compared with the class's offset from the base. A
// null object or no published record counts as a mismatch.
bool of_class(uintptr_t object, uintptr_t vt) { return object && S() && peek_ptr(object) == S()->base + vt; }

// Callers must have checked S(), since the class offset is read before of_class tests it. A table
// with fewer than 28 rows is refused, because the built-in names and groups go by fixed row
// number.
uintptr_t valid_kfx(uintptr_t kfx) {
  return of_class(kfx, S()->kfx_class) && fxfilter_rows(kfx) >= kFxBuiltinRows ? kfx : 0;
}

// An unreadable value becomes -1, which callers treat as no row.
int read_i32(uintptr_t at) {
  uint32_t v;
  return peek_bytes(&v, at, sizeof v) == 0 ? int32_t(v) : -1;
}

uintptr_t list_of(uintptr_t screen) { return screen ? peek_ptr(screen + S()->screen_list) : 0; }
int highlighted_of(uintptr_t screen) {
  uintptr_t list = list_of(screen);
  return list ? read_i32(list + S()->list_highlight) : -1;
}
bool hidden(int row) { return S() && S()->hidden && S()->hidden(row); }

void put(uint32_t* px, int x, int y, uint32_t c) {
  if (x >= 0 && x < kFxfilterW && y >= 0 && y < kFxfilterH) px[y * kFxfilterW + x] = c;
}

// The list thread's memory of what it drew.
struct drawn_state {
  int highlighted = -1, current = -1, mode = -1, rows = -1;
  // Wider than the 32-bit mask, so -1 differs from every real mask.
  int64_t mask = -1;
  // forced asks for a redraw even when nothing changed, and fresh means the notices are still due.
  // drawn and patch tell which overlay regions are up and must be taken down later.
  bool forced = true, fresh = true, drawn = false, patch = false;
  int first = 0;  // the scroll: kept across hiding
};
drawn_state st;

// Everything but the scroll starts over, so the next showing redraws and gives its notices again.
void forget() {
  int first = st.first;
  st = drawn_state{};
  st.first = first;
}

}  // namespace

void fxfilter_use(const fxfilter_stock* s) { stock_in_use.store(s, std::memory_order_release); }

void fxfilter_row_name(uintptr_t kfx, int row, char* out, size_t n) {
  if (!out || !n) return;
  char name[96];
  if (row >= 0 && row < kFxBuiltinRows) {
    utf8_copy(name, sizeof name, fxfilter_name(row));
  } else if (!fxdump_row_name(kfx, row, name, sizeof name)) {
    strcpy(name, "?");
  }
  // The limit is 47 characters or n - 1 bytes, whichever is shorter, which leaves room for the
  // terminator.
  size_t cut = std::min(utf8_prefix(name, kFxfilterNameChars), n - 1);
  utf8_copy(out, cut + 1, name);
}

int fxfilter_rows(uintptr_t kfx) {
  if (!kfx || !S() || !S()->rows) return 0;
  // The cap at 64 keeps row numbers within the entry array of the drawing cycle.
  return std::min(S()->rows(kfx), kFxListRows);
}

uintptr_t fxfilter_knobfx(uintptr_t) { return S() && S()->knobfx ? valid_kfx(S()->knobfx()) : 0; }

// With all 28 built-in rows hidden the filter counts as off, so everything is listed and reachable
// again.
int fxfilter_active() {
  for (int row = 0; row < kFxBuiltinRows; row++)
    if (!hidden(row)) return 1;
  return 0;
}

// p probes row by row while r keeps the last visible row reached, so a walk that runs out of rows
// still returns a valid stop. With rows 3 and 4 hidden, one step from row 2 probes 3, 4 and 5 and
// returns 5.
int fxfilter_step(int row, int delta, int wrap, int count) {
  if (count <= 0 || delta == 0) return row;
  const int d = delta > 0 ? 1 : -1;
  const long n = delta > 0 ? long(delta) : -long(delta);
  const bool active = fxfilter_active();
  long done = 0, moves = 0;
  // Ends the walk after four rounds of the table, however large the delta or however few rows are
  // visible.
  const long max_moves = 4L * count;
  int p = row, r = row;
  while (done < n && moves < max_moves) {
    p += d;
    moves++;
    if (p < 0 || p >= count) {
      if (!wrap) break;
      // Turns -1 into count - 1 and count into 0.
      p = (p + count) % count;
    }
    if (active && p < kFxBuiltinRows && hidden(p)) continue;
    r = p;
    done++;
  }
  return r;
}

// Hands back the delta untouched whenever the screen, table or highlight cannot be validated, so
// the stock list then moves as usual.
int fxfilter_skip(uintptr_t screen, int delta) {
  if (delta == 0 || !S() || !screen) return delta;
  uintptr_t kfx = valid_kfx(peek_ptr(screen + S()->screen_knobfx));
  if (!kfx || !fxfilter_active()) return delta;
  int rows = fxfilter_rows(kfx), h = highlighted_of(screen);
  if (h < 0 || h >= rows) return delta;
  int wrap = (peek_u32(list_of(screen) + S()->list_flags, 0) & kFxfilterWrapBit) != 0;
  // The result is a distance for the stock handler, not a row. It can change sign on a wrap: from
  // row 29 of 30, one step forward to row 0 gives -29.
  return fxfilter_step(h, delta, wrap, rows) - h;
}

void fxfilter_on_turn(uintptr_t screen, int mode, int delta) {
  // Only turns with the low mode bit set are adjusted; others go on unchanged.
  int out = (mode & 1) ? fxfilter_skip(screen, delta) : delta;
  bkn_log("fxfilter: turn delta=%d -> %d (row %d)\n", delta, out, S() ? highlighted_of(screen) : -1);
  // A real turn that finds no visible row is swallowed here, while a turn of 0 is still passed on.
  if (delta != 0 && out == 0) return;
  if (S() && S()->turn) S()->turn(screen, mode, out);
}

void fxfilter_on_encoder(uintptr_t list_interface, int delta) {
  const fxfilter_stock* s = S();
  if (!s) return;
  uintptr_t owner = list_interface ? peek_ptr(list_interface + s->list_owner) : 0;
  int out = delta;
  // The handler can be called for other lists too; unless the owner is the FX Select screen, the
  // delta passes through as it came.
  if (of_class(owner, s->screen_class)) {
    out = fxfilter_skip(owner, delta);
    bkn_log("fxfilter: encoder delta=%d -> %d (row %d)\n", delta, out, highlighted_of(owner));
    if (delta != 0 && out == 0) return;
  }
  if (s->encoder) s->encoder(list_interface, out);
}

// The current and highlighted rows are listed even when hidden, so both can be drawn. With 30
// rows, 3 and 4 hidden and 3 current, only 4 drops out and the length is 29. out needs room for
// min(rows, 64) entries.
int fxfilter_entries(int rows, int current, int highlighted, uint32_t hidden_mask, int active, int* out) {
  int n = 0;
  for (int row = 0; row < std::min(rows, kMaxEntries); row++) {
    bool is_hidden = row < kFxBuiltinRows && ((hidden_mask >> row) & 1);
    if (!active || row >= kFxBuiltinRows || row == current || row == highlighted || !is_hidden) out[n++] = row;
  }
  return n;
}

// Scrolls just far enough to show g: from first = 0, g = 7 gives 2, showing entries 2..7. The
// clamp pulls the window back when the list has become shorter.
int fxfilter_scroll(int first, int g, int length) {
  if (g > first + (kFxfilterShown - 1)) first = g - (kFxfilterShown - 1);
  if (g < first) first = g;
  return std::clamp(first, 0, std::max(0, length - kFxfilterShown));
}

int fxfilter_thumb(int length, int first, int* top, int* size) {
  if (length <= kFxfilterShown) return 0;
  // 900 is six shown entries times the 150-pixel track. For 28 entries the thumb is 32 high, and
  // at the last scroll position, 22, it starts at 127 and ends where the track does.
  int n = 900 / length;
  if (n < kThumbMin + 1) n = kThumbMin;
  *size = n;
  *top = kTrackTop + (kTrackSpan - n) * first / (length - kFxfilterShown);
  return 1;
}

// first and g are positions in entries, while current is a table row. A g equal to length matches
// no entry and draws no bar.
void fxfilter_draw(uint32_t* px, uintptr_t kfx, const int* entries, int length, int first, int g, int current) {
  std::fill(px, px + kFxfilterW * kFxfilterH, 0u);
  for (int k = 0; k < kFxfilterShown && first + k < length; k++) {
    const int e = first + k, row = entries[e];
    if (e == g)
      for (int y = 4 + kRowH * k; y <= 29 + kRowH * k; y++)
        for (int x = kBarLeft; x <= kBarRight; x++) put(px, x, y, x == kBarLeft || x == kBarRight ? kBarEdge : kBarFill);
    const uint32_t colour = row == current ? kCurrent : kOther;
    fxfilter_icon(px, kFxfilterW, kFxfilterH, 0, 0, fxfilter_group(row), 0, 4 + kRowH * k, colour);
    char name[96];
    fxfilter_row_name(kfx, row, name, sizeof name);
    text_draw(px, kFxfilterW, kFxfilterH, kTextX, 21 + kRowH * k, name, colour, kTextSize);
  }
  for (int x = kBracketLeft; x <= kBracketRight; x++) {
    put(px, x, 4, kBracket);
    put(px, x, 163, kBracket);
  }
  for (int x : {kBracketLeft, kBracketLeft + 1, kBracketRight - 1, kBracketRight})
    for (int y = 5; y <= 8; y++) {
      put(px, x, y, kBracket);
      put(px, x, y + 154, kBracket);
    }
  int top, size;
  if (fxfilter_thumb(length, first, &top, &size))
    for (int y = top; y < top + size && y <= 163; y++) {
      put(px, kThumbX, y, kThumb);
      put(px, kThumbX + 1, y, kThumb);
    }
}

void fxfilter_cycle(const fxfilter_view& v) {
  const fxfilter_stock* s = S();
  if (!s) return;
  const uintptr_t screen = s->screen ? s->screen() : 0;
  const bool shown = screen && (peek_u32(screen + s->screen_state, 0) & 2);
  const bool pick = v.pick_shown && v.pick_shown();
  // With nothing on screen and nothing wanted, the cycle ends before touching the table.
  if (!st.drawn && !st.patch && !shown && !pick) {
    forget();
    return;
  }
  uintptr_t kfx = screen ? valid_kfx(peek_ptr(screen + s->screen_knobfx)) : 0;
  int highlighted = screen ? highlighted_of(screen) : -1;
  int current = kfx ? read_i32(kfx + s->kfx_row) : -1;
  int rows = kfx ? fxfilter_rows(kfx) : 0;
  uint32_t mask = 0;
  // The hidden flags are gathered into one word, so a changed setting shows up as a changed mask
  // and causes a redraw.
  for (int row = 0; row < kFxBuiltinRows; row++) mask |= uint32_t(hidden(row)) << row;

  // kept until the screen shows a valid object, so a first cycle without one skips nothing
  if (st.fresh && shown && kfx) {
    st.fresh = false;
    if (v.limit_notice) v.limit_notice(kfx);
    if (v.vstcheck) v.vstcheck();
  }

  const bool own = shown && kfx && highlighted >= 0 && highlighted < rows && !(v.dialog_open && v.dialog_open()) &&
                   !(v.other_screen && v.other_screen(screen));
  // The patch is sent only when ownership changes, not on every cycle.
  if (own != st.patch) {
    static const uint32_t kBlack[kPatchW * kPatchH] = {};
    v.update(REGION_fxfilter_b2, own ? kBlack : nullptr, own);
    st.patch = own;
  }

  bool picking = false;
  // The quick pick may run without the screen, so the values read through the screen are replaced
  // by those of the located Knob FX object.
  if (pick && !own) {
    kfx = fxfilter_knobfx(0);
    rows = fxfilter_rows(kfx);
    current = kfx ? read_i32(kfx + s->kfx_row) : -1;
    highlighted = v.pick_target ? v.pick_target(current) : current;
    picking = kfx && highlighted >= 0 && highlighted < rows;
  }
  if (!own && !picking) {
    if (st.drawn) v.update(REGION_fxfilter_list, nullptr, 0);
    st.drawn = false;
    // Without this, reopening the list on the same rows would match the remembered state and draw
    // nothing.
    st.forced = true;
    return;
  }
  const int mode = picking ? 1 : 0;
  // Whatever else comes to affect the drawing must join this comparison, or its changes will not
  // appear until something here changes.
  if (!st.forced && highlighted == st.highlighted && current == st.current && int64_t(mask) == st.mask &&
      mode == st.mode && rows == st.rows)
    return;

  int entries[kMaxEntries];
  const int length = fxfilter_entries(rows, current, highlighted, mask, fxfilter_active(), entries);
  // Turns the highlighted table row into its position in the filtered list: with rows 3 and 4 left
  // out, row 5 is entry 3.
  int g = length;
  for (int e = 0; e < length; e++)
    if (entries[e] == highlighted) g = e;
  if (!length) g = 0;
  st.first = fxfilter_scroll(st.first, g, length);

  // Static because its 209,920 bytes would take most of the list thread's 256 KiB stack. Cycles
  // must therefore not overlap.
  static uint32_t px[kFxfilterW * kFxfilterH];
  fxfilter_draw(px, kfx, entries, length, st.first, g, current);
  v.update(REGION_fxfilter_list, px, 1);
  st.drawn = true;
  st.forced = false;
  st.highlighted = highlighted;
  st.current = current;
  st.mask = mask;
  st.mode = mode;
  st.rows = rows;
}

// Unlike forget, this clears the scroll as well.
void fxfilter_reset_for_test() { st = drawn_state{}; }
