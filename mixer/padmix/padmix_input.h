// Pad Mix input: the control map, swallowed presses, posted-job flags, the PAD FX hold, the
// focus step and the pad pick. Handlers decide on the control-parser thread and post the rest.
#pragma once
#include <atomic>
#include <cstdint>
#include "core/common.h"
#include "mixer/padmix/padmix.h"

// Button numbers of the control surface.
enum : int {
  PMB_PADFX = 1, PMB_SAMPLE = 6, PMB_B1 = 12, PMB_B2 = 13, PMB_B3 = 14, PMB_PAD_BANK = 35,
  PMB_SAMPLE_SELECT = 36, PMB_PLUS = 54, PMB_MINUS = 55, PMB_CHOP = 75, PMB_PUSH = 111,
};
enum : int { PMC_K1 = 16, PMC_K2 = 17, PMC_K3 = 18, PMC_FADER = 20, PMC_ENCODER = 100 };

// What is shown, as far as a button cares.
enum padmix_ctx : int { PMX_LIST, PMX_PAGE, PMX_INPUT, PMX_STRIP, PMX_MIXVIEW };

// What a button does in a context.
enum padmix_act : int {
  PMA_PASS,        // the stock gets it
  PMA_NOTHING,     // consumed, no effect
  PMA_LIST_CLOSE,
  PMA_LIST_PICK,
  PMA_PAGE_CLOSE,
  PMA_PAGE_BYPASS,
  PMA_PAGE_PUSH,   // Kill EQ focus step, else the focused knob column moves
  PMA_INPUT_CLOSE,
  PMA_INPUT_FX,
  PMA_ROW_OPEN,
  PMA_STRIP_B3,    // EQ row: the EQ page; else open the row
  PMA_REMOVE,
  PMA_MOVE,
  PMA_PUSH_ROW,    // EQ row: the EQ page; an effect: enable toggle; else open the row
  PMA_LEVEL_B1,
  PMA_LEVEL_B2,
  PMA_RENAME,
  PMA_MIXVIEW,
  PMA_FIXED,       // the Pad FX Fixed toggle over the stock Pad FX screen
  PMA_MODE_CLOSE,  // SAMPLE, CHOP or SAMPLE SELECT close Pad Mix and pass on
};

// The control map: one row per (context, button, SHIFT); absent pairs pass on.
padmix_act padmix_map(padmix_ctx ctx, int button, int shift);

// Next level after B1 or B2 from a level 0..5.
int padmix_level_b1(int level);
int padmix_level_b2(int level);

// Encoder direction: +1 or -1. Where the focus step and the effect list count, 64 is forward
// too; elsewhere 64 and above go back.
inline int padmix_enc_dir65(int v) { return v < 65 ? 1 : -1; }
inline int padmix_enc_dir64(int v) { return v < 64 ? 1 : -1; }
inline int padmix_enc_steps(int v) { return v < 64 ? v : v - 128; }

// Strip row after an encoder turn, clamped to 0..last.
int padmix_row_step(int row, int dir, int level, int eq_row);

// Track-level focus step: n drum tracks, c the current index (n when not found), the pending
// new-track flag. Returns the new index (n = the new-track focus) and sets *pending.
int padmix_focus_track(int n, int c, int pending, int steps, int* new_pending);

// What the note handler sees of Pad Mix, gathered once per event.
struct padmix_in_view {
  int open;       // Pad Mix shown
  int fx_screen;  // 0, or 1 Flex Beat, 2 Pad FX, 3 Color Comp, 4 Input's Pad FX (stock screens)
  int cover;      // 0 none, 1 Note Repeat, 2 Knob FX, 3 other
  int level;      // 0..6
  int list_open, page_open;
  int question;   // a stock Question screen shows
  int row;        // focused strip row
  int eq_row;     // the view record has the EQ row
  int dialog;     // the library's dialog shows
};
padmix_ctx padmix_ctx_of(const padmix_in_view* v);

// The handler's result: consumed or not, and the action it took (for tests and logs).
struct padmix_in_result {
  int consumed;
  padmix_act act;
};

