/*
 * Adds a choice 8, "Rear+USB", to the source knobs of the Input Config and Sample Record screens
 * and mixes the extra channel pair into the input. The stock application never learns of the
 * choice: its own source stays Rear and the flag here carries the difference. The conversion and
 * bind hooks keep flag and knobs in step, and rearusb_tap reads the flag on the audio thread.
 * rearusb_use has to run before the hooks, which call the stock through its table.
 */
#include "audio/rearusb.h"

#include <atomic>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/settings.h"

namespace L = stock_layout;

namespace {

// Rear is a real stock source; 8 exists only as a knob position and is turned into Rear before the
// stock sees it.
constexpr int kRear = 1, kRearUsb = 8;
constexpr uint64_t kModeLow = (uint64_t(1) << 40) - 1;
constexpr uint64_t kInputMode = 2;  // bits 40 to 47 of the stock's mode word

constinit const rearusb_stock* stock = nullptr;
constinit std::atomic<int> flag{0};

// An unreadable address gives 0, which as a knob maximum matches neither 7 nor 8, so the callers
// leave that knob alone.
double peek_double(uintptr_t addr) {
  double v = 0;
  if (peek_bytes(&v, addr, sizeof v) != 0) return 0;
  return v;
}

// Shows a choice on a knob: through the knob's value conversion unless that is the stock's
// pass-through.
void show_choice(uintptr_t converter, uintptr_t cell, int choice) {
  uintptr_t convert = peek_ptr(peek_ptr(converter + L::knob_methods) + L::methods_convert);
  float value = float(choice);
  if (convert && convert != stock->pass_through)
    value = reinterpret_cast<float (*)(void*, float)>(convert)(reinterpret_cast<void*>(converter), value);
  stock->set_knob_value(reinterpret_cast<void*>(cell), value);
}

// With the flag on, a knob shows Rear+USB while the stock input source is Rear; any other
// source turns the flag off.
void show_rear(uintptr_t page, uintptr_t converter, uintptr_t cell, bool can_show) {
  if (!flag.load()) return;
  uintptr_t props = peek_ptr(page + L::page_props);
  if (!props) return;
  int source = int32_t(peek_u32(props + L::rec_input_selection, uint32_t(-1)));
  if (source == kRear) {
    // A knob that cannot hold 8 is left as it is, and the flag stays on.
    if (can_show) show_choice(converter, cell, kRearUsb);
  } else {
    rearusb_set(0);
  }
}

}  // namespace

int rearusb_on() { return flag.load(); }

void rearusb_set(int on) {
  int now = on ? 1 : 0;
  // Only a real change is saved and logged; the hooks call this on many conversions that change
  // nothing.
  if (flag.exchange(now) == now) return;
  settings_set_rearusb(now);
  bkn_log("rearusb: %s\n", now ? "on" : "off");
}

void rearusb_refresh(int source) {
  if (source != kRear || !stock || !stock->sr_bind) return;
  uintptr_t screen = stock->sample_record_screen ? stock->sample_record_screen() : 0;
  if (!screen) {
    bkn_log("rearusb: refresh: no Sample Record screen\n");
    return;
  }
  uintptr_t param = peek_ptr(screen + L::srscreen_page + L::page_source);
  // The second double of the range is the maximum. Anything but 8 means rearusb_bind_sr has not
  // widened this knob, so it could not show the choice.
  double max = param ? peek_double(param + L::srparam_range + 8) : 0;
  if (max != kRearUsb) {
    bkn_log("rearusb: refresh: knob max %g\n", max);
    return;
  }
  int choice = flag.load() ? kRearUsb : kRear;
  bkn_log("rearusb: refresh knob -> %d\n", choice);
  show_choice(param + L::srparam_converter, param + L::srparam_cell, choice);
}

rearusb_text rearusb_fmt_ic(void* knob, const double* value) {
  // 7.5 lies midway between the last stock choice and 8, so a value slightly off a whole number
  // still gets the right label.
  if (value && *value > 7.5) return rearusb_text(stock->string_make, "Rear+USB");
  return stock->ic_label(knob, value);
}

rearusb_text rearusb_fmt_sr(void* knob, const double* value) {
  if (value && *value > 7.5) return rearusb_text(stock->string_make, "Rear+USB");
  return stock->sr_label(knob, value);
}

void rearusb_c2p(void* object, float choice) {
  bool rear_usb = int(choice) == kRearUsb;
  // Knob 8 becomes flag on and source 1; knob 3 becomes flag off and source 3. The flag is set
  // first, so it is already current while the stock handles the new source.
  rearusb_set(rear_usb);
  stock->to_param(object, rear_usb ? float(kRear) : choice);
}

