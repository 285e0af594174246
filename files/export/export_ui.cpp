/*
 * Turns button, encoder and K1 messages into changes of one shared state, and formats that state
 * as the text of the screen's rows. export_note opens the screen and hands later presses to the
 * page being shown; export_cc moves the cursor or changes the value under it, and both reach
 * export_row_step to edit a row. export_use_env has to run first, because without an env presses
 * and turns are refused. The sequence list is read only once `loaded` is set. The handlers leave
 * opening and running the folder picker as requests, which export_folder_cycle takes up later.
 */
#include "files/export/export_ui.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/setscreen/fpick.h"
#include "core/settings.h"
#include "core/utf8.h"
#include "files/export/export_names.h"

namespace {

enum : int { kSetMix = 0, kSetStems = 1, kSetMfx = 2, kSetTail = 3, kSetSame = 4, kSetSep = 6 };
// Upper end of the tail length, which export_row_value shows in seconds; 0 is shown as "Off".
constexpr int kTailMax = 10;

export_ui ui;
// Null until export_use_env; export_note and export_cc test it before anything below them uses it.
const export_env* env;

// A handler left null in the env counts as the answer 0.
int call(int (*f)()) { return f ? f() : 0; }

// A count and not a flag, so a reader that compares it with the last value it saw notices a change
// without having to clear anything.
void bump(export_ui* s) { s->changes.fetch_add(1, std::memory_order_acq_rel); }

int cover_now() {
  return export_cover_code(call(env->question), call(env->other_screen), call(env->note_repeat), call(env->knob_fx));
}

void toggle(int setting) { settings_set_export(setting, settings_export(setting) ? 0 : 1); }

// Remembers that this press was taken, so that export_note also takes the matching release.
int mark(export_ui* s, int note) {
  s->pressed[note & 127].store(1);
  return 1;
}

void open_template(export_ui* s) {
  s->tcursor = 0;
  s->tedit = 0;
  // The page is stored last, so a thread that sees the template page also sees its cursor and edit
  // mode reset.
  s->page = kPageTemplate;
}

int main_press(export_ui* s, int note) {
  switch (note) {
    case kNoteB1:
      s->open = 0;
      bump(s);
      return 1;
    // Taken without any effect, so the press is not passed on while the main page is open.
    case kNoteB2:
      return 1;
    case kNoteB3:
      // Without an existing folder the press leads to the picker instead of an export; request 2
      // makes it start at the default folder.
      if (!call(env->folder_exists)) {
        s->folder_request = 2;
        s->page = kPageFolder;
      } else if (s->loaded.load() && env->post_name_step) {  // without the chain the screen stays
        // The exchange lets just one press move `running` from 0 to 1, so the name step is posted
        // once. While it stays nonzero export_note does not open the screen again.
        int idle = 0;
        if (s->running.compare_exchange_strong(idle, 1)) {
          s->open = 0;
          if (env->post_name_step) env->post_name_step();
        }
      }
      bump(s);
      return 1;
    case kNotePush: {
      int rows[kRowKinds];
      int n = export_shown_rows(rows);
      int c = s->cursor.load();
      // A push is a single step up with wrap, so repeated pushes go round all values of a row. The
      // bounds test is needed because the number of shown rows changes with the settings.
      if (c >= 0 && c < n) export_row_step(s, rows[c], 1, true);
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace

// Indexed by row kind, so the order must be that of export_row. The order on screen differs:
// export_shown_rows puts the Master FX row before the stems row.
const char* const kExportRowLabel[kRowKinds] = {"Sequence",    "Start",        "End",       "Export Mixdown",
                                                "Export Stems", "Mixdown Master FX", "Tail", "Folder",
                                                "Stems Folder", "File Name",    "Separator"};

export_ui& export_state() { return ui; }

void export_use_env(const export_env* e) { env = e; }

// The order of the tests is the priority. Knob FX is tested before `other`, so when both are
// reported the code is kCoverKnobFx and the encoder keeps working in export_cc.
int export_cover_code(int question, int other, int note_repeat, int knob_fx) {
  if (question) return kCoverOther;
  if (note_repeat) return kCoverNoteRepeat;
  if (knob_fx) return kCoverKnobFx;
  return other ? kCoverOther : kCoverNone;
}

// Maps a position on screen to a row kind. With the mixdown on, the Master FX row takes position 4
// and the stems row moves to 5, so a cursor position means nothing without a fresh call.
int export_shown_rows(int rows[kRowKinds]) {
  int n = 0;
  rows[n++] = kRowSequence, rows[n++] = kRowStart, rows[n++] = kRowEnd, rows[n++] = kRowMix;
  if (settings_export(kSetMix)) rows[n++] = kRowMfx;
  rows[n++] = kRowStems, rows[n++] = kRowTail, rows[n++] = kRowFolder;
  if (settings_export(kSetStems)) rows[n++] = kRowStemsFolder;
  rows[n++] = kRowFileName, rows[n++] = kRowSeparator;
  return n;
}

// Reads the 7-bit value as two's complement: 1 gives 1, 127 gives -1 and 65 gives -63.
int export_encoder_steps(int value) { return value < 64 ? value : value - 128; }

int export_k1_relative(std::atomic<int>* last, int value) {
  int before = last->load();
  // A negative value means nothing is remembered: the first message only sets the reference, so
  // touching the knob does not step.
  if (before < 0) {
    last->store(value);
    return 0;
  }
  int d = value - before;
  // Moves under 4 are dropped without updating `last`, so slow turns add up: from 60, 62 is
  // ignored and 64 then steps +1. The ends 0 and 127 are exempt, or a knob stopping close to one
  // could not reach it.
  if (d > -4 && d < 4 && value != 0 && value != 127) return 0;
  last->store(value);
  // A knob held at an end keeps stepping toward that end.
  return d > 0 || (d == 0 && value == 127) ? 1 : -1;
}

void export_cursor_move(export_ui* s, int steps, int rows) {
  int c = s->cursor.load() + steps;
  // Limits the cursor first, then scrolls by as little as brings it into view: with 11 rows and 7
  // visible, moving from 0 to 9 makes row 3 the first one shown.
  c = c < 0 ? 0 : c >= rows ? rows - 1 : c;
  int first = s->first.load();
  if (c < first) first = c;
  if (c >= first + kExportVisibleRows) first = c - (kExportVisibleRows - 1);
  s->cursor = c;
  s->first = first;
}

void export_row_step(export_ui* s, int kind, int step, bool wrap) {
  switch (kind) {
    case kRowSequence: {
      int n = s->entries.load();
      if (!s->loaded.load() || n <= 0) break;
      int r = s->selected.load() + step;
      if (r < 0) r = wrap ? n - 1 : 0;
      if (r >= n) r = wrap ? 0 : n - 1;
      s->selected = r;
      // The old bar range belongs to the former sequence, so it is replaced by the whole of the
      // new one.
      s->start = 1;
      s->end = s->list[r].bars;
      break;
    }
    case kRowStart: {
      int v = s->start.load() + step, end = s->end.load();
      // Keeps 1 <= start <= end. With end 8, a step up from 8 gives 1 when wrapping and stays at 8
      // otherwise.
      if (v <= 0) v = wrap ? end : 1;
      if (v > end) v = wrap ? 1 : end;
      s->start = v;
      break;
    }
    case kRowEnd: {
      int r = s->selected.load();
      // Without a usable list entry the present end serves as the upper limit, so the end cannot
      // grow past a length that is not known.
      int bars = s->loaded.load() && r >= 0 && r < s->entries.load() ? s->list[r].bars : s->end.load();
      int v = s->end.load() + step, start = s->start.load();
      // Wraps between start and the sequence's length, not down to 1: with start 3 and 8 bars, a
      // step up from 8 gives 3.
      if (v < start) v = wrap ? bars : start;
      if (v > bars) v = wrap ? start : bars;
      s->end = v;
      break;
    }
    case kRowMix:
      // Turning one output off first turns the other on, here and in the stems case, so the two
      // are not left off together. The direction of the step does not matter for on/off rows.
      if (settings_export(kSetMix)) settings_set_export(kSetStems, 1);
      toggle(kSetMix);
      break;
    case kRowStems:
      if (settings_export(kSetStems)) settings_set_export(kSetMix, 1);
      toggle(kSetStems);
      break;
    case kRowMfx:
      toggle(kSetMfx);
      break;
    case kRowTail: {
      int v = settings_export(kSetTail) + step;
      if (v < 0) v = wrap ? kTailMax : 0;
      if (v > kTailMax) v = wrap ? 0 : kTailMax;
      settings_set_export(kSetTail, v);
      break;
    }
    case kRowFolder:
      // `wrap` tells a push from a K1 turn. Turning K1 on this row or the file name row therefore
      // does not leave the page.
      if (wrap) {
        s->folder_request = 1;
        s->page = kPageFolder;
      }
      break;
    case kRowStemsFolder:
      toggle(kSetSame);
      break;
    case kRowFileName:
      if (wrap) open_template(s);
      break;
    case kRowSeparator:
      toggle(kSetSep);
      break;
    default:
      break;
  }
  bump(s);
}

int export_note(int note, int pressed, int shift) {
  export_ui* s = &ui;
  if (note < 0 || note > 127) return 0;
  // Handled before the env and page tests, so a release whose press was taken is still taken after
  // that press closed the screen. The exchange clears the mark, so a second release is not.
  if (!pressed) return s->pressed[note].exchange(0) ? 1 : 0;
  if (!env || !env->installed) return 0;
  if (!s->open.load()) {
    if (note != kNoteB3 || shift || s->running.load() || !call(env->project_shown) || call(env->question)) return 0;
    // Another screen blocks opening unless Knob FX is reported as well.
    if (call(env->note_repeat) || (call(env->other_screen) && !call(env->knob_fx))) return 0;
    s->page = kPageMain;
    s->cursor = 0;
    s->first = 0;
    // Cleared before the list build is posted, so rows show "..." and entries of the earlier list
    // are not used while the new one is made.
    s->loaded = 0;
    s->last_k1 = -1;
    // Set after the page, cursor and K1 memory, so a thread that sees the screen open sees them
    // reset.
    s->open = 1;
    if (env->post_list_build) env->post_list_build();
    bump(s);
    return mark(s, note);
  }
  if (!call(env->project_shown)) {
    s->open = 0;
    bump(s);
    return 0;
  }
  int cover = cover_now();
  if (cover == kCoverOther) return 0;
  // Note Repeat keeps the three buttons to itself, while the encoder push still reaches the page.
  if (cover == kCoverNoteRepeat && (note == kNoteB1 || note == kNoteB2 || note == kNoteB3)) return 0;
  int page = s->page.load();
  int done = 0;
  if (page == kPageMain) {
    done = main_press(s, note);
  } else if (page == kPageFolder) {
    done = fpick_note(&s->picker, note);
    if (done) bump(s);
  } else if (page == kPageTemplate) {
    if (note == kNoteB1 || note == kNoteB3) {
      s->page = kPageMain;
      s->tedit = 0;
      done = 1;
    } else if (note == kNoteB2) {
      done = 1;
    } else if (note == kNotePush) {
      s->tedit = s->tedit.load() ? 0 : 1;
      done = 1;
    }
    if (done) bump(s);
  }
  return done ? mark(s, note) : 0;
}

int export_cc(int controller, int value) {
  export_ui* s = &ui;
  if (controller != kCcEncoder && controller != kCcK1) return 0;
  if (!env || !env->installed || !s->open.load() || !call(env->project_shown)) return 0;
  int cover = cover_now();
  if (cover == kCoverOther) return 0;
  if (cover == kCoverKnobFx && controller != kCcEncoder) return 0;
  int page = s->page.load();
  if (controller == kCcEncoder) {
    int steps = export_encoder_steps(value);
    if (page == kPageMain) {
      int rows[kRowKinds];
      export_cursor_move(s, steps, export_shown_rows(rows));
      // Forgets the K1 position, so the next K1 message on the new row sets a reference instead of
      // stepping from an old one.
      s->last_k1 = -1;
    } else if (page == kPageFolder) {
      fpick_turn(&s->picker, steps);
    } else {
      // While a slot is being edited a fast turn still counts as one step; otherwise the whole
      // turn moves the cursor over slots 0 to 4.
      if (s->tedit.load() && steps)
        export_slot_step(s->tcursor.load(), steps > 0 ? 1 : -1);
      else {
        int t = s->tcursor.load() + steps;
        s->tcursor = t < 0 ? 0 : t > 4 ? 4 : t;
      }
      s->last_k1 = -1;
    }
    bump(s);
    return 1;
  }
  // K1
  if (page == kPageFolder) return 1;
  if (page == kPageTemplate) {
    int d = export_k1_relative(&s->last_k1, value);
    if (d) {
      export_slot_step(s->tcursor.load(), d);
      bump(s);
    }
    return 1;
  }
  kphys_cc(&s->k1, 0);
  int rows[kRowKinds];
  int n = export_shown_rows(rows);
  int c = s->cursor.load();
  int kind = c >= 0 && c < n ? rows[c] : -1;
  // Start and End follow the knob's position through ktake_index; the other rows below use
  // relative steps. An index counts from `lo`: with start 3 and 8 bars the End row has 6 choices,
  // and index 2 stores bar 5.
  if (kind == kRowStart || kind == kRowEnd) {
    int r = s->selected.load();
    int bars = s->loaded.load() && r >= 0 && r < s->entries.load() ? s->list[r].bars : 1;
    int lo = kind == kRowStart ? 1 : s->start.load();
    int hi = kind == kRowStart ? s->end.load() : bars;
    int cur = (kind == kRowStart ? s->start.load() : s->end.load()) - lo;
    // With a single possible bar there is nothing to choose, so the turn is taken without any
    // change.
    if (hi - lo + 1 > 1) {
      int mode = env->takeover_mode ? env->takeover_mode() : 0;
      int got = ktake_index(kind == kRowStart ? &s->take_start : &s->take_end, mode < 0 ? 0 : mode, &s->k1, value,
                            cur, hi - lo + 1);
      if (got >= 0) {
        (kind == kRowStart ? s->start : s->end) = lo + got;
        bump(s);
      }
    }
    return 1;
  }
  int d = export_k1_relative(&s->last_k1, value);
  if (d && kind >= 0) export_row_step(s, kind, d, false);
  return 1;
}

void export_sequence_value(char* out, size_t size, const char* label, int bars, int width, int (*text_w)(const char*)) {
  char tail[32];
  snprintf(tail, sizeof tail, " (%d bars)", bars);
  int chars = utf8_chars(label);
  snprintf(out, size, "%s%s", label, tail);
  // Drops one character of the label at a time and keeps the bar count whole: "Long Intro" may
  // become "Long.. (8 bars)". It stops at three characters even if the text is still too wide.
  while (text_w(out) >= width && chars > 3) {
    chars--;
    snprintf(out, size, "%.*s..%s", int(utf8_prefix(label, chars)), label, tail);
  }
}

void export_preview(char* out, size_t size, const char* name, int width, int (*text_w)(const char*)) {
  int chars = utf8_chars(name);
  snprintf(out, size, "%s.wav", name);
  while (text_w(out) >= width && chars > 0) {
    chars--;
    // The three dots are two for the cut and one of ".wav".
    snprintf(out, size, "%.*s...wav", int(utf8_prefix(name, chars)), name);
  }
}

void export_entry_default(char* text) {
  export_sanitize(text);
  size_t o = 0;
  for (size_t i = 0; text[i]; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Compacts in place, as `o` never passes `i`. The loop ends before the terminator, which
    // strchr would otherwise count as a match.
    if (isalnum(c) || strchr(" -.#_", c)) text[o++] = char(c);
  }
  text[o] = 0;
  export_trim_name(text, kExportBaseChars);
}

void export_default_folder(char* out) {
  const char* sd = fpick_sd();
  snprintf(out, kExportPathSize, "%s/%s", sd[0] && fpick_exists(sd) ? sd : "/data/UserContent", "Samples/User/Export");
}

int export_folder_get(char* out) {
  char dir[kExportPathSize];
  settings_export_dir(dir, sizeof dir);
  if (dir[0]) {
    snprintf(out, kExportPathSize, "%s", dir);
    struct stat st;
    // A stored folder is handed back even when it is gone, so the row can name it with "
    // (missing)".
    return stat(dir, &st) == 0;
  }
  export_default_folder(out);
  return 1;
}

void export_folder_text(char* out, size_t size, const char* folder, int exists) {
  const char* root = fpick_root(folder);
  const char* last = strrchr(folder, '/');
  // A path without a slash, or with one at its end, has no last name to show and is treated like a
  // root.
  bool at_root = (root && !strcmp(root, folder)) || !last || !last[1];
  snprintf(out, size, "%s%s%s", fpick_is_ext(folder) ? "SD: " : "Int: ", at_root ? "/" : last + 1,
           exists ? "" : " (missing)");
}

void export_row_value(int kind, char* out, size_t size, const export_ui* s, const char* folder_text) {
  static const char* const kOnOff[] = {"Off", "On"};
  int r = s->selected.load();
  // Guards the index before list[r] is read; a finished but empty list shows "None".
  bool listed = s->loaded.load() && r >= 0 && r < s->entries.load();
  switch (kind) {
    case kRowSequence:
      if (!s->loaded.load()) {
        snprintf(out, size, "...");
      } else if (!listed) {
        snprintf(out, size, "None");
      } else {
        char label[72];
        export_seq_label(label, sizeof label, s->list[r].index, s->list[r].name);
        snprintf(out, size, "%s (%d bars)", label, s->list[r].bars);
      }
      break;
    case kRowStart:
      snprintf(out, size, "Bar %d", s->start.load());
      break;
    case kRowEnd:
      snprintf(out, size, "Bar %d", s->end.load());
      break;
    case kRowMix:
      snprintf(out, size, "%s", kOnOff[settings_export(kSetMix) ? 1 : 0]);
      break;
    case kRowStems:
      snprintf(out, size, "%s", kOnOff[settings_export(kSetStems) ? 1 : 0]);
      break;
    case kRowMfx:
      snprintf(out, size, "%s", kOnOff[settings_export(kSetMfx) ? 1 : 0]);
      break;
    case kRowTail: {
      int t = settings_export(kSetTail);
      if (t)
        snprintf(out, size, "%d s", t);
      else
        snprintf(out, size, "Off");
      break;
    }
    case kRowFolder:
      snprintf(out, size, "%s", folder_text ? folder_text : "");
      break;
    case kRowStemsFolder:
      snprintf(out, size, "%s", settings_export(kSetSame) ? "Same" : "Subfolder");
      break;
    case kRowFileName:
      export_name_summary(out, size);
      break;
    case kRowSeparator:
      snprintf(out, size, "\"%s\"", export_separator());
      break;
    default:
      if (size) out[0] = 0;
  }
}

void export_folder_cycle(export_ui* s, void (*log)(const char* folder)) {
  // The exchange takes the request and clears it in one step, so it runs once and one posted
  // meanwhile waits for the next turn.
  int request = s->folder_request.exchange(0);
  if (request) {
    char folder[kExportPathSize];
    if (request == 1)
      export_folder_get(folder);
    else
      export_default_folder(folder);
    fpick_open(&s->picker, folder);
    if (request == 2) snprintf(s->picker.notice, sizeof s->picker.notice, "Folder not found: pick one");
    bump(s);
  }
  int action = s->picker.action.exchange(0);
  if (!action) return;
  int r = fpick_run(&s->picker, action);
  if (r == kFpickUse) {
    // When the folder cannot be stored the page stays on the picker, where the notice is shown and
    // another folder can be chosen.
    if (settings_set_export_dir(s->picker.path) != 0) {
      snprintf(s->picker.notice, sizeof s->picker.notice, "Path too long");
    } else {
      if (log) log(s->picker.path);
      s->page = kPageMain;
    }
  } else if (r == kFpickLeave) {
    s->page = kPageMain;
  }
  bump(s);
}
