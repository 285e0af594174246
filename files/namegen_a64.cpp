// Random project names on the device: the stock calls the Save Project screen's label and name
// field take, and the module's rows of the note chain.
#include <cstdint>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/gate.h"
#include "core/peek.h"
#include "core/uipost.h"
#include "files/namegen.h"

namespace {

namespace L = stock_layout;

// Handed to the stock by pointer, so the order of the fields and the 32 bytes they take must match
// its own string record.
struct stock_string_cell {
  char* data;
  uint64_t size;
  char local[16];
};

struct calls {
  stock_post_fn post;
  void (*make)(stock_string_cell*, const char*);
  void (*free)(stock_string_cell*);
  void (*set_label_text)(uintptr_t label, const stock_string_cell*);
  void (*set_editor_text)(uintptr_t field, const stock_string_cell*, int);
  void (*editor_home)(uintptr_t field);
  void (*editor_step)(uintptr_t field, int);
  void (*editor_refresh)(uintptr_t field);
  void (*name_changed)(uintptr_t screen);
} S;

void post(void (*fn)(void*)) { ui_post(S.post, fn); }

// A label pointer that reads as 0 means there is nothing to write to. The string lives just for
// the one call: made, shown, then freed.
void set_label(uintptr_t screen, const char* text) {
  uintptr_t label = peek_ptr(screen + L::psave_b3);
  if (!label) return;
  stock_string_cell s{};
  S.make(&s, text);
  S.set_label_text(label, &s);
  S.free(&s);
}

// The text goes in first and the string is freed after that call; the cursor calls and the refresh
// then work on the new text, and the screen is told of the change last.
void set_name(uintptr_t screen, const char* name) {
  uintptr_t field = peek_ptr(screen + L::psave_field);
  if (!field) return;
  stock_string_cell s{};
  S.make(&s, name);
  S.set_editor_text(field, &s, 1);
  S.free(&s);
  S.editor_home(field);
  S.editor_step(field, 1);
  S.editor_refresh(field);
  S.name_changed(screen);
}

}  // namespace

void namegen_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  // Checks every function before binding one, so the module is either complete or off; the calls
  // above use their pointers without a null check.
  for (stock_sym sym : {SYM_stock_post_to_ui, SYM_stock_string_make, SYM_stock_string_free, SYM_stock_set_label_text,
                        SYM_stock_set_editor_text, SYM_stock_editor_home, SYM_stock_editor_step,
                        SYM_stock_editor_refresh, SYM_stock_project_name_changed})
    if (!stock_has(sym)) {
      bkn_log("namegen: stock functions missing -- off\n");
      return;
    }
  S.post = uipost_fn();
  stock_bind(S.make, base, SYM_stock_string_make);
  stock_bind(S.free, base, SYM_stock_string_free);
  stock_bind(S.set_label_text, base, SYM_stock_set_label_text);
  stock_bind(S.set_editor_text, base, SYM_stock_set_editor_text);
  stock_bind(S.editor_home, base, SYM_stock_editor_home);
  stock_bind(S.editor_step, base, SYM_stock_editor_step);
  stock_bind(S.editor_refresh, base, SYM_stock_editor_refresh);
  stock_bind(S.name_changed, base, SYM_stock_project_name_changed);
  namegen_stock s{};
  s.save_active = context_project_save_active;
  s.save_object = context_project_save_object;
  s.note_repeat_shown = context_note_repeat_active;
  s.question_up = context_question_active;
  s.post = post;
  s.set_label = set_label;
  s.set_name = set_name;
  // Comes before the two rows join, so their first event finds the stock calls installed.
  namegen_use(s, debug_on());
  // SHIFT's own event carries the new state in e.v, which namegen_note() reads from its third
  // argument, so it is passed twice.
  dispatch_join(shift_row::namegen_note, [](const note_event& e) { return namegen_note(e.n, e.v != 0, e.v != 0); });
  // Here the third argument is whether SHIFT is held at the moment the event arrives.
  dispatch_join(rest_row::namegen_note, [](const note_event& e) { return namegen_note(e.n, e.v != 0, shift_held()); });
  bkn_log("namegen: init\n");
}
