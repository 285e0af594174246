// The Sample screen's Chop mode: the pad's chop type set through K3 (threshold, regions or
// Manual), taps that add slices, the entry, the save of a pad's settings and the K3 position
// names. Every chop runs through the limit words of chop_words.S and into an array of 128 slices
// whose guard word is checked after each chop.
#include "sim/stock/chop.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/project/sample_files.h"
#include "sim/stock/project/samples.h"
#include "sim/stock/project/undo.h"
#include "sim/stock/screens/lights.h"
#include "sim/stock/tracks/pads.h"

// Turns K3 moves and taps into the slice list of the shown pad's first-layer sample. A controller
// value becomes a K3 position, the position sets the chop type, and a rechop fills a fixed array
// that store() hands to the sample; a tap instead splits one existing slice in place. All of it
// shares the single object from chop_mode(), whose view names the pad and slice being edited, so
// K3 and taps do nothing until stock_chop_enter or chop_follow has given the view a pad. The
// commands at the end drive these same functions from text.
extern "C" __attribute__((used)) const void* const stock_chop_settings_class[2] = {nullptr, nullptr};

namespace L = stock_layout;
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The L:: constants give these fields' byte offsets as numbers, so adding or reordering a field
// must keep both sides equal or the build stops here.
static_assert(offsetof(StockChopMode, flag) == L::chopm_flag && offsetof(StockChopMode, b1_page) == L::chopm_b1 &&
              offsetof(StockChopMode, state) == L::chopm_state && offsetof(StockChopMode, view) == L::chopm_view &&
              offsetof(StockChopMode, engine) == L::chopm_engine && offsetof(StockChopView, type) == L::chopview_type &&
              offsetof(StockChopView, instr) == L::chopview_instr &&
              offsetof(StockChopView, slice_index) == L::chopview_slice_index && offsetof(StockChopView, slice) == L::chopview_slice && offsetof(StockChopEngine, link) == L::chopeng_link &&
              offsetof(StockChopEngine, zero_snap) == L::chopeng_snap && offsetof(StockChopSettings, type) == L::chopset_type &&
              offsetof(StockChopSettings, second) == L::chopset_second && offsetof(StockChopSaved, second) == L::chopsaved_second &&
              offsetof(StockK3Control, view) == L::k3ctl_view && offsetof(StockPadInstrument, chop_settings) == L::instr_chop_settings &&
              offsetof(StockChopTap, amount) == L::choptap_amount && offsetof(StockChopTap, sample) == L::choptap_sample &&
              offsetof(StockChopTapPlay, slice) == L::choptapplay_slice);

