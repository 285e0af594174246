// Pad Mix's effect page: the parameter page of one insert slot's effect, its six knobs mapped
// from the effect's Knob FX row, the snapshot the Pad Mix thread draws, the page writes with
// their soft takeover, the retry of a stepped parameter that did not move, the meters and the
// Kill EQ knobs. The operations run on the stock UI thread; the snapshot is shared under the
// view mutex.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/common.h"

struct strip_target;
struct fx_row_info;

constexpr int kPageKnobs = 6, kKillEqKnobs = 5;

struct padmix_page_cell {
  uint32_t shown;
  char name[16];
  char text[24];
  float value;
};

struct padmix_page_snapshot {
  uint32_t valid, active, killeq;
  char name[32];
  char title[64];     // the partner text, when the effect has one
  char location[64];  // the strip's name and "  Slot N"
  float resonance;    // the filters' resonance knob 0..1, 0 without one
  padmix_page_cell cells[kPageKnobs];
  char second[16];  // "BP Filter": parameter 1's value text
  uint32_t gr_meter;
  float levels[2], gr;
  char partner[48];
  uint32_t has_partner;
  uint32_t ducker_dsp, comp_detector;
};

// The six knob parameters of an effect: parameter indexes (-1 none) and names.
struct padmix_knobset {
  int params[kPageKnobs];
  char names[kPageKnobs][16];
  uint32_t steps[kPageKnobs];  // the row's own step counts, 0 none
  char row_name[24];           // the Knob FX row's name when the knobs came from one
};

// ---- what the page decides, apart from the stock ----

// From the Knob FX row when there is one (row not null): its knobs, the effect's own name for a
// knob inside 0..count-1 named "" or "?" (1); else the effect's parameters 0, 1, ... below count
// and 128 that have a name (0). name_of: the effect's name of a parameter ("" for none).
int padmix_knobs_of(const fx_row_info* row, int count, void (*name_of)(void* ctx, int index, char* out, size_t n),
                    void* ctx, padmix_knobset* out);
// Stock 1.3.0: knob 2 of the Vintage Emulator's row is parameter 1 "Mix" when its ring says so
// (ring 1), else a knob 2 on parameter 1 is dropped.
void padmix_vint_knob(padmix_knobset* k, int ring);
// A value text as the page shows it: at most n - 1 bytes, bytes outside 0x20..0x7e as ".".
void padmix_page_text(const char* in, char* out, size_t n);
// The encoder on a stepped parameter (2 steps or more): the next step's value, clamped to 0..1.
float padmix_page_stepped(float value, int steps, int detents);
// The retry's value after `tries` doublings of the step (1/127 each).
float padmix_retry_value(float before, int dir, int step, int tries);
// Retries of an encoder step that left the parameter where it was.
constexpr int kPadmixRetries = 6;
constexpr int kPadmixRetryMs = 20;  // after the write the thread posts the retry check

// ---- operations (stock UI thread) ----

// Opens the page of the slot's effect; code: the list row it was loaded from (-1 none, -3 Kill EQ).
BKN_EXPORT void padmix_fx_page_open(int level, int slot, uintptr_t fx, const strip_target* t, int code);
BKN_EXPORT int padmix_fx_knobs(uintptr_t fx, int count, padmix_knobset* out);
BKN_EXPORT uintptr_t padmix_page_effect(strip_target* out);
BKN_EXPORT void padmix_page_write(uintptr_t fx, int undoable, uintptr_t cf, const strip_target* t, int knob, int param,
                                  float value);
BKN_EXPORT void padmix_page_takeover(uintptr_t fx, const padmix_knobset* k, int count);
BKN_EXPORT void padmix_page_refresh();
BKN_EXPORT void padmix_page_meters();
BKN_EXPORT void padmix_enc_check();
BKN_EXPORT void padmix_page_knobs();  // the knob inputs of the page, job PMJ_PAGE_KNOBS
BKN_EXPORT float padmix_keq_get(int knob);
BKN_EXPORT void padmix_keq_set(int knob, float value);
BKN_EXPORT void padmix_keq_apply();
// An enable toggle of the page's own slot: the state it switches to shows at once.
BKN_EXPORT void padmix_page_bypass_shown(int level, int slot, const strip_target* t, int active_now);

// ---- what the input and the thread use ----

// K1 to K3 or the encoder on the page (the control parser): a Kill EQ page's knobs go to its
// knob page; otherwise the input is stored and 1 says the page-knob job is to be posted.
BKN_EXPORT int padmix_page_cc(int k, int v, int shift);
BKN_EXPORT void padmix_page_push(int shift);  // ENCODER PUSH: the next knob column
BKN_EXPORT void padmix_page_bypass();         // B3: the slot's enable toggle
BKN_EXPORT int padmix_page_column();
// One thread cycle with the page open: the refresh and meters every fourth cycle, the retry
// check once its write is 20 ms old.
BKN_EXPORT void padmix_page_tick(unsigned cycle, int64_t now_ms);
// The thread's longest wait: ms until the retry check is due (0 now), -1 without one.
BKN_EXPORT int padmix_page_wait_ms(int64_t now_ms);
BKN_EXPORT void padmix_page_copy(padmix_page_snapshot* out);
BKN_EXPORT uintptr_t padmix_page_fx();  // the spectrum source, 0 none
// Where the open page stands: its level, slot, strip and effect uid; 0 when no page is open.
struct padmix_page_id {
  int level, slot;
  uintptr_t program;
  int target;
  uint32_t uid;
};
BKN_EXPORT int padmix_page_ident(padmix_page_id* out);
// A Kill EQ page's five current knob values (one just written as written).
BKN_EXPORT void padmix_page_keq_values(float* out);
void padmix_page_reset();  // tests


// ---- drawing ----

struct padmix_page_draw_in {
  int shift, column;
  int master_take;  // a take records on the Master level
  float arrows[3];  // the takeover arrows of the three cells
  float keq[kKillEqKnobs];  // a Kill EQ page's five knob values
};
// The filter case: cells 1 and 2 shown, 4 to 6 not, and "LP Filter", "HP Filter", or "BP Filter"
// with its second label.
int padmix_page_filter(const padmix_page_snapshot& p);
void padmix_draw_page_top(uint32_t* px, const padmix_page_snapshot& p);
void padmix_draw_page_body(uint32_t* px, uint32_t* knobs, const padmix_page_snapshot& p, const padmix_page_draw_in& in);
void padmix_draw_page_knobs(uint32_t* px, const padmix_page_snapshot& p, const padmix_page_draw_in& in);
// Draws what changed since the last call (everything with force): a bit per region drawn, 1 the
// top bar, 2 the body, 4 the knob row.
int padmix_page_paint(uint32_t* top, uint32_t* body, uint32_t* knobs, const padmix_page_snapshot& p,
                      const padmix_page_draw_in& in, int force);
// The effect's detail panel in the body (padmix_panel.cpp): header, gain reduction, title, and
// the filter curve, the compressor bars or the knob rows; the header and title lines alone.
void padmix_draw_page(const padmix_page_snapshot* page, int shift, uint32_t* body, uint32_t* knobs);
void padmix_draw_title(const padmix_page_snapshot* page, uint32_t* body);
