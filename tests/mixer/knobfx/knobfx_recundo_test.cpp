// SHIFT + / - on SAMPLE RECORD: refused with a one-second notice while a take is recorded, else
// the Knob FX undo or redo wrap runs on the setter's command manager.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "core/builds/layout.h"
#include "core/context.h"
#include "mixer/knobfx/knobfx.h"
#include "sequencer/tseq/tseq.h"
#include "tests/core/log_capture.h"
#include "ui/dialog.h"

namespace {
namespace L = stock_layout;

// What the stubs below answer from, and the two stock objects the wrap walks: the setter carries
// its class word at offset 0 and the manager's address at setter_commands.
struct world {
  alignas(8) unsigned char setter[64] = {};
  alignas(8) unsigned char manager[128] = {};
  bool shown = true, busy = false;
};
world w;
int undos, redos;
// Fake time in milliseconds. Atomic, like clock_reads, because the dialog's own thread reads the
// clock while the test moves it.
std::atomic<uint64_t> now{5000};
std::atomic<int> clock_reads{0};

constexpr uintptr_t kSetterClass = 0x5e77e4;

uint64_t fake_clock() {
  clock_reads++;
  return now.load();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The hook takes the address of a 64-bit word: 0 runs undo, 1 runs redo.
void run(bool redo) {
  uint64_t which = redo;
  knobfx_recundo_run(&which);
}

class KnobfxRecundo : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes first because it zeroes the setter; the class word and manager address are
    // then written into the fresh bytes.
    w = world{};
    memcpy(w.setter, &kSetterClass, sizeof kSetterClass);
    uintptr_t manager = uintptr_t(w.manager);
    memcpy(w.setter + L::setter_commands, &manager, sizeof manager);
    undos = redos = 0;
    stock = knobfx_stock{};
    // Counts only a call that gets this world's manager, so a wrap run on another pointer leaves
    // the count at 0 and fails the test.
    stock.undo = [](uintptr_t m) {
      undos += m == uintptr_t(w.manager);
      return 0;
    };
    stock.redo = [](uintptr_t m) {
      redos += m == uintptr_t(w.manager);
      return 0;
    };
    stock.setter_class = kSetterClass;
    stock.history_on = 1;
    knobfx_use_stock(stock);
    knobfx_use_clock(fake_clock);
  }
  knobfx_stock stock;
};

}  // namespace

// These stand outside the unnamed namespace so that they have external linkage and the hook's
// calls link to them.
int context_sample_record_active() { return w.shown; }
uintptr_t context_setter_object() { return uintptr_t(w.setter); }
int tseq_busy() { return w.busy; }
int context_message_active() { return 0; }  // the dialog draws with no stock message over it

TEST_F(KnobfxRecundo, BusyTakeShowsTheNoticeForOneSecondAndUndoesNothing) {
  w.busy = true;
  run(false);
  EXPECT_EQ(undos + redos, 0);
  EXPECT_EQ(dialog_open(), 1);
  std::string log = log_text();
  EXPECT_TRUE(contains(log, "recundo: undo blocked: recording or To Seq take busy\n")) << log;
  EXPECT_TRUE(contains(log, "dialog: \"UNDO\" open")) << log;

  // The dialog's thread asks every 30 ms: a few asks at 999 ms leave it open, 1,000 ms closes it.
  dialog_init();
  now = 5999;
  // Read after the time is moved, so each further clock read counted from here sees 5999, which is
  // 999 ms after the notice opened at 5000.
  int seen = clock_reads.load();
  // Real time, shared by both waits: a dialog thread that never asks or never closes fails the
  // checks after ten seconds instead of hanging.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (clock_reads.load() < seen + 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(dialog_open(), 1) << "still within its second";
  now = 6000;
  while (dialog_open() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(dialog_open(), 0);
  EXPECT_EQ(undos + redos, 0);
}

TEST_F(KnobfxRecundo, RunsTheWrapOnTheSettersManagerOrRefuses) {
  struct step {
    const char* name;
    bool redo, shown;
    uintptr_t stock_class;  // the class the installer knows
    uintptr_t setter_word;  // what the located setter carries
    int history_on, undos, redos;
    const char* log;
  };
  // "class unknown" has 0 on both sides, so equal words are not enough: a zero class matches
  // nothing. "no wraps" does find the manager, hence the 0x address, cut short because it varies
  // by run.
  const step steps[] = {
      {"undo", false, true, kSetterClass, kSetterClass, 1, 1, 0, "recundo: undo on SAMPLE RECORD (pos 0)\n"},
      {"redo", true, true, kSetterClass, kSetterClass, 1, 0, 1, "recundo: redo on SAMPLE RECORD (pos 0)\n"},
      {"class unknown", false, true, 0, 0, 1, 0, 0, "recundo: no command manager ((nil)) -- no undo\n"},
      {"another class", true, true, kSetterClass, kSetterClass + 8, 1, 0, 0,
       "recundo: no command manager ((nil)) -- no redo\n"},
      {"no wraps", false, true, kSetterClass, kSetterClass, 0, 0, 0, "recundo: no command manager (0x"},
      {"screen gone", false, false, kSetterClass, kSetterClass, 1, 0, 0, nullptr},
  };
  for (const step& s : steps) {
    // Run again for each row, so counts and setter bytes from the row before can't leak in.
    SetUp();
    w.shown = s.shown;
    // Changed after SetUp registered stock and not registered again: the rows rely on the hooks
    // seeing these later values.
    stock.setter_class = s.stock_class;
    stock.history_on = s.history_on;
    memcpy(w.setter, &s.setter_word, sizeof s.setter_word);
    // The log keeps growing across rows, so only the text added after this point is checked.
    size_t before = log_text().size();
    run(s.redo);
    std::string log = log_text().substr(before);
    EXPECT_EQ(undos, s.undos) << s.name;
    EXPECT_EQ(redos, s.redos) << s.name;
    if (s.log)
      EXPECT_TRUE(contains(log, s.log)) << s.name << "\n" << log;
    else
      EXPECT_EQ(log, "") << s.name;
    EXPECT_EQ(dialog_open(), 0) << s.name;
  }
}