namespace {

constexpr uint32_t kGuard = 0x5AFE5AFE;
struct SliceArray {
  StockSlice slice[128];
  // Sits right behind the last entry, so a slice written at index 128 lands on it and store()
  // aborts before using the array.
  uint32_t guard;
};
// The slice the last tap played and the light it lit, kept for print_state; -1 until a tap has
// played.
int last_played = -1, last_lit = -1;

// Null when no program is loaded, it has no pads, or the selected index lies outside 0-127.
StockPadInstrument* selected_pad() {
  StockSelection* sel = pads_selection();
  if (!sel->program || !sel->program->pads_begin || sel->pad < 0 || sel->pad >= 128) return nullptr;
  return sel->program->pads_begin[sel->pad];
}
StockSample* sample_of(StockPadInstrument* pad) {
  return pad ? static_cast<StockSample*>(const_cast<void*>(pad->layer_samples[0])) : nullptr;
}
SampleScreen* screen() { return static_cast<SampleScreen*>(stock_object("SampleScreen")); }

// The nearest zero crossing at or before frame (within 256 frames).
int64_t snap_back(const StockSample* s, int64_t frame) {
  // Without decoded audio there is nothing to search, so the frame comes back unchanged, as it
  // does when the window holds no crossing.
  if (!s->ready || s->channels == 0) return frame;
  for (int64_t f = frame; f > 0 && f > frame - 256; f--) {
    // Compares the first channel only, at f - 1 and f. The loop stops above frame 0, so f - 1 is
    // never negative.
    float a = s->audio[size_t(f - 1) * s->channels], b = s->audio[size_t(f) * s->channels];
    if ((a <= 0) != (b <= 0)) return f;
  }
  return frame;
}

// Expects slices in rising order of start. An empty result is stored too, so a chop that finds
// nothing leaves the sample with no slices.
void store(StockSample* s, SliceArray* out, int count) {
  if (out->guard != kGuard) {
    fprintf(stderr, "chop: slice array guard word overwritten\n");
    abort();
  }
  SliceHolder holder;
  bool snap = stock_chop_snap(chop_mode()->engine->zero_snap.value & 1);
  for (int i = 0; i < count; i++) {
    StockSlice sl = out->slice[i];
    // The first slice keeps its start, so audio at the head of the sample is not cut off by
    // snapping.
    if (snap && i > 0) sl.start = int32_t(snap_back(s, sl.start));
    // Each slice ends where the next begins, even after a snap: starts 0 and 1000, the second
    // snapped to 990, give a first slice of 0-990. The last slice keeps the end its chop gave it.
    if (i > 0) holder.back().end = sl.start;
    holder.push_back(sl);
  }
  stock_sample_set_slices(s, &holder);
}

// Cuts n equal regions. A refusal by a limit word ends the loop, so the slices then cover only the
// front of the sample: stopping at i = 16 of 32 leaves the second half unsliced.
void chop_regions(StockSample* s, int n) {
  SliceArray out;
  out.guard = kGuard;
  int count = 0;
  for (int i = 0; i < n; i++) {
    if (stock_chop_bank_end1(i) || !stock_chop_allow1(i >= 16) || !stock_chop_room(count)) break;
    // Multiplying before dividing keeps the rounding in step: one region's end is computed exactly
    // as the next one's start, and the last end is the sample length. 1001 frames in 8 regions
    // start 0-125, 125-250.
    out.slice[count++] = {int32_t(s->frames * i / n), int32_t(s->frames * (i + 1) / n), int32_t(s->frames * i / n)};
  }
  store(s, &out, count);
}

// An onset: the first channel rises past 0.3 after 256 frames below 0.05.
void chop_threshold(StockSample* s) {
  SliceArray out;
  out.guard = kGuard;
  // Starting at 256 lets a sample that is loud from its first frame count as an onset there.
  int count = 0, quiet = 256;
  size_t ch = s->channels ? s->channels : 1;
  for (int64_t f = 0; s->ready && f < s->frames; f++) {
    float a = std::fabs(s->audio[size_t(f) * ch]);
    if (a < 0.05f) {
      // Counts quiet frames since the last onset, not in a row: louder frames in between do not
      // set it back.
      quiet++;
      continue;
    }
    if (a < 0.3f || quiet < 256) continue;
    quiet = 0;
    if (stock_chop_bank_end2(count) || !stock_chop_allow2(count >= 16) || !stock_chop_room(count) ||
        !stock_chop_thr_room(count))
      break;
    // The end is provisional. store() pulls it back to the next onset, so only the last slice
    // really runs to the sample's end, also when a limit stops the scan early.
    out.slice[count++] = {int32_t(f), int32_t(s->frames), int32_t(f)};
  }
  store(s, &out, count);
}

// Type 1 chops by threshold and type 2 by regions, where second 1, 2 and 3 give 4, 8 and 16
// regions. Type 0, Manual, keeps the slices as they are.
void rechop(StockPadInstrument* pad, StockChopSettings* c) {
  StockSample* s = sample_of(pad);
  if (!s || s->frames <= 0) return;
  if (c->type == 1) chop_threshold(s);
  else if (c->type == 2) chop_regions(s, 4 << std::clamp(int(c->second) - 1, 0, 5));
}

// Indexed by K3 position, which is not the chop type: position 0 is type 1, and positions 1 to 3
// are type 2.
const char* stock_names[] = {"Threshold", "Regions 4", "Regions 8", "Regions 16", "Manual"};

void name_of(double position, char* out, size_t size) {
  StockString text{};
  stock_chop_type_name(&text, position);
  snprintf(out, size, "%.*s", int(text.size), text.data);
  stock_string_free(&text);
}

// Reading the settings goes through chop_settings_of, so printing creates them for a pad that has
// none.
void print_state(void*) {
  StockChopMode* m = chop_mode();
  StockPadInstrument* pad = m->view->instr;
  StockSample* s = sample_of(pad);
  StockChopSettings* c = pad ? chop_settings_of(pad) : nullptr;
  char name[64];
  name_of(m->k3->position, name, sizeof name);
  printf("chop-state ready=%d active=%d type=%d k3=%g name=\"%s\" slices=%d bank=%d link=%d snap=%d played=%d lit=%d saved=%d/%u "
         "second=%u starts=",
         s ? stock_sample_ready(s) : 0, m->flag & 1, m->view->type, double(m->k3->position), name, s ? int(s->slices.size()) : -1, lights_bank(),
         m->engine->link.value & 1, m->engine->zero_snap.value & 1, last_played, last_lit, pad ? pad->chop_saved.type : -1,
         pad ? pad->chop_saved.second : 0, c ? c->second : 0);
  for (size_t i = 0; s && i < s->slices.size() && i < 8; i++) printf("%s%d", i ? "," : "", s->slices[i].start);
  printf("\n");
}

int chop_command(const char* args) {
  bool enter = !strcmp(args, "enter");
  // Static because the function passed to ui_run captures nothing; it reads the choice from here.
  static int how;
  how = !strcmp(args, "leave alone") ? kChopWriteAlone : !strcmp(args, "leave odd") ? kChopWriteOdd : kChopWriteStock;
  if (!enter && strcmp(args, "leave") && how == kChopWriteStock) return 0;
  if (enter && !screen_shown("SampleScreen")) {
    printf("error: chop: the Sample screen is not shown\n");
    return 1;
  }
  ui_run(enter ? [](void*) { stock_chop_enter(screen()); }
               : [](void*) {
                   StockChopMode* m = chop_mode();
                   if (StockPadInstrument* pad = m->view->instr) {
                     stock_chop_save(chop_settings_of(pad), &pad->chop_saved, 0);
                     chop_leave_write(sample_of(pad), how);  // the pad's sample file, on a worker thread
                   }
                   m->flag = 0;
                   m->state &= ~2u;
                 },
         nullptr);
  printf("chop %s\n", args);
  return 1;
}

int tap_command(const char* args) {
  // Static for the same reason as in chop_command. The amount is a fraction of the sample's
  // length, 0 to 1.
  static float amount;
  if (sscanf(args, "%f", &amount) != 1) return 0;
  ui_run([](void*) {
    StockChopMode* m = chop_mode();
    if (!(m->flag & 1) || !m->view->instr) return;
    StockChopTap tap{amount, 0, sample_of(m->view->instr)};
    stock_chop_tap(&tap);
  }, nullptr);
  printf("chop-tap %g\n", double(amount));
  return 1;
}

// "extract": the user presses Extract on the Sample screen.
int extract_command(const char*) {
  if (!screen_shown("SampleScreen")) {
    printf("error: extract: the Sample screen is not shown\n");
    return 1;
  }
  ui_post([](void*) { stock_extract(screen()); }, nullptr);
  printf("extract\n");
  return 1;
}

int state_command(const char*) {
  ui_run(print_state, nullptr);
  return 1;
}

// "chop-reset": the user resets the shown pad's slices on the Chop page (its one other caller of
// the reset besides K3's chop).
int reset_command(const char*) {
  ui_run([](void*) { stock_chop_reset(chop_mode()->view); }, nullptr);
  printf("chop-reset\n");
  return 1;
}

}  // namespace

