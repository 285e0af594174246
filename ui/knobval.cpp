/*
 * Fits a parameter's name and value side by side into one label box when the knob values setting
 * is on. knobval_label has the stock build the value text, tightens it with knobval_compact and
 * lets knobval_pick choose the full name, the abbreviation or the stock's own drawing. Apart from
 * that, knobval_turned stamps knob turns, from which knobval_show and knobval_key tell which knobs
 * moved lately while the setting is off. knobval_use_stock must run before the first
 * knobval_label, whose fall-back also draws through those pointers.
 */
#include "ui/knobval.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/settings.h"

namespace L = stock_layout;

// Address of the parameter being drawn; 0 makes knobval_label pass the call on unchanged.
uint64_t knobval_param_cell;

namespace {

constexpr uint32_t kShowValueMs = 400;

// 0 stands for never turned. Atomic because the dialog's renderer thread reads these through
// knobval_key.
constinit std::atomic<uint32_t> turned_at[3];
constinit std::atomic<uint32_t (*)()> clock_fn = now_ms;

struct short_name {
  const char* full;
  const char* abbr;
};
// Matched whole and by case, so both spellings of Pre-delay are needed. An entry's position is
// also its index in short_handles and short_made.
const short_name kShortNames[] = {
    {"Semi Tune", "Semi"},      {"Fine Tune", "Fine"},     {"Threshold", "Thresh"},  {"Kit Volume", "Kit Vol"},
    {"Volume", "Vol"},          {"Attack", "Atk"},         {"Release", "Rel"},       {"Amount", "Amt"},
    {"In Boost", "Boost"},      {"RT Swing", "Swing"},     {"Metro Vol", "Metro"},   {"Velocity", "Vel"},
    {"Frequency", "Freq"},      {"Resonance", "Reso"},     {"Feedback", "Fdbk"},     {"Damping", "Damp"},
    {"Diffusion", "Diff"},      {"High Damp", "HiDamp"},   {"Pre-delay", "PreD"},    {"Pre-Delay", "PreD"},
    {"ER/Tail Mix", "ER/Tail"}, {"Density", "Dens"},       {"Low Cut", "LoCut"},     {"Ceiling", "Ceil"},
    {"Sustain", "Sus"},         {"Cab Model", "Cab"},      {"Headroom", "Headrm"},   {"Saturation", "Sat"},
    {"Rel Time", "Rel"},        {"Post Lvl", "Post"},      {"Shimmer", "Shim"},      {"Division", "Div"},
    {"Reverse", "Rev"},         {"Delay Time", "Time"},    {"Delay Mode", "Mode"},   {"Grain Length", "Grain"},
    {"Bitcrush", "Crush"},      {"Decimator", "Decim"},    {"Repeats", "Rpts"},      {"Max Freq", "Freq"},
    {"Decay From", "From"},     {"Mute Grp", "Mute"},
};
constexpr int kShortCount = int(sizeof kShortNames / sizeof kShortNames[0]);
static_assert(kShortCount == 42);

// The stock functions, and what the hook keeps; touched only on the stock drawing thread.
knobval_stock stock;
int debug_log;
// Raw room for one stock string object, not valid until a stock function has built a string in it.
struct stock_text {
  alignas(8) unsigned char bytes[L::stock_string_size];
};
stock_text short_handles[kShortCount];
bool short_made[kShortCount];
uint32_t logged[1024];

bool digit(char c) { return c >= '0' && c <= '9'; }

// A stock string's text, at most size - 1 characters; "" when it cannot be read.
void read_string(uintptr_t record, char* out, size_t size) {
  out[0] = 0;
  uintptr_t data = peek_ptr(record + L::string_data);
  uint64_t length = peek_ptr(record + L::string_size);
  // With size 64, a string of 100 characters is cut to 63, leaving room for the closing zero.
  size_t n = length < size ? size_t(length) : size - 1;
  if (!data || peek_bytes(out, data, n) != 0) n = 0;
  out[n] = 0;
}

// True the first time a name is drawn with a kind (while the table has room).
bool first_time(const char* name, int kind) {
  uint32_t h = 0x811c9dc5;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++) h = (h ^ *p) * 16777619u;
  // The low bit is forced on because 0 marks a free slot.
  uint32_t key = (h ^ uint32_t(kind) * 0x9e3779b9u) | 1;
  // Probes onward from the key's own slot, wrapping at 1024; once the table is full, new names go
  // unlogged.
  for (int i = 0; i < 1024; i++) {
    uint32_t& slot = logged[(key + i) % 1024];
    if (slot == key) return false;
    if (slot == 0) {
      slot = key;
      return true;
    }
  }
  return false;
}

void* short_handle(const char* name) {
  for (int i = 0; i < kShortCount; i++) {
    if (strcmp(kShortNames[i].full, name) != 0) continue;
    // Built on first use and kept from then on, so later draws make no new string.
    if (!short_made[i]) {
      stock.string_make(short_handles[i].bytes, kShortNames[i].abbr);
      short_made[i] = true;
    }
    return short_handles[i].bytes;
  }
  return nullptr;
}

}  // namespace

void knobval_use_clock(uint32_t (*now)()) { clock_fn.store(now ? now : now_ms); }

void knobval_turned(int knob) {
  if (knob >= 0 && knob <= 2) turned_at[knob].store(clock_fn.load()());
}

