// Test aids: ask the preloaded library a question through one of its exported functions, have
// it press a stock button, and wait until its log holds a line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sim/stock/commands.h"
#include "sim/stock/stock.h"

namespace {
bool timed_out = false;
constexpr size_t kLogTailLines = 60;
constexpr int kPeriodic = 10;
}  // namespace

int wait_polls(int polls) { return timed_out ? 1 : polls; }

void wait_timed_out() {
  if (timed_out) return;
  timed_out = true;
  FILE* f = fopen("/tmp/brakmod.log", "r");
  if (!f) return;
  std::vector<std::string> lines;
  std::map<std::string, int> seen;
  char line[1024];
  while (fgets(line, sizeof line, f)) seen[lines.emplace_back(line)]++;
  fclose(f);
  // the periodic status lines would fill the tail: a line logged that often is left out
  std::vector<const std::string*> tail;
  for (size_t i = lines.size(); i-- > 0 && tail.size() < kLogTailLines;)
    if (seen[lines[i]] < kPeriodic) tail.push_back(&lines[i]);
  printf("log tail at the first timeout (lines logged %d times or more left out):\n", kPeriodic);
  for (size_t i = tail.size(); i-- > 0;) fputs(tail[i]->c_str(), stdout);
  printf("log tail end\n");
}

namespace {

using query_fn = long (*)(long);
extern "C" char __executable_start[];

// "FN [ARG]": the function's answer, as 32 or 64 bits; ARG is a number or "base".
int call_with(const char* args, bool wide) {
  char name[96], arg_text[32] = "0";
  if (sscanf(args, "%95s %31s", name, arg_text) < 1) return 0;
  // "base": the stock program's load address
  long arg = strcmp(arg_text, "base") ? strtol(arg_text, nullptr, 0) : long(__executable_start);
  // the library's functions have C++ names: no arguments, one uintptr_t, one int, one int* or
  // one int (*)()
  query_fn fn = nullptr;
  for (const char* args_code : {"v", "m", "i", "Pi", "PFivE"}) {
    char mangled[128];
    snprintf(mangled, sizeof mangled, "_Z%zu%s%s", strlen(name), name, args_code);
    if ((fn = library_function<query_fn>(mangled))) break;
  }
  if (!fn) {
    printf("error: no function %s\n", name);
    return 1;
  }
  long answer = fn(arg);
  if (wide)
    printf("%s -> 0x%lx\n", name, answer);
  else
    printf("%s -> %d\n", name, int(answer));
  return 1;
}

int call_command(const char* args) { return call_with(args, false); }
int call64_command(const char* args) { return call_with(args, true); }

bool log_has(const char* text) {
  FILE* f = fopen("/tmp/brakmod.log", "r");
  if (!f) return false;
  std::string log;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) log.append(buf, n);
  fclose(f);
  return log.find(text) != std::string::npos;
}

// "TEXT": waits up to four minutes for the text in /tmp/brakmod.log.
int wait_log_command(const char* args) {
  if (!*args) return 0;
  // generous: the locator's passes crawl under emulation on a loaded machine
  for (int i = 0, polls = wait_polls(2400); i < polls; i++) {
    if (log_has(args)) return 1;
    usleep(100 * 1000);
  }
  printf("wait-log timeout: %s\n", args);
  wait_timed_out();
  return 1;
}

// The answer of one command line, taken off stdout; *ok 0 for a bad command.
std::string answer_of(const char* line, int* ok) {
  *ok = 0;
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  FILE* answer = tmpfile();
  if (saved < 0 || !answer) {
    if (saved >= 0) close(saved);
    if (answer) fclose(answer);
    return "";
  }
  dup2(fileno(answer), STDOUT_FILENO);
  *ok = run_command(line);
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string text;
  rewind(answer);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, answer)) > 0) text.append(buf, n);
  fclose(answer);
  return text;
}

// "COMMAND [; COMMAND...] ~ TEXT": runs the commands again and again (up to four minutes) until
// their answers hold TEXT, then answers as they did the last time; "until timeout: TEXT" before
// that otherwise.
int until_command(const char* args) {
  const char* sep = strstr(args, " ~ ");
  if (!sep || sep == args || !sep[3]) return 0;
  std::vector<std::string> lines;
  for (std::string rest(args, sep);;) {
    size_t end = rest.find(" ; ");
    lines.push_back(rest.substr(0, end));
    if (end == std::string::npos) break;
    rest.erase(0, end + 3);
  }
  std::string text(sep + 3), last;
  for (int i = 0, polls = wait_polls(4800); i < polls; i++) {
    last.clear();
    for (const std::string& line : lines) {
      int ok;
      last += answer_of(line.c_str(), &ok);
      if (!ok) {
        printf("error: bad command: %s\n", line.c_str());
        return 1;
      }
    }
    if (last.find(text) != std::string::npos) {
      fputs(last.c_str(), stdout);
      return 1;
    }
    usleep(50 * 1000);
  }
  printf("until timeout: %s\n", text.c_str());
  fputs(last.c_str(), stdout);
  wait_timed_out();
  return 1;
}

// "N V": the library plays note N with velocity V into the stock note handler.
int to_stock_command(const char* args) {
  int n, v;
  if (sscanf(args, "%d %d", &n, &v) != 2) return 0;
  auto fn = library_function<void (*)(void*, int, int)>("_Z19bkn_button_to_stockPvii");
  if (!fn) {
    printf("error: no function bkn_button_to_stock\n");
    return 1;
  }
  fn(parser_object(), n, v);
  return 1;
}

}  // namespace

const sim_command probe_commands[] = {{"call", call_command},         {"call64", call64_command},
                                      {"wait-log", wait_log_command}, {"to-stock", to_stock_command},
                                      {"until", until_command},
                                      {nullptr, nullptr}};