// Built on the first call and kept for the life of the process. The K3 control gets the same view
// as the mode, so both act on one pad.
StockChopMode* chop_mode() {
  static StockChopMode mode = [] {
    StockChopMode m;
    m.view = new StockChopView();
    m.engine = new StockChopEngine();
    m.k3 = new StockK3Control{m.view};
    return m;
  }();
  return &mode;
}

// Creates the settings on first use and keeps them in the pad, so the result is never null.
StockChopSettings* chop_settings_of(StockPadInstrument* pad) {
  if (!pad->chop_settings) pad->chop_settings = new StockChopSettings{stock_chop_settings_class};
  return pad->chop_settings;
}

// Points the view at another pad without entering Chop mode; a null pad leaves the view where it
// was.
void chop_follow(StockPadInstrument* pad) {
  StockChopMode* m = chop_mode();
  if (!pad) return;
  m->view->instr = pad;
  m->view->type = chop_settings_of(pad)->type;
  // Index 129 stands for a pad with one_chop set. It lies past the 128 entries of a chop, so no
  // slice pointer goes with it.
  chop_select_slice(pad->one_chop ? 129 : 0);
}

// Must follow a change to the slice list: the view holds a pointer into the vector, which an
// insert or clear can leave dangling. Looking the index up again renews it, or makes it null if
// that slice is gone.
void chop_slices_changed(StockSample* s) {
  StockChopView* v = chop_mode()->view;
  if (s && sample_of(v->instr) == s && v->slice_index != 129) chop_select_slice(v->slice_index);
}

