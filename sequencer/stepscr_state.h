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
};

constexpr int kJobQueue = 32;
// 1 queued, 0 dropped (queue full); any thread.
BKN_EXPORT int stepscr_job_post(const step_job& job);  // also the stand-in's mod-step-job hook
// Runs the job at the head of the queue; the invoker of the posted closures.
void stepscr_job_worker(void* captured);
// The handler of a job type that a later module runs; null rows wait for it.
using step_job_handler = void (*)(const step_job& job);
extern step_job_handler stepscr_handlers[JOB_TYPES];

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
int stepscr_collect_range(uintptr_t list, int64_t from, int64_t to, int64_t grid, step_event* out, int max);
int stepscr_collect_selection(uintptr_t list, const step_sel_filter& f, step_event* out);  // 513: too many
int stepscr_note_at_tick(uintptr_t list, int note, int64_t tick);
int stepscr_count_variant_notes(uintptr_t list, const step_variant_window& w);
int stepscr_variant_filter(const void* payload, uintptr_t event);
int stepscr_selection_filter(const step_edit_ctx& c, const step_job& job, int64_t grid, int64_t origin,
                             step_sel_filter* out);
int stepscr_selection_match(const step_sel_filter& f, uintptr_t event);
int stepscr_selection_match_cb(const void* payload, uintptr_t event);
int stepscr_spread_target(const step_job& job, const step_edit_ctx& c, int64_t* step_ticks, step_variant_window* w,
                          int* pad, int* slices);
int stepscr_clear_cell_notes(const step_edit_ctx& c, int step, int pad, int note, int64_t step_ticks);
// n pairs (old, new) moved with their per-note automation in one stock edit "Nudge"
int stepscr_nudge_events(uintptr_t host, uintptr_t list, const step_event* old_records,
                         const step_event* new_records, int n, const char* tag, int* points);
const char* stepscr_undo_label(char out[64], const step_edit_ctx& c, const char* verb, uint32_t track_mask, int cell);
void stepscr_undo_open(uintptr_t host, const char* text, void* record24);
int stepscr_cleared_popup(int count, const char* label, int64_t from, int64_t to);
int stepscr_tv_question_valid();
// The snapped tick of 5.117 (grid <= 0: the raw tick).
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

// ---- Module state (atomics unless said otherwise) ----

template <class T>
using at = std::atomic<T>;

