/*
 * Turns pad edits into undoable commands that hold pad states by value. state_of reads a pad and
 * write_state puts a state back; copy, swap, erase and load build PadChange lists from these, and
 * submit_changes hands each list on as one command. The copy page gathers its picks in the
 * screen's mask instead, and Do It! submits a CopyPadCommand that reads the pads when first
 * performed. Note and pad input posts closures, so the page changes on the UI thread.
 */
#include "sim/stock/tracks/copy_pad.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/builds/layout.h"
#include "sim/stock/chop.h"
#include "sim/stock/commands.h"
#include "sim/stock/project/loading.h"
#include "sim/stock/screens/lights.h"
#include "sim/stock/sequences/sequences.h"
#include "sim/stock/tracks/erase_pad.h"
#include "sim/stock/tracks/pad_mute.h"
#include "sim/stock/tracks/pads.h"

namespace {

constexpr int kErase = 9, kB1 = 12, kB3 = 14;
int copy_fail_in;  // the pad copy that fails, counted from 1; 0 none

// A pad's insert chain held by value, so that an edit can write it back.
struct InsertsCopy {
  StockInserts chain;
  InsertsCopy() = default;
  // inserts_copy clones each effect, so every PadState owns its chain and the destructor can
  // delete it without touching the pad's.
  InsertsCopy(const InsertsCopy& o) { inserts_copy(&chain, o.chain); }
  InsertsCopy& operator=(const InsertsCopy& o) {
    // inserts_copy clears its target before it reads the source, so copying a chain onto itself
    // would lose the effects.
    if (this != &o) inserts_copy(&chain, o.chain);
    return *this;
  }
  ~InsertsCopy() { inserts_clear(&chain); }
};

// What a pad holds, as a pad edit writes it back.
struct PadState {
  bool sample;
  const void* sample_ref;  // what the voices play
  char file[64];
  StockPadParams params;
  uint32_t colour;
  InsertsCopy inserts;
  RouteRecord out;
  int32_t chop_type;  // the pad's chop settings, as values
  uint32_t chop_second;
  LayerRegion region;  // layer 1's region, play range and own-chop flag (its sample object stays the pad's own)
  int32_t play_start, play_end;
  uint8_t one_chop;
};
struct PadChange {
  StockProgram* program;
  int pad;
  PadState before, after;
};

// state_of and write_state index the pad array unchecked, so callers test this first.
bool pad_ok(const StockProgram* g, int pad) {
  return g && g->pads_begin && pad >= 0 && pad < int(g->pads_end - g->pads_begin);
}

PadState state_of(const StockProgram* g, int pad) {
  const StockPadInstrument* p = g->pads_begin[pad];
  PadState s{p->sample, p->sample_ref, {}, *p->params, g->colours.pad[pad], {}, p->out, 0, 0, {}, 0, 0, 0};
  memcpy(s.file, p->file, sizeof s.file);
  inserts_copy(&s.inserts.chain, p->inserts);
  s.chop_type = p->chop_settings ? p->chop_settings->type : 0;
  s.chop_second = p->chop_settings ? p->chop_settings->second : 0;
  s.region = *p->layer1.region;
  s.play_start = p->play_start, s.play_end = p->play_end;
  s.one_chop = p->one_chop;
  return s;
}

void write_state(StockProgram* g, int pad, const PadState& s) {
  StockPadInstrument* p = g->pads_begin[pad];
  pad_sample_put(p, s.sample);
  __atomic_store_n(&p->sample_ref, s.sample_ref, __ATOMIC_RELEASE);
  memcpy(p->file, s.file, sizeof p->file);
  *p->params = s.params;
  pad_mute_flag_follow(p);
  // The gain is not part of the state; it is worked out again from the level as (level /
  // 0.70794576) squared, so half that level, 0.35397288, gives 0.25.
  owner_set_volume(&p->gain, &p->volume, p->params->value[kPadLevelParam]);
  g->colours.pad[pad] = s.colour;
  inserts_copy(&p->inserts, s.inserts.chain);
  p->out = s.out;
  *p->layer1.region = s.region;
  p->play_start = s.play_start, p->play_end = s.play_end;
  p->one_chop = s.one_chop;
  // state_of reads missing chop settings as 0 and 0, so a pad without them is left alone for such
  // a state; a pad that has them gets the zeros written.
  if (p->chop_settings || s.chop_type || s.chop_second) {
    StockChopSettings* c = chop_settings_of(p);
    c->type = s.chop_type;
    c->second = s.chop_second;
  }
}

// An erased pad: no sample, default parameters, no effects, Out to Master; its colour stays.
PadState empty_pad(const PadState& like) {
  PadState s = like;
  s.sample = false;
  s.sample_ref = nullptr;
  s.file[0] = 0;
  s.params = StockPadParams{};
  inserts_clear(&s.inserts.chain);
  s.out = RouteRecord{0};
  s.chop_type = 0, s.chop_second = 0;
  s.one_chop = 0;
  return s;
}

}  // namespace

