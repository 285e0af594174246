// The autosave delay's decision on an injected clock.
#include "files/autosave.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct step {
  int64_t now, last_input;
  int runs;
  const char* said;
};

}  // namespace

TEST(Autosave, StepsWaitForAPauseButNoLongerThanAMinute) {
  // input every second from t=10 s to t=140 s, an autosave step every half second from t=10 s
  int64_t began = 0;
  char said[96];
  int ran = 0;
  std::string lines;
  for (int64_t t = 10000; t <= 143000; t += 500) {
    int64_t last = t <= 140000 ? t - t % 1000 : 140000;
    if (autosave_decide(t, last, &began, said, sizeof said)) {
      ran++;
      lines += std::to_string(t / 1000) + ":" + said;
    }
  }
  // once after 60 s of input, again 60 s later, then at the first step 3 s after the input ends
  EXPECT_EQ(ran, 3) << lines;
  EXPECT_EQ(lines,
            "70:autosave: tick after 60 s of input\n"
            "130:autosave: tick after 60 s of input\n"
            "143:autosave: tick after 12 s of input\n")
      << lines;
}

TEST(Autosave, TheEdgesOfQuietAndOfTheLongestWait) {
  step steps[] = {
      {100000, 0, 1, ""},                                 // never any input
      {100000, 97000, 1, ""},                             // 3,000 ms quiet: runs
      {100000, 97001, 0, ""},                             // 2,999 ms: waits, the deferral begins
      {159999, 159000, 0, ""},                            // 59,999 ms of deferral: still waits
      {160000, 159500, 1, "autosave: tick after 60 s of input\n"},  // more than 59,999 ms
      {160500, 160400, 0, ""},                            // deferring again
      {164000, 160400, 1, "autosave: tick after 3 s of input\n"},
      {164500, 160400, 1, ""},
  };
  int64_t began = 0;
  for (const auto& s : steps) {
    char said[96];
    EXPECT_EQ(autosave_decide(s.now, s.last_input, &began, said, sizeof said), s.runs) << s.now;
    EXPECT_STREQ(said, s.said) << s.now;
  }
}
