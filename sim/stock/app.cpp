// The application object: its shut-down path and the temporary project it saves.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "stock.h"

// The temp-project folder and file, relative to /data; read-only, next to the code.
extern "C" __attribute__((used, aligned(8))) const char stock_temp_project_literal[30] = "TempProjects/Temp-Project.xpj";

struct VazApplication {
  int how_to_shutdown;  // 0 running, else the requested kind of shut-down
};

namespace {
VazApplication app;

void shutdown_on_ui(void*) {
  stock_set_shutdown_request(&app, 1);
  stock_stop_dispatch_loop();
}

int copy_nothing(void*, const void*, int) { return 0; }

// The stock reads its literal each time (the library may have rewritten it in place).
const char* temp_literal() {
  const char* p = stock_temp_project_literal;
  asm volatile("" : "+r"(p));
  return p;
}

int temp_save_command(const char*) {
  char path[64], folder[64];
  snprintf(path, sizeof path, "/data/%s", temp_literal());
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
  stock_set_shutdown_request(&app, 1);
  return 1;
}
}  // namespace

STOCK int stock_set_shutdown_request(VazApplication* a, int how) {
  int before = a->how_to_shutdown;
  a->how_to_shutdown = how;
  return before;
}

void app_shutdown() {
  StockClosure c{};
  c.manager = copy_nothing;
  c.invoker = shutdown_on_ui;
  stock_post_to_ui(&c);
  ui_join();
}

const sim_command app_commands[] = {
    {"temp-save", temp_save_command}, {"shutdown", shutdown_command}, {nullptr, nullptr}};
