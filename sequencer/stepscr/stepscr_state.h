// What the step screen's files share: the module state, the job record and its queue, the view
// model records and the step context. Private to the stepscr_* files.
#pragma once
#include <atomic>
#include <mutex>

#include "core/common.h"

// ---- Jobs (run one at a time on the stock UI thread) ----

enum step_job_type : int32_t {
  JOB_PRESS = 0,
  JOB_RELEASE = 1,
  JOB_GESTURE = 2,
  JOB_CLEAR = 3,
  JOB_RECORD_STEP = 4,
  JOB_COPY = 5,
  JOB_PASTE = 6,
  JOB_GRID = 7,
  JOB_ERASE_PAGE = 8,
  JOB_SEQUENCE = 9,
  JOB_ERASE_TRACKS = 10,
  JOB_NUDGE_TRACKS = 11,
  JOB_COPY_TRACKS = 12,
  JOB_PASTE_TRACKS = 13,
  JOB_SELECT_TRACK = 14,
  JOB_AUTOMATE = 15,
  JOB_DELETE_TRACK = 16,
  JOB_EDIT_TRACKS = 17,
  JOB_RECORD_TRACK = 18,
  JOB_ZOOM = 19,
  JOB_MUTE_NOTES = 20,
  JOB_HUMANIZE = 21,
  JOB_SPREAD = 22,
  JOB_VALUE = 23,
  JOB_TYPES = 24,  // above 23: run as a gesture commit
};

// One edit, copied by value; posters clear the whole record first.
struct step_job {
  int32_t type;
  int32_t pad;
  int32_t step;
  int32_t row;
  float velocity;
  int32_t keep;
  int32_t page;
  uint32_t mask;
  int32_t count;
  int64_t from;
  int64_t to;
  int32_t value_a;
  int32_t value_b;
  int32_t mode;
  int32_t flag;
  int64_t amount;
  int32_t rows;
  int32_t first;
  int32_t last;
  int32_t sel_bank;
  int64_t step_ticks;
  int32_t spread;
  int32_t value;
  int32_t spread_scroll;
  int32_t spread_pad;
  int32_t humanize[6];  // Timing, Velocity, Length, Feel, Variation, Eager
  int32_t bar_ticks;
  // Types 0 and 1 on pad rows: the bank and window the gesture began on; the press or release is
  // refused when the rows show another pad.
  int32_t bank;
  int32_t window;
};

constexpr int kJobQueue = 32;
// 1 queued, 0 dropped (queue full); any thread.
BKN_EXPORT int stepscr_job_post(const step_job& job);
// Runs the job at the head of the queue; the invoker of the posted closures.
void stepscr_job_worker(void* captured);
// The handler of a job type that a later module runs; null rows wait for it.
using step_job_handler = void (*)(const step_job& job);
extern step_job_handler stepscr_handlers[JOB_TYPES];
// The Pad View knob gesture's commit (type 2 and above 23) and the value gesture (type 23); the
// marks sort by list, then tick; the pad a gesture's undo step names (-1: none).
void stepscr_commit(const step_job& job);
void stepscr_value(const step_job& job);
int stepscr_mark_order(const void* a, const void* b);
struct step_edit_ctx;
int stepscr_gesture_cell(const step_edit_ctx& c, const step_job& job);
// A velocity code applied (gestures, track edits): 0 unchanged, below 1000 added in 1/127, 1000
// and above set to code - 1000; within 1/127 .. 1.
float stepscr_velocity_code(float v, int32_t code);

// ---- Step context (gathered on the stock UI thread) ----

struct step_edit_ctx {
  uintptr_t project, controller, track, sequence, program;
  int32_t window_start;  // first pad shown, -1 on spread rows
  int32_t window;
  int32_t bank;          // pad bank, or the first spread value
  int32_t current_pad;   // -1 none
  int32_t pad_bank;      // the device's
  int32_t spread_mode;   // 0 pad rows, 1 slices, 2 tune
  int32_t spread_note;   // -1 none
  int32_t slices;
};

// Spread rows whose value is that of one note (tune or slice).
struct step_variant_window {
  int64_t from, to;  // `to` exclusive
  int32_t note;
  int32_t mode;  // 1 slices, else tune
  int32_t value;
};

struct step_sel_filter {
  int64_t from, to;  // snapped ticks, `to` exclusive
  int64_t grid;      // 0 or less: no snapping
  int64_t origin;
  uint64_t notes[2];  // pad rows: accepted note numbers
  int32_t one_tick;
  int64_t tick;
  int32_t mode;  // spread mode of the rows, 0 on pad rows
  int32_t note;
  int32_t first;
  int32_t row_mask;  // -1: any value
};

constexpr int kCollectMax = 512;
constexpr int kCellClearMax = 8;
constexpr int kEventRecord = 56;
// One copied stock event record.
struct step_event {
  alignas(8) unsigned char bytes[kEventRecord];
};

// The context and note operations (stock UI thread).
int stepscr_edit_context(step_edit_ctx* out);  // 1 ready
int stepscr_row_key(const step_edit_ctx& c, int row);  // -1: no key
int stepscr_note_variant(const void* record, int mode);
void stepscr_set_variant(void* record, int mode, int value);
int stepscr_notes_at_step(const step_edit_ctx& c, int key, int step, int64_t step_ticks, step_event* out, int max);
int stepscr_collect_notes(const step_edit_ctx& c, int key, int64_t from, int64_t to, int64_t grid, int64_t origin,
                          step_event* out, int max);
