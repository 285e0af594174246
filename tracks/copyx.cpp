// COPY PAD across tracks. The input handlers run on the control-parser thread and only change
// atomics and post; the redirected stock calls and every closure run on the stock UI thread; the
// question's answer arrives on the dialog thread and only posts.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "core/settings.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/undo.h"
#include "tracks/copyx.h"
#include "ui/dialog.h"
#include "ui/ktake.h"
#include "ui/overlay.h"
#include "ui/text.h"

namespace {

namespace L = stock_layout;
constexpr int kCopyPage = 12527, kErase = 9, kEncoder = 100, kK3 = 18;
constexpr int kAnswerSwap = kAnswerB2, kAnswerReplace = kAnswerB3;

std::atomic<const copyx_stock*> bound;
// offset adds up the encoder steps away from the current track until a submit or SHIFT + ERASE
// sets it back to 0. events_option is 1 for Yes and 0 for No.
std::atomic<int> offset, refresh_pending, events_option;
std::atomic<int> asking;  // from the question until its answer's closures ran: the job is taken
std::atomic<int> label_shown, redraw_pending;  // the K3 Events label
ktake_state k3_take;
kphys_state k3_phys;

// There is no null check here, so copyx_use_stock has to come first. The input handlers test bound
// themselves before they get this far.
const copyx_stock& S() { return *bound.load(); }

// ---- where the copy goes ----

struct destination {
  // current and index are positions in tracks, counted from 0; the labels and logs add 1.
  uintptr_t project, tracks[16];
  int count, current, index;
};

// Looks the tracks up afresh on each call, so the result follows the track list and the encoder as
// they are now. It fails when the current track is not among the drum tracks.
bool find_destination(destination* d) {
  d->project = padroute_project();
  d->count = padroute_drum_tracks(d->tracks);
  uintptr_t current = d->project ? peek_ptr(d->project + L::project_current_track) : 0;
  d->current = -1;
  for (int i = 0; i < d->count; i++)
    if (d->tracks[i] == current) d->current = i;
  d->index = d->current < 0 ? -1 : copyx_dest_index(d->current, offset.load(), d->count);
  return d->index >= 0;
}

bool other_track(destination* d) { return find_destination(d) && d->index != d->current; }

uintptr_t program_of(uintptr_t track) { return track ? peek_ptr(track + L::track_program) : 0; }
// The first word of a program is compared with the stock's drum program vtable, which tells a drum
// program from other kinds.
bool drum_program(uintptr_t program) { return program && peek_ptr(program) == S().drum_program_vt; }
uintptr_t context() {
  uintptr_t setter = context_setter_object();
  return setter ? peek_ptr(setter + L::setter_controller) : 0;
}
uintptr_t setter_manager() {
  uintptr_t c = context();
  return c ? peek_ptr(c + L::controller_commands) : 0;
}
// Pads 0 to 63 are in the first word and 64 to 127 in the second: pad 70 is bit 6 of set[1]. The
// pad must already be in range.
bool in(const uint64_t set[2], int pad) { return set[pad >> 6] >> (pad & 63) & 1; }
void add(uint64_t set[2], int pad) { set[pad >> 6] |= 1ull << (pad & 63); }
void used_pads(uintptr_t program, uint64_t out[2]) {
  out[0] = out[1] = 0;
  for (int pad = 0; pad < 128; pad++)
    if (S().pad_in_use(program, pad)) add(out, pad);
}
uint32_t pad_colour(uintptr_t program, int pad) {
  return peek_u32(program + L::program_colours + L::colours_pad + 4 * size_t(pad), 0) & 0xffffff;
}

// ---- the copy job: written at the submit, read by the closures (UI thread) ----

struct copy_job {
  // While a question is open, asking makes copyx_submit pass new commands to the stock before
  // fill_job can clear this. swap_pad and free_pad are -1 when there is none.
  uintptr_t src_track, dst_track, src_program, dst_program, selection, project, context, manager;
  int src_pad, dst_index, dst_track_no;
  uint64_t mask[2];
  int swap_pad, free_pad;
  uintptr_t free_program;
  int events, events_offered;
} job;
// Set only for a same-track question, where Replace can still run the stock's own command.
// release_held clears both and drops the reference.
uintptr_t held_command, held_control;

bool same_track() { return job.src_track == job.dst_track; }

// The same call as in copy_events but with 0 in place of 1 and no replaced count; copyx_submit
// uses the result to decide whether Events is offered.
int events_of_source() {
  return stepscr_copy_pad_events(job.context, job.src_track, job.src_program, job.src_pad, job.dst_track,
                                 job.dst_program, job.mask, 0, nullptr, nullptr, nullptr);
}

// The source pad's events onto every destination pad; the popup when old ones were replaced.
void copy_events(const uint64_t mask[2], int pads, int first) {
  int replaced = 0;
  int copied = stepscr_copy_pad_events(job.context, job.src_track, job.src_program, job.src_pad, job.dst_track,
                                       job.dst_program, mask, 1, nullptr, nullptr, &replaced);
  bkn_log("copyx: events of pad %d: %d, %d old replaced\n", job.src_pad, copied, replaced);
  // No popup unless old events were replaced. The first pad is named only when it is the single
  // destination; otherwise the text gives the number of pads.
  if (replaced <= 0) return;
  char text[64], name[4];
  copyx_pad_name(first, name);
  if (pads == 1) snprintf(text, sizeof text, "Replaced %d event%s\non %s", replaced, replaced == 1 ? "" : "s", name);
  else snprintf(text, sizeof text, "Replaced %d event%s\non %d pads", replaced, replaced == 1 ? "" : "s", pads);
  bkn_log("copyx: popup \"%s\" -> %d\n", text, context_popup("COPY PAD", text));
}

// Opens the job's named step; the manager's depth before it (-1: no step).
int open_step(const char* verb, const char* object) {
  char name[96];
  undo_name(name, sizeof name, verb, object);
  // The depth is read before the step begins. swap_across_tracks needs it later: only a step
  // opened at depth 0 is undone from here.
  int depth = int(peek_u32(job.manager + L::cmdmgr_depth, 0));
  return stepscr_group_begin(job.manager, name) == 0 ? depth : -1;
}
void close_step(int depth) {
  // A step that did not open has depth -1, and ending it would close a group that this code did
  // not begin.
  if (depth >= 0) stepscr_group_end();
}

// Track number 0 stands for a copy within the track. The callers' buffers must hold the 32 bytes
// passed here.
void step_names_for(int first, int more, char* verb, char* object) {
  copyx_step_names(job.src_pad, same_track() ? 0 : job.dst_track_no, first, more, verb, 32, object, 32);
}

// Leaves out the source pad on its own track, since a pad is not its own destination. An empty
// result is -1 with a count of 0.
int first_and_count(const uint64_t mask[2], int* count) {
  int first = -1;
  *count = 0;
  for (int pad = 0; pad < 128; pad++)
    if (in(mask, pad) && !(same_track() && pad == job.src_pad)) {
      if (first < 0) first = pad;
      ++*count;
    }
  return first;
}

// The stock's submit makes the sample copy inside the named step, and the events follow in the
// same step, so both belong to one undo entry.
void same_track_copy(uintptr_t command, uintptr_t control) {
  int count, first = first_and_count(job.mask, &count);
  char verb[32], object[32];
  step_names_for(first, count - 1, verb, object);
  int depth = open_step(verb, object);
  S().submit(job.manager, command, control);
  if (job.events) copy_events(job.mask, count, first);
  close_step(depth);
}

void cross_track_copy() {
  int count, first = first_and_count(job.mask, &count);
  char verb[32], object[32];
  step_names_for(first, count - 1, verb, object);
  int depth = open_step(verb, object);
  uint64_t copied[2] = {};
  int n = 0;
  for (int pad = 0; pad < 128; pad++) {
    // Programs are compared here, not tracks: when two tracks share a program, the source pad in
    // the mask would otherwise be copied onto itself.
    if (!in(job.mask, pad) || (job.src_program == job.dst_program && pad == job.src_pad)) continue;
    S().copy_pad(job.context, job.src_program, job.dst_program, job.src_pad, pad);
    add(copied, pad);
    n++;
  }
  if (job.events && n) copy_events(copied, n, first);
  close_step(depth);
  bkn_log("copyx: copied pad %d to %d pad(s) on track %d (first %d)\n", job.src_pad, n, job.dst_index + 1, first);
  // After a copy to another track the focus moves there, the track first and then the first pad.
  // This happens after the step has closed.
  if (!same_track() && n) {
    S().select_track(job.project, job.dst_track);
    if (job.selection) S().select_pad(job.selection, first);
  }
}

// The tracks and programs are still those of the question, and no stock Question shows.
bool unchanged() {
  uintptr_t tracks[16];
  int n = padroute_drum_tracks(tracks);
  bool src = false, dst = false;
  for (int i = 0; i < n; i++) {
    src |= tracks[i] == job.src_track;
    dst |= tracks[i] == job.dst_track;
  }
  // A track can stay in place while its program is exchanged, so both are compared.
  // replace_closure and swap_closure use the job's raw pointers only after this has passed.
  return src && dst && program_of(job.src_track) == job.src_program && program_of(job.dst_track) == job.dst_program &&
         !context_question_active();
}

// answer posts this after any copying closure, so the command and the job stay in place until that
// closure has run. asking is cleared last, which opens the way for the next job.
void release_held(void*) {
  uintptr_t control = held_control;
  held_command = held_control = 0;
  if (control) S().release_ref(control);
  asking.store(0);
}

void replace_closure(void*) {
  if (!unchanged()) {
    bkn_log("copyx: Do It, but the tracks changed -- not copied\n");
    return;
  }
  // A held command exists only for a copy within one track. Two tracks sharing a program have
  // none, so they go on to cross_track_copy.
  if (job.src_program == job.dst_program && held_command) {
    same_track_copy(held_command, held_control);
    bkn_log("copyx: same track: stock copy (own WAV per pad), events %d\n", job.events);
    return;
  }
  cross_track_copy();
}

// A copy of the swap took: the destination now holds a sample exactly when its source did.
bool copy_checked(const copyx_copy& c) {
  uintptr_t programs[2] = {job.src_program, job.dst_program};
  uintptr_t from = c.from_program ? programs[1] : programs[0];
  uintptr_t to = c.to_program ? programs[1] : programs[0];
  // The source is read before the copy. An empty source counts too: had is 0, and the copy passes
  // only if the destination is empty afterwards.
  int had = S().pad_in_use(from, c.from_pad);
  S().copy_pad(job.context, from, to, c.from_pad, c.to_pad);
  return S().pad_in_use(to, c.to_pad) == had;
}

void swap_across_tracks() {
  // The free pad was chosen when the question was asked. If it has been filled since, using it
  // would overwrite that sample.
  if (job.free_pad < 0 || S().pad_in_use(job.free_program, job.free_pad)) {
    bkn_log("copyx: Swap, but the tracks changed -- not swapped\n");
    return;
  }
  char src[4], swap[4], verb[48];
  copyx_pad_name(job.src_pad, src);
  copyx_pad_name(job.swap_pad, swap);
  snprintf(verb, sizeof verb, "Swap %s + T%02d %s", src, job.dst_track_no, swap);
  int depth = open_step(verb, nullptr);
  bool on_dest = job.free_program == job.dst_program;
  // The colour is noted before the copies, which can change it, so that the borrowed pad can be
  // given back as it was.
  uint32_t colour = pad_colour(job.free_program, job.free_pad);
  copyx_copy plan[3];
  copyx_swap_plan(job.src_pad, job.swap_pad, job.free_pad, on_dest, plan);
  for (int i = 0; i < 3; i++) {
    if (copy_checked(plan[i])) continue;
    // The free pad may hold the only copy of a sample now: it stays, and the step is taken back.
    bkn_log("copyx: swap copy %d of 3 failed -- stopped, free pad %d kept\n", i + 1, job.free_pad);
    // The step has to be closed before the undo. The undo is called only for a step opened at
    // depth 0; at any other depth, or with no step, the user is asked to press Undo instead.
    close_step(depth);
    if (depth == 0 && S().undo(job.manager)) {
      bkn_log("copyx: swap undone\n");
    } else {
      context_popup("COPY PAD", "Not Done: Press Undo");
      bkn_log("copyx: swap not undone (undo depth %d): asked to press Undo\n", depth);
    }
    return;
  }
  // The erase takes a mask, so one with just the free pad's bit clears the temporary sample and no
  // other pad.
  uint64_t free_bit[2] = {};
  add(free_bit, job.free_pad);
  S().erase_pad_mask(job.context, job.free_program, free_bit);
  uint32_t after = pad_colour(job.free_program, job.free_pad);
  // Compared after the erase as well, so a colour changed by either the copies or the erase is set
  // back, still inside the step. An unchanged colour adds no command.
  if (after != colour) {
    const uintptr_t ctx[2] = {job.manager, peek_ptr(job.context + L::controller_factories)};
    S().set_pad_colour(ctx, job.free_program + L::program_colours, job.free_pad, colour);
  }
  bkn_log("copyx: swapped pad %d with track %d pad %d (free pad %d on the %s track: sample %d, colour 0x%06x, after "
          "the copies 0x%06x%s)\n",
          job.src_pad, job.dst_index + 1, job.swap_pad, job.free_pad, on_dest ? "destination" : "source",
          S().pad_in_use(job.free_program, job.free_pad), colour, after, after != colour ? ", set back" : "");
  if (job.events)
    bkn_log("copyx: swap events %d\n", stepscr_swap_pad_events(job.context, job.src_track, job.src_program, job.src_pad,
                                                                 job.dst_track, job.dst_program, job.swap_pad));
  close_step(depth);
}

void swap_closure(void*) {
  if (!unchanged()) {
    bkn_log("copyx: Swap, but the tracks changed -- not swapped\n");
    return;
  }
  // Within one track the stock's own swap does the work, so no free pad and no copy plan are
  // needed.
  if (!same_track()) return swap_across_tracks();
  char src[4], swap[4], verb[48];
  copyx_pad_name(job.src_pad, src);
  copyx_pad_name(job.swap_pad, swap);
  snprintf(verb, sizeof verb, "Swap %s with %s", src, swap);
  int depth = open_step(verb, nullptr);
  S().swap_pads(job.context, job.src_program, job.src_pad, job.swap_pad);
  bkn_log("copyx: swapped pad %d with %d\n", job.src_pad, job.swap_pad);
  if (job.events)
    stepscr_swap_pad_events(job.context, job.src_track, job.src_program, job.src_pad, job.dst_track, job.dst_program,
                            job.swap_pad);
  close_step(depth);
}

void post(void (*fn)(void*)) { ui_post(S().post, fn); }

// ---- the question ----

char list_text[64];
// The question and list_text live at file scope because the question points at the list, and its
// answer comes after copyx_submit has returned.
dialog_spec question;

void answer(int code) {
  bkn_log("copyx: answer %s\n", code == kAnswerReplace ? "Replace" : code == kAnswerSwap ? "Swap" : "Cancel");
  // The choice is saved for Replace and Swap only. Cancel leaves the value that copyx_submit
  // stored before asking, so a K3 turn in a cancelled question is not saved.
  if ((code == kAnswerReplace || code == kAnswerSwap) && job.events_offered)
    settings_set_copy_events_last(events_option.load());
  if (code == kAnswerReplace) {
    job.events = job.events_offered ? events_option.load() : 0;
    post(replace_closure);
  } else if (code == kAnswerSwap && job.swap_pad >= 0) {
    job.events = job.events_offered ? events_option.load() : 0;
    post(swap_closure);
  }
  // Posted for each answer, Cancel included: without it asking would stay 1 and later copies would
  // all go to the stock.
  post(release_held);
}

// The question gives way as soon as a stock Question shows.
int still_valid() { return !context_question_active(); }

// Serves both the question's knob row and K3 on the COPY screen. 200 sets Yes and 201 sets No
// directly, 0 to 127 is a knob position, and other values change nothing. The text and level are
// filled in for each of these.
void events_value(int row, int value, char* text, int size, int* level) {
  if (row != 2) return;
  if (value == 200 || value == 201) {
    events_option.store(value == 200);
    ktake_wrote(&k3_take, float(value == 200));
  } else if (value >= 0 && value <= 127) {
    int mode = context_param_takeover();
    // The knob goes through the take-over state, so a position may not count yet: a negative index
    // leaves the option as it was. An unknown take-over mode is treated as mode 0.
    int index = ktake_index(&k3_take, mode < 0 ? 0 : mode, &k3_phys, value, events_option.load(), 2);
    if (index >= 0) events_option.store(index);
  }
  int on = events_option.load();
  snprintf(text, size_t(size), "%s", on ? "Yes" : "No");
  *level = 1200 + on;
}

// Fills the job from the stock command; false when it is none the module takes over.
bool fill_job(uintptr_t manager, uintptr_t command) {
  destination d;
  bool found = find_destination(&d);
  // Cleared only after find_destination has read it, and even when the job is then refused, so an
  // encoder choice applies to one copy and the next starts at the current track.
  offset.store(0);
  if (!found || !command) return false;
  job = {};
  job.project = d.project;
  job.src_track = d.tracks[d.current];
  job.dst_track = d.tracks[d.index];
  job.dst_index = d.index;
  job.dst_track_no = d.index + 1;
  job.src_pad = int(peek_u32(command + L::copycmd_pad, uint32_t(-1)));
  job.src_program = peek_ptr(command + L::copycmd_program);
  // The command's pad mask is two 64-bit words side by side, read one after the other in the
  // layout that in() expects.
  job.mask[0] = peek_ptr(command + L::copycmd_mask);
  job.mask[1] = peek_ptr(command + L::copycmd_mask + 8);
  job.selection = peek_ptr(command + L::copycmd_selection);
  job.dst_program = program_of(job.dst_track);
  job.context = context();
  job.manager = manager;
  job.swap_pad = job.free_pad = -1;
  bkn_log("copyx: submit mgr %p cmd %p src pad %d prog %p (track %p) mask %016llx%016llx track %d -> %d\n",
          reinterpret_cast<void*>(manager), reinterpret_cast<void*>(command), job.src_pad,
          reinterpret_cast<void*>(job.src_program), reinterpret_cast<void*>(job.src_track),
          (unsigned long long)job.mask[1], (unsigned long long)job.mask[0], d.current + 1, d.index + 1);
  // A false result sends the command to the stock unchanged. That covers another command manager,
  // a source pad out of range, a source program that is not the current track's, and a destination
  // that is not a drum program.
  return manager == setter_manager() && job.src_pad >= 0 && job.src_pad < 128 &&
         job.src_program == program_of(job.src_track) && drum_program(job.dst_program);
}


// ---- the K3 Events label (region 63: a crop of a 320 x 40 drawing along the bottom) ----

constexpr int kRegion = REGION_copyx_events;
// The crop is the right-hand part of the drawing: 213 + 107 = 320. Drawing at full width lets the
// text and switch use screen columns directly.
constexpr int kDrawWidth = 320, kHeight = 40, kCropX = 213, kCropWidth = 107, kScreenY = 200;
constexpr uint32_t kWhite = 0xffffff, kGrey = 0x808080, kSwitchOff = 0x45454d;

void fill(uint32_t* pixels, int x, int y, int w, int h, uint32_t colour) {
  for (int row = y; row < y + h; row++)
    for (int col = x; col < x + w; col++) pixels[row * kDrawWidth + col] = colour;
}

void draw_label(void*) {
  // Cleared before anything is read, so a change made during the drawing posts another draw and is
  // not lost.
  redraw_pending.store(0);
  if (!label_shown.load()) return void(overlay_update(kRegion, nullptr, 0));
  static uint32_t drawing[kDrawWidth * kHeight], crop[kCropWidth * kHeight];
  std::fill(drawing, drawing + kDrawWidth * kHeight, 0u);
  int on = events_option.load();
  const char* value = on ? "Yes" : "No";
  text_draw_quiet(drawing, kDrawWidth, kHeight, 224, 22, "Events", kWhite, 768);
  // The value is right-aligned: its start is 306 less its width, so "Yes" and "No" both end at
  // column 306.
  text_draw_quiet(drawing, kDrawWidth, kHeight, 306 - text_width(value, 768), 22, value, kGrey, 768);
  text_knob_arrow(drawing, kDrawWidth, kHeight, kScreenY, 2, 0, ktake_indicator(&k3_take));
  // the switch: its lit side follows the option
  fill(drawing, 282, 28, 24, 8, kSwitchOff);
  // The lit half is 12 of the switch's 24 columns: 294 to 305 for Yes, 282 to 293 for No.
  fill(drawing, on ? 294 : 282, 28, 12, 8, kWhite);
  for (int row = 0; row < kHeight; row++)
    std::copy(drawing + row * kDrawWidth + kCropX, drawing + row * kDrawWidth + kCropX + kCropWidth,
              crop + row * kCropWidth);
  // The spoken label's position is relative to the crop, so column 224 becomes 224 - 213 = 11.
  text_knob_say(crop, kCropWidth, 224 - kCropX, 22, "Events", value);
  overlay_update(kRegion, crop, 1);
}

void redraw() {
  // At most one draw waits at a time. Quick K3 turns share it, and it reads the newest option when
  // it runs.
  if (!redraw_pending.exchange(1)) post(draw_label);
}

// After SHIFT + ERASE: the Events option, and its label while the focus pad has events.
void events_setup(void*) {
  int option = settings_copy_pad_events();
  // Setting 2 takes the last saved choice; any other setting is Yes when it is not 0.
  events_option.store(option == 2 ? settings_copy_events_last() : option != 0);
  ktake_reset(&k3_take, 1);
  destination d;
  uintptr_t setter = context_setter_object();
  uintptr_t selection = setter ? peek_ptr(setter + L::setter_selection) : 0;
  int pad = selection ? int(peek_u32(selection + L::selection_pad, uint32_t(-1))) : -1;
  int events = -1;
  if (find_destination(&d) && pad >= 0 && pad < 128) {
    uintptr_t track = d.tracks[d.current];
    // With no mask and the track given as its own destination, this asks only about the focus
    // pad's events. A count of 0, or the -1 left by a missing track or pad, keeps the label
    // hidden.
    events = stepscr_copy_pad_events(context(), track, program_of(track), pad, track, program_of(track), nullptr, 0,
                                     nullptr, nullptr, nullptr);
  }
  label_shown.store(events > 0);
  if (events > 0) bkn_log("copyx: K3 Events on the COPY screen (%s)\n", events_option.load() ? "Yes" : "No");
  draw_label(nullptr);
}

}  // namespace