// Every pad edit: its changes written on perform, taken back on undo.
struct Saved {
  // The struct stays outside the unnamed namespaces because CopyPadCommand in copy_pad.h points to
  // a global Saved; inside one it would be a different type.
  std::vector<PadChange> changes;
};
struct PadEditCommand : StockCommand {
  Saved saved;
};

STOCK uint64_t stock_padedit_perform(PadEditCommand* c) {
  for (PadChange& ch : c->saved.changes) write_state(ch.program, ch.pad, ch.after);
  return 0;
}
STOCK uint64_t stock_padedit_undo(PadEditCommand* c) {
  // Backwards, so that a pad changed twice in one list ends at its oldest state: 1 to 2 then 2 to
  // 3 goes back to 2, then 1.
  for (auto ch = c->saved.changes.rbegin(); ch != c->saved.changes.rend(); ++ch) write_state(ch->program, ch->pad, ch->before);
  return 0;
}
STOCK uint64_t stock_padedit_dtord(PadEditCommand* c) { return delete c, 0; }

namespace {

uint64_t no_merge(StockCommand*) { return 0; }
const void* const kPadEditVtable[] = {reinterpret_cast<const void*>(stock_padedit_perform),
                                      reinterpret_cast<const void*>(stock_padedit_undo), nullptr,
                                      reinterpret_cast<const void*>(stock_padedit_dtord),
                                      reinterpret_cast<const void*>(no_merge)};

void submit_changes(StockController* c, std::vector<PadChange> changes) {
  auto* cmd = new PadEditCommand{};
  cmd->vtable = kPadEditVtable;
  cmd->refs = 1;
  cmd->saved.changes = std::move(changes);
  stock_submit_command(c && c->commands ? c->commands : command_manager(), cmd, nullptr);
  command_release(cmd);
}

}  // namespace

void pad_edit_load(StockProgram* g, int pad, const char* path) {
  if (!pad_ok(g, pad)) return;
  PadState before = state_of(g, pad);
  StockString s{};
  stock_string_make(&s, path);
  // The load writes the pad directly, so the old state must be read before it and the new one
  // after it. A load that returns non-zero submits no command.
  int loaded = stock_load_sample(g, pad, &s);
  stock_string_free(&s);
  if (loaded == 0) submit_changes(nullptr, {{g, pad, before, state_of(g, pad)}});
}

// With the count at 3, two calls lower it to 2 and 1 and return false, the third reaches 0 and
// returns true, and later calls stop at the first test.
bool copy_pad_fails() { return copy_fail_in > 0 && --copy_fail_in == 0; }

// The copy takes the pad whole: sample, parameters and colour. A copy that fails leaves its
// destination empty, as a failed sample load does.
STOCK void stock_copy_pad(void* controller, StockProgram* from, StockProgram* to, int from_pad, int to_pad) {
  if (!pad_ok(from, from_pad) || !pad_ok(to, to_pad)) return;
  PadChange ch{to, to_pad, state_of(to, to_pad), state_of(from, from_pad)};
  // The failed copy is built from the destination's state, not the source's, so the destination
  // keeps its own colour.
  if (copy_pad_fails()) ch.after = empty_pad(ch.before);
  submit_changes(static_cast<StockController*>(controller), {ch});
}

STOCK void stock_swap_pads(StockController* c, StockProgram* g, int a, int b) {
  if (!pad_ok(g, a) || !pad_ok(g, b) || a == b) return;
  PadState sa = state_of(g, a), sb = state_of(g, b);
  submit_changes(c, {{g, a, sa, sb}, {g, b, sb, sa}});
}