void chop_select_slice(int index) {
  StockChopView* v = chop_mode()->view;
  StockSample* s = sample_of(v->instr);
  v->slice_index = index;
  v->slice = s && index >= 0 && index < int(s->slices.size()) ? &s->slices[size_t(index)] : nullptr;
}

STOCK void stock_extract(SampleScreen* screen) {
  char line[64];
  snprintf(line, sizeof line, "stock-extract chop=%d\n", screen && screen->chop ? screen->chop->flag & 1 : -1);
  trace_line(line);
}

// "Set Pad Slice": layer 1 plays the slice (its region and play range), Undo gives the old back.
struct PadSliceCommand : StockCommand {
  StockPadInstrument* pad;
  LayerRegion before, after;
  // Play start in element 0, play end in element 1.
  int32_t play_before[2], play_after[2];
  // The pad's one_chop before the command, since perform sets it to 1 whatever it was.
  uint8_t one_before;
};

STOCK uint64_t stock_padslice_perform(PadSliceCommand* c) {
  *c->pad->layer1.region = c->after;
  c->pad->play_start = c->play_after[0], c->pad->play_end = c->play_after[1];
  c->pad->one_chop = 1;
  return 0;
}
STOCK uint64_t stock_padslice_undo(PadSliceCommand* c) {
  *c->pad->layer1.region = c->before;
  c->pad->play_start = c->play_before[0], c->pad->play_end = c->play_before[1];
  c->pad->one_chop = c->one_before;
  return 0;
}
STOCK uint64_t stock_padslice_dtord(PadSliceCommand* c) { return delete c, 0; }

