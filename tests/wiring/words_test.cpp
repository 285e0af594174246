// The command file's key words over stand-in modules: which pads they reach, what they refuse.
#include <gtest/gtest.h>

#include <string>

#include "sample/keydet.h"
#include "sample/keyset.h"
#include "wiring/wiring.h"

namespace {

// Runs command lines through the real word table while the functions below replace the key modules
// and write each call into one string. The pad asked for in keyset_pad_sample is remembered and
// printed by the post or log that follows, which ties the two calls together. An empty string
// means the line was refused.
std::string calls;
int asked_pad;
void note(const std::string& s) { calls += (calls.empty() ? "" : ", ") + s; }

}  // namespace

uintptr_t keyset_pad_sample(int pad) {
  asked_pad = pad;
  return 0x5a00;
}
void keyset_post(uintptr_t sample, int pitch, int mode, int has) {
  // A trailing " ?" appears if the sample passed on is not the one keyset_pad_sample returned.
  note("post " + std::to_string(pitch) + " " + std::to_string(mode) + " " + std::to_string(has) + " pad " +
       std::to_string(asked_pad) + (sample == 0x5a00 ? "" : " ?"));
}
void keyset_log(uintptr_t sample, const char* tag) {
  note(std::string("log ") + tag + " pad " + std::to_string(asked_pad) + (sample == 0x5a00 ? "" : " ?"));
}
void keydet_request_pad(int pad) { note("det " + std::to_string(pad)); }
void keydet_request_selected() { note("det selected"); }

namespace {

TEST(Words, KeyWordsReachTheirPadsAndRefuseOthers) {
  synth_use_words(wiring_words());
  struct Case {
    const char* line;
    const char* calls;
  } cases[] = {
      {"keyset 7 2 1", "post 7 2 1 pad -1"},
      {"keyset 3 1 1 5", "post 3 1 1 pad 5"},
      {"keyset 0 0 0 127", "post 0 0 0 pad 127"},
      {"keyset 3 1 1 -5", ""},
      {"keyset 3 1 1 200", ""},
      {"keyset 3 1", ""},
      {"keyget", "log get pad -1"},
      {"keyget 127", "log get pad 127"},
      {"keyget -1", ""},
      {"keyget 128", ""},
      {"keydet", "det selected"},
      {"keydet 4", "det 4"},
      {"keydet 4 9", "det 4, det 9"},
      {"keydet 4 9 11", "det 4, det 9"},
      {"keydet 4 128", ""},
      {"keydet -1", ""},
  };
  // Arguments are checked before anything runs: "keydet 4 128" does not even reach pad 4, while a
  // third pad is ignored.
  for (const Case& c : cases) {
    calls.clear();
    asked_pad = -99;
    synth_run_line(c.line);
    EXPECT_EQ(calls, c.calls) << c.line;
  }
}

}  // namespace