// The paste's Add Event of one copied note in its cell, the note then given the record's fields; 1
// added.
int stepscr_paste_note(const step_edit_ctx& c, uintptr_t host, uintptr_t list, int cell, const step_event& record);
int stepscr_collect_range(uintptr_t list, int64_t from, int64_t to, int64_t grid, step_event* out, int max);
int stepscr_collect_selection(uintptr_t list, const step_sel_filter& f, step_event* out);  // 513: too many
int stepscr_note_at_tick(uintptr_t list, int note, int64_t tick);
int stepscr_count_variant_notes(uintptr_t list, const step_variant_window& w);
// Filter-closure invokers: the payload's first 8 bytes hold the address of the window or filter.
int stepscr_variant_filter(const void* payload, uintptr_t event);
int stepscr_selection_filter(const step_edit_ctx& c, const step_job& job, int64_t grid, int64_t origin,
                             step_sel_filter* out);
int stepscr_selection_match(const step_sel_filter& f, uintptr_t event);
int stepscr_selection_match_cb(const void* payload, uintptr_t event);
// Gathers the context itself (the spread prologue).
int stepscr_spread_target(const step_job& job, step_edit_ctx* c, int64_t* step_ticks, step_variant_window* w,
                          int* pad, int* slices);
int stepscr_clear_cell_notes(const step_edit_ctx& c, int step, int pad, int note, int64_t step_ticks);
// n pairs (old, new) moved with their per-note automation in one stock edit "Nudge"; `written`
// (n flags, or null) tells which pairs the stock's map held: a twin of an earlier old record stays.
int stepscr_nudge_events(uintptr_t host, uintptr_t list, const step_event* old_records,
                         const step_event* new_records, int n, const char* tag, int* points,
                         uint8_t* written = nullptr);
const char* stepscr_undo_label(char out[64], const step_edit_ctx& c, const char* verb, uint32_t track_mask, int cell);
// 1 opened (the record filled), 0 without a manager or the stock functions.
int stepscr_undo_open(uintptr_t host, const char* text, void* record24);
int stepscr_cleared_popup(int count, const char* label, int64_t from, int64_t to);
// A tick as "%d.%d.%d" (bar, beat, sixteenth from 1) in the view model's bar and beat lengths.
void stepscr_tick_text(char* out, size_t size, int64_t tick);
int stepscr_tv_question_valid();
// A note's tick on the finer of the grid and the Time Correct (grid <= 0: the raw tick).
int64_t stepscr_snap(int64_t tick, int64_t grid, int64_t origin);

// ---- View model ----

constexpr int kRows = 16;
constexpr int kCells = 768;
constexpr int kPreviews = 256;

struct step_cell {
  int32_t row;
  int64_t offset;
  int64_t length;
  int64_t span;
  float velocity;
  int32_t note;
  int32_t marked;
  int32_t silent;
  int32_t count;
  int32_t overlap;
  int64_t last_offset;
};

struct step_snapshot {
  int32_t valid;
  int32_t view_bank;
  int32_t window;
  int32_t cursor_row;
  int32_t rows;
  int32_t row_has[kRows];
  int32_t row_muted[kRows];
  int64_t step_ticks;
  int64_t seq_ticks;
  int64_t tc_ticks;
  int32_t seq_index;
  int32_t track_number;
  int32_t seq_count;
  int32_t page_start;
  int32_t track_count;
  int32_t first_row;
  int32_t select_done;
  int32_t pick_track;
  int32_t current_index;
  char row_name[kRows][8];
  int32_t row_lanes[kRows];
  uint32_t row_colour[kRows];
  int64_t pv_commit[4];
  int64_t tv_nudge[5];
  int32_t spread_mode;
  int32_t spread_pad;
  int32_t spread_lo;
  int32_t spread_hi;
  int32_t slices;
  int32_t value_number;
  int64_t value_written;
  int32_t pad_bank;
  uint32_t pads_in_use;
  int32_t cell_count;
  step_cell cells[kCells];
  int32_t preview_count;
  step_cell preview[kPreviews];
};

// The step lengths the views step through (ticks).
constexpr int64_t kStepTicks[] = {60, 120, 240, 480, 960, 1920, 3840, 7680};
constexpr int kPvStepStart = 2, kTvStepStart = 4;
// The Time Correct's step by value 0..10: 3840 over its divisions per bar.
constexpr int64_t kTcStepTicks[] = {3840, 960, 640, 480, 320, 240, 160, 120, 80, 60, 40};
constexpr int kTcLastValue = 10;
// The grid taken when the stock reports none (ticks).
constexpr int64_t kStockGridFallback = 240;
// The FADER's place among the knobs (K1..K3 are 0..2).
constexpr int kFaderKnob = 3;
// A step length by its index; the fallback index's when out of range.
constexpr int64_t stepscr_step_of(int index, int fallback) { return kStepTicks[index >= 0 && index < 8 ? index : fallback]; }
// The first row of a window of `rows` rows: the last window ends at row 16.
constexpr int stepscr_window_first(int window, int rows) {
  return window * rows + rows > 16 ? 16 - rows : window * rows;
}
// The quotient rounded toward minus infinity.
constexpr int64_t stepscr_floor_div(int64_t a, int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}
// a + b held at the int64 ends (ticks and lengths of damaged records).
constexpr int64_t stepscr_add_sat(int64_t a, int64_t b) {
  int64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? (b > 0 ? INT64_MAX : INT64_MIN) : r;
}

// ---- Module state (atomics unless said otherwise) ----

template <class T>
using at = std::atomic<T>;