STOCK void stock_set_pad_slice(StockController* controller, LayerRegion* region, const StockSlice* slice,
                               const StockString*, const StockString*) {
  // Static, because commands keep pointing to this table after the function returns. Entries are
  // found by position, so their order must not change.
  static const void* const vtable[] = {reinterpret_cast<const void*>(stock_padslice_perform),
                                       reinterpret_cast<const void*>(stock_padslice_undo), nullptr,
                                       reinterpret_cast<const void*>(stock_padslice_dtord), nullptr};
  // the stock writes through the region it is given: a null one is a fault
  if (!region) {
    fprintf(stderr, "stock_set_pad_slice: no region -- fault\n");
    abort();
  }
  if (!slice) return;
  StockPadInstrument* pad = nullptr;
  // The caller passes only a region, so its pad is found by comparing addresses over every track's
  // program; the first match wins, and no match means no command.
  for (auto& t : stock_app().project->tracks)
    for (int i = 0; !pad && t->program && t->program->pads_begin && i < int(t->program->pads_end - t->program->pads_begin); i++)
      if (t->program->pads_begin[i]->layer1.region == region) pad = t->program->pads_begin[i];
  if (!pad) return;
  auto* c = new PadSliceCommand{};
  c->vtable = vtable;
  c->refs = 1;
  c->pad = pad;
  // Both copies start from the current region, so whatever the slice does not set stays the same
  // through perform and undo.
  c->before = c->after = *region;
  c->after.start = slice->start, c->after.end = slice->end, c->after.loop = slice->loop;
  c->play_before[0] = pad->play_start, c->play_before[1] = pad->play_end;
  c->play_after[0] = slice->start, c->play_after[1] = slice->end;
  c->one_before = pad->one_chop;
  stock_submit_command(controller && controller->commands ? controller->commands : command_manager(), c, nullptr);
  // Gives up the reference taken with refs = 1, so the command must not be touched here
  // afterwards.
  command_release(c);
}

// The type is stored for any pad's settings, but only the pad in the view is rechopped at once.
STOCK void stock_set_chop_type(StockChopSettings* c, int type) {
  if (!c) return;
  c->type = type;
  StockChopView* v = chop_mode()->view;
  if (v->instr && v->instr->chop_settings == c) {
    v->type = type;
    if (type) rechop(v->instr, c);
  }
}

STOCK void stock_chop_reset(StockChopView* v) {
  if (StockSample* s = v ? sample_of(v->instr) : nullptr) {
    s->slices.clear();
    chop_slices_changed(s);
  }
}

// The position is stored even with no pad in the view, when the return is 0. Fractions are cut
// off: 2.9 acts as 2, which sets second to 2 and chops 8 regions.
STOCK int stock_chop_k3(StockK3Control* k3, float position) {
  position = std::clamp(position, 0.0f, stock_chop_k3_clamp_top());
  k3->position = position;
  StockPadInstrument* pad = k3->view->instr;
  if (!pad) return 0;
  StockChopSettings* c = chop_settings_of(pad);
  int p = int(position);
  // Manual leaves the existing slices in place, ready for taps to split.
  if (stock_chop_k3_manual(p)) {
    stock_set_chop_type(c, 0);
    return 1;
  }
  // Has to come before stock_set_chop_type, whose rechop reads second for the number of regions.
  c->second = uint32_t(p);
  stock_chop_reset(k3->view);
  stock_set_chop_type(c, p == 0 ? 1 : 2);
  return 1;
}

// The second K3 routine: the shown position follows the control and the K3 range.
STOCK void stock_chop_k3_update(StockK3Control* k3) {
  float top = float(stock_chop_k3_range);
  if (k3->position > top) k3->position = top;
  int p = int(k3->position);
  // Holds the whole position, or -1 when one of the three limit checks turns it down.
  k3->reserved = stock_chop_past_last1(p) || stock_chop_past_last2(p) || stock_chop_bank_end5(p) ? -1 : p;
}

STOCK void stock_chop_tap_play(StockChopTapPlay* play) {
  if (stock_chop_bank_end4(int32_t(play->slice))) return;
  last_played = int(stock_chop_mask1(play->slice));
  // The masks apply from the inside out, mask7 first and mask2 last.
  uint32_t lit = stock_chop_mask2(stock_chop_mask3(stock_chop_mask4(stock_chop_mask5(stock_chop_mask6(stock_chop_mask7(play->slice))))));
  last_lit = int(lit);
}

