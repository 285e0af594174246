// Recovery at boot on the device: the once-only thread that waits for an idle stock screen, asks,
// and deletes or loads (the load on the stock UI thread, keeping the loaded-project path file).
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "core/safefile.h"
#include "core/sidecar.h"
#include "core/tempdir.h"
#include "core/thread.h"
#include "core/uipost.h"
#include "files/recover.h"
#include "files/tpl.h"
#include "ui/dialog.h"

namespace {

const recover_paths kPaths{"/data/bkn-snap", "/data/UserContent/Projects/User"};

stock_post_fn post_fn;
char name[64];
char project[256];
std::atomic<int> answer_word;  // 0 none yet, -1 closed by a stock question, else the answer
recover_kept kept;

int question_shown() { return context_question_active && context_question_active(); }
int no_stock_question() { return !question_shown(); }

void store_answer(int a) { answer_word.store(a == kAnswerCancel && question_shown() ? -1 : a); }

bool idle_now() {
  return context_ready() && padroute_ac50() && !sidecar_busy() && context_sample_mode_active() && !question_shown() &&
         !(context_message_active && context_message_active()) && !dialog_open();
}

// The load took when the path file names the recovery project (a refused load leaves it).
bool load_took(const char* file) {
  char bytes[8192];
  long n = safefile_read(file, bytes, sizeof bytes - 1);
  if (n < 0) return false;
  bytes[n] = 0;
  return strstr(bytes, project) != nullptr;
}

void load_step(void*) {
  uintptr_t screen = context_screen_object(this_build.vt[VT_ProjectSaveLoadScreen]);
  uintptr_t ctrl = screen ? peek_ptr(screen + stock_layout::psave_ctrl) : 0;
  if (!ctrl || !tpl_load) {
    bkn_log("recover: no ProjectSaveLoadScreen ctrl -- no load, the marker stays\n");
    return;
  }
  const char* file = tempdir_orig_data();
  recover_keep(file, &kept);
  bkn_log("recover: load %s\n", project);
  tpl_load(ctrl, project);
  if (!load_took(file)) {
    bkn_log("recover: %s did not load -- the marker stays\n", name);
    return;
  }
  recover_put_back(file, &kept);
  recover_unmark(kPaths, name);
}

void* run(void*) {
  if (!recover_choose(kPaths, name, sizeof name)) return nullptr;
  bkn_log("recover: %s is pending\n", name);
  snprintf(project, sizeof project, "%s/%s.xpj", kPaths.user, name);
  for (int passes = 0; passes < 2;) {
    usleep(500 * 1000);
    passes = idle_now() ? passes + 1 : 0;
  }
  uintptr_t screen = context_screen_object(this_build.vt[VT_ProjectSaveLoadScreen]);
  bkn_log("recover: ProjectSaveLoadScreen %p ctrl %p\n", reinterpret_cast<void*>(screen),
          reinterpret_cast<void*>(screen ? peek_ptr(screen + stock_layout::psave_ctrl) : 0));
  dialog_spec d{};
  d.title = "RECOVERY";
  d.lines[0] = "Stock changed your project.";
  d.lines[1] = "Last Brakken OS version:";
  d.lines[2] = name;
  d.b2_label = "Delete";
  d.b3_label = "Load";
  d.b3_highlight = 1;
  d.still_valid = no_stock_question;
  d.answer = store_answer;
  if (dialog_ask(&d) != 0) return nullptr;
  int a;
  while (!(a = answer_word.load())) usleep(100 * 1000);
  if (a == -1) {
    bkn_log("recover: closed by a stock question -- the marker stays\n");
  } else if (a == kAnswerB2) {
    recover_delete(kPaths, name);
    recover_unmark(kPaths, name);
  } else if (a == kAnswerB3) {
    ui_post(post_fn, load_step);
  } else {
    recover_unmark(kPaths, name);
  }
  return nullptr;
}

}  // namespace

void recover_init(uintptr_t) {
  static bool started;
  if (started) return;
  started = true;
  // the load runs on the stock UI thread: without its queue nothing is asked, the markers stay
  if (!(post_fn = uipost_fn())) {
    bkn_log("recover: no stock UI queue -- off\n");
    return;
  }
  thread_start_detached(run, nullptr, 256 * 1024);
}
