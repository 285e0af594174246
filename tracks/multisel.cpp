/*
 * Keeps a set of selected pads and repeats the focus pad's parameter, key and root changes on the
 * rest of the set. Short pad presses change the set directly, while turning it on or off, moving
 * the focus and setting keys or roots are stored as requests that a posted closure carries out.
 * The poll detects long holds, drops a selection that no longer fits, ends idle undo groups and
 * updates the bar. State crosses threads in atomics, and multisel_use has to supply the stock
 * table before selection work can start.
 */
#include "tracks/multisel.h"

#include <atomic>
#include <cstdio>

#include "core/bklog.h"
#include "core/settings.h"
#include "mixer/padmix/padmix.h"
#include "sequencer/stepscr/stepscr.h"
#include "ui/text.h"

namespace {

constexpr int kHoldMs = 1000, kGroupMs = 500;
// Group keys for key and root changes. They are compared with the parameter ids that multisel_fan
// passes, so they must differ from any id in use.
constexpr int kKeysGroup = 0x10000, kRootsGroup = 0x10001;
constexpr int kBarW = 310, kBarH = 11;

const multisel_stock* stock;
uint32_t (*clock_ms)() = now_ms;

// A request of 1 means on, 0 off and -1 nothing pending. The focus request is a pad index or -1.
std::atomic<int> active, eligible, request{-1}, focus_request{-1};
// Pad p is bit p & 63 of word p >> 6, so pad 70 is bit 6 of word 1.
std::atomic<uint64_t> selection[2];
std::atomic<uint32_t> stamps[128];
std::atomic<uint32_t> stamp_counter;
std::atomic<uintptr_t> program;
// The fired flag marks a hold that has already switched the mode, so that its release does not
// toggle the pad too.
std::atomic<int> hold_pad{-1}, fired;
std::atomic<uint32_t> hold_at;
std::atomic<uint32_t> swallowed;
// Set while this module itself runs setters or ends a padmix turn. A multisel_fan reached from
// inside those calls then returns 0 at once instead of fanning out again.
std::atomic<int> guard;
std::atomic<int> key_request{-1}, root_request{-1};
std::atomic<int> get_request[3];
// The open undo group (UI thread): its parameter and the last fan-out.
int group_key = -1;
std::atomic<int> group_open;
std::atomic<uint32_t> last_fan;
int bar_count = -1;
uint32_t bar[kBarW * kBarH];

bool has(int pad) { return selection[pad >> 6].load() >> (pad & 63) & 1; }
int count() { return __builtin_popcountll(selection[0].load()) + __builtin_popcountll(selection[1].load()); }

bool screen_ok() { return stock && stock->sample_screen() && !stock->dialog_open(); }
bool asked(int (*query)()) { return query && query(); }
// Nothing of the Sample screen's own covers the bar: its EQ page, 16 Levels.
bool bar_room() { return !asked(stock->eq_page_open) && !asked(stock->levels16_on); }

void post(void (*fn)(void*)) {
  if (stock && stock->post) ui_post(stock->post, fn);
}

void close_group() {
  if (group_open.exchange(0)) stepscr_group_end();
  group_key = -1;
}

void toggle(int pad) {
  uint64_t bit = 1ull << (pad & 63);
  if (has(pad)) {
    if (count() <= 1) return;  // at least one pad stays
    selection[pad >> 6].fetch_and(~bit);
  } else {
    // The stamp is stored before the bit, so a reader that finds the pad selected also finds its
    // new stamp.
    stamps[pad].store(stamp_counter.fetch_add(1) + 1);
    selection[pad >> 6].fetch_or(bit);
  }
  bkn_log("multisel: pad %d %s (%d pads)\n", pad, has(pad) ? "in" : "out", count());
  stock->repaint();
}

// The selected pad added last; the lowest among equal stamps.
int newest() {
  int best = -1;
  uint32_t stamp = 0;
  for (int pad = 0; pad < 128; pad++)
    if (has(pad) && (best < 0 || stamps[pad].load() > stamp)) best = pad, stamp = stamps[pad].load();
  return best;
}

// Looser than screen_ok: a question or dialog over the screen keeps the selection, while another
// program or the setting turned off ends it.
bool valid() {
  return settings_multisel() && stock->program() == program.load() &&
         (screen_ok() || stock->question() || stock->dialog_open());
}

// The age is checked again here because a new fan-out may have arrived between the poll's post and
// this call.
void close_if_old(void*) {
  if (group_open.load() && clock_ms() - last_fan.load() >= kGroupMs) close_group();
}

int live() { return active.load() && screen_ok() && bar_room(); }

// Opens the undo group of one gesture (a parameter, keys or roots), closing another first.
void open_group(int key) {
  if (key == group_key && group_open.load()) return;
  close_group();
  guard.store(1);
  if (padmix_turn_end) padmix_turn_end();
  guard.store(0);
  char name[48];
  snprintf(name, sizeof name, "Multi Select %d Pads", count());
  // Only a result of 0 counts as open. Otherwise the writes still go ahead without a group, and
  // the next call tries again.
  if (stepscr_group_begin(stock->manager(), name) == 0) {
    group_open.store(1);
    group_key = key;
  }
}

// Keys and roots reach every selected pad while the focus is one of two or more selected pads
// on the Sample screen and the sequencer does not record.
bool fan_ok() {
  int focus = stock ? stock->focus_pad() : -1;
  return active.load() && focus >= 0 && has(focus) && count() >= 2 && screen_ok() && !stock->recording();
}

int take_request(std::atomic<int>* request, int value, void (*work)(void*)) {
  if (!fan_ok()) return 0;
  // A newer value replaces a waiting one, and only the first posts. Values 3 and then 5 before the
  // worker runs give one closure, which sees 5. Values must not be negative, as -1 means empty.
  if (request->exchange(value) < 0) post(work);
  return 1;
}

void key_work(void*) {
  int r = key_request.exchange(-1);
  if (r < 0 || !fan_ok() || !stock->pad_sample || !stock->set_key) return;
  // Undoes the packing of multisel_key: 0x10209 is key 9, mode 2, flag 1.
  int key = r & 0xff, mode = r >> 8 & 0xff, flag = r >> 16;
  open_group(kKeysGroup);
  uintptr_t done[128];
  int n = 0;
  for (int pad = 0; pad < 128; pad++) {
    uintptr_t sample = has(pad) ? stock->pad_sample(pad) : 0;
    bool seen = false;
    // Pads that share a sample set it once, using the shift of the lowest such pad.
    for (int i = 0; i < n && !seen; i++) seen = done[i] == sample;
    if (!sample || seen) continue;
    done[n++] = sample;
    int shift = stock->pad_shift ? stock->pad_shift(pad) : 0;
    // The remainder can be negative, so 12 is added before the second one: key 2 with shift 5
    // gives -3, then 9.
    stock->set_key(sample, ((key - shift) % 12 + 12) % 12, mode, flag);
  }
  last_fan.store(clock_ms());
  bkn_log("multisel: key %d/%d/%d on %d samples\n", key, mode, flag, n);
}

void root_work(void*) {
  int root = root_request.exchange(-1);
  if (root < 0 || !fan_ok() || !stock->pad_instr || !stock->set_root) return;
  open_group(kRootsGroup);
  int n = 0;
  for (int pad = 0; pad < 128; pad++)
    if (has(pad)) stock->set_root(stock->pad_instr(pad), root), n++;
  last_fan.store(clock_ms());
  bkn_log("multisel: root value %d on %d pads\n", root, n);
}

void get_work(void*) {
  int id = get_request[0].load(), first = get_request[1].load(), last = get_request[2].load();
  char line[496];
  uint64_t a = selection[0].load(), b = selection[1].load();
  int at = snprintf(line, sizeof line, "multisel: get 0x%x on %d focus %d n %d mask %08x%08x%08x%08x |", unsigned(id),
                    active.load(), stock->focus_pad(), count(), unsigned(a), unsigned(a >> 32), unsigned(b),
                    unsigned(b >> 32));
  uintptr_t prog = stock->program();
  // snprintf returns the length it wanted, so the offset can pass the buffer's end. The loop test
  // stops before the remaining size would wrap around.
  for (int pad = first; pad <= last && at < int(sizeof line); pad++) {
    float v = prog && stock->param_value ? stock->param_value(prog, pad, id) : 0.0f;
    at += snprintf(line + at, sizeof line - size_t(at), " %d:%.4f", pad, double(v));
  }
  bkn_log("%s\n", line);
}

void paint_bar(int n) {
  // The poll calls this each cycle, so an unchanged count costs nothing. The initial -1 matches no
  // count and lets the first call through.
  if (n == bar_count) return;
  bar_count = n;
  if (n > 0) {
    multisel_bar_paint(bar, kBarW, kBarH, 0, 0, n, "PADS");
    stock->bar(bar);
  } else {
    stock->bar(nullptr);
  }
}

}  // namespace

