// Runs the stand-in with the library through sim/device and keeps what a user could see:
// the control answers, the exit status, and the device's files after the run.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

struct device_run {
  int status = -1;     // exit status, or 128 + signal
  std::string out;     // what the stand-in answered
  std::string keep;    // the device's /tmp, /data and card (tmp/, data/, card/)

  std::string file(const std::string& rel) const {
    std::ifstream in(keep + "/" + rel, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool has_file(const std::string& rel) const { return std::ifstream(keep + "/" + rel).good(); }
  std::string log() const { return file("tmp/brakmod.log"); }
};

struct device_options {
  std::vector<std::string> env;    // VAR=VALUE
  std::string stock = STOCK_PATH;  // another stand-in binary
  bool mod = true;
  std::vector<std::string> pre;    // shell commands run in the device before the stock starts
  std::string launcher;            // the card's launcher runs with this folder
  std::string split_files;         // a split folder is made in this folder
  std::string card{};              // the SD card's folder under /media (the runner's default: VAZSD)
};

// A script line: audio runs faster than real time, so the tuner's detector is given the time
// to step over the newest block before the next one.
inline const char* const kDetectorCaughtUp = "until call tuner_caught_up ~ -> 1";

// The stand-in makes its screens in batches after the pad bank, the main screen among the last:
// a SEQ press before that finds no main screen to bring up.
inline const char* const kScreensFound = "wait-log context: 32 of 32 stock screens found";

// Step Edit names the cursor's track or pad and its bar once its first model refresh has read
// the project: a key or encoder step before that finds no tracks to move over.
inline const char* const kStepModelReady = "mod-page-text selected=|, bar ";

// The parameter writer may be found a pass after the screens; a project loaded before it keeps
// the stock's mutes and Pad Mix's slot actions refuse without it, so such tests wait for it first.
inline const char* const kSetterFound = "wait-log context: AutomationParameterSetter @";

// The transport and the sequences are read through the Sequencer, found in a later pass: an
// export or sequence step before it reads no transport and is refused.
inline const char* const kSequencerFound = "wait-log context: Sequencer @";

// Found in the same later passes: the quantiser, Time Correct and a take's note are reached
// through the step-edit controller, a pad trigger through the MIDI handler, the K2 looper and the
// effect table through the Knob FX inserts.
inline const char* const kControllerFound = "wait-log context: StepEditController @";
inline const char* const kMidiHandlerFound = "wait-log context: VazMidiHandler @";
inline const char* const kKnobFxFound = "wait-log context: AC50KnobFxInserts @";

// The stock eraser, found a pass after the screens: an erase question asked before it is refused.
inline const char* const kEraserFound = "wait-log context: AutomationEraser @";

// The library's messages go through the Sample screen's popup manager, which the scan may find
// after the popup itself: a message shown before it is lost.
inline const char* const kPopupsReady = "wait-log context: Sample screen @";

// SHIFT+PAD 7 opens the Tuner by default, as a user does.
inline const std::vector<std::string> kOpenTuner = {"wait-log trksel_pad: capture installed", "note 49 127",
                                                    "pad 6 100", "pad 6 0", "note 49 0", "wait-log tuner: open"};

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
// The parts in this order, each after the one before (other lines may come between).
inline bool in_order(const std::string& text, std::initializer_list<std::string> parts) {
  size_t at = 0;
  for (const std::string& part : parts) {
    at = text.find(part, at);
    if (at == std::string::npos) return false;
    at += part.size();
  }
  return true;
}

// One developer command-file line, run once the library has taken the file.
inline std::vector<std::string> command_word(const std::string& line) {
  return {"put /tmp/brakmod.cmd " + line, "until cat /tmp/brakmod.cmd ~ cannot open"};
}
inline void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}
inline size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// What a run answered up to each `trace end`, from the one before.
inline std::vector<std::string> traces(const std::string& out) {
  std::vector<std::string> all;
  for (size_t at = 0, end; (end = out.find("trace end\n", at)) != std::string::npos; at = end + 10)
    all.push_back(out.substr(at, end - at));
  return all;
}

// The answers of a run split after each line `end` (a command's closing line, "lights end").
inline std::vector<std::string> blocks_ending(const std::string& out, const std::string& end) {
  std::vector<std::string> all;
  for (size_t at = 0, to; (to = out.find(end + "\n", at)) != std::string::npos; at = to + 1)
    all.push_back(out.substr(at, to - at));
  return all;
}

// Every `events S T` answer of a run, one line each in short: "events S T: ITEM ... swing A",
// an item "note N@TICK" for a note, "auto PARAM/TARGET@TICK" for an automation point and "typed
// KIND/PARAM/TARGET@TICK" for another event, the last two with "=VALUE" when it is not 0.
inline std::string event_lines(const std::string& out) {
  std::string lines;
  size_t at = 0;
  for (size_t head; (head = out.find("events ", at)) != std::string::npos;) {
    size_t end = out.find('\n', head);
    if (end == std::string::npos) break;
    at = end + 1;
    int s, t;
    long long swing;
    if ((head && out[head - 1] != '\n') || sscanf(out.c_str() + head, "events %d %d count=%*d swing=%lld", &s, &t, &swing) != 3)
      continue;
    std::string line = "events " + std::to_string(s) + " " + std::to_string(t) + ":";
    for (size_t next; (next = out.find('\n', at)) != std::string::npos && out.compare(at, 6, "event ") == 0; at = next + 1) {
      long long tick;
      int kind, flag, note, param, target = 0;
      float value;
      const char* e = out.c_str() + at;
      if (sscanf(e, "event %lld kind=%d flag=%d", &tick, &kind, &flag) != 3) break;
      const char* rest = strstr(e, " note=");
      const char* tail = strstr(e, " value=");
      if (!rest || !tail || sscanf(rest, " note=%d", &note) != 1 || sscanf(tail, " value=%f param=%d", &value, &param) != 2)
        break;
      if (const char* tg = strstr(e, " target="); tg && tg < rest) sscanf(tg, " target=%d", &target);
      char item[96];
      if (kind == 3)
        snprintf(item, sizeof item, " note %d@%lld", note, tick);
      else if (kind == 2)
        snprintf(item, sizeof item, " auto %d/%d@%lld", param, target, tick);
      else
        snprintf(item, sizeof item, " typed %d/%d/%d@%lld", kind | flag << 8, param, target, tick);
      line += item;
      if (kind != 3 && value != 0) {
        snprintf(item, sizeof item, "=%g", double(value));
        line += item;
      }
    }
    lines += line + " swing " + std::to_string(swing) + "\n";
  }
  return lines;
}

// The text that the nth `mod-page-text` of a run answered ("" when there is none).
inline std::string page_text(const device_run& r, int nth) {
  size_t at = 0;
  for (int i = 0; i <= nth; i++) {
    size_t end = r.out.find("page text end\n", at);
    if (end == std::string::npos) return "";
    if (i == nth) return r.out.substr(at, end - at);
    at = end + 14;
  }
  return "";
}

inline std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A folder of its own for each test, so device tests run in parallel; emptied once per test,
// also when a test runs a device on a thread of its own beside its main thread.
inline std::string test_dir() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string dir = std::string(RUNS_DIR) + "/" + info->test_suite_name() + "." + info->name();
  static std::mutex lock;
  std::lock_guard hold(lock);
  static std::string made;
  if (made != dir) {
    std::string cmd = "rm -rf " + shell_quote(dir) + " && mkdir -p " + shell_quote(dir);
    EXPECT_EQ(system(cmd.c_str()), 0);
    made = dir;
  }
  return dir;
}

