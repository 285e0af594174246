// The redirect of the one sample write of leaving Chop mode; the caller's context comes in the
// register the stock keeps it in, through the redirect's cell.
#include <cstring>

#include "core/bklog.h"
#include "core/a64.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/uipost.h"
#include "sample/chopfix.h"

namespace {
namespace L = stock_layout;
uintptr_t stock_base;
uint64_t task_cell;  // the caller's context at the redirected call
chopfix_stock s;

}  // namespace

// The redirect lands on chopfix_on_write with the stock's result area in x8: it goes on as the
// fourth argument, so the answer is made where the stock reads it.
extern "C" void chopfix_on_write();
extern "C" __attribute__((used, visibility("hidden"))) void chopfix_on_write_into(uintptr_t file, uintptr_t sample,
                                                                                  long zero, chopfix_result* result) {
  chopfix_redirected(__atomic_load_n(&task_cell, __ATOMIC_RELAXED), file, sample, zero, result);
}
asm(".text\n.balign 4\n.global chopfix_on_write\n.hidden chopfix_on_write\n.type chopfix_on_write, %function\n"
    "chopfix_on_write:\n  mov x3, x8\n  b chopfix_on_write_into\n.size chopfix_on_write, .-chopfix_on_write\n");

namespace {
void run_job(void* captured) {
  uint64_t v[2];
  memcpy(v, captured, sizeof v);
  chopfix_job(v[0], v[1]);
}

void post(uintptr_t sample, uintptr_t control) { ui_post(uipost_fn(), run_job, sample, control); }
}  // namespace

void chopfix_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  stock_base = base;
  if (peek_u32(stock_addr(base, SYM_stock_file_resource_write), 0) != A64_PACIASP) {
    bkn_log("chopfix: FileResource not PACIASP -- off\n");
    return;
  }
  s.write = stock_fn<chopfix_result(uintptr_t, uintptr_t, long)>(base, SYM_stock_write_sample_file);
  s.reopen = stock_fn<chopfix_result(uintptr_t, uintptr_t, long, uintptr_t, uintptr_t, const void*)>(
      base, SYM_stock_file_resource_write);
  s.release_ref = stock_fn<void(uintptr_t)>(base, SYM_stock_release_ref);
  s.string_make = stock_fn<void(void*, const char*)>(base, SYM_stock_string_make);
  s.string_free = stock_fn<void(void*)>(base, SYM_stock_string_free);
  s.filemgmt = context_filemgmt_object;
  s.filemgmt_class = stock_vtable(base, VT_AC50FileManagement);
  s.popup = context_popup;
  s.post = uipost_fn() ? post : nullptr;  // no queue: the stock writes at once, as before
  s.now = now_ms64;
  chopfix_use(&s);
  const stock_call_site& c = this_build.call[CALL_chopfix_stop];
  install_call_redirect_reg(base + c.site, stock_addr(base, SYM_stock_write_sample_file), (const void*)chopfix_on_write,
                            &task_cell, L::chopfix_task_reg, "chopfix-stop");
}