float rearusb_p2c(void* object, int source) {
  float choice = stock->from_param(object, source);
  // The way back: Rear shows as 8 while the flag is on, and any other source clears the flag, even
  // if it was not chosen on this knob.
  if (source == kRear) return flag.load() ? float(kRearUsb) : choice;
  rearusb_set(0);
  return choice;
}

void rearusb_bind_ic(void* screen) {
  stock->ic_bind(screen);
  uintptr_t page = uintptr_t(screen), knob = peek_ptr(page + L::page_source);
  if (!knob) return;
  double min = peek_double(knob + L::knob_min), max = peek_double(knob + L::knob_max);
  // Widens the knob only from the expected range. On a later bind the maximum is already 8 and
  // nothing is written.
  if (min == 0 && max == 7) {
    *reinterpret_cast<double*>(knob + L::knob_max) = max = kRearUsb;
  } else if (max != kRearUsb) {
    bkn_log("rearusb: %s range is {%g, %g}, not {0, 7} -- not changed\n", "Input Config", min, max);
  }
  // a knob left at its own range never shows 8
  show_rear(page, knob, knob + L::knob_cell, max == kRearUsb);
}

void rearusb_bind_sr(void* screen) {
  stock->sr_bind(screen);
  uintptr_t page = uintptr_t(screen), param = peek_ptr(page + L::page_source);
  if (!param) return;
  double r[4];
  if (peek_bytes(r, param + L::srparam_range, sizeof r) != 0) return;
  // Unlike the Input Config knob, this one is widened through the stock's own setter, which takes
  // all four values.
  if (r[0] == 0 && r[1] == 7 && r[2] == 1 && r[3] == 1) {
    const double widened[4] = {0, kRearUsb, 1, 1};
    stock->set_knob_range(reinterpret_cast<void*>(param), widened);
  } else if (r[1] != kRearUsb) {
    bkn_log("rearusb: Sample Record knob range is {%g, %g, %g, %g}, not {0, 7, 1, 1} -- not changed\n", r[0], r[1], r[2],
            r[3]);
    return;
  }
  show_rear(page, param + L::srparam_converter, param + L::srparam_cell, true);
}

// Stock audio input thread: no lock, allocation or log.
long rearusb_tap(void* stage, stock_audio_block* block, long frames, long a3, uint64_t mode, long a5, long a6,
                 long a7) {
  int n = int(frames);
  // Each test must hold for the mix: flag on, low 40 mode bits zero, input mode 2, and a block
  // with four channels whose flag bit 0 is clear. Otherwise the call goes on to the stock tap with
  // its arguments unchanged.
  if (flag.load(std::memory_order_relaxed) && n >= 1 && (mode & kModeLow) == 0 && ((mode >> 40) & 0xff) == kInputMode &&
      block && block->channels >= 4 && !(block->flags & 1)) {
    stock_audio_block* out = stock->stage_block(static_cast<char*>(stage) + L::stage_blocks, 0);
    if (out && out->channels >= 2) {
      out->flags &= uint8_t(~1u);
      // Channels 0 and 1 are copied before 2 and 3 are added, which also overwrites what the
      // output block held. The sum is not scaled: 0.25 and 0.5 give 0.75.
      stock->copy_samples(out->buffers[0], block->buffers[0], n);
      stock->copy_samples(out->buffers[1], block->buffers[1], n);
      stock->add_samples(out->buffers[0], block->buffers[2], n);
      stock->add_samples(out->buffers[1], block->buffers[3], n);
      // Renders the mixed block in place of the stock tap, which is not called for this block.
      return stock->input_render(stage, out, frames);
    }
  }
  return stock->tap(stage, block, frames, a3, mode, a5, a6, a7);
}

void rearusb_use(const rearusb_stock* s) {
  stock = s;
  flag.store(settings_rearusb());
}

void rearusb_ready(int ui, int tap) {
  if (!ui) {
    // Stored directly rather than through rearusb_set, so the saved setting survives a start on
    // which the hooks failed.
    flag.store(0);
    bkn_log("rearusb: a UI hook failed -- no Rear+USB in the Source list\n");
  } else if (!tap) {
    bkn_log("rearusb: tap hook failed -- Rear+USB adds no USB\n");
  } else {
    bkn_log("rearusb: on=%d\n", flag.load());
  }
}