STOCK void stock_erase_pad_mask(StockController* c, StockProgram* g, const uint64_t mask[2]) {
  std::vector<PadChange> changes;
  // Pad n is bit n & 63 of word n >> 6, so pad 70 is bit 6 of word 1. All named pads go into one
  // command, and a mask that names no existing pad submits none.
  for (int pad = 0; pad < 128; pad++)
    if (pad_ok(g, pad) && (mask[pad >> 6] >> (pad & 63) & 1)) {
      PadState s = state_of(g, pad);
      changes.push_back({g, pad, s, empty_pad(s)});
    }
  if (!changes.empty()) submit_changes(c, std::move(changes));
}

// ---- the stock copy command ----

STOCK uint64_t stock_copycmd_perform(CopyPadCommand* c) {
  // Filled on the first perform only, so a redo writes the source as it was then, even if it has
  // been edited since. The source pad is skipped when its own bit is set.
  if (!c->saved) {
    c->saved = new Saved{};
    for (int pad = 0; pad < 128; pad++)
      if (pad != c->source && pad_ok(c->program, pad) && (c->mask[pad >> 6] >> (pad & 63) & 1))
        c->saved->changes.push_back({c->program, pad, state_of(c->program, pad), state_of(c->program, c->source)});
  }
  for (PadChange& ch : c->saved->changes) write_state(ch.program, ch.pad, ch.after);
  return 0;
}
STOCK uint64_t stock_copycmd_undo(CopyPadCommand* c) {
  if (c->saved)
    for (PadChange& ch : c->saved->changes) write_state(ch.program, ch.pad, ch.before);
  return 0;
}
STOCK uint64_t stock_copycmd_dtord(CopyPadCommand* c) {
  delete c->saved;
  delete c;
  return 0;
}

namespace {

const void* const kCopyCmdVtable[] = {reinterpret_cast<const void*>(stock_copycmd_perform),
                                      reinterpret_cast<const void*>(stock_copycmd_undo), nullptr,
                                      reinterpret_cast<const void*>(stock_copycmd_dtord),
                                      reinterpret_cast<const void*>(no_merge)};

CopyPadScreen* screen() { return static_cast<CopyPadScreen*>(stock_object("CopyPadScreen")); }

bool page_shown(const CopyPadScreen* s) { return s && (s->state & 2) && s->sub_id == kCopyPadId; }

int first_picked(const CopyPadScreen* s) {
  for (int pad = 0; pad < 128; pad++)
    if (s->mask[pad >> 6] >> (pad & 63) & 1) return pad;
  return -1;
}

}  // namespace

STOCK void stock_label_text(StockString* out, const char* text) { stock_string_make(out, text); }

// Each label has its own builder, one call each.
STOCK void stock_copy_src_label(CopyPadScreen* s) {
  stock_pad_label(&s->source_label, s->source);
  // The empty asm after the call keeps the compiler from making it a tail jump, so the builder
  // holds a real call.
  asm volatile("" ::: "memory");
}
STOCK void stock_copy_dest_label(CopyPadScreen* s, int pad) {
  stock_pad_label(&s->dest_label, pad);
  asm volatile("" ::: "memory");
}
STOCK void stock_copy_none_label(CopyPadScreen* s) {
  stock_label_text(&s->dest_label, "Pick Pads");
  asm volatile("" ::: "memory");
}

STOCK void stock_copy_screen_refresh(CopyPadScreen* s) {
  // The builders make new strings in these labels, so the old ones are freed first. The
  // destination label names only the lowest picked pad: with pads 3 and 20 picked, pad 3.
  stock_string_free(&s->source_label);
  stock_string_free(&s->dest_label);
  stock_copy_src_label(s);
  int first = first_picked(s);
  if (first < 0) stock_copy_none_label(s);
  else stock_copy_dest_label(s, first);
}

STOCK void stock_copying_pad_screen(CopyPadScreen* s, int show) {
  if (show) s->busy_shown++;
}

STOCK void stock_copy_pad_open(CopyPadScreen* s) {
  StockTrack* t = stock_app().project->current;
  if (!t || !t->program || !t->program->pads_begin) return;
  s->program = t->program;
  s->selection = pads_selection();
  s->source = s->selection->pad >= 0 ? s->selection->pad : 0;
  s->mask[0] = s->mask[1] = 0;
  s->sub_id = kCopyPadId;
  s->main_mode = kSampleMode;
  screen_go("CopyPadScreen");
  stock_copy_screen_refresh(s);
}

