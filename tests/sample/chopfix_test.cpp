// The Chop-off write over a fake stock: the decision table, the redirect answering at once with
// one more use, the fallback for a context that is not the sample's, and a failed write's popup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "tests/fake_object.h"
#include "sample/chopfix.h"

namespace {
namespace L = stock_layout;
// The fake file management object carries this value in its first word, and the stock table names
// it as the expected class. Clearing that word makes the object fail the class match.
constexpr uintptr_t kFileMgmtClass = 0x8100;

std::vector<std::string> calls;
// The code that both the plain write and the reopen answer with. The fake_stock constructor sets
// it back to 0, so a test has to set it after building the fake.
int64_t write_code;

chopfix_result answer(const char* what) {
  calls.push_back(what);
  chopfix_result r{};
  r.code = write_code;
  return r;
}

// Building one clears the call log and installs its table through chopfix_use. The table's entries
// are lambdas without captures, as plain function pointers require, so those that need the object
// reach it through the static current, which names the latest fake built.
struct fake_stock {
  fake_object<256> sample, control, task, fm;
  fake_object<64> res_a, res_b;
  chopfix_stock s{};
  fake_stock() {
    calls.clear();
    write_code = 0;
    // the sample's file: a stock string whose text lies in its own buffer
    static const char path[] = "/media/VAZSD/Samples/Loop.wav";
    sample.put(L::sample_path, uintptr_t(path));
    // The length follows the text pointer by 8 bytes and leaves out the terminating zero: 29 for
    // this path, whose array takes 30.
    sample.put(L::sample_path + 8, uint64_t(sizeof path - 1));
    task.put(L::cftask_sample, sample.at());
    task.put(L::cftask_control, control.at());
    fm.put(0, kFileMgmtClass);
    fm.put(L::filemgmt_resource_a, res_a.at());
    fm.put(L::filemgmt_resource_b, res_b.at());
    s.write = [](uintptr_t, uintptr_t, long) { return answer("write"); };
    s.reopen = [](uintptr_t, uintptr_t, long, uintptr_t, uintptr_t, const void*) { return answer("reopen"); };
    // Release is only logged and leaves the use count alone, so tests look for the "release"
    // entry, not for a lower count.
    s.release_ref = [](uintptr_t) { calls.push_back("release"); };
    s.string_make = [](void*, const char*) {};
    s.string_free = [](void*) {};
    s.filemgmt = [] { return current->fm.at(); };
    s.filemgmt_class = kFileMgmtClass;
    s.popup = [](const char* title, const char* text) {
      calls.push_back(std::string("popup ") + title + " / " + text);
      return 0;
    };
    // The posted job is logged and dropped. A redirect test therefore sees the state before the
    // job runs, and the job tests call chopfix_job themselves.
    s.post = [](uintptr_t, uintptr_t) { calls.push_back("post"); };
    s.now = [] { return int64_t(0); };
    current = this;
    chopfix_use(&s);
  }
  int32_t uses() { return *reinterpret_cast<int32_t*>(control.bytes + L::samplectl_uses); }
  static inline fake_stock* current;
};

TEST(Chopfix, TheDecisionTable) {
  struct {
    // An unchanged sample wins even with 5 uses; a changed one needs at least 2 uses to be
    // reopened, and the file management object as well.
    int changed, uses, fm, way;
  } cases[] = {{0, 5, 1, CF_UNCHANGED}, {1, 1, 1, CF_NOT_IN_USE}, {1, 2, 1, CF_REOPEN}, {1, 3, 0, CF_NO_FILEMGMT}};
  for (auto c : cases) EXPECT_EQ(chopfix_decide(c.changed, c.uses, c.fm), c.way) << c.changed << c.uses << c.fm;
}

TEST(Chopfix, TheCallerIsAnsweredAtOnceAndTheJobHoldsAUse) {
  fake_stock f;
  f.control.put(L::samplectl_uses, int32_t(1));
  // The result starts at -5, so reading 0 afterwards proves that the redirect filled it in.
  chopfix_result r{-5, {}};
  chopfix_redirected(f.task.at(), f.sample.at() + L::sample_path, f.sample.at(), 0, &r);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(f.uses(), 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"post"}));
}

TEST(Chopfix, AContextNotHoldingTheSampleWritesAsTheStock) {
  fake_stock f;
  // The task now names another sample than the one passed in, so the write runs directly, its code
  // 7 reaches the caller and nothing is posted.
  f.task.put(L::cftask_sample, uintptr_t(0x1234));
  write_code = 7;
  chopfix_result r{};
  chopfix_redirected(f.task.at(), 0, f.sample.at(), 0, &r);
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(calls, (std::vector<std::string>{"write"}));
}

TEST(Chopfix, TheJobWritesByTheTableAndDropsItsUse) {
  struct {
    int changed, uses, fm_class;
    const char* way;
  } cases[] = {{0, 3, 1, "write"}, {1, 1, 1, "write"}, {1, 3, 1, "reopen"}, {1, 3, 0, "write"}};
  for (auto c : cases) {
    fake_stock f;
    f.sample.put(L::sample_changed, uint8_t(c.changed));
    f.control.put(L::samplectl_uses, int32_t(c.uses));
    // With the class word zeroed, the fourth row differs from the third only here, and its 3 uses
    // end in a plain write instead of a reopen.
    if (!c.fm_class) f.fm.put(0, uintptr_t(0));
    chopfix_job(f.sample.at(), f.control.at());
    EXPECT_EQ(calls, (std::vector<std::string>{c.way, "release"})) << c.changed << c.uses << c.fm_class;
  }
}

TEST(Chopfix, AFailedWriteShowsThePopupWithTheFileName) {
  fake_stock f;
  f.sample.put(L::sample_changed, uint8_t(1));
  f.control.put(L::samplectl_uses, int32_t(3));
  write_code = -1;
  chopfix_job(f.sample.at(), f.control.at());
  // The use is dropped before the popup appears, and the popup shows only the part of the path
  // after the last slash.
  EXPECT_EQ(calls, (std::vector<std::string>{"reopen", "release", "popup Sample not saved / Loop.wav"}));
}

}  // namespace