inline device_run run_device(const std::vector<std::string>& script, const device_options& opt = {}) {
  device_run r;
  std::string dir = test_dir();
  std::string script_path = dir + "/script";
  {
    std::ofstream s(script_path);
    for (const auto& line : script) s << line << "\n";
  }
  r.keep = dir + "/device";
  EXPECT_EQ(system(("rm -rf " + shell_quote(r.keep)).c_str()), 0);
  std::string cmd = std::string(DEVICE_RUNNER) + " --stock " + shell_quote(opt.stock) + " --lib " + shell_quote(LIB_PATH) +
                    " --script " + shell_quote(script_path) + " --keep " + shell_quote(r.keep);
  if (!opt.mod) cmd += " --no-mod";
  if (!opt.card.empty()) cmd += " --card " + shell_quote(opt.card);
  for (const auto& e : opt.env) cmd += " --env " + shell_quote(e);
  for (const auto& p : opt.pre) cmd += " --pre " + shell_quote(p);
  if (!opt.launcher.empty()) cmd += " --launcher " + shell_quote(opt.launcher);
  if (!opt.split_files.empty()) cmd += " --split-files " + shell_quote(opt.split_files);
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  // the answers so far stay beside the script, to read when ctest's time limit ends a test
  std::ofstream seen(dir + "/out");
  char buf[4096];
  ssize_t n;
  while ((n = read(fileno(p), buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n <= 0) continue;
    r.out.append(buf, size_t(n));
    seen.write(buf, n).flush();
  }
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}
