// The effect catalogue's dumps on the simulated device: what the library reads of the stock's
// effect lists is what the stock holds.
#include <sstream>
#include <vector>

#include "tests/device/device.h"

namespace {

// What follows `prefix` on each line of `text` that holds it.
std::vector<std::string> lines_after(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (size_t at = line.find(prefix); at != std::string::npos) out.push_back(line.substr(at + prefix.size()));
  return out;
}

device_run dumps(int plugin_rows) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1", "SIM_KFX_PLUGINS=" + std::to_string(plugin_rows)};
  return run_device({kScreensFound, kKnobFxFound, "plugins", "kfx-table", "put /tmp/brakmod.cmd fxdump",
                     "wait-log fx: done,", "put /tmp/brakmod.cmd kfxdump", "wait-log kfx: done,", "quit"},
                    opt);
}

}  // namespace

TEST(FxCatalogue, FxdumpListsEveryEffectTheStockMakes) {
  device_run r = dumps(0);
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> stock = lines_after(r.out, "plugin "), ours = lines_after(r.log(), "fx: g=");
  ASSERT_FALSE(stock.empty()) << r.out;
  ASSERT_EQ(ours.size(), stock.size()) << r.log();
  for (size_t i = 0; i < stock.size(); i++) EXPECT_EQ("g=" + ours[i], stock[i]);
  EXPECT_TRUE(contains(r.log(), "fx: done, " + std::to_string(stock.size()) + " entries\n")) << r.log();
  EXPECT_TRUE(contains(r.out, "'VINT' name=\"Vintage Emulator\"")) << r.out;
}

TEST(FxCatalogue, KfxdumpListsEveryRowWithItsEffectId) {
  device_run r = dumps(42);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  std::vector<std::string> rows = lines_after(r.out, "kfx-row "), ours = lines_after(log, "kfx: row ");
  ASSERT_EQ(rows.size(), 70u) << r.out;
  ASSERT_EQ(ours.size(), 70u) << log;
  // The stock's "N uid=... 'X' name=... short=..." with the effect id between the uid and the name.
  for (size_t i = 0; i < rows.size(); i++) {
    size_t cut = ours[i].find(" id="), name = ours[i].find(" name=");
    ASSERT_NE(cut, std::string::npos) << ours[i];
    EXPECT_EQ(ours[i].substr(0, cut) + ours[i].substr(name), rows[i]);
  }
  // Vintage Emulator is the 26th of the built-in group, after the 11 effects of the first.
  EXPECT_TRUE(contains(log, "kfx: row 25 uid=0x56494e54 'VINT' id=37 name=\"Vintage Emulator\"")) << log;
  EXPECT_TRUE(contains(log, "kfx: row 69 uid=")) << log;
  EXPECT_TRUE(contains(log, " id=0 name=\"Plugin 42\"")) << log;
  EXPECT_TRUE(contains(log, "kfx:   K1 param 0 \"Time\"\n")) << log;
  EXPECT_TRUE(contains(log, "kfx:   SHIFT+K1 param 3 \"Sync\"\n")) << log;
  EXPECT_TRUE(contains(log, "kfx:   preset param 1 = 0.4\n")) << log;
  EXPECT_TRUE(contains(log, "kfx: done, 70 rows\n")) << log;
}
