// The application's shut-down path, and a temporary project file for the temp-folder tests.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/stock/commands.h"
#include "sim/stock/project/project.h"

namespace {

void shutdown_on_ui(void*) {
  stock_set_shutdown_request(&stock_app(), 1);
  stock_stop_dispatch_loop();
}

int temp_save_command(const char*) {
  char path[64], folder[64];
  snprintf(path, sizeof path, "%s", temp_project_path().c_str());
  snprintf(folder, sizeof folder, "%s", path);
  *strrchr(folder, '/') = 0;
  if (mkdir(folder, 0755) != 0 && errno != EEXIST) {
    printf("error: temp folder %s: %s\n", folder, strerror(errno));
    return 1;
  }
  FILE* f = fopen(path, "w");
  if (!f) {
    printf("error: temp project %s: %s\n", path, strerror(errno));
    return 1;
  }
  fputs("temp project\n", f);
  fclose(f);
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

void app_shutdown() {
  ui_post(shutdown_on_ui, nullptr);
  ui_join();
}

const sim_command app_commands[] = {
    {"temp-save", temp_save_command}, {"shutdown", shutdown_command}, {nullptr, nullptr}};
