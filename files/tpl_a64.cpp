// The template's stock side: the new-project wrap, the answer wrap and the hook at the Question
// screen's copy of a record, each only when the one before went in.
#include "core/builds/build.h"
#include "core/patch.h"
#include "core/settings.h"
#include "core/tempdir.h"
#include "files/tpl.h"

namespace {

tpl_stock stock;

void new_project(uintptr_t loader) { tpl_new_project(loader); }
void answer(uintptr_t question, int code) { tpl_answer(question, code); }
// x1: the record being copied (its title first)
void question(uint64_t* regs) { tpl_question(uintptr_t(regs[1]) - stock_layout::question_title); }

}  // namespace

void tpl_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  stock_bind(stock.string_make, base, SYM_stock_string_make);
  stock_bind(stock.string_free, base, SYM_stock_string_free);
  stock_bind(stock.load_file, base, SYM_stock_load_file);
  stock.orig_data = tempdir_orig_data;
  stock.template_path = settings_template;
  if (!stock.string_make || !stock.string_free || !stock.load_file) return;
  tpl_use(&stock);
  if (!(stock.new_project = stock_wrap(base, SYM_stock_new_project, new_project, "tplnew"))) return;
  if (!(stock.question_answer = stock_wrap(base, SYM_stock_question_answer, answer, "tplanswer"))) return;
  const auto& site = this_build.call[CALL_tplquestion];
  if (site.site) install_call_regs(base + site.site, stock_addr(base, SYM_stock_string_copy), question, "tplquestion");
}
