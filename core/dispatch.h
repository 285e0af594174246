// Control input: the captures of the stock controller and note handlers offer every event to
// the modules in a fixed order. A handler answering 1 consumes the event (the stock handler
// does not run); when none does, the stock handler runs as if nothing had happened.
#pragma once
#include "core/common.h"
#include "core/peek.h"

BKN_EXPORT int cc_dispatch(void* parser, int controller, int value);
BKN_EXPORT int note_dispatch(void* parser, int note, int velocity);

BKN_EXPORT int shift_held();  // SHIFT (note 49) is held
BKN_EXPORT int erase_held();  // ERASE (note 9) is held
BKN_EXPORT void* bkn_parser() BKN_WEAK;  // the stock control parser last seen, or null
// Plays one note into the stock note handler past the chains (on the calling thread).
BKN_EXPORT void bkn_button_to_stock(void* parser, int note, int velocity);
// The constructor: the stock note handler's entry, once its capture is installed.
void dispatch_set_note_entry(uintptr_t entry);

// ---- the chains as data ----

inline constexpr int kFaderController = 20;  // the fader's controller

struct chain_neighbours;
struct cc_event {
  void* parser;
  int k, v;  // controller and value, 7 bits
  int s, e;  // SHIFT and ERASE held when the chain started
};
struct note_event {
  void* parser;
  int n, v;  // note and velocity, 7 bits
  const chain_neighbours* nb;
};

// What a handler's answer does to the chain.
enum step_kind : unsigned char {
  step_consumes,       // 1 consumes
  step_any_consumes,   // nonzero consumes
  step_ignored,        // the chain goes on
  step_replays,        // 1 consumes; 2 taps `note` into the stock and consumes; 3 presses it, goes on
  step_press_goes_on,  // 1 consumes; 2 presses `note` into the stock, goes on
  step_plays_b1,       // nonzero: B1 with the event's velocity goes to the stock, consumed
};

// A null `run` is a handler whose module is not built yet: the chain passes over it.
struct cc_step {
  const char* handler;
  int (*run)(const cc_event&);
  step_kind kind;
  int note;
};
struct note_step {
  const char* handler;
  int (*run)(const note_event&);
  step_kind kind;
  int note;
};

// Functions of other modules that the core's own steps call; null until their module is built.
struct chain_neighbours {
  int (*dialog_note)(int n, int v);
  int (*copyx_note)(int n, int v, int s);
  void (*stepscr_erase)(int held);
  int (*settings_sample_fn)();
  int (*settings_seq_fn)();
  int (*settings_sample_step_edit)();
  int (*shortcuts_button)(void* parser, int function);
  int (*stepscr_view)(int seq_view);  // returns its argument
  void (*stepscr_open_hold)();
  int (*scale_l16_on)();
  int (*newfolder_shown)();
  int (*newfolder_delete_shown)();
  void (*newfolder_delete)(uintptr_t sample_select);
  void (*new_folder_invoker)(void* captured);  // pv_preview, with its captured value 0
  void (*mute_flag_invoker)(void* captured);
  int (*stepscr_seq_note)(int n, int v, int s);
  int (*trksel_seq_note)(int n, int v, int s);
};

struct dispatch_chain {
  const cc_step* cc;
  size_t cc_count;
  const note_step* early;  // before the ERASE and SHIFT bookkeeping
  size_t early_count;
  const note_step* shift;  // told of every SHIFT change; results ignored
  size_t shift_count;
  const note_step* rest;   // every other note
  size_t rest_count;
  chain_neighbours nb;
};

// What the core's own steps ask of the stock; a null entry answers "no".
struct dispatch_stock {
  stock_post_fn (*post)();  // the stock UI queue, null until known
  int (*question_active)();
  int (*sample_select_active)();
  int (*sample_mode_active)();
  int (*note_repeat_active)();
  int (*other_screen_active)(uintptr_t object);
  uintptr_t (*smode_object)();
  uintptr_t (*fsel_object)();
  uintptr_t (*setter_object)();
};
void dispatch_use_stock(const dispatch_stock* stock);

// The core's own steps of the note chain: SAMPLE or SEQ with SHIFT (a shortcut takes the press
// and its release), SAMPLE turning the stock 16 Levels off, B3's New / Delete Folder, and the
// two owners of SEQ asked in turn.
int dispatch_sample_seq(const note_event& e);
int dispatch_l16_off(const note_event& e);
int dispatch_b3_folders(const note_event& e);
// SEQ for the step grid, and only when it declines, for the track pick.
int dispatch_seq_note(const note_event& e);

// ---- the library's chains: rows in their order; a module joins by filling its own row ----

enum class cc_row : unsigned char {
  trksel_enc_seen, knobval_turned, ktake_cc, midilearn_cc, faderstep_log_state, split_cc, splitui_cc,
  padmix_erase, trkmute_fader_erase, tuner_cc, padfxfix_cc, chop_k3_raw, dialog_cc, kfxpick_cc, trkname_cc,
  copyx_cc, trksel_cc, padmix_cc, export_cc, savefolder_cc, settings_cc, rsui_cc, stepscr_cc, recq_cc,
  eq_ui_cc, tail_ui_cc, chop_cc, scale_ui_cc, keys_ui_cc, stereo_ui_cc, browse_cc, sspads_cc, fadercc_cc,
  volume_k3, count
};
enum class early_row : unsigned char {
  midilearn_note, split_note, splitui_note, tuner_note, stepscr_mute, trkmute_note, count
};
enum class shift_row : unsigned char {
  eq_ui_note, scale_ui_shift, namegen_note, chop_shift, trksel_shift, keys_ui_shift, stereo_ui_shift,
  recfx_shift, songclr_shift, rsui_shift, stepscr_shift, dialog_shift, padmix_shift, trkname_shift,
  newfolder_shift, browsesort_shift, sspads_shift, overlay_shift, count
};
enum class rest_row : unsigned char {
  stepscr_erase_combo, padmix_erase, trksel_note, selgrid_note, recq_note, dialog_note, browsesort_note,
  kfxpick_note, kfxpick_b3, knobfx_recundo_note, trkname_note, trksel_move_note, padmix_note, export_note,
  savefolder_note, stepscr_erase_q_note, sample_seq, seq_note, l16_off, stepscr_sample_note, settings_note,
  stepscr_note, eq_ui_note, tail_ui_note, splitui_entry, rsui_note, recfx_note, songclr_note, tseq_note,
  overdub_note, eraseall_note, namegen_note, scale_note, b3_folders, count
};

// Filled in the constructor, before the stock starts its threads; null leaves the row out.
void dispatch_join(cc_row row, int (*run)(const cc_event&));
void dispatch_join(early_row row, int (*run)(const note_event&));
void dispatch_join(shift_row row, int (*run)(const note_event&));
void dispatch_join(rest_row row, int (*run)(const note_event&));
chain_neighbours& dispatch_neighbours();

// The stock side of the chains (device only); the wiring joins the floors' rows after it.
void dispatch_init();

// The library's own chains, as the captures run them.
const dispatch_chain& dispatch_library_chain();
// The chains run over a given table; the captures use the library's own.
int cc_chain_run(const dispatch_chain& chain, void* parser, int controller, int value);
int note_chain_run(const dispatch_chain& chain, void* parser, int note, int velocity);