void copyx_use_stock(const copyx_stock* stock) { bound.store(stock); }

int copyx_active() {
  const copyx_stock* s = bound.load();
  if (!s || !context_screen_shown(s->screen_vt)) return 0;
  uintptr_t screen = context_screen_object(s->screen_vt);
  return screen && peek_u32(screen + L::copyscr_sub_id, 0) == uint32_t(kCopyPage);
}

// SHIFT + ERASE starts afresh with offset 0 and the Events label, and the release of ERASE takes
// the label away. The result is 0 on each path, so the note is not claimed here; copyx_cc returns
// 1 for what it takes.
int copyx_note(int note, int velocity, int shift) {
  if (!bound.load() || note != kErase) return 0;
  if (velocity && shift) {
    offset.store(0);
    post(events_setup);
  } else if (!velocity && label_shown.load()) {
    post([](void*) {
      label_shown.store(0);
      overlay_update(kRegion, nullptr, 0);
    });
  }
  return 0;
}

int copyx_cc(int controller, int value) {
  if (controller == kK3 && label_shown.load() && copyx_active()) {
    kphys_cc(&k3_phys, 2);
    char text[8];
    // events_value fills level on row 2, but the K3 label has no use for it.
    int level;
    events_value(2, value, text, sizeof text, &level);
    return redraw(), 1;
  }
  if (controller != kEncoder || !copyx_active()) return 0;
  // The steps add up at once while the screen refresh is posted once, so several fast turns cost
  // one refresh that shows their sum.
  offset.fetch_add(copyx_encoder_step(value));
  if (!refresh_pending.exchange(1))
    post([](void*) {
      // Cleared before the refresh, so a turn that arrives during it posts a new one.
      refresh_pending.store(0);
      if (uintptr_t screen = context_screen_object(S().screen_vt)) S().screen_refresh(screen);
    });
  return 1;
}

