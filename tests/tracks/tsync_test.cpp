// Track sync: commands submitted during the stock's sync step are performed at once, others go
// to the stock, and the synced track is armed alone afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "tracks/trksel/trksel.h"

namespace L = stock_layout;

namespace {

std::vector<std::string> calls;

uint64_t perform_ok(uintptr_t) { return calls.push_back("perform"), 0; }
uint64_t perform_fails(uintptr_t) { return calls.push_back("perform"), 7; }

struct command {
  const void* vtable;
  int32_t kind;
  int32_t pad;
};
const void* vt_ok[4] = {reinterpret_cast<const void*>(perform_ok)};
const void* vt_fails[4] = {reinterpret_cast<const void*>(perform_fails)};
command kind1{vt_ok, 1, 0}, failing{vt_fails, 1, 0}, kind2{vt_ok, 2, 0};

void sync_step(uintptr_t, uintptr_t) {
  trksel_submit(0x1, uintptr_t(&kind1), 0x9);
  trksel_submit(0x1, uintptr_t(&failing), 0x9);
  trksel_submit(0x1, uintptr_t(&kind2), 0x9);
}

}  // namespace

TEST(TrackSync, CommandsOfTheSyncArePerformedAtOnce) {
  static_assert(L::command_perform_slot == 0 && L::command_kind == 8);
  static const tsync_stock fake = {[](uintptr_t, uintptr_t, uintptr_t) { return calls.push_back("stock submit"), 0; },
                                   sync_step, [](uintptr_t track) { calls.push_back("arm " + std::to_string(track)); },
                                   0};
  tsync_use_stock(fake, 0);
  trksel_tsync(0x5, 0x40);
  trksel_submit(0x1, uintptr_t(&kind1), 0x9);  // after the sync: the stock's undo history again
  EXPECT_EQ(calls, std::vector<std::string>({"perform", "perform", "stock submit", "arm 64", "stock submit"}));
  calls.clear();
  trksel_tsync(0x5, 0);  // no track: nobody is armed
  EXPECT_EQ(calls, std::vector<std::string>({"perform", "perform", "stock submit"}));
}