// Splits the slice under the tap and plays the new second part. With 1000 frames in one slice,
// 0.25 gives 0-250 and 250-1000 and plays slice 1. An amount of 0 is ignored.
STOCK void stock_chop_tap(StockChopTap* tap) {
  StockSample* s = tap->sample;
  if (!s || tap->amount == 0 || s->frames <= 0) return;
  int n = int(s->slices.size());
  if (stock_chop_bank_end3(n) || !stock_chop_room(n)) return;
  int32_t frame = int32_t(std::clamp(double(tap->amount), 0.0, 1.0) * double(s->frames));
  size_t at = s->slices.size();
  for (size_t i = 0; i < s->slices.size(); i++)
    if (s->slices[i].start < frame && frame < s->slices[i].end) at = i;
  // Nothing to split: the list is empty, or the tap falls exactly on a slice's start or end, which
  // the strict comparisons exclude so that no slice gets zero length.
  if (at == s->slices.size()) return;
  // Takes the old end before the next line shortens that slice.
  StockSlice added{frame, s->slices[at].end, frame};
  s->slices[at].end = frame;
  s->slices.insert(s->slices.begin() + long(at) + 1, added);
  chop_slices_changed(s);
  StockChopTapPlay play{uint32_t(at + 1), 0, s};
  stock_chop_tap_play(&play);
}

// Sets the bit that taps and the K3 controller check, and fills the view from the selected pad.
// The lights come last, once pad and slice are in place.
STOCK void stock_chop_enter(SampleScreen* screen) {
  StockChopMode* m = screen ? screen->chop : nullptr;
  if (!m) return;
  m->flag |= 1;
  m->state |= 2;
  m->b1_page = 0;
  m->view->instr = selected_pad();
  m->view->type = m->view->instr ? chop_settings_of(m->view->instr)->type : 0;
  chop_select_slice(m->view->instr && m->view->instr->one_chop ? 129 : 0);
  chop_lights_paint();
}

STOCK void stock_chop_save(StockChopSettings* c, StockChopSaved* saved, int64_t) {
  if (c && saved) saved->type = c->type;
}

STOCK void stock_chop_type_name(StockString* out, double position) {
  int p = int(position);
  // The string made here is the caller's to free, as name_of does.
  stock_string_make(out, p >= 0 && p <= 4 ? stock_names[p] : "");
}

// Replaces the holder's slices with count equal ones starting at first: first 100, count 4, frames
// 400 gives 100-200 up to 400-500. A count or length of zero or less leaves the holder untouched.
STOCK void stock_slices_whole(SliceHolder* holder, int64_t first, int64_t count, int64_t frames) {
  if (!holder || count <= 0 || frames <= 0) return;
  holder->clear();
  for (int64_t i = 0; i < count; i++)
    holder->push_back({int32_t(first + frames * i / count), int32_t(first + frames * (i + 1) / count), int32_t(first + frames * i / count)});
}

void chop_on_cc(int controller, int value) {
  if (controller != 18 || !(chop_mode()->flag & 1) || !screen_shown("SampleScreen")) return;
  ui_post([](void* v) {
    StockK3Control* k3 = chop_mode()->k3;
    // Scales 0-127 onto the K3 range and rounds to a whole position, so 127 gives the top; with a
    // top of 4, value 64 gives 2.016 and so 2. The value travels inside the pointer itself, so
    // there is nothing to free.
    stock_chop_k3(k3, std::round(float(intptr_t(v)) * stock_chop_k3_top() / 127.0f));
  }, reinterpret_cast<void*>(intptr_t(value)));
}

// The null pair ends the table, so new commands go before it.
const sim_command chop_commands[] = {
    {"chop", chop_command}, {"chop-tap", tap_command}, {"chop-state", state_command}, {"extract", extract_command},
    {"chop-reset", reset_command},
    {nullptr, nullptr}};