// Do It!: the "Copying Pad" screen, then the copy command submitted to the setter's manager.
STOCK void stock_copy_do_it(CopyPadScreen* s) {
  if (first_picked(s) < 0) return;
  stock_copying_pad_screen(s, 1);
  auto* cmd = new CopyPadCommand{};
  cmd->vtable = kCopyCmdVtable;
  cmd->refs = 1;
  cmd->program = s->program;
  cmd->source = s->source;
  cmd->mask[0] = s->mask[0];
  cmd->mask[1] = s->mask[1];
  cmd->selection = s->selection;
  auto* control = command_control(cmd);
  stock_submit_command(stock_app().controller->commands, cmd, control);
  stock_release_ref(reinterpret_cast<ClipControl*>(control));
  // The command has its own copy of the mask, so the picks can be cleared for the next round; the
  // page stays open until B1.
  s->mask[0] = s->mask[1] = 0;
  stock_copy_screen_refresh(s);
}

void copy_pad_on_note(int note, int velocity, bool shift) {
  CopyPadScreen* s = screen();
  if (!velocity || !s) return;
  if (note == kErase && shift && screen_shown("SampleScreen"))
    ui_post([](void*) { stock_copy_pad_open(screen()); }, nullptr);
  if (!page_shown(s)) return;
  if (note == kB3) ui_post([](void*) { stock_copy_do_it(screen()); }, nullptr);
  if (note == kB1)
    ui_post([](void*) {
      // Clearing sub_id makes page_shown false, so later pads are no longer taken as picks.
      screen()->sub_id = 0;
      screen_go("SampleScreen");
    }, nullptr);
}

// A pad on the copy page picks or drops a destination pad.
bool copy_pad_on_pad(int pad, int velocity) {
  CopyPadScreen* s = screen();
  if (!page_shown(s)) return false;
  // A release is taken too but changes nothing; toggling on it would undo the pick its press made.
  if (!velocity) return true;
  ui_post(
      [](void* pad) {
        // The pad number travels in the pointer itself, so there is nothing to free. Bank 4, pad 6
        // gives 4 * 16 + 6 = 70: bit 6 of word 1.
        int picked = int(intptr_t(pad));
        CopyPadScreen* c = screen();
        c->mask[picked >> 6] ^= 1ull << (picked & 63);
        stock_copy_screen_refresh(c);
      },
      reinterpret_cast<void*>(intptr_t(lights_bank() * 16 + pad)));
  return true;
}

namespace {

// "copy-fail N": the Nth next pad copy fails.
int copy_fail_command(const char* args) {
  int n;
  if (sscanf(args, "%d", &n) != 1 || n < 0) return 0;
  copy_fail_in = n;
  return 1;
}

// "copy-pad": the copy page and its labels.
int copy_pad_command(const char*) {
  // Static because only a lambda without captures converts to the plain function pointer ui_run
  // takes; ui_run waits, so the line is complete when printed.
  static std::string line;
  ui_run([](void*) {
    CopyPadScreen* s = screen();
    if (!s) return void(line = "copy-pad none");
    char text[160];
    snprintf(text, sizeof text, "copy-pad shown=%d id=%d src=\"%s\" dst=\"%s\" copying=%d", page_shown(s) ? 1 : 0,
             s->sub_id, s->source_label.data ? s->source_label.data : "", s->dest_label.data ? s->dest_label.data : "",
             s->busy_shown);
    line = text;
  }, nullptr);
  printf("%s\n", line.c_str());
  return 1;
}

}  // namespace

const sim_command copy_pad_commands[] = {
    {"copy-fail", copy_fail_command}, {"copy-pad", copy_pad_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
// A field moved in these structs stops the build here instead of drifting from the offsets in
// stock_layout.
static_assert(offsetof(CopyPadScreen, sub_id) == L::copyscr_sub_id && offsetof(CopyPadScreen, main_mode) == L::copyscr_main_mode &&
              offsetof(CopyPadScreen, source) == L::copyscr_source && offsetof(CopyPadScreen, mask) == L::copyscr_mask);
static_assert(offsetof(CopyPadCommand, program) == L::copycmd_program && offsetof(CopyPadCommand, source) == L::copycmd_pad &&
              offsetof(CopyPadCommand, mask) == L::copycmd_mask && offsetof(CopyPadCommand, selection) == L::copycmd_selection);