struct stepscr_state {
  // Lifecycle, jobs and input
  at<int32_t> changes{0};
  at<int32_t> screen_on{0};
  at<int32_t> shift{0};
  at<int32_t> view{0};
  at<int32_t> spread_on{0}, spread_state{0}, spread_scroll{0}, spread_cache_pad{-2};
  at<int32_t> job_spread{-1}, job_spread_scroll{0}, job_spread_pad{-1};
  at<int64_t> step_ticks_seen{240};
  at<int32_t> gesture_preview{0};
  int32_t pad_marks[16]{};  // UI thread only
  at<int32_t> track_select_pending{0};
  at<int32_t> cursor_moves{0}, cursor_moves_applied{0};
  at<int32_t> tv_cursor{0};
  at<int32_t> verbose{0};
  at<int64_t> last_input_us{0};
  at<int32_t> band_start{0}, band_end{0}, band_first{0};
  at<int32_t> refresh_requests{0};
  at<int32_t> humanize_open{0};
  at<int32_t> erase_q_state{0};
  at<int64_t> erase_q_ms{0};
  // ERASE held and used, SAMPLE and SEQ used with a pad, and what the Erase Page flow keeps of
  // its pad (the button input sets the holds; the pads read and mark them)
  at<int32_t> erase_held{0}, erase_used{0}, sample_used{0}, seq_used{0};
  at<int32_t> erase_q_pad{0}, erase_q_page{0};
  at<int64_t> erase_q_step_ticks{0};
  at<int32_t> follow_hold{0};
  // The zoom's Time Correct record: working copies (the UI thread and the thread that saves) and
  // the copies Rec Quantize reads; both always change together.
  at<int32_t> tc_user_work{-1};
  at<uintptr_t> tc_holder_work{0};
  at<int32_t> tc_user{-1};
  at<uintptr_t> tc_holder{0};
  at<int32_t> tc_zoom{-1}, tc_ours_now{-1}, tc_ours_prev{-1};
  at<int32_t> zoom_on{0};
  at<int32_t> project_changed{0};
  // View state (the input Parts own most of it; the open reset sets it)
  at<int32_t> rows_shown{16}, tv_rows{16};
  at<int32_t> pv_step_index{kPvStepStart}, tv_step_index{kTvStepStart};
  at<int32_t> zoom{0}, grid{5};
  at<int32_t> page{0}, pages{1}, steps{16}, cursor{0};
  at<int32_t> tv_scroll{0};
  at<int64_t> tv_cursor_tick{0}, tv_from{0}, tv_to{0};
  at<int32_t> window_pick{-1}, row_pick{-1};
  at<int32_t> window_kept{0}, bank_kept{INT32_MIN};
  at<int64_t> seq_ticks{0};
  at<int32_t> track_count{0};
  at<int32_t> pad_pick{-1};
  at<int64_t> pad_pick_us{0};
  // The model and the screen thread
  at<int64_t> position{-1};
  at<int32_t> refresh_posted{0};
  at<int32_t> fast_polls{0};
  at<int32_t> repeat_over{0};
  at<int32_t> bar_ticks{3840}, beat_ticks{960};
  // Gesture records that later modules write; the model copies them (-1: none)
  at<int64_t> pv_commit[4]{-1, 0, 0, 0};
  at<int64_t> tv_nudge[5]{-1, 0, 0, 0, 0};
  at<int32_t> value_number{-1};
  at<int64_t> value_written{0};
};
extern stepscr_state stepscr_st;
// The Pad View and Track View step lengths (ticks).
inline int64_t stepscr_pv_step() { return stepscr_step_of(stepscr_st.pv_step_index.load(), kPvStepStart); }
inline int64_t stepscr_tv_step() { return stepscr_step_of(stepscr_st.tv_step_index.load(), kTvStepStart); }

// The model: built on the stock UI thread, copied out by the screen thread.
void stepscr_model_build(step_snapshot* out, int page);
void stepscr_model_refresh(void* captured = nullptr);
// Posts one model refresh to the UI thread unless one is in flight: 1 posted.
int stepscr_refresh_post();
int stepscr_cell_before_page(const step_snapshot& s, int row, int note, int64_t offset);
// The screen thread's copy of the current page and, when the follow copy is of that sequence and
// matches the page, its promotion over the current page and the working copy (1 promoted).
void stepscr_model_copy_current(step_snapshot* out);
int stepscr_model_promote_follow(step_snapshot* working, int page, int seq_index);
int stepscr_snapshot_matches(const step_snapshot& s, int pv_page);
void stepscr_fresh();
int stepscr_live();

// ---- The fields of a copied event record, and what the context and model share ----

template <class T>
inline T stepscr_ev(const step_event& e, size_t offset) {
  T v;
  __builtin_memcpy(&v, e.bytes + offset, sizeof v);
  return v;
}
// 1 when the record at a stock address was copied.
int stepscr_read_event(uintptr_t address, step_event* out);
// A stock event set (or replacement list) of our own, empty (its header linked to itself), its
// count and its root.
void stepscr_set_init(unsigned char* tree);
uint64_t stepscr_set_count(const unsigned char* tree);
uintptr_t stepscr_set_root(const unsigned char* tree);
// The current track's event list in the current sequence, or 0.
uintptr_t stepscr_track_list(const step_edit_ctx& c);
// The common prologue of an edit job: context, edited list and the shown Step Edit screen (else
// "Step Edit not ready" with the tag), then both lengths above 0 (silently), the step length
// stored in step_ticks_seen. 1 ready.
int stepscr_prologue(step_edit_ctx* c, const char* tag, int64_t* step_ticks, int64_t* seq_ticks);
// Its first half: the context, the edited list and the shown Step Edit screen. 1 ready.
int stepscr_ready(step_edit_ctx* c, const char* tag);
// The Step Edit controller's command host, 0 unreadable.
uintptr_t stepscr_host(const step_edit_ctx& c);
// A drum program's note of a pad (-1 when unreadable), the pad's mute flag, and the slices of
// its first layer's sample that count for spread rows (0 or 2..128).
int stepscr_pad_note(uintptr_t program, int pad);
int stepscr_pad_muted(uintptr_t program, int pad);
int stepscr_pad_slices(uintptr_t program, int pad);
// The per-note parameter ranges of one build (the current stock, or stock 1.3.0).
int stepscr_per_note_param_in(int id, int stock_130);

