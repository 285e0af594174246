// The Step Edit erase question names the track and sequence it erases from.
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/gate.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/peek.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/undo.h"
#include "tracks/clearpad/clearpad.h"

namespace {

namespace L = stock_layout;

void (*string_make)(void* s, const char* text);
void (*string_free)(void* s);
void (*string_append)(uintptr_t s, const void* more);

// The track and sequence onto the text the stock hands over.
void stepedit_text(uint64_t* regs) {
  uintptr_t eraser = context_eraser_object();
  uintptr_t pad_context = eraser ? peek_ptr(eraser + L::eraser_context) : 0;
  // A missing eraser, pad context or readable word all end as -1, which clearpad_stepedit_more
  // turns into an empty text, so the question keeps the stock's wording.
  int sequence = pad_context ? int(peek_u32(pad_context + L::padctx_sequence, uint32_t(-1))) : -1;
  uintptr_t project = padroute_project();
  int track = undo_track_no(project ? peek_ptr(project + L::project_current_track) : 0);
  char more[24];
  clearpad_stepedit_more(track, sequence, more, sizeof more);
  if (more[0]) {
    // The stock's string is built in raw storage of its own size, so it has no C++ destructor:
    // string_free has to follow the append.
    alignas(8) unsigned char s[L::stock_string_size];
    string_make(s, more);
    string_append(uintptr_t(regs[L::stepedit_text_reg]), s);
    string_free(s);
    if (debug_on()) bkn_log("stepedit: text + \"%s\"\n", more);
  }
  // This runs even when nothing was appended, since the question is built either way.
  stepscr_erase_q_built();
}

}  // namespace

void stepedit_init(uintptr_t b) {
  string_make = stock_fn<decltype(string_make)>(b, SYM_stock_string_make);
  string_free = stock_fn<decltype(string_free)>(b, SYM_stock_string_free);
  string_append = stock_fn<decltype(string_append)>(b, SYM_stock_string_append);
  // The hook goes in last, because stepedit_text calls through the three string pointers without
  // checking them.
  install_call_regs(b + this_build.call[CALL_stepedit].site, stock_addr(b, SYM_stock_question_set_text), stepedit_text,
                    "stepedit");
}