struct stepscr_state {
  // 5.102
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
  at<int32_t> follow_hold{0};
  // The zoom's Time Correct record: working copies (UI thread and the saving thread) and the
  // atomic copies Rec Quantize reads; both always change together.
  int32_t tc_user_work = -1;
  uintptr_t tc_holder_work = 0;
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
  // 5.108 / 5.109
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

// The model: built on the stock UI thread, copied out by the screen thread.
void stepscr_model_build(step_snapshot* out, int page);
void stepscr_model_refresh(void* captured = nullptr);
int stepscr_cell_before_page(const step_snapshot& s, int row, int note, int64_t offset);
// The screen thread's copy of the current page and, when `follow_page` >= 0 is the follow copy's
// page and it matches, its promotion (5.109 step 14).
void stepscr_model_copy_current(step_snapshot* out);
int stepscr_model_promote_follow(step_snapshot* working, int page, int seq_index);
int stepscr_snapshot_matches(const step_snapshot& s, int pv_page);
void stepscr_fresh();
int stepscr_live();

// ---- Renderer (stepscr_render.cpp, stepscr_grid.cpp) ----

struct ktake_state;

// The renderer: clears the region's buffer and draws one frame from the working copy; the
// position text's x and width come back for the partial refresh (-1 and 0: none drawn). When
// only the displayed position moved since the last draw into the same buffer, only the position
// text is drawn again; the playhead line is painted on the frame, never into the buffer.
void stepscr_render(uint32_t* pixels, int width, int height, const step_snapshot& s, int highlighted_row, int zoom,
                    int line_column, int64_t position, int* position_x, int* position_width);
// The pad lights word of the zoom (5.109) and its posted flag; stepscr_pad_leds runs it.
extern at<uint64_t> stepscr_pad_leds_word;
extern at<int32_t> stepscr_pad_leds_posted;
// The pad lights word turned into the 16 pad colours (posted to the stock UI thread).
void stepscr_pad_leds(void* captured);

// What the renderer reads of the input side's state (the button, knob and pad Parts own it and
// fill it as they land); until then each value is its "none". Single atomic loads.
struct stepscr_render_inputs {
  // Pad View selection: 0 none, 1 drawn from an anchor, 2 fixed; rows (16 bits), steps, row set
  at<int32_t> pv_sel{0}, sel_rows{0}, sel_first{0}, sel_last{0}, sel_bank{-1};
  // Track View selection: 0 none, 1 drawn, 2 fixed; tracks (bit n = drum track n)
  at<int32_t> tv_sel{0};
  at<uint32_t> tv_mask{0};
  at<int32_t> pv_paste_ready{0}, tv_paste_ready{0};
  // SEQ held and the sequences its encoder moved; PAD BANK held
  at<int32_t> seq_held{0}, seq_pick{0}, padbank_held{0};
  // Timing, Velocity, Length, Feel, Variation, Eager; the scope of the last humanize
  at<int32_t> humanize_values[6]{};
  at<int32_t> humanize_dirty{0};
  at<int32_t> humanize_memory[4]{0, 0, 0, -1};  // rows, first, last, bank
  // The Pad View knob gesture as published for the preview; the scope stays after it ends.
  at<int32_t> pvg_serial{0}, pvg_page{0}, pvg_row{0}, pvg_cols{0}, pvg_rows{0}, pvg_first{0}, pvg_last{0};
  at<int64_t> pvg_nudge{0}, pvg_len{0};
  at<int32_t> pvg_vel{0};  // 0 unchanged, else 1000 + velocity 0..127
  // The Track View knob gesture: preview switch, scope and totals
  at<int32_t> tvg_preview{0}, tvg_serial{0};
  at<uint32_t> tvg_mask{0};
  at<int64_t> tvg_from{0}, tvg_to{0}, tvg_nudge{0}, tvg_len{0};
  at<int32_t> tvg_vel{0};
  // The value gesture (SHIFT+K3): its serials, amount and preview marks
  at<int32_t> vg_active{0}, vg_serial{0}, vg_started{-1}, vg_committed{-1};
  at<int64_t> vg_amount{0};
  at<int32_t> vg_scroll{0}, vg_rows{0}, vg_first{0}, vg_last{0}, vg_zoom_row{-1}, vg_zoom_page{0}, vg_zoom_cols{0};
  // The takeover state each knob cell shows now (its arrow), null for none
  std::atomic<const ktake_state*> knob_take[3]{};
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

// The playhead line's state staged for stepscr_line_commit (5.105) after each full draw.
struct step_line_stage {
  at<int32_t> on{0}, bottom{0};
  at<int32_t> rect_left{-1}, rect_right{-1}, rect_top{0}, rect_bottom{0};  // -1: no rectangle
  at<uint32_t> rect_colour{0};
  at<int64_t> step_ticks{0}, page_tick{0};
};
extern step_line_stage stepscr_line_staged;

// The row pick's pads that hold samples come from the step context; until that is built the pick
// releases the lights.
int stepscr_pick_pads_in_use(uint32_t* mask) BKN_LATER;  // 1 gathered: bit p, pad p of the bank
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
// The grid unit and snapped tick of the model (5.108).
int64_t step_unit(const step_snapshot& s);
int64_t step_snapped(const step_snapshot& s, int64_t tick);

// Row labels: "%c%02d" pads, spread slices and tune values.
void stepscr_row_label(char out[16], const step_snapshot& s, int value);

// What the grid hands to the knob row and the summary (5.111 cells, step 9).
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

// Rows, grid lines and cells (5.111), after the header and before the knob row.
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