// What the knob-gesture and track-edit modules publish for the model's previews and marks; they
// stay at "none" until those modules write them.
struct step_picked {
  int32_t track, note;
  int64_t tick;
};
struct step_mark {
  int32_t list;
  int64_t tick;
  int8_t note;
};
struct stepscr_gesture_copies {
  // Pad View gesture: page, first and last step, covers a selection, serial
  at<int32_t> pv_page{0}, pv_first{0}, pv_last{0}, pv_selection{0}, pv_serial{0};
  // Track View gesture: preview switch, track mask, tick range, serial
  at<int32_t> tv_preview{0};
  at<uint32_t> tv_mask{0};
  at<int64_t> tv_from{0}, tv_to{0};
  at<int32_t> tv_serial{0};
  // Track View picked notes (UI thread)
  step_picked tv_picked[kCollectMax];
  int32_t tv_picked_count = 0;
  // The value gesture's marks, sorted by list then tick (UI thread); valid in spread mode until
  // the gesture ends
  at<int32_t> marks_valid{0};
  step_mark marks[kCollectMax];
  int32_t mark_count = 0;
};
extern stepscr_gesture_copies stepscr_gc;

// ---- Lifecycle, queue and screen thread ----

// What the step screen asks of the stock objects, the screen and the clock; stepscr_a64.cpp fills
// it, host tests give their own. A null entry answers "no" (or -1, 0).
struct ktake_state;
struct kphys_state;
constexpr int kExemptScreens = 8;
struct stepscr_env {
  int64_t (*now_us)();  // CLOCK_MONOTONIC
  uintptr_t (*step_edit_screen)();
  int (*step_edit_active)();
  uintptr_t (*visible_screen)(uintptr_t skip);  // Knob FX and Note Repeat do not count
  uintptr_t (*visible_screen_vt)(uintptr_t skip);
  int (*knob_fx_active)();
  int (*note_repeat_active)();
  int (*question_active)();
  int64_t (*playhead)(int* running);  // -1 when unavailable
  uintptr_t (*eraser)();              // the AutomationEraser
  int (*save_hooked)();  // the project-save wrap is in
  uintptr_t exempt_vt[kExemptScreens];  // stock screens Step Edit opens over itself
  int (*overlay_update)(int id, const uint32_t* pixels, int show);
  int (*overlay_update_rect)(int id, const uint32_t* pixels, int x, int y, int w, int h);
  int (*hold_flips)(int ms);
  int (*step_line)();  // 1 moved, 2 deferred, 0 cannot
  void (*step_upd_times)(int64_t* wait_us, int64_t* total_us);
  int (*text_draw)(uint32_t* pixels, int width, int height, int x, int y, const char* text, uint32_t colour,
                   int size);
  int (*text_width)(const char* text, int size);
  int (*arrow_key)(ktake_state* const* states);
  int (*knobval_key)();
  void (*btnled_override)(int on);
  void (*play_pads)(int on, int bank, int mask);
  void (*pv_pad)(int pad);
  int grid_width, grid_height;  // region 23 as this build places it
  // the model's copies; null: the module's own (tests hand over snapshots of their own)
  void (*model_copy)(step_snapshot* out);
  int (*model_promote)(step_snapshot* working, int page, int seq_index);
  // the knob gestures: the stock takeover modes of the knobs and of the FADER (0 pickup, 1 scale,
  // 2 jump, -1 unreadable)
  int (*knob_takeover)();
  int (*fader_takeover)();
};
void stepscr_use_env(const stepscr_env* env);  // null: every answer "no"
const stepscr_env& stepscr_env_now();
constexpr int kGridMaxWidth = 320, kGridMaxHeight = 236;
constexpr int kPageLabelWidth = 88, kPageLabelHeight = 18;

// Input state the lifecycle resets and the thread reads; the input Parts own it.
struct stepscr_input_state {
  at<int32_t> pv_sel{0};  // 0 none, 1 a range being drawn, 2 fixed
  at<int32_t> sel_rows{0}, sel_rows_base{0}, sel_first{0}, sel_last{0}, sel_bank{-1};
  at<int32_t> pv_paste_ready{0}, tv_paste_ready{0};
  at<int32_t> tv_sel{0};
  at<uint32_t> tv_mask{0}, tv_mask_base{0};
  at<int64_t> tv_anchor_tick{0};
  at<int32_t> tv_anchor_track{0};
  at<int32_t> sample_held{0};
  at<int32_t> zoom_pads_held{0};  // by column
  at<int32_t> tv_cursor_sync{0};  // the thread moves the Track View cursor to the current track
  ktake_state* knob_states[3]{};  // the takeovers whose arrows the three knob cells show
};
extern stepscr_input_state stepscr_in;