static bool turned_lately(int knob) {
  uint32_t at = turned_at[knob].load();
  // Unsigned subtraction survives the clock's wrap: a turn at 0xFFFFFF00 seen at 0x10 is 272 ms
  // old.
  return at != 0 && clock_fn.load()() - at < kShowValueMs;
}

int knobval_show(int knob) {
  if (settings_knob_values()) return 0;
  return knob >= 0 && knob <= 2 && turned_lately(knob) ? 2 : 1;
}

int knobval_key() {
  // 8 lies outside the 0 to 7 the turn bits can form, so switching the setting changes the key. K1
  // and K3 turned lately give 1 | 4 = 5.
  if (settings_knob_values()) return 8;
  int key = 0;
  for (int k = 0; k < 3; k++) key |= turned_lately(k) << k;
  return key;
}

// "1.50 s" becomes "1.5s": the 0 ends a number with two decimals, then the space stands between a
// digit and a unit. "3 4" and "1.250" stay as they are. Answers 1 when something was dropped.
int knobval_compact(char* text) {
  // the rules look back at the text as it was: the last three characters read, before any drop
  char back[3] = {0, 0, 0};  // back[0] the character just before
  int dropped = 0;
  // Works in place: out never passes in, so in[1] is still the original character.
  char* out = text;
  for (const char* in = text; *in; in++) {
    char c = *in;
    bool drop = (c == ' ' && digit(back[0]) && in[1] && !digit(in[1])) ||
                // "d.d0" ending a number: the 0 goes
                (c == '0' && digit(back[0]) && back[1] == '.' && digit(back[2]) && !digit(in[1]));
    back[2] = back[1];
    back[1] = back[0];
    back[0] = c;
    if (drop) {
      dropped = 1;
      continue;
    }
    *out++ = c;
  }
  *out = 0;
  return dropped;
}

const char* knobval_short_name(const char* name) {
  for (const short_name& s : kShortNames)
    if (!strcmp(s.full, name)) return s.abbr;
  return nullptr;
}

// With room 44, a name 50 wide does not fit but an abbreviation 40 wide does; an exact fit counts.
// Equal name and value text goes to the stock, so it is not drawn twice.
int knobval_pick(int same_text, float name_width, int room, const char* short_name, float short_width) {
  if (same_text) return kLabelStock;
  if (name_width <= float(room)) return kLabelFull;
  if (short_name && short_width <= float(room)) return kLabelAbbr;
  return kLabelStock;
}

void knobval_use_stock(const knobval_stock& s, int debug) {
  stock = s;
  debug_log = debug;
}

void knobval_label(void* ctx, void* text, uint32_t position, int32_t box, int32_t flags, float scale) {
  uintptr_t param = knobval_param_cell;
  if (!settings_knob_values() || !param || !stock.param_value) {
    stock.draw_label(ctx, text, position, box, flags, scale);
    return;
  }
  char name[64];
  read_string(param + L::param_name, name, sizeof name);
  uintptr_t fonts = peek_ptr(uintptr_t(ctx) + L::drawctx_fonts);
  uintptr_t font = fonts ? peek_ptr(fonts + L::fonts_current) : 0;
  // The parameter's first word points to its method table; the slot offset picks the method that
  // writes its value text.
  uintptr_t text_method = peek_ptr(peek_ptr(param) + L::param_text_slot);
  // Leaves before the value string is built, so there is nothing to free.
  if (!name[0] || !font || !text_method) {
    stock.draw_label(ctx, text, position, box, flags, scale);
    return;
  }
  stock_text value;
  reinterpret_cast<void (*)(uintptr_t, void*, float)>(text_method)(param, value.bytes, stock.param_value(param));
  char value_text[64];
  read_string(uintptr_t(value.bytes), value_text, sizeof value_text);
  if (knobval_compact(value_text)) {
    // The old string must be freed before a new one is built in the same bytes.
    stock.string_free(value.bytes);
    stock.string_make(value.bytes, value_text);
  }
  int value_width = int(std::ceil(stock.text_width(font, value.bytes, scale)));
  // Box 78 and a value 29.3 wide, rounded up to 30, leave 44 for the name after a gap of 4. It can
  // go negative, and then no name fits.
  int room = box - value_width - 4;
  float name_width = stock.text_width(font, text, scale);
  bool same = !strcmp(value_text, name);
  void* abbr = !same && name_width > float(room) ? short_handle(name) : nullptr;
  float abbr_width = abbr ? stock.text_width(font, abbr, scale) : 0;
  int kind = knobval_pick(same, name_width, room, abbr ? knobval_short_name(name) : nullptr, abbr_width);
  static const char* const kKinds[3] = {"STOCK", "full", "abbr"};
  if (debug_log && first_time(name, kind))
    bkn_log("knobval: %s \"%s\" = \"%s\" box=%d label=%.0f value=%d room=%d\n", kKinds[kind], name, value_text, box,
            name_width, value_width, room);
  if (kind == kLabelStock) {
    stock.draw_label(ctx, text, position, box, flags, scale);
  } else {
    stock.draw_label(ctx, kind == kLabelFull ? text : abbr, position, room, flags, scale);
    // The value gets the whole box, with the low three flag bits replaced by 2 and the others
    // kept.
    stock.draw_label(ctx, value.bytes, position, box, (flags & ~7) | 2, scale);
  }
  // Both drawing branches meet here, so the value string is freed once whichever was taken.
  stock.string_free(value.bytes);
}
