// The focus of each mixer view, kept on the same strip as the list changes and following the pad
// last played on the Pad Mixer, and the buttons, knobs, FADER and encoder that act on it.
#include <atomic>

#include "core/bklog.h"
#include "mixer/mixmeter/mixmeter.h"
#include "mixer/mixview/mixview.h"
#include "mixer/padmix/padmix.h"
#include "sequencer/faderstep.h"
#include "ui/ktake.h"

namespace mixview_draw_internal {
void forget();
}

namespace {

constexpr int kB1 = 12, kB2 = 13, kB3 = 14, kPlus = 54, kMinus = 55, kPush = 111;
constexpr int kK1 = 16, kK3 = 18, kFader = 20, kEncoder = 100;
// How many frames a pad hit may wait for the snapshot to mark that pad.
constexpr int kHitFrames = 20;

// focus and encoder are atomic because input handlers and the frame both write them. kind and
// number remember the focused strip itself, so it can be found again when its index changes; kind
// -1 means none yet.
struct view_state {
  std::atomic<int> focus{0}, encoder{0};
  int count_seen = 0, kind = -1, number = 0;
};
view_state views[3];

// frame state: the Pad Mix thread's
int last_view = -1, restored, last_focus = -1, last_count = -1, last_shift = -1, last_encoder = -1, reset_flag;
// The focus and encoder a frame began drawing with: a turn during the frame makes the next one draw.
int begin_focus = -1, begin_encoder, moved_in_frame;
// A counter rather than a flag, so a second hit on the same pad is noticed too.
std::atomic<int> hit_pad{-1}, hit_counter{0};
int counter_seen, countdown;

// the handlers' one copy (control-input thread)
mixer_snapshot input_snap;

bool valid_view(int view) { return view == 1 || view == 2; }

// Returns null when the snapshot is of the other view or the focus is outside its list. The
// pointer leads into *s and holds until *s is filled again.
const mixer_strip* focused_row(int view, mixer_snapshot* s) {
  mixmeter_snapshot(s);
  int f = views[view].focus.load();
  return s->view == view && f >= 0 && f < s->count ? &s->rows[f] : nullptr;
}

}  // namespace

int mixview_focus(int view) { return valid_view(view) ? views[view].focus.load() : 0; }
int mixview_encoder_volume(int view) { return valid_view(view) ? views[view].encoder.load() : 0; }
int mixview_last_focus() { return last_focus; }
int mixview_last_count() { return last_count; }
int mixview_last_shift() { return last_shift; }
int mixview_last_encoder() { return last_encoder; }
int mixview_frame_reset() { return reset_flag; }

