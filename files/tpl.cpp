/*
 * Adds a third answer, Template, to the stock's New Project question and turns it into a project
 * load. tpl_question rewrites the question record, tpl_answer passes answer 3 on as 1 with
 * template_flag raised, and tpl_new_project, reached while that handler runs, loads the template
 * instead of making an empty project. The stock table has to be set through tpl_use first.
 */
#include "files/tpl.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/safefile.h"

namespace L = stock_layout;

namespace {

const tpl_stock* S;
int template_flag;  // only while the stock handler of a "Template" answer runs

bool template_readable(char* path, size_t size) {
  return S && S->template_path && S->template_path(path, size) && path[0] && access(path, R_OK) == 0;
}

void set_text(uintptr_t cell, const char* text) {
  S->string_free(reinterpret_cast<void*>(cell));
  S->string_make(reinterpret_cast<void*>(cell), text);
}

// The load took when the loaded-project path file names the template; a refused load (the load
// guard) leaves the current project and its file alone.
bool loaded(const char* file, const char* path) {
  char bytes[8192];
  long n = safefile_read(file, bytes, sizeof bytes - 1);
  if (n < 0) return false;
  bytes[n] = 0;
  return strstr(bytes, path) != nullptr;
}

}  // namespace

void tpl_use(const tpl_stock* s) { S = s; }

int tpl_question(uintptr_t record) {
  if (!S || !record) return 0;
  char title[32];
  size_t n = peek_string(record + L::question_title, title, sizeof title);
  if (n != 11 || strcmp(title, "New Project") != 0) return 0;
  if (peek_u32(record + L::question_count, 0) != 2 || peek_u32(record + L::question_layout, 0) != 2 ||
      peek_u32(record + L::question_layout + 4, 0) != 1)
    return 0;
  char path[200];
  if (!template_readable(path, sizeof path)) return 0;
  // Slot 0 keeps its text; slot 2, two string sizes on, is the one tpl_answer receives as 3.
  set_text(record + L::question_answers + L::stock_string_size, "Empty");
  set_text(record + L::question_answers + 2 * L::stock_string_size, "Template");
  *reinterpret_cast<int32_t*>(record + L::question_count) = 3;
  *reinterpret_cast<int32_t*>(record + L::question_count2) = 3;
  return 1;
}

void tpl_answer(uintptr_t question, int answer) {
  if (answer != 3) {
    S->question_answer(question, answer);
    return;
  }
  template_flag = 1;
  S->question_answer(question, 1);
  // Lowered here too, since the handler may return without reaching tpl_new_project, and a later
  // new project must not load the template.
  template_flag = 0;
}

void tpl_new_project(uintptr_t loader) {
  char path[200];
  if (!template_flag || !template_readable(path, sizeof path)) {
    S->new_project(loader);
    return;
  }
  template_flag = 0;  // a failed load makes its new project inside: that one is the stock's
  bkn_log("tpl: load template '%s'\n", path);
  tpl_load(loader, path);
  const char* file = S->orig_data ? S->orig_data() : nullptr;
  if (!file || !loaded(file, path)) return;
  // Left in place, the file would go on naming the template as the loaded project.
  if (unlink(file) != 0) bkn_log("tpl: cannot delete %s (errno %d)\n", file, errno);
}

// load_file reports nothing back, so 0 only means the call was made; tpl_new_project checks the
// outcome through loaded.
int tpl_load(uintptr_t loader, const char* path) {
  if (!S || !S->load_file || !path) return -1;
  alignas(8) unsigned char s[L::stock_string_size] = {};
  S->string_make(s, path);
  S->load_file(loader, s, 0);
  S->string_free(s);
  return 0;
}
