// The application's shut-down path, a temporary project file for the temp-folder tests, and the
// stock autosave that a timer runs on a thread of its own (every SIM_AUTOSAVE_MS, none without it).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "sim/stock/commands.h"
#include "sim/stock/project/project.h"

namespace {

void shutdown_on_ui(void*) {
  stock_set_shutdown_request(&stock_app(), 1);
  stock_stop_dispatch_loop();
}

// The temporary project written: 0, or the error it met.
const char* temp_write(const char* path) {
  char folder[64];
  snprintf(folder, sizeof folder, "%s", path);
  *strrchr(folder, '/') = 0;
  if (mkdir(folder, 0755) != 0 && errno != EEXIST) return "temp folder";
  FILE* f = fopen(path, "w");
  if (!f) return "temp project";
  fputs("temp project\n", f);
  fclose(f);
  return nullptr;
}

int temp_save_command(const char*) {
  char path[64];
  snprintf(path, sizeof path, "%s", temp_project_path().c_str());
  if (const char* what = temp_write(path)) {
    printf("error: %s %s: %s\n", what, path, strerror(errno));
    return 1;
  }
  printf("temp-save %s\n", path);
  return 1;
}

int shutdown_command(const char*) {
  stock_set_shutdown_request(&stock_app(), 1);
  return 1;
}
}  // namespace

STOCK int stock_set_shutdown_request(VazApplication* a, int how) {
  int before = a->how_to_shutdown;
  a->how_to_shutdown = how;
  return before;
}

// The stock's periodic autosave step: the temporary project saved, traced "autosave".
STOCK void stock_autosave_tick(VazApplication*) {
  temp_write(temp_project_path().c_str());
  trace_line("autosave\n");
}

void autosave_start() {
  const char* every = getenv("SIM_AUTOSAVE_MS");
  int ms = every ? atoi(every) : 0;
  if (ms <= 0) return;
  std::thread([ms] {
    for (;;) {
      usleep(useconds_t(ms) * 1000);
      stock_autosave_tick(&stock_app());
    }
  }).detach();
}

void app_shutdown() {
  ui_post(shutdown_on_ui, nullptr);
  ui_join();
}

const sim_command app_commands[] = {
    {"temp-save", temp_save_command}, {"shutdown", shutdown_command}, {nullptr, nullptr}};
