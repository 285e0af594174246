// Sample Select's audition object and the small string and path helpers around it.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/screens/browser.h"
#include "sim/stock/stock.h"

struct StockOptionalPath {
  char text[256];
  int has_value;
};

STOCK void stock_string_make(StockString* s, const char* text) {
  size_t n = strlen(text);
  s->data = n < sizeof s->local ? s->local : static_cast<char*>(malloc(n + 1));
  memcpy(s->data, text, n + 1);
  s->size = n;
}

STOCK void stock_string_free(StockString* s) {
  if (s->data != s->local && !browser_static_text(s->data)) free(s->data);
  s->data = s->local;
  s->size = 0;
  s->local[0] = 0;
}

STOCK void stock_string_assign(StockString* to, const StockString* from) {
  std::string text(from->data, from->size);
  stock_string_free(to);
  stock_string_make(to, text.c_str());
}

STOCK void stock_string_append(StockString* s, const StockString* more) {
  std::string text = std::string(s->data, s->size) + std::string(more->data, more->size);
  stock_string_free(s);
  stock_string_make(s, text.c_str());
}

STOCK int stock_path_is_file(const StockString* path) {
  struct stat st;
  return stat(path->data, &st) == 0 && S_ISREG(st.st_mode);
}

STOCK StockOptionalPath stock_get_selected_file(const SampleFileAudition* a) {
  StockOptionalPath r{};
  if (a->path[0]) {
    snprintf(r.text, sizeof r.text, "%s", a->path);
    r.has_value = 1;
  }
  return r;
}

namespace {
std::atomic<int> audition_starts;  // plays started from the beginning (the stand-in's count)
}  // namespace

// Plays the file at path (flag 0: once). An audition that plays ignores it: a caller stops it first.
STOCK void stock_audition_play(SampleFileAudition* a, const StockString* path, int flag) {
  (void)flag;
  if (a->playing) return;
  snprintf(a->path, sizeof a->path, "%s", path->data);
  a->playing = 1;
  audition_starts++;
}
STOCK void stock_audition_stop(SampleFileAudition* a) { a->playing = 0; }

// Entry of an audition request for a file picked in Sample Select: what played stops first.
STOCK void stock_audition_entry(SampleFileAudition* a, const StockString* path) {
  stock_audition_stop(a);
  stock_audition_play(a, path, 0);
}

namespace {

// "PATH": Sample Select previews a file: the UI thread enters the audition with its path.
int audition_command(const char* args) {
  auto* a = static_cast<SampleFileAudition*>(stock_object("SampleFileAudition"));
  if (!a) {
    printf("error: no SampleFileAudition\n");
    return 1;
  }
#ifdef VAZ_STOCK_130
  if (!*args) {
    printf("audition %s playing=%d volume=%.4f\n", a->path, a->playing, double(a->volume));
    return 1;
  }
#else
  if (!*args) {
    printf("audition %s playing=%d\n", a->path, a->playing);
    return 1;
  }
#endif
  static char path[256];
  snprintf(path, sizeof path, "%s", args);
  ui_run(
      [](void* audition) {
        StockString s;
        stock_string_make(&s, path);
        stock_audition_entry(static_cast<SampleFileAudition*>(audition), &s);
        stock_string_free(&s);
      },
      a);
  printf("audition %s playing=%d\n", a->path, a->playing);
  return 1;
}

// "audition-starts": how many plays the audition started from the beginning.
int audition_starts_command(const char*) {
  printf("audition-starts %d\n", audition_starts.load());
  return 1;
}

}  // namespace

const sim_command media_commands[] = {
    {"audition", audition_command}, {"audition-starts", audition_starts_command}, {nullptr, nullptr}};