// The knob gestures (guarded by gesture_mutex unless atomic).
struct step_pv_gesture {
  int32_t kind;  // 0 none, 1 held zoom pads, 2 the cursor column, 3 the selection
  int32_t page, first, last, cols, row, rows, bank, serial;
  int64_t ref_tick, len_ref;
  int32_t found, start_cursor;
  int64_t coarse_nudge, fine_nudge, coarse_len, fine_len, vel_knob;
  int32_t vel_set;
  at<int64_t> nudge{0}, len{0};
  at<int32_t> vel{0};
  int64_t nudge_posted, len_posted;
  int32_t vel_posted;
  int32_t changed, posted_any, used, not_zoom;
  int64_t last_turn_ms;
};
struct step_tv_gesture {
  int32_t active, k1_ready, k23_ready, serial;
  uint32_t mask;
  int64_t from, to;
  int32_t start_scroll;
  int64_t start_cursor, first_tick;
  int32_t found;
  int64_t len_ref, coarse_nudge, fine_nudge, coarse_len, fine_len, vel_knob;
  at<int64_t> nudge{0}, len{0};
  at<int32_t> vel{0};
  int64_t nudge_posted, len_posted;
  int32_t vel_posted, posted_any;
  int64_t last_turn_ms;
};
struct step_value_gesture {
  int32_t pending;
  step_job job;  // type 23, prepared at the start
  int64_t amount, amount_posted;
  int32_t serial;
  int64_t turn_ms;
};
struct stepscr_gestures {
  std::mutex gesture_mutex;
  int32_t knob_raw[4]{-1, -1, -1, -1};  // K1, K2, K3, FADER
  step_pv_gesture pv{};
  step_tv_gesture tv{};
  step_value_gesture value{};
};
extern stepscr_gestures stepscr_g;

// ---- Pads (stepscr_pad.cpp) ----

struct stepscr_pad_state {
  at<uint32_t> pad_swallowed{0};  // the press was consumed: so is the release
  at<uint32_t> zoom_pressed{0};  // by pad number
  // the bank and window the held zoom pads began on, named by their jobs 0 and 1
  at<int32_t> zoom_bank{0}, zoom_window{0};
};
extern stepscr_pad_state stepscr_pads;
// 1 while the stock REC button is armed and the sequencer does not play (any object missing: 0).
int stepscr_step_recording();
// What the pads read of the view model, under its mutex.
struct step_model_view {
  int32_t valid, window, rows, cursor_row, view_bank;
  int64_t tc_ticks;
  int64_t step_ticks;
  int32_t spread_mode, spread_lo, spread_hi, track_count;
};
void stepscr_model_view(step_model_view* out);

// The knob gestures' ends and posts (stepscr_knobs.cpp). The posts run with gesture_mutex held.
void stepscr_pv_commit();
void stepscr_tv_commit();
int stepscr_pv_post(int final);  // 1 posted
void stepscr_tv_post(int final);
void stepscr_gesture_drop_pv();
void stepscr_gesture_drop_tv();
void stepscr_value_end(int drop);  // 0 commits, 1 drops
// The held zoom pads' gesture; the caller holds gesture_mutex.
void stepscr_pv_gesture_start(int kind, uint32_t cols);
void stepscr_zoom_gesture_end();

// ---- Knob gestures (stepscr_knobs.cpp) ----

// K1-K3 (16-18) and the FADER (20): 1 consumed.
int stepscr_cc(int control, int value, int shift);
// One takeover step of knob 0..2 (K1-K3) or 3 (the FADER) over [low, high]: 1 when *value changed.
int stepscr_knob_turn(ktake_state* state, int knob, int raw, int64_t* value, int64_t low, int64_t high);
// The same in units of the smallest power of two that leaves fewer than 128 positions.
int stepscr_coarse_turn(ktake_state* state, int knob, int raw, int64_t* value, int64_t low, int64_t high);
// The coarse nudge's range in units of T: scope start a and end b in the page, page end c, half a
// page w, and the sequence's limits.
void stepscr_nudge_bounds(int64_t a, int64_t b, int64_t c, int64_t w, int64_t lower, int64_t upper, int64_t* low,
                          int64_t* high);
// The length change of `steps` coarse steps of T from len_ref (snapped to the grid when Time
// Correct is on).
int64_t stepscr_snap_length(int64_t len_ref, int64_t steps, int64_t t, int time_correct);
// The Track View gesture's notes in the model: the count taken, the earliest tick and velocity
// (0..127), the longest length.
int stepscr_tv_scope(const step_snapshot& s, const step_tv_gesture& g, int64_t* first_tick, int64_t* vel_knob,
                     int64_t* len_ref);

// The module's UI closures: operation 2 copies the 16-byte payload.
int stepscr_closure_copy(void* dst, const void* src, int op);
// A stock erase closure around a filter or window: the payload holds its address, copied as
// the UI closures' are.
struct stock_filter_closure;
stock_filter_closure stepscr_filter_closure(const void* filter, int (*invoker)(const void* payload, uintptr_t event));
// Posts `invoker` to the stock UI thread: 1 posted.
int stepscr_post(void (*invoker)(void* captured));
// The Track View range from the cursor or the range being drawn.
void stepscr_tv_range();
// The Track View selection, its marks and the track copy dropped; the range from the cursor.
void stepscr_tv_selection_drop();
// The Time Correct's divisions per bar (value 0..10), 0 for another value.
int stepscr_tc_division(int value);

// The screen thread: one cycle with the teardown lock held, its state back to the start (tests),
// and the drawn frame's extras the renderer hands back.
void stepscr_thread_cycle();
void stepscr_thread_reset();
void* stepscr_thread(void*);
// The row of the pad last played on Pad View (`pad`, -1 none) while the copy `w` of the model
// does not show it yet and the pick is fresh, else -1: what the screen shows as the cursor row.
int stepscr_pad_pick_row(const step_snapshot& w, int pad);
int stepscr_pad_pick_row_in(const step_model_view& m, int pad);
// The zoom's pad lights word and its posted flag; stepscr_pad_leds runs it.
extern at<uint64_t> stepscr_pad_leds_word;
extern at<int32_t> stepscr_pad_leds_posted;

