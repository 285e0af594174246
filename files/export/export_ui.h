// The Export screen's state and input: its rows, the row actions, the buttons, the encoder and
// K1, as the control-parser thread runs them. Everything here changes atomics and posts.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/common.h"
#include "core/setscreen/fpick.h"
#include "ui/ktake.h"

enum export_row : int {
  kRowSequence = 0, kRowStart, kRowEnd, kRowMix, kRowStems, kRowMfx, kRowTail, kRowFolder, kRowStemsFolder,
  kRowFileName, kRowSeparator, kRowKinds
};
constexpr int kExportVisibleRows = 7;
constexpr int kExportMaxEntries = 128;
enum export_page : int { kPageMain = 0, kPageFolder = 1, kPageTemplate = 2 };
// What covers the project screen: nothing, Note Repeat, Knob FX, a Question or another screen.
enum export_cover : int { kCoverNone = 0, kCoverNoteRepeat = 1, kCoverKnobFx = 2, kCoverOther = 3 };
enum : int { kNoteB1 = 12, kNoteB2 = 13, kNoteB3 = 14, kNotePush = 111, kCcEncoder = 100, kCcK1 = 16 };

BKN_EXPORT extern const char* const kExportRowLabel[kRowKinds];

struct export_seq_entry {
  int32_t index;
  int32_t bars;
  float tempo;
  char name[64];
};

// The screen's process-wide state.
struct export_ui {
  std::atomic<int> open{0}, page{0}, cursor{0}, first{0}, tcursor{0}, tedit{0};
  std::atomic<int> selected{0}, start{1}, end{1}, entries{0}, loaded{0};
  std::atomic<int> running{0};
  std::atomic<int> last_k1{-1};
  std::atomic<int> folder_request{0};  // 1 the export folder, 2 the default with a notice
  std::atomic<uint32_t> changes{0};
  std::atomic<uint8_t> pressed[128] = {};
  export_seq_entry list[kExportMaxEntries];  // written on the UI thread before `loaded`
  folder_picker picker{};  // its action and selection set here, run by the screen thread
  kphys_state k1{};
  ktake_state take_start{}, take_end{};
};

// What the handlers ask of the stock and the neighbours; tests give their own.
struct export_env {
  int (*project_shown)();  // ProjectSaveLoadScreen recorded and shown
  int (*question)();
  int (*other_screen)();   // a recorded stock screen other than the project screen
  int (*note_repeat)();
  int (*knob_fx)();
  int (*folder_exists)();
  void (*post_list_build)();
  void (*post_name_step)();
  int (*takeover_mode)();
  int installed;
};

export_ui& export_state();
void export_use_env(const export_env* env);

// The code of what covers the project screen.
int export_cover_code(int question, int other, int note_repeat, int knob_fx);
// The shown rows in order (9 to 11), by the settings.
int export_shown_rows(int rows[kRowKinds]);
int export_encoder_steps(int value);
// K1's relative rule: 0 ignored, else the step +1 or -1; `last` keeps the remembered value.
int export_k1_relative(std::atomic<int>* last, int value);
// The cursor moved by steps, kept in the rows, and the first shown row following it.
void export_cursor_move(export_ui* s, int steps, int rows);
void export_row_step(export_ui* s, int kind, int step, bool wrap);

BKN_EXPORT int export_note(int note, int pressed, int shift);
BKN_EXPORT int export_cc(int controller, int value);

// The "Sequence" row's value shortened to fit `width` pixels; the template page's preview in
// 280 pixels. `text_w` measures a text at the rows' size.
void export_sequence_value(char* out, size_t size, const char* label, int bars, int width, int (*text_w)(const char*));
void export_preview(char* out, size_t size, const char* name, int width, int (*text_w)(const char*));
// The name entry's default: sanitized, letters, digits and " -.#_" kept, cut to 60.
void export_entry_default(char* text);

// The export folder into 384 bytes: the "Folder" setting, else "Samples/User/Export" in the SD
// card's folder when it exists, else in "/data/UserContent". 1 when it exists (the default one
// always counts as existing: the export makes it).
int export_folder_get(char* out);
void export_default_folder(char* out);
// The "Folder" row: "SD: " or "Int: ", the folder's last name ("/" at a drive root), then
// " (missing)".
void export_folder_text(char* out, size_t size, const char* folder, int exists);
// A row's shown value (the Sequence row unshortened; `folder_text` for the Folder row).
void export_row_value(int kind, char* out, size_t size, const export_ui* s, const char* folder_text);

// The folder page's turn of the screen thread: a pending request opens the picker (2: at the
// default folder with a notice), a pending picker action runs; "use" stores the folder (or
// says "Path too long") and "up" at a drive root leaves. `log` hears "export: folder %s".
void export_folder_cycle(export_ui* s, void (*log)(const char* folder));
