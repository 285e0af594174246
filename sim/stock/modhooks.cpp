// Test hooks into the library until the screens that use its dialog and settings exist: they
// call the library's exported functions by name, as a module would.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "ui/dialog.h"

namespace {

std::atomic<int> last_answer{-1};

// A question with B2 and B3 labels; its answer is kept for mod-dialog-answer.
int mod_dialog(const char*) {
  auto ask = library_function<int (*)(const dialog_spec*)>("_Z10dialog_askPK11dialog_spec");
  if (!ask) {
    printf("error: no dialog\n");
    return 1;
  }
  dialog_spec request{};
  request.title = "Test";
  request.lines[0] = "A question";
  request.lines[1] = "from the test";
  request.b2_label = "Maybe";
  request.b3_label = "Yes";
  request.answer = [](int a) { last_answer = a; };
  last_answer = -1;
  printf("dialog ask %d\n", ask(&request));
  return 1;
}

int mod_dialog_answer(const char*) {
  printf("dialog answer %d\n", last_answer.load());
  return 1;
}

// settings_set_sort (0, N) and settings_sort (0)
int mod_sort(const char* args) {
  auto set = library_function<void (*)(int, int)>("_Z17settings_set_sortii");
  auto get = library_function<int (*)(int)>("_Z13settings_sorti");
  int v;
  if (!set || !get) {
    printf("error: no settings\n");
    return 1;
  }
  if (sscanf(args, "%d", &v) == 1) set(0, v);
  printf("settings sort=%d\n", get(0));
  return 1;
}

// The library's page text (a11y_format), as the screen mirror serves it; with a TEXT, once it
// holds that text (polled for up to two minutes).
int mod_page_text(const char* args) {
  auto format = library_function<int (*)(char*, size_t, uint32_t*)>("_Z11a11y_formatPcmPj");
  if (!format) {
    printf("error: no page text\n");
    return 1;
  }
  static char text[16384];
  int n = 0;
  for (int tries = 0; tries < 2400; tries++) {
    uint32_t counter = 0;
    n = format(text, sizeof text, &counter);
    if (!args[0] || (n > 0 && strstr(text, args))) break;
    usleep(50 * 1000);
  }
  printf("%.*spage text end\n", n, text);
  return 1;
}

// eq_set_post (ID, MILLIONTHS / 1,000,000): the selected pad's parameter write, until the
// developer command file exists.
int mod_eq_set(const char* args) {
  auto set = library_function<void (*)(int, float)>("_Z11eq_set_postif");
  int id, millionths;
  if (sscanf(args, "%d %d", &id, &millionths) != 2) return 0;
  if (!set) {
    printf("error: no eq\n");
    return 1;
  }
  set(id, float(millionths) / 1e6f);
  return 1;
}

}  // namespace

const sim_command modhook_commands[] = {
    {"mod-dialog", mod_dialog},
    {"mod-dialog-answer", mod_dialog_answer},
    {"mod-sort", mod_sort},
    {"mod-page-text", mod_page_text},
    {"mod-eq-set", mod_eq_set},
    {nullptr, nullptr},
};