// The renderer: clears the region's buffer and draws one frame from the working copy; the
// position text's x and width come back for the partial refresh (-1 and 0: none drawn). When
// only the displayed position moved since the last draw into the same buffer, only the position
// text is drawn again; the playhead line is painted on the frame, never into the buffer.
void stepscr_render(uint32_t* pixels, int width, int height, const step_snapshot& s, int highlighted_row, int zoom,
                    int line_column, int64_t position, int* position_x, int* position_width);
// The pad lights word turned into the 16 pad colours (posted to the stock UI thread).
void stepscr_pad_leds(void* captured);

// ---- Renderer (stepscr_render.cpp, stepscr_grid.cpp) ----

// What the renderer reads of the input side that has no other home (the button, knob and pad
// Parts fill it as they land); until then each value is its "none". Single atomic loads.
struct stepscr_render_inputs {
  // SEQ held and the sequences its encoder moved
  at<int32_t> seq_held{0}, seq_pick{0};
  // Timing, Velocity, Length, Feel, Variation, Eager; the scope of the last humanize
  at<int32_t> humanize_values[6]{};
  at<int32_t> humanize_dirty{0};
  at<int32_t> humanize_memory[4]{0, 0, 0, -1};  // rows, first, last, bank
  // The Pad View knob gesture's row and extent as published for the preview
  at<int32_t> pvg_row{0}, pvg_cols{0}, pvg_rows{0};
  // The value gesture (SHIFT+K3): its serials, amount and preview marks
  at<int32_t> vg_active{0}, vg_serial{0}, vg_started{-1}, vg_committed{-1};
  at<int64_t> vg_amount{0};
  at<int32_t> vg_scroll{0}, vg_rows{0}, vg_first{0}, vg_last{0}, vg_zoom_row{-1}, vg_zoom_page{0}, vg_zoom_cols{0};
};
extern stepscr_render_inputs stepscr_rin;

// One draw's view of that state, the module state and the settings, read once.
struct step_input {
  int32_t view, shift, humanize, zoom, highlighted_row, verbose;
  int64_t position;  // the displayed position
  int32_t cursor, tv_cursor;
  int64_t tv_cursor_tick, bar_ticks, beat_ticks;
  int32_t bank_kept, pv_sel, sel_rows, sel_first, sel_last, sel_bank;
  int32_t tv_sel;
  uint32_t tv_mask;
  int64_t tv_from, tv_to;
  int32_t pv_copy, tv_copy, seq_held, seq_pick, padbank_held;
  int32_t humanize_values[6], humanize_dirty, humanize_memory[4];
  int32_t gesture_preview, pvg_serial, pvg_page, pvg_row, pvg_cols, pvg_rows, pvg_first, pvg_last;
  int64_t pvg_nudge, pvg_len;
  int32_t pvg_vel;
  int32_t tvg_preview, tvg_serial;
  uint32_t tvg_mask;
  int64_t tvg_from, tvg_to, tvg_nudge, tvg_len;
  int32_t tvg_vel;
  int32_t vg_active, vg_serial, vg_started, vg_committed;
  int64_t vg_amount;
  int32_t vg_scroll, vg_rows, vg_first, vg_last, vg_zoom_row, vg_zoom_page, vg_zoom_cols;
  float arrow[3];     // takeover indicators of K1..K3
  int32_t show[3];    // knobval_show of K1..K3
  int32_t pv_bottom, tv_bottom;  // "Pad View Order" / "Track View Order" 1 Bottom
  bool operator==(const step_input&) const = default;
};
void stepscr_input_read(step_input* out, int highlighted_row, int zoom, int64_t position);

// Region 23's buffer: 320 x 236 from screen row 4, or 320 x 227 from row 13 in the build for
// stock 1.3.0. The renderer takes the height and keeps every element at its screen row.
constexpr int kStepGridWidth = 320, kStepGridHeight = 236, kStepGridHeight130 = 227;
constexpr int step_grid_top(int height) { return 240 - height; }

// The renderer from a given input (tests, the fuzz target); 1 when the whole buffer was drawn.
int stepscr_render_with(uint32_t* pixels, int width, int height, const step_snapshot& s, const step_input& in,
                        int* position_x, int* position_width);

// The playhead line's state staged for stepscr_line_commit after each full draw.
struct step_line_stage {
  at<int32_t> on{0}, bottom{0};
  at<int32_t> rect_left{-1}, rect_right{-1}, rect_top{0}, rect_bottom{0};  // -1: no rectangle
  at<uint32_t> rect_colour{0};
  at<int64_t> step_ticks{0}, page_tick{0};
};
extern step_line_stage stepscr_line_staged;

// The pads of the device's bank that hold samples: bit p, pad p of the bank. The row pick's
// lights gather the context for it first (1 gathered).
uint32_t stepscr_bank_pads_in_use(const step_edit_ctx& c);
int stepscr_pick_pads_in_use(uint32_t* mask);
// 1: colours filled, 0: release the lights.
int stepscr_pad_colours(uint64_t word, int step1_top, uint32_t pads_in_use, uint32_t out[16]);

// ---- the renderer's parts, shared by its two files and its tests ----