// Settles the focus in fixed steps: reset on a new view, restore the remembered strip, follow a
// pad hit, follow a moved strip, and clamp to the list. mixview_frame reads the focus after this.
void mixview_focus_begin(int view, int force, const mixer_snapshot* s) {
  view_state& v = views[view];
  reset_flag = 0;
  if (view != last_view || force) {
    last_view = view;
    restored = 0;
    v.encoder.store(0);
    // -1 differs from any drawn state, so every comparison in the drawing fails. It also keeps the
    // moved-strip step below from acting in this frame.
    last_focus = last_count = last_shift = -1;
    last_encoder = -1;
    countdown = 0;
    // Hits from before the view opened are dropped.
    counter_seen = hit_counter.load();
    reset_flag = 1;
  }
  // Waits for a snapshot of this view, since an index into the other view's list would mean a
  // different strip. It runs once for each opening.
  if (!restored && s->view == view) {
    if (v.kind >= 0) {
      for (int i = 0; i < s->count; i++)
        if (s->rows[i].kind == v.kind && s->rows[i].number == v.number) {
          v.focus.store(i);
          break;
        }
    } else {
      // On a first visit the focus starts at the snapshot's marked strip, or at the first one
      // without a mark.
      v.focus.store(s->mark >= 0 ? s->mark : 0);
    }
    restored = 1;
  }
  int hits = hit_counter.load();
  if (hits != counter_seen) countdown = kHitFrames, counter_seen = hits;
  // The hit can arrive before the snapshot marks its pad, so the test repeats until the two agree
  // or the frames run out.
  if (view == 2 && restored && countdown > 0) {
    countdown--;
    if (s->mark >= 0 && s->mark < s->count && s->rows[s->mark].number == hit_pad.load()) {
      v.focus.store(s->mark);
      countdown = 0;
      bkn_log("mixview: pad hit %s -> strip %d\n", s->rows[s->mark].label, s->mark + 1);
    }
  }
  v.count_seen = s->view == view ? s->count : 0;
  int count = v.count_seen;
  int f = v.focus.load();
  // Follows the strip only when the focus index is as last drawn; a different index means the user
  // turned to another strip. If a strip before index 5 goes away, the remembered one is found at
  // 4.
  if (f == last_focus && v.kind >= 0 && count > 0 &&
      (f >= count || s->rows[f].kind != v.kind || s->rows[f].number != v.number)) {
    for (int i = 0; i < count; i++)
      if (s->rows[i].kind == v.kind && s->rows[i].number == v.number) {
        // Stores the new index only if the focus is still f, so a turn that lands meanwhile wins.
        v.focus.compare_exchange_strong(f, i);
        break;
      }
  }
  f = v.focus.load();
  // If the strip is gone, the focus falls back to the last one, or to 0 in an empty list.
  if (restored && f >= count) v.focus.store(count < 2 ? 0 : count - 1);
  begin_focus = v.focus.load();
  begin_encoder = v.encoder.load();
}

int mixview_focus_still(int view) {
  if (!valid_view(view) || view != last_view || !restored || countdown > 0 || hit_counter.load() != counter_seen ||
      moved_in_frame)
    return 0;
  view_state& v = views[view];
  int f = v.focus.load();
  if (f != last_focus) return 0;
  // The encoder mode counts only with a strip under the focus, just as mixview_frame passes it to
  // the drawing.
  return (f >= 0 && f < last_count ? v.encoder.load() : 0) == last_encoder;
}

void mixview_focus_end(int view, const mixer_snapshot* s, int shift) {
  view_state& v = views[view];
  int f = v.focus.load();
  int count = s->view == view ? s->count : 0;
  moved_in_frame = f != begin_focus || v.encoder.load() != begin_encoder;
  // what this frame drew, not a turn that landed meanwhile, so the next frame's checks see that
  // turn and redraw the panel too
  last_focus = begin_focus;
  // Remembered for the next frame and for the next opening of this view.
  if (f >= 0 && f < count) v.kind = s->rows[f].kind, v.number = s->rows[f].number;
  last_encoder = begin_focus >= 0 && begin_focus < count ? begin_encoder : 0;
  last_count = count;
  last_shift = shift;
}

void mixview_padhit(int pad) {
  // The pad is stored before the counter moves, so a frame that sees the new count also finds the
  // pad.
  hit_pad.store(pad);
  hit_counter.fetch_add(1);
}

// The outputs are written only when the result is 1.
int mixview_focused(int view, int* kind, int* number, int* can_mute, int* can_solo) {
  if (!valid_view(view)) return 0;
  const mixer_strip* r = focused_row(view, &input_snap);
  if (!r) return 0;
  *kind = r->kind, *number = r->number, *can_mute = r->can_mute, *can_solo = r->can_solo;
  return 1;
}