// Where the handlers get their view and send their work; host tests put fakes here.
struct padmix_in_env {
  // fx: the stock effect screen state is wanted even while Pad Mix is closed
  void (*view)(padmix_in_view* out, int fx);
  uint32_t (*now)();
  void (*act)(padmix_act a, int button, int shift);  // performs a consumed action
  void (*relay_b1)(int velocity);                    // B1 to the stock for B2 on state 4
  void (*post)(int job);
  int (*mixview_note)(int view, int button, int shift, int cover);
  int (*mixview_cc)(int view, int k, int v, int shift, int cover);
  int (*mixview_erase)(int view, int is_cc, int number, int cover);
  void (*set_row)(int row);
  void (*list_step)(int dir);  // the effect-list cursor, wrapping
  void (*cc_act)(int k, int v, int shift, int level, int page);  // knob inputs and their posts
  void (*erase_post)(int kind, int knob);
  int (*msel_press)(int level, int pad);  // 1 when Multi Select takes the press
  void (*msel_release)(int pad);
  int (*padfx_held)();  // PAD FX held over an open level 0..2 strip that nothing covers
};
void padmix_in_use(const padmix_in_env* env);  // null: the library's own

// Jobs posted from the handlers, one in flight each.
enum padmix_job : int {
  PMJ_REFRESH, PMJ_PAD_PICK, PMJ_FOCUS_STEP, PMJ_ROW_OPEN, PMJ_RENAME, PMJ_INPUT_BACK,
  PMJ_B2_SWITCH, PMJ_VOLUME, PMJ_GROUP, PMJ_OUTPUT, PMJ_MIDICH, PMJ_PAGE_KNOBS, PMJ_INSERTS,
  PMJ_ERASE, PMJ_LIST_PICK, PMJ_EDIT_CHECK, PMJ_BACK_CHMIXER, PMJ_COUNT
};
// 1 when the job's flag was clear (the caller posts), 0 when one is in flight.
int padmix_job_claim(int job);
void padmix_job_done(int job);  // the job clears its flag first

// Swallowed presses, normal and ERASE sets.
void padmix_swallow(int set, int note);
int padmix_swallow_take(int set, int note);  // 1 (and cleared) when it was set

// The PAD FX hold lives in padmix_st(); a hold this long never closes Pad Mix.
constexpr uint32_t kPadmixLongHoldMs = 301;

// A knob request packed into one word, so that a job never pairs one turn's value with another
// turn's level or number; a later turn replaces the word whole (the latest value wins). Each
// field is kept within 16 bits, an out-of-range one staying out of range.
struct padmix_request {
  int value = -1, level = -1, kind = -1, number = -1;
};
constexpr int64_t kPadmixNoRequest = -1;  // every field -1
inline int64_t padmix_request_word(const padmix_request& r) {
  auto field = [](int v, int shift) {
    int c = v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v;
    return uint64_t(uint16_t(int16_t(c))) << shift;
  };
  return int64_t(field(r.value, 0) | field(r.level, 16) | field(r.kind, 32) | field(r.number, 48));
}
inline padmix_request padmix_request_of(int64_t word) {
  auto field = [word](int shift) { return int(int16_t(uint16_t(uint64_t(word) >> shift))); };
  return padmix_request{field(0), field(16), field(32), field(48)};
}
// Takes the request of a pending word, leaving none.
inline padmix_request padmix_request_take(std::atomic<int64_t>& word) {
  return padmix_request_of(word.exchange(kPadmixNoRequest));
}

// Pending inputs (-1 when none) and the focus steps.
struct padmix_pending {
  std::atomic<int> pad{-1}, steps{0};
  std::atomic<int> inserts_kind{-1}, inserts_n{-1};
  // Request words (padmix_request): Mute Grp (value, level, kind, number), the MIDI channel
  // (value, track number in `number`), K1's volume and K3's output (value, level).
  std::atomic<int64_t> group{-1}, midich{-1}, volume{-1}, output{-1};
  std::atomic<int> erase_what{0}, erase_knob{-1};  // the erase job's
};
padmix_pending& padmix_pending_st();

padmix_in_result padmix_note_decide(int n, int v, int s);
void padmix_input_reset();  // tests: every flag and pending input cleared
void padmix_in_relay_parser(void* parser);  // where a relayed B1 goes
void padmix_input_install(uintptr_t base) BKN_WEAK;  // the chain joins (library only)