void multisel_use(const multisel_stock* s, uint32_t (*clock)()) {
  // The pointer is kept, not the contents, so the table must outlive its use here.
  stock = s;
  clock_ms = clock ? clock : now_ms;
  if (s) s->bar_live(live);
}

int multisel_active() { return active.load(); }
int multisel_has(int pad) { return pad >= 0 && pad < 128 && active.load() && has(pad); }
int multisel_white(int pad) { return multisel_has(pad) && stock && pad != stock->focus_pad(); }
int multisel_count() { return active.load() ? count() : 0; }

void multisel_sample(int held) { eligible.store(held && screen_ok()); }

int multisel_pad(int pad, int press, int release, int) {
  if (!stock || pad < 0 || pad > 15) return 0;
  uint32_t bit = 1u << pad;
  // Handled before the eligibility checks, so the release of a swallowed press is swallowed too,
  // even when SAMPLE was let go or the screen changed meanwhile.
  if (release) {
    bool was = swallowed.fetch_and(~bit) & bit;
    int bank = stock->pad_bank();
    int p = bank >= 0 ? bank * 16 + pad : -1;
    if (p >= 0 && hold_pad.load() == p) {
      hold_pad.store(-1);
      if (!fired.load() && active.load() && eligible.load()) toggle(p);
    }
    return was;
  }
  if (!press || !eligible.load() || !settings_multisel() || !screen_ok()) return 0;
  int bank = stock->pad_bank();
  if (bank < 0 || bank > 7) return 0;
  int p = bank * 16 + pad;
  fired.store(0);
  hold_at.store(clock_ms());
  // Stored after the flag and the time, because a pad here is what makes the poll start judging
  // the hold. Bank 2, pad 5 is pad 37.
  hold_pad.store(p);
  // A selected pad other than the focus is kept from the stock; its release may then take it out
  // of the set.
  if (active.load() && has(p) && p != stock->focus_pad()) {
    swallowed.fetch_or(bit);
    return 1;
  }
  return 0;
}

