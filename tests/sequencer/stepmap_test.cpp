// The SHIFT + SAMPLE handler's word over a buffer of words: compared whole, written once per
// change of the setting.
#include <gtest/gtest.h>

#include <vector>

#include "sequencer/stepmap.h"

namespace {

uint32_t code[kStepmapWords];
int stores;
bool store_fails;

uint32_t read(uintptr_t at) { return *reinterpret_cast<const uint32_t*>(at); }
int store(uintptr_t at, uint32_t word) {
  if (store_fails) return -1;
  stores++;
  *reinterpret_cast<uint32_t*>(at) = word;
  return 0;
}
const stepmap_io io{read, store};

std::vector<uint32_t> stock_words() {
  std::vector<uint32_t> w(kStepmapWords);
  for (int i = 0; i < kStepmapWords; i++) w[size_t(i)] = 0xd503201fu + uint32_t(i);
  w[kStepmapModeWord] = kStepmapInputConfig;
  return w;
}

void reset(const std::vector<uint32_t>& words) {
  for (int i = 0; i < kStepmapWords; i++) code[i] = words[size_t(i)];
  stores = 0;
  store_fails = false;
}

}  // namespace

// One test: the module keeps the address it found for the process.
TEST(Stepmap, ChecksEveryWordAndWritesOncePerChange) {
  std::vector<uint32_t> words = stock_words();
  for (int i : {0, 13, 19}) {
    reset(words);
    code[i] ^= 1;
    EXPECT_EQ(stepmap_start(uintptr_t(code), words.data(), 1, &io), -1) << "word " << i;
    EXPECT_EQ(stores, 0);
  }
  reset(words);
  store_fails = true;
  ASSERT_EQ(stepmap_start(uintptr_t(code), words.data(), 1, &io), 0);
  EXPECT_EQ(code[kStepmapModeWord], kStepmapInputConfig) << "a page that stays read-only: unchanged";
  store_fails = false;
  stepmap_apply(1);
  EXPECT_EQ(code[kStepmapModeWord], kStepmapStepEdit);
  stepmap_apply(1);
  EXPECT_EQ(stores, 1) << "the same setting writes nothing";
  stepmap_apply(0);
  EXPECT_EQ(code[kStepmapModeWord], kStepmapInputConfig);
  EXPECT_EQ(stores, 2);
}