// Screen-coordinate drawing into the region buffer: columns outside 0..319 and rows outside the
// buffer are dropped.
struct step_canvas {
  uint32_t* px;
  int width, height, top;  // top: the screen row of the buffer's first row
  // a further clip in screen coordinates, inclusive
  int clip_x1 = 0, clip_y1 = -(1 << 20), clip_x2 = kStepGridWidth - 1, clip_y2 = 1 << 20;
  int right() const { return (width < kStepGridWidth ? width : kStepGridWidth) - 1; }
  void put(int x, int y, uint32_t c) const {
    if (x >= clip_x1 && x <= clip_x2 && x >= 0 && x <= right() && y >= clip_y1 && y <= clip_y2 && y >= top &&
        y < top + height)
      px[size_t(y - top) * width + x] = c;
  }
  // Inclusive rectangle, clipped.
  void fill(int x1, int y1, int x2, int y2, uint32_t c) const;
  void hline(int x1, int x2, int y, uint32_t c) const { fill(x1, y, x2, y, c); }
  void vline(int x, int y1, int y2, uint32_t c) const { fill(x, y1, x, y2, c); }
  // 1-pixel outline of an inclusive rectangle.
  void box(int x1, int y1, int x2, int y2, uint32_t c) const;
  // Text at a screen pen position and baseline; returns the end x.
  int text(int x, int baseline, const char* s, uint32_t c, int size, bool quiet = false) const;
};

// The page a draw shows, its values kept within ranges where pixel arithmetic cannot overflow.
struct step_page {
  int32_t valid, rows, page_start;
  int64_t step, seq, page_tick, bar, beat;  // page_tick: the page's first tick
};
void stepscr_page_of(const step_snapshot& s, const step_input& in, step_page* p);
// The snapshot's values kept within ranges where pixel arithmetic cannot overflow.
int64_t step_clamp(int64_t v, int64_t lo, int64_t hi);
// The grid unit and snapped tick of the model.
int64_t step_unit(const step_snapshot& s);
int64_t step_snapped(const step_snapshot& s, int64_t tick);

// Row labels: "%c%02d" pads, spread slices and tune values.
void stepscr_row_label(char out[16], const step_snapshot& s, int value);

// What the grid hands to the knob row and the summary.
struct step_grid_out {
  int32_t cursor_notes, cursor_silent, cursor_cell;
  float cursor_velocity;
  int64_t cursor_length, cursor_distance;
  int32_t selection_notes;  // -1: no selection
  int32_t moved, moving;    // cells moved; a gesture moves cells
  float moved_velocity;     // of the first moved cell
  int64_t moved_length;     // the longest moved length
  int32_t cursor_row;       // -1 none
  char row_name[24];
  int64_t cursor_tick;
  int32_t cursor_on_page;  // the cursor's step is on the page, so its notes were counted
};

// Pad View bands and Track View rows, in screen rows [top, bottom).
struct step_row_geom {
  int32_t count;  // rows shown
  int32_t top[kRows + 1], bottom[kRows + 1];
  int32_t label_base[kRows + 1], label_size[kRows + 1];
  int32_t rows_bottom;  // the rows' bottom
  int32_t cursor_row, extra;  // Track View: the cursor's row (-1), the new-track row shown
};
void stepscr_pv_rows(const step_snapshot& s, int pv_bottom, step_row_geom* g);
void stepscr_tv_rows(const step_snapshot& s, int cursor_track, int tv_bottom, step_row_geom* g);
// A Pad View cell's rectangle in its band (0: nothing of it on the page); a Track View cell's
// rows in its row.
int stepscr_cell_rect(const step_cell& c, int64_t step, int band_top, int band_bottom, int* x_from, int* x_to,
                      int* y_top, int* y_bottom);
void stepscr_tv_bar(int row_top, int row_bottom, int lanes, int lane, int* top, int* bottom);
// Cell colours: the Pad View velocity gradient and the Track View base scaled by brightness.
uint32_t stepscr_pv_colour(float velocity, int highlighted);
uint32_t stepscr_tv_colour(uint32_t base, float brightness);

// Rows, grid lines and cells, after the header and before the knob row.
void stepscr_grid(const step_canvas& c, const step_snapshot& s, const step_input& in, step_grid_out* out);

// Texts of the frame.
void stepscr_grid_text(char* out, size_t size, int64_t step, int64_t bar);  // the value of "Grid %s"
void stepscr_scope_text(char* out, size_t size, const step_snapshot& s, const step_input& in);
int stepscr_summary_text(char* out, size_t size, const char* row, int64_t cursor_tick, int64_t step, int64_t seq_ticks,
                         int notes, int silent, int selection_notes, float velocity, int64_t bar_ticks);
void stepscr_summary(const char* row, int64_t cursor_tick, int64_t step, int64_t seq_ticks, int notes, int silent,
                     int selection_notes, float velocity);

// The header line's texts and places (screen x; width 0: not drawn).
struct step_header {
  char kind[16], seq[16], track[16], bars[48], position[64], grid[32];
  int32_t kind_x, seq_x, track_x, bars_x, position_x, grid_x;
  int32_t position_w;
  uint32_t seq_colour, track_colour;
};
void stepscr_header_layout(const step_snapshot& s, const step_input& in, const char* kind, int64_t page_tick,
                           step_header* h);
// Lays the header out and draws it at baseline 44.
void stepscr_header(const step_canvas& c, const step_snapshot& s, const step_input& in, const char* kind,
                    int64_t page_tick, step_header* h);

// The knob row: three cells of name, value text, bipolar and fraction (below 0: no fill).
struct step_knob {
  char name[16], value[24];
  int32_t bipolar;
  float fraction;
};
void stepscr_knob_row(const step_snapshot& s, const step_input& in, const step_grid_out& g, step_knob out[3]);
void stepscr_knob_cell(const step_canvas& c, int knob, const char* name, const char* value, int bipolar,
                       float fraction, int show, float arrow);

// ---- Step edits and step copy and paste (stepscr_steps.cpp, stepscr_copy.cpp) ----