void multisel_poll() {
  if (!stock) return;
  uint32_t now = clock_ms();
  // The unsigned difference stays right when the clock wraps: from 0xffffff00 to 200 is 456 ms.
  if (hold_pad.load() >= 0 && !fired.load() && now - hold_at.load() >= uint32_t(kHoldMs)) {
    fired.store(1);
    bkn_log("multisel: SAMPLE + pad %d held: %s\n", hold_pad.load(), active.load() ? "off" : "on");
    request.store(!active.load());
    post(multisel_work);
  }
  bool ok = active.load() && valid();
  if (active.load() && !ok) {
    request.store(0);
    post(multisel_work);
  }
  if (group_open.load() && now - last_fan.load() > uint32_t(kGroupMs - 1)) post(close_if_old);
  if (ok) {
    int focus = stock->focus_pad();
    // A focus that left the selection is sent back to the newest selected pad. The pad being held
    // is exempt, since its release may be about to add it.
    if (focus >= 0 && !has(focus) && focus != hold_pad.load() && focus_request.load() < 0) {
      focus_request.store(newest());
      post(multisel_work);
    }
  }
  paint_bar(ok && screen_ok() && bar_room() ? count() : 0);
}

void multisel_work(void*) {
  int r = request.exchange(-1);
  if (r == 1 && !active.load()) {
    int focus = stock->focus_pad();
    uintptr_t prog = stock->program();
    if (focus < 0 || focus > 127 || !prog || !screen_ok() || !settings_multisel()) {
      bkn_log("multisel: on refused (pad %d prog %p screen %d setting %d)\n", focus, reinterpret_cast<void*>(prog),
              int(screen_ok()), settings_multisel());
    } else {
      selection[0].store(focus < 64 ? 1ull << focus : 0);
      selection[1].store(focus >= 64 ? 1ull << (focus - 64) : 0);
      stamps[focus].store(stamp_counter.fetch_add(1) + 1);
      program.store(prog);
      // Set after the selection and program, so a thread that sees the mode on also sees what it
      // applies to.
      active.store(1);
      bkn_log("multisel: on, pad %d\n", focus);
      stock->repaint();
    }
  } else if (r == 0 && active.load()) {
    close_group();
    active.store(0);
    bkn_log("multisel: off (%d pads)\n", count());
    stock->repaint();
  }
  // Taken even when the mode is off, so a stale focus request cannot act later.
  int f = focus_request.exchange(-1);
  if (f >= 0 && active.load() && stock->program() == program.load()) {
    stock->select_pad(f);
    bkn_log("multisel: focus -> pad %d\n", f);
    stock->repaint();
  }
}