int mixview_note(int view, int button, int shift, int cover) {
  if (!valid_view(view)) return 0;
  bool b123 = button == kB1 || button == kB2 || button == kB3;
  // Under Note Repeat these three buttons go to it.
  if (b123 && cover == 1) return 0;
  const mixer_strip* r = focused_row(view, &input_snap);
  if (button == kB3 && r && !shift && r->can_mute) {
    mixmeter_action(r->kind, r->number, 1, 0);
    return 1;
  }
  if (button == kB3 && r && shift && r->can_solo) {
    mixmeter_action(r->kind, r->number, 2, 0);
    return 1;
  }
  // Needs no strip, as it acts on the whole view.
  if (button == kB2 && shift && cover == 0) {
    mixmeter_action(0, 0, 5, view);
    return 1;
  }
  if (button == kB1 && shift && cover == 0 && r) {
    padmix_inserts(r->kind, r->number);
    return 1;
  }
  // The view's buttons are consumed even when the strip can't do what they ask, so nothing beneath
  // reacts to them.
  if (b123) return 1;
  if (button == kPlus || button == kMinus) return shift ? 0 : 1;
  if (button == kPush) {
    if (shift) {
      mixmeter_action(-1, 0, 4, 0);
      return 1;
    }
    // Switching the encoder mode on needs a strip; switching it off works without one.
    if (views[view].encoder.load() || r) views[view].encoder.fetch_xor(1);
    return 1;
  }
  return 0;
}

int mixview_cc(int view, int controller, int value, int shift, int cover) {
  if (!valid_view(view)) return 0;
  view_state& v = views[view];
  if (controller >= kK1 && controller <= kK3) {
    if (cover == 2) return 0;
    const mixer_strip* r = focused_row(view, &input_snap);
    if (!r) return 1;
    int knob = controller - kK1;
    // Comes before the tests of kind, so a turn that has no effect on this strip is reported as
    // well.
    kphys_cc(padmix_kphys(knob), knob);
    if (controller == kK1 + 1 && r->kind == 4) return 1;
    // The same conditions choose the knob's label in draw_knobs; the two have to change together.
    if (controller == kK1 + 1 && shift && r->kind != 2) {
      padmix_mutegrp(r->kind, r->number, value);
      return 1;
    }
    if (controller == kK3 && shift && r->kind == 0) {
      padmix_midich(0, r->number, value);
      return 1;
    }
    // The first, second and third knob become actions 3, 9 and 6.
    mixmeter_action(r->kind, r->number, knob == 0 ? 3 : knob == 1 ? 9 : 6, value);
    return 1;
  }
  if (controller == kEncoder) {
    if (!v.encoder.load()) {
      // Bounded by the count of the last frame, which spares a snapshot for each step.
      int f = v.focus.load(), top = v.count_seen < 2 ? 0 : v.count_seen - 1, next;
      // retried against the screen thread's stores, so no move is lost
      do {
        // One step for each message however fast the turn: values up to 64 go forward, higher ones
        // back.
        next = value <= 64 ? f + 1 : f - 1;
        next = next < 0 ? 0 : next > top ? top : next;
      } while (!v.focus.compare_exchange_weak(f, next));
      return 1;
    }
    const mixer_strip* r = focused_row(view, &input_snap);
    // The value is a signed 7-bit step: 3 stays 3 and 127 becomes -1.
    if (r) mixmeter_action(r->kind, r->number, 8, value <= 64 ? value : value - 128);
    return 1;
  }
  if (controller == kFader) {
    // While its function is off, FADER is left to others.
    if (!faderstep_fader_on || !faderstep_fader_on()) return 0;
    const mixer_strip* r = focused_row(view, &input_snap);
    if (!r) return 1;
    kphys_cc(padmix_kphys(3), 3);
    mixmeter_action(r->kind, r->number, 7, value);
    return 1;
  }
  return 0;
}

// Resets this file's state and then the drawing's, since a frame compares the two with each other.
void mixview_forget() {
  for (auto& v : views) v.focus.store(0), v.encoder.store(0), v.count_seen = 0, v.kind = -1, v.number = 0;
  last_view = -1, restored = 0, last_focus = last_count = last_shift = last_encoder = -1, reset_flag = 0;
  hit_pad.store(-1), hit_counter.store(0), counter_seen = countdown = 0;
  mixview_draw_internal::forget();
}