// The handlers of jobs 3 clear or cut, 4 record step, 7 grid, 8 Erase Page, 19 zoom, 5 copy
// and 6 paste.
void stepscr_clear_steps(const step_job& job);
void stepscr_rec_step(const step_job& job);
void stepscr_grid(const step_job& job);
void stepscr_erase_page(const step_job& job);
void stepscr_zoom(const step_job& job);
void stepscr_copy_steps(const step_job& job);
void stepscr_paste_steps(const step_job& job);
// The stock Time Correct's holder and value (-1 unreadable), or 0 when the quantiser's divisions
// do not sit at that value.
uintptr_t stepscr_time_correct(const step_edit_ctx& c, int* value);
// The notes of a row key at a step cleared, through the controller (pad rows) or one stock erase
// (spread rows): the count.
int stepscr_clear_row_step(const step_edit_ctx& c, int step, int cell, int key, int64_t step_ticks);
// Of the notes the filter accepts, the tick farthest from a line of `d` ticks (ties: the later).
int64_t stepscr_farthest_off_grid(uintptr_t list, const step_sel_filter& f, int64_t d, int* found);
// The PASTE question over steps or a range that has notes: B2 Merge, B3 Replace.
struct dialog_spec;
dialog_spec stepscr_paste_question(const char* has_notes, int (*still_valid)(), void (*answer)(int));
// The paste question's still-valid predicate and answer; whether a destination record of the
// first `count` shares the key's note (and row value) and the step of `tick`.
int stepscr_paste_q_valid();
void stepscr_paste_answer(int answer);
int stepscr_dest_had_note(int count, int key, int64_t tick, int64_t step_ticks);
// Posts a job that arms a paste: the flag is set first (the job may clear it) and cleared again
// when the queue refused the job, so no later paste takes an older copy. 1 posted.
int stepscr_post_armed(const step_job& job, at<int32_t>* ready);

// The pad-event filter: the events of one pad (or a set of pads) in a tick range, notes by their
// number and parameter events by their target, both through the program's note-to-pad table; a
// parameter event only when the stock erase filter test accepts it too.
struct stepscr_pad_filter {
  uintptr_t program;
  int32_t pad;  // -1: `pads`
  int64_t from, to;  // `to` exclusive
  uint64_t pads[2];
  int16_t note_pad[128];  // the pad a note number plays, -1 none
};
// Fills the filter (reads the program's note-to-pad table once); 0 without a program.
int stepscr_pad_filter_make(stepscr_pad_filter* f, uintptr_t program, int pad, int64_t from, int64_t to,
                            const uint64_t* pads);
int stepscr_pad_filter_match(const stepscr_pad_filter& f, uintptr_t event);
// The same with the stock test's record in either build's form: one id (id_alone) or a list.
int stepscr_pad_filter_match_in(const stepscr_pad_filter& f, uintptr_t event, int id_alone);
// The filter-closure invoker: the payload's first 8 bytes hold the filter's address.
int stepscr_pad_filter_cb(const void* payload, uintptr_t event);
// A closure for the stock erase, used only during the call that takes it.
stock_filter_closure stepscr_pad_filter_closure(const stepscr_pad_filter* f);
// How many events of a list the filter accepts.
int stepscr_pad_filter_count(uintptr_t list, const stepscr_pad_filter& f);
// ---- Buttons, holds, fader zoom and encoder (stepscr_buttons.cpp, stepscr_encoder.cpp) ----

struct stepscr_button_state {
  at<uint32_t> swallowed[4]{};  // by note number: the press was consumed, so is its release
  at<int64_t> sample_press_ms{0};
  at<int32_t> seq_shift{0};
  at<int32_t> erase_q_swallowed{0};
  at<int32_t> humanize_serial{0};
  at<int32_t> sel_anchor_row{0}, sel_anchor_value{0}, sel_anchor_step{0};
  at<int32_t> bank_pending{-1};  // pad bank waiting for the UI thread
  at<int32_t> grid_fader_index{-1};
  at<int64_t> grid_fader_ms{0};
};
extern stepscr_button_state stepscr_btn;
// The cursor row counted from the bank's first row, as the screen shows it.
int stepscr_current_row();
// Pad View selection: one that counts (its row set is the one shown, it has rows); a start at the
// current cell with state 1 (a range follows the cursor) or 2, by compare-and-swap from the state
// seen; a freeze of a range being drawn.
int stepscr_sel_valid();
int stepscr_sel_start(int state);  // 1 started
// A type 5 record of the selection, or of the cursor cell without one.
step_job stepscr_sel_job();
// The Pad View erase step: the held zoom pads' columns, else the selection or the cursor cell.
void stepscr_pv_erase();
// Debug: the spread pad's notes as the stock list holds them (UI thread).
void stepscr_spread_dump(void*);
void stepscr_sel_freeze(at<int32_t>& sel);
void stepscr_spread_toggle();
void stepscr_page_move(int step);
// The zoom toggle of SHIFT+B2 (the cursor kept on its tick); the zoom now.
int stepscr_zoom_toggle();
// Navigation shared by the buttons, the pads, the FADER and the encoder.
int stepscr_row_pick(int row);
void stepscr_tv_cursor_move(int steps);
void stepscr_range_update();
int stepscr_spread_show(int value);
void stepscr_bank_scroll(int direction);
// The FADER (raw 0..127) over a list of n positions: 1 when *index changed.
int stepscr_fader_list(ktake_state* state, kphys_state* phys, int raw, int* index, int count);
// The stock grid (ticks, the fallback when not positive) as a position in a list of Time Correct
// values, -1 for a length that is no Time Correct step.
int stepscr_grid_position(int64_t stock_ticks, const int* list, int count);
// The FADER in Zoom mode and the encoder: 1 consumed.
int stepscr_fader_zoom(int raw, int shift);
int stepscr_encoder(int value, int shift);