int multisel_fan(uintptr_t writer, uintptr_t prog, int pad, int id, multisel_setter set, float value) {
  if (guard.load() || !stock) return 0;
  if (!active.load() || prog != program.load() || pad != stock->focus_pad() || !has(pad) || count() < 2 ||
      !screen_ok() || stock->recording()) {
    // A write that does not fan out ends the open group, so it does not join the previous
    // gesture's undo step.
    close_group();
    return 0;
  }
  open_group(id);
  last_fan.store(clock_ms());
  // The focus pad is written first, then the others in ascending order. Returning 1 tells the
  // caller that its own pad has been written too.
  guard.store(1);
  set(writer, prog, pad, id, value);
  for (int p = 0; p < 128; p++)
    if (p != pad && has(p)) set(writer, prog, p, id, value);
  guard.store(0);
  return 1;
}

void multisel_turn_end() { close_group(); }

int multisel_key(int key, int mode, int flag) {
  if (key < 0 || key > 11) return 0;
  return take_request(&key_request, (flag & 0xff) << 16 | (mode & 0xff) << 8 | key, key_work);
}

int multisel_root(int root) { return root >= 0 && root <= 128 ? take_request(&root_request, root, root_work) : 0; }

void multisel_set(int on) {
  request.store(on != 0);
  post(multisel_work);
}

int multisel_get(int id, int first, int last) {
  if (!stock || first < 0 || first > last || last > 127 || last - first > 15) return 0;
  get_request[0].store(id), get_request[1].store(first), get_request[2].store(last);
  post(get_work);
  return 1;
}

void multisel_bar_paint(uint32_t* pixels, int stride, int height, int x, int y, int n, const char* noun) {
  if (!pixels || x < 0 || y < 0 || stride < x + kBarW || height < y + kBarH) return;
  // Diagonal stripes 8 pixels wide: row 0 changes colour at column 8, row 1 at column 7.
  for (int r = 0; r < kBarH; r++)
    for (int c = 0; c < kBarW; c++) pixels[(y + r) * stride + x + c] = ((c + r) & 8) == 0 ? 0xe00000 : 0xffffff;
  char text[48];
  snprintf(text, sizeof text, "MULTI SELECT: %d %s", n, noun ? noun : "");
  int w = text_width(text, 704);
  // The black box is the text plus 12 pixels, hence 298 of 310. A width of 200 leaves 49 pixels on
  // both sides.
  int left = x + (298 - w) / 2;
  for (int r = 0; r < kBarH; r++)
    for (int c = left; c < left + w + 12 && c < x + kBarW; c++)
      if (c >= x) pixels[(y + r) * stride + c] = 0;
  text_draw(pixels, stride, height, left + 6, y + 10, text, 0xffffff, 704);
}
