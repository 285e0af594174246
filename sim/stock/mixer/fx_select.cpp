/*
 * Moves the highlight of the FX Select list and acts on the KNOB FX button. Encoder turns are
 * posted to the UI thread, while the text command runs its turns and picks through ui_run; both
 * end in the same stock handlers, which share one move routine. That routine reaches the row table
 * through the list's owner, so fx_select_attach must have linked screen, list and Knob FX object
 * first. A pick hands the highlighted row to stock_knobfx_load_row.
 */
#include "sim/stock/mixer/fx_select.h"

#include <cstdio>
#include <cstring>

#include "core/builds/layout.h"
#include "sim/stock/mixer/effects.h"
#include "sim/stock/objects.h"
#include "sim/stock/screens/modes.h"

namespace {
constexpr int kKnobFxButton = 0, kEncoder = 100;

InsertEffectScreen* fx_select() { return static_cast<InsertEffectScreen*>(stock_object("InsertEffectScreen")); }

// Counts the rows afresh at each call, from the object itself or from its table depending on the
// build. A missing object or table counts as no rows.
int table_rows(const AC50KnobFxInserts* k) {
  if (!k) return 0;
#ifdef VAZ_STOCK_130
  return int(k->rows_end - k->rows_begin);
#else
  return k->table ? int(k->table->rows_end - k->table->rows_begin) : 0;
#endif
}

// The highlight moves by delta rows: around the ends when the list wraps, else up to them.
void move(FxSelectList* list, int delta) {
  auto* screen = static_cast<InsertEffectScreen*>(list->owner);
  int count = table_rows(screen ? screen->knobfx : nullptr);
  // With no rows the highlight stays put, and the modulo below never divides by zero.
  if (count <= 0) return;
  int row = list->highlighted + delta;
  // In C++ the remainder keeps the sign, hence the added count: with 10 rows, row 0 turned by -1
  // gives -1, then 9. Without wrapping the same turn stays at 0, and row 9 turned by 3 stays at 9.
  if (list->flags & kFxSelectWraps)
    row = ((row % count) + count) % count;
  else
    row = row < 0 ? 0 : row >= count ? count - 1 : row;
  list->highlighted = row;
  char line[64];
  snprintf(line, sizeof line, "fx-select-move %d -> %d\n", delta, row);
  trace_line(line);
}

bool in_front() {
  const char* front = screen_in_front();
  return front && !strcmp(front, "InsertEffectScreen");
}

void state_line(const InsertEffectScreen* s) {
  printf("fx-select row=%d wrap=%d shown=%d\n", s->list->highlighted, (s->list->flags & kFxSelectWraps) ? 1 : 0,
         (s->state & 2) ? 1 : 0);
}
}  // namespace

STOCK void stock_knobfx_turn(InsertEffectScreen* screen, int mode, int delta) {
  if (screen && (mode & 1)) move(screen->list, delta);
}

STOCK void stock_knobfx_list_encoder(FxSelectList* list, int delta) {
  if (list) move(list, delta);
}

void fx_select_attach(InsertEffectScreen* screen) {
  screen->knobfx = static_cast<AC50KnobFxInserts*>(stock_object("AC50KnobFxInserts"));
  // The owner link is how move finds the table. The list starts on row 0 and does not wrap until
  // the flag is set.
  screen->list = new FxSelectList{screen, 0, 0};
}

namespace {
KnobFxButton knobfx_button;
bool knobfx_front() {
  const char* front = screen_in_front();
  return front && !strcmp(front, "KnobFxScreen");
}
}  // namespace

// A press opens or leaves the Knob FX screen; a shifted one opens FX Select.
STOCK void stock_knobfx_button(KnobFxButton* b, int pressed) {
  if (!(pressed & 1)) return;
  trace_line(b->shifted ? "knobfx-button shift\n" : "knobfx-button\n");
  // SHIFT is tested first, so a shifted press opens FX Select even from the Knob FX screen.
  if (b->shifted) {
    stock_switch_mode(b->modes, kModeFxSelect);
    return;
  }
  screen_go(knobfx_front() ? "MainScreen" : "KnobFxScreen");
}

void fx_select_on_note(int note, int velocity, bool shift) {
  if (note != kKnobFxButton) return;
  KnobFxButton* b = &knobfx_button;
  b->modes = mode_manager();
  // Only a press sets this; a release leaves the value of the press before it.
  if (velocity) b->shifted = shift ? 1 : 0;
  // Read before the handler runs, so on a press it tells which screen the press found, not the one
  // it opens.
  b->state = knobfx_front() ? 1 : 0;
  stock_knobfx_button(b, velocity ? 1 : 0);
}

// The turn is queued for the UI thread, as the stock queues its screen input; the parser goes on.
void fx_select_on_cc(int controller, int value) {
  if (controller != kEncoder || !in_front()) return;
  // The controller value is a signed step in seven bits: 1 is one row down, 127 gives -1 and 65
  // gives -63, while 64 still counts as +64.
  intptr_t delta = value <= 64 ? value : value - 128;
  // The step travels inside the pointer itself, so there is nothing to allocate or free. The
  // screen is looked up when the call runs, and the handler ignores a null one.
  ui_post([](void* d) { stock_knobfx_turn(fx_select(), 1, int32_t(intptr_t(d))); }, reinterpret_cast<void*>(delta));
}

int fx_select_list_command(const char* args) {
  static char what[16];
  // Static because the lambdas given to ui_run capture nothing and read the step from here.
  static int n;
  InsertEffectScreen* s = fx_select();
  if (sscanf(args, "%15s", what) != 1) return 0;
  if (!s) {
    printf("error: fx-select: no FX Select screen yet\n");
    return 1;
  }
  if (!strcmp(what, "turn") || !strcmp(what, "scroll")) {
    if (sscanf(args, "%*s %d", &n) != 1) return 0;
    ui_run(!strcmp(what, "turn") ? +[](void*) { stock_knobfx_turn(fx_select(), 1, n); }
                                 : +[](void*) { stock_knobfx_list_encoder(fx_select()->list, n); },
           nullptr);
  } else if (!strcmp(what, "wrap")) {
    char how[8] = "";
    if (sscanf(args, "%*s %7s", how) != 1 || (strcmp(how, "on") && strcmp(how, "off"))) return 0;
    s->list->flags = !strcmp(how, "on") ? s->list->flags | kFxSelectWraps : s->list->flags & ~kFxSelectWraps;
  } else if (!strcmp(what, "pick")) {
    ui_run([](void*) {
      InsertEffectScreen* f = fx_select();
      // The highlight may be on row 0 of an empty table; the load checks the row against the table
      // and then does nothing.
      if (f->knobfx) stock_knobfx_load_row(f->knobfx, f->list->highlighted, 1);
    }, nullptr);
  } else if (strcmp(what, "state")) {
    return 0;
  }
  // Each accepted word ends here, so turn, wrap and pick also print the resulting state.
  state_line(s);
  return 1;
}

namespace L = stock_layout;
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(InsertEffectScreen, knobfx) == L::fxsel_knobfx && offsetof(InsertEffectScreen, list) == L::fxsel_list);
static_assert(offsetof(KnobFxButton, modes) == L::kfxbutton_modes && offsetof(KnobFxButton, shifted) == L::kfxbutton_shifted &&
              offsetof(KnobFxButton, state) == L::kfxbutton_state);
static_assert(offsetof(FxSelectList, owner) == L::fxlist_owner && offsetof(FxSelectList, highlighted) == L::fxlist_highlight &&
              offsetof(FxSelectList, flags) == L::fxlist_flags);
