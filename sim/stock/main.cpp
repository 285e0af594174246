// The stand-in stock application "VAZ Edediv". It starts the stock threads, then reads
// control commands (sim/README.md) one a line from stdin and answers on stdout.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "stock.h"

void parser_dump();
void device_dump();
extern "C" void stock_fault(volatile int* where);

namespace {
std::atomic<int> probe_runs;

int probe_manager(void* dst, const void* src, int op) {
  if (op == 2) memcpy(dst, src, 16);
  return 0;
}

void probe_invoker(void* captured) {
  int value;
  memcpy(&value, captured, sizeof value);
  probe_runs += value;
}

void post_probe() {
  probe_runs = 0;
  {
    StockClosure c{};
    int one = 1;
    memcpy(c.captured, &one, sizeof one);
    c.manager = probe_manager;
    c.invoker = probe_invoker;
    stock_post_to_ui(&c);
  }  // the poster's record is gone before the closure runs
  ui_wait_idle();
  printf(probe_runs == 1 ? "post-probe ok\n" : "post-probe failed (%d runs)\n", probe_runs.load());
}

void cat_file(const char* path) {
  FILE* f = fopen(path, "r");
  if (!f) {
    printf("error: cannot open %s\n", path);
    return;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) fwrite(buf, 1, n, stdout);
  fclose(f);
}

void quit(int status) {
  parser_stop();
  ui_stop();
  fflush(stdout);
  exit(status);
}

// One command; returns 0 for an unknown one.
int run_command(char* line) {
  char word[32] = "";
  int a = 0, b = 0;
  char arg[1024] = "";
  sscanf(line, "%31s", word);
  if (!strcmp(word, "wait") && sscanf(line, "%*s %d", &a) == 1) {
    usleep(a * 1000);
  } else if (!strcmp(word, "idle")) {
    parser_wait_idle();
    ui_wait_idle();
  } else if (!strcmp(word, "cc") && sscanf(line, "%*s %d %d", &a, &b) == 2) {
    parser_send(0xb0, a & 0x7f, b & 0x7f);
  } else if (!strcmp(word, "note") && sscanf(line, "%*s %d %d", &a, &b) == 2) {
    parser_send(b ? 0x90 : 0x80, a & 0x7f, b & 0x7f);
  } else if (!strcmp(word, "post-probe")) {
    post_probe();
  } else if (!strcmp(word, "dump")) {
    parser_wait_idle();
    ui_wait_idle();
    parser_dump();
    device_dump();
  } else if (!strcmp(word, "cat") && sscanf(line, "%*s %1023s", arg) == 1) {
    cat_file(arg);
  } else if (!strcmp(word, "crash")) {
    fflush(stdout);
    stock_fault(nullptr);
  } else if (!strcmp(word, "quit")) {
    quit(0);
  } else {
    return 0;
  }
  return 1;
}
}  // namespace

int main() {
  ui_start();
  parser_start();
  char line[1200];
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\r\n")] = 0;
    if (!line[0] || line[0] == '#') continue;
    if (!run_command(line)) printf("error: unknown command: %s\n", line);
    fflush(stdout);
  }
  quit(0);
}