// Runs in place of the stock's label maker. With another track chosen, it builds the string in out
// itself, and index 1 shows as "Track 02" before the pad's name.
void copyx_dest_label(void* out, int pad, void (*stock)(void* out, int pad)) {
  destination d;
  if (!other_track(&d)) return stock(out, pad);
  char text[32], name[4];
  copyx_pad_name(pad, name);
  snprintf(text, sizeof text, "Track %02d %s", d.index + 1, name);
  S().string_make(out, text);
}

void copyx_none_label(void* out, const char* text, void (*stock)(void* out, const char* text)) {
  destination d;
  if (!other_track(&d)) return stock(out, text);
  char label[64];
  // The longer text is passed to the stock, which still makes the string itself. A null text
  // counts as empty.
  snprintf(label, sizeof label, "Track %02d %s", d.index + 1, text ? text : "");
  stock(out, label);
}

void copyx_busy(uintptr_t screen, int show, void (*stock)(uintptr_t screen, int show)) {
  destination d;
  if (!find_destination(&d)) return stock(screen, show);
  int src = int(peek_u32(screen + L::copyscr_source, 0));
  uint64_t mask[2] = {peek_ptr(screen + L::copyscr_mask), peek_ptr(screen + L::copyscr_mask + 8)};
  bool used = false;
  uintptr_t program = program_of(d.tracks[d.current]);
  // The pads are searched only when the copy stays on its track; the source pad is skipped, and
  // one used destination is enough. With another track the loop does not run, and the busy screen
  // is held back anyway.
  for (int pad = 0; pad < 128 && !used && d.index == d.current; pad++)
    used = pad != src && in(mask, pad) && S().pad_in_use(program, pad);
  if (d.index == d.current && !used) return stock(screen, show);
  bkn_log("copyx: no Copying Pad screen (src pad %d, track %d -> %d)\n", src, d.current + 1, d.index + 1);
  stock(screen, 0);
}

int copyx_submit(uintptr_t manager, uintptr_t command, uintptr_t control) {
  if (asking.load()) {
    bkn_log("copyx: a question is open -- stock\n");
    return S().submit(manager, command, control);
  }
  if (!fill_job(manager, command)) return S().submit(manager, command, control);
  int events = events_of_source();
  job.events_offered = events > 0;
  // Saved before the question, so the choice made on the COPY screen is kept even if the question
  // is cancelled.
  if (job.events_offered) settings_set_copy_events_last(events_option.load());
  job.events = job.events_offered ? events_option.load() : 0;

  uint64_t used[2] = {};
  int count = 0;
  for (int pad = 0; pad < 128; pad++)
    if (in(job.mask, pad) && !(same_track() && pad == job.src_pad) && S().pad_in_use(job.dst_program, pad)) {
      add(used, pad);
      // Holds the last used pad found, which is the right one only when count is 1. With more used
      // pads can_swap stays false and this goes back to -1.
      job.swap_pad = pad;
      count++;
    }
  if (!count) {
    bkn_log("copyx: free pad(s): copy, events %d\n", job.events);
    // The same-track copy needs the stock's command, on which no reference is taken here, so it
    // runs within this call. The cross-track copy works from the job alone and can be posted.
    if (same_track()) same_track_copy(command, control);
    else post([](void*) { cross_track_copy(); });
    return 0;
  }
  if (dialog_open()) {
    bkn_log("copyx: a question is open -- stock\n");
    return S().submit(manager, command, control);
  }
  copyx_used_list(job.dst_track_no, used, list_text, sizeof list_text);
  bool can_swap = false;
  if (count == 1 && same_track()) {
    can_swap = true;
  } else if (count == 1) {
    uint64_t src_used[2], dst_used[2];
    used_pads(job.src_program, src_used);
    used_pads(job.dst_program, dst_used);
    int on_dest = 0;
    // A swap across tracks needs an unused pad in one of the two programs as a stopover for a
    // sample. With none free the result is negative, and only Replace is offered.
    job.free_pad = copyx_free_pad(src_used, job.src_pad, dst_used, job.swap_pad, &on_dest);
    job.free_program = job.free_pad < 0 ? 0 : on_dest ? job.dst_program : job.src_program;
    can_swap = job.free_pad >= 0;
  }
  if (!can_swap) job.swap_pad = -1;
  question = {};
  question.title = "COPY PAD";
  question.lines[0] = count == 1 ? "This pad has a sample:" : "These pads have a sample:";
  question.lines[1] = list_text;
  question.lines[2] = can_swap ? "Swap or replace?" : count == 1 ? "Replace it?" : "Replace them?";
  question.b2_label = can_swap ? "Swap" : "";
  question.b3_label = "Replace";
  question.b3_highlight = 1;
  question.still_valid = still_valid;
  question.answer = answer;
  if (job.events_offered) {
    question.knob_labels[2] = "Events";
    question.value = events_value;
  }
  // the stock no longer runs its command: it is held for the answer
  if (same_track() && control) {
    // The extra use keeps the command alive after this call returns to the stock, until
    // release_held gives it back.
    __atomic_add_fetch(reinterpret_cast<int32_t*>(control + L::control_uses), 1, __ATOMIC_ACQ_REL);
    held_command = command;
    held_control = control;
  }
  // Set before the question opens, because the answer arrives on another thread and its
  // release_held must find asking already set.
  asking.store(1);
  if (dialog_ask(&question) != 0) {
    // The question did not open, so no answer will come: the reference and asking are given back
    // here, and the stock runs its command as usual.
    release_held(nullptr);
    return S().submit(manager, command, control);
  }
  bkn_log("copyx: asked (%d used pad(s): %s) swap pad %d, free pad %d\n", count, list_text, job.swap_pad, job.free_pad);
  return 0;
}
