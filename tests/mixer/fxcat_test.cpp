// The effect catalogue over stock lists laid out in this process's memory, for both row sizes.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/settings.h"
#include "log_capture.h"
#include "mixer/fxdump.h"
#include "mixer/fxfilter.h"
#include "mixer/fxlist.h"
#include "mixer/fxmap.h"
#include "ui/dialog.h"

namespace {

// Packs four characters with the first in the top byte, so "ACVg" gives 0x41435667. The casts to
// uint8_t keep a character above 0x7F from spreading its sign over the other bytes.
constexpr uint32_t uid(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

constexpr uintptr_t kScannerClass = 0x5CA77E2;

// What the fake locator returns, whatever its argument; the plugins constructor points it at its
// own manager.
uintptr_t located;
uintptr_t locate(uintptr_t) { return located; }

// Lays out a 32-byte string: the data pointer at 0, the length at 8, zeros after. The text is kept
// in a static deque because its elements stay in place as it grows; a short std::string holds its
// characters inside itself, so moving it would leave the pointer dangling.
void make_string(void* s, const char* text) {
  static std::deque<std::string> keep;
  const char* data = keep.emplace_back(text).c_str();
  std::memset(s, 0, 32);
  std::memcpy(s, &data, 8);
  uint64_t len = std::strlen(text);
  std::memcpy(static_cast<char*>(s) + 8, &len, 8);
}

int fake_param_count(uintptr_t) { return 4; }
// The index is used unchecked, so it must be below the 4 that fake_param_count reports.
int fake_param_name(uintptr_t, int i, void* s) {
  static const char* kNames[] = {"Drive", "Tone", "Level", "Mix"};
  make_string(s, kNames[i]);
  return 0;
}

// A Knob FX table of n rows: owner {pad, begin, end}, or the rows in the object itself.
struct table {
  size_t row_size;
  bool in_object;
  fxcat_stock st{};
  // The row bytes. publish() stores their address, so this must not be resized afterwards without
  // publishing again.
  std::vector<unsigned char> rows;
  // With separate rows, object[1] points here and words 1 and 2 hold the begin and end of the
  // rows; with rows in the object this stays unused.
  uintptr_t owner[4] = {};
  uintptr_t object[4] = {};
  // Backing for the name pointers in the rows. A deque, so that adding a text leaves the earlier
  // pointers valid.
  std::deque<std::string> texts;
  std::vector<std::vector<fx_preset>> presets;

  // Builds a table of n rows with empty knob slots, then installs its layout as the stock and
  // resets the dump's state. Building another table therefore replaces the stock for the whole
  // process.
  table(size_t size, bool inside, int n) : row_size(size), in_object(inside), rows(size * size_t(n)), presets(size_t(n)) {
    st.locate_manager = locate;
    st.scanner_class = kScannerClass;
    st.manager_scanner = 8;
    st.scanner_groups = 16;
    st.group_entries = 0;
    st.group_count = 8;
    st.knobfx_owner = 8;
    st.rows_in_object = inside;
    st.owner_rows = 8;
    st.row_size = size;
    // One byte short of 1,025 rows: 352 * 1025 = 360800 and 344 * 1025 = 352600. So 1,024 rows
    // pass and one more does not.
    st.row_bound = size == 352 ? 360799 : 352599;
    st.string_make = make_string;
    st.param_count = fake_param_count;
    st.param_name = fake_param_name;
    // Rows 0 to 27 take the stock names, with uids counting up from "ACVb"; later rows are
    // plugins, such as "Plugin 63". Tests rely on this numbering, for example uid("ACVb") + 3 for
    // row 3.
    for (int r = 0; r < n; r++) {
      set(r, r < 28 ? uid("ACVb") + uint32_t(r) : uid("PLG0") + uint32_t(r),
          r < 28 ? fxfilter_name(r) : ("Plugin " + std::to_string(r)).c_str());
      // The rows start out zeroed, and 0 is a valid parameter number, so an empty slot has to be
      // marked with -1.
      for (int k = 0; k < 6; k++) put32(r, kRowParam + kRowSlotStride * size_t(k), -1);
    }
    publish();
    fxdump_use_stock(&st);
    fxdump_reset_for_test();
  }
  // Writes begin and end into words 1 and 2 of the holder, which matches the offset 8 given in the
  // stock. With a separate owner, object[1] must lead to it; with rows in the object that word is
  // already the begin and is left alone.
  void publish() {
    uintptr_t* holder = in_object ? object : owner;
    holder[1] = reinterpret_cast<uintptr_t>(rows.data());
    holder[2] = holder[1] + rows.size();
    object[1] = in_object ? object[1] : reinterpret_cast<uintptr_t>(owner);
  }
  uintptr_t kfx() const { return reinterpret_cast<uintptr_t>(object); }
  unsigned char* row(int r) { return rows.data() + row_size * size_t(r); }
  void put32(int r, size_t off, int32_t v) { std::memcpy(row(r) + off, &v, 4); }
  void put_ptr(int r, size_t off, const void* p) { std::memcpy(row(r) + off, &p, 8); }
  // Stores the uid, a pointer to the name and a pointer to its first four characters as the short
  // name: "Vintage" gets "Vint".
  void set(int r, uint32_t u, const char* name) {
    std::memcpy(row(r), &u, 4);
    put_ptr(r, kRowName, texts.emplace_back(name).c_str());
    put_ptr(r, kRowShort, texts.emplace_back(std::string(name).substr(0, 4)).c_str());
  }
  // Unlike the row's name, a label is a string object inside the row itself, one per slot at the
  // slot stride.
  void knob(int r, int k, int param, const char* label) {
    put32(r, kRowParam + kRowSlotStride * size_t(k), param);
    make_string(row(r) + kRowLabel + kRowSlotStride * size_t(k), label);
  }
  // The row points straight into the stored vector, so the list is moved into place first and its
  // begin and end are taken afterwards.
  void preset_list(int r, std::vector<fx_preset> p) {
    presets[size_t(r)] = std::move(p);
    put_ptr(r, kRowPresets, presets[size_t(r)].data());
    put_ptr(r, kRowPresetsEnd, presets[size_t(r)].data() + presets[size_t(r)].size());
  }
};

// Sets the mask through the settings text, in decimal. Bit n hides the item that fxlist_item
// numbers n, which is not always the one at list position n.
void hide(uint64_t mask) {
  std::string text = "insfxoff=" + std::to_string(mask) + "\n";
  settings_read(text.data(), text.size(), "/tmp/test.cfg");
}

std::vector<std::string> names(uintptr_t kfx) {
  // Room for the longest list used here: 64 rows and 6 extras make 70.
  fx_list_entry e[80];
  int n = fxlist_get(kfx, e, 80);
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) out.push_back(e[i].name);
  return out;
}

// Parameter 0 runs a test with 352-byte rows behind an owner, 1 with 344-byte rows whose bounds
// lie in the object itself.
class RowSize : public ::testing::TestWithParam<int> {
 protected:
  size_t size() const { return GetParam() ? 344 : 352; }
  bool inside() const { return GetParam() != 0; }
  // The settings outlive a test, so a mask left by the previous one is cleared here.
  void SetUp() override { hide(0); }
};

// Checks the fixed list of 34, 28 stock rows with 6 extras set between them, by position and then
// through the table. Items 28 to 33 are the extras.
TEST_P(RowSize, TwentyEightRowsGiveTheInsertListInItsOrder) {
  table t(size(), inside(), 28);
  // hide indexes by list position: rows 0-11, three extras, rows 12-18, one, rows 19-24, two, rows 25-27
  std::vector<int> order;
  for (int r = 0; r <= 11; r++) order.push_back(r);
  order.insert(order.end(), {28, 29, 30});
  for (int r = 12; r <= 18; r++) order.push_back(r);
  order.push_back(32);
  for (int r = 19; r <= 24; r++) order.push_back(r);
  order.insert(order.end(), {31, 33, 25, 26, 27});
  for (int pos = 0; pos < kFxInsertList; pos++) EXPECT_EQ(fxlist_item(pos, nullptr), order[size_t(pos)]) << pos;
  std::vector<std::string> want;
  for (int pos = 0; pos < kFxInsertList; pos++) {
    const char* name = nullptr;
    ASSERT_GE(fxlist_item(pos, &name), 0) << pos;
    want.push_back(name);
  }
  EXPECT_EQ(names(t.kfx()), want);
  EXPECT_EQ(want[12], "VAZ Compressor");
  EXPECT_EQ(want[22], "VAZ Lo-Fi");
  EXPECT_EQ(want[30], "VAZ Pitch Shifter");
  EXPECT_EQ(want[33], "Tape Emulator");
  EXPECT_EQ(fxlist_item(34, nullptr), -1);
  EXPECT_EQ(fxlist_item(-1, nullptr), -1);
  const char* n;
  EXPECT_EQ(fxlist_item(29, &n), 31);
  EXPECT_STREQ(n, "VAZ Stereo Width");
  fx_list_entry e[40];
  ASSERT_EQ(fxlist_get(t.kfx(), e, 40), 34);
  // The same extra goes by two numbers: fxlist_item calls position 13 item 29, while the list
  // entry carries row -11.
  EXPECT_EQ(e[13].row, -11);
  EXPECT_EQ(e[13].uid, uid("ACvT"));
  EXPECT_EQ(e[13].group, 2u);
  // A short buffer gets the first entries and the count written, not the full length of the list.
  EXPECT_EQ(fxlist_get(t.kfx(), e, 3), 3);
  EXPECT_EQ(fxlist_get(0, e, 40), 0);
}

TEST_P(RowSize, HideMaskFiltersUnlessEverythingIsHidden) {
  table t(size(), inside(), 28);
  // All 34 bits set would leave an empty list, so the mask is ignored and everything is shown.
  hide((1ULL << 34) - 1);
  EXPECT_EQ(names(t.kfx()).size(), 34u);
  hide(1ULL << 11);  // "Bus Compressor"
  auto got = names(t.kfx());
  ASSERT_EQ(got.size(), 33u);
  EXPECT_EQ(got[10], "BP Filter");
  // Hiding item 11 moves the rest up by one: the compressor from position 12 to 11, "Mother
  // Ducker" from 13 to 12.
  EXPECT_EQ(got[11], "VAZ Compressor");
  EXPECT_EQ(got[12], "Mother Ducker");
  EXPECT_EQ(got[13], "Mother Ducker Input");
  // Bit 29 is item 29, "Mother Ducker" at position 13, and not "VAZ Stereo Width", which stands at
  // position 29 but is item 31. With bit 0 as well, 34 - 2 = 32 remain.
  hide(1ULL << 29 | 1ULL << 0);  // an extra and a row
  got = names(t.kfx());
  EXPECT_EQ(got.size(), 32u);
  EXPECT_EQ(got[0], "Diff Delay");
  EXPECT_EQ(std::count(got.begin(), got.end(), "Mother Ducker"), 0);
}

TEST_P(RowSize, SeventyRowsListSixtyFourAndDumpAllWithOneNotice) {
  table t(size(), inside(), 70);
  EXPECT_EQ(fxdump_kfx_rows(t.kfx()), 64);
  // The extras come on top of the limit, so 64 listed rows and 6 extras give 70 names, equal to
  // the 70 table rows by chance.
  EXPECT_EQ(names(t.kfx()).size(), 64u + 6u);
  char buf[24];
  EXPECT_EQ(fxdump_row_name(t.kfx(), 63, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "Plugin 63");
  EXPECT_EQ(fxdump_row_name(t.kfx(), 64, buf, sizeof buf), 0);
  // The dump walks the whole table, so it reaches row 69, which the lists leave out.
  fxdump_kfx(1, t.kfx());
  std::string log = log_text();
  EXPECT_NE(log.find("kfx: row 69 "), std::string::npos);
  EXPECT_NE(log.find("kfx: done, 70 rows"), std::string::npos);

  // Occupies the dialog first. A notice that can't open must not count as shown, or the user would
  // miss it for the rest of the process.
  dialog_spec other{};
  other.title = "OTHER";
  other.b3_label = "OK";
  ASSERT_EQ(dialog_ask(&other), 0);
  fxdump_limit_notice(t.kfx());  // another dialog is open: the next showing tries again
  EXPECT_EQ(count_of(log_text(), "fx: 70 Knob FX rows, lists show 64: notice"), 0);
  // Note 14 with 127 and then 0 answers the open dialog and closes it, which frees the way for the
  // notice.
  dialog_note(14, 127), dialog_note(14, 0);
  fxdump_limit_notice(t.kfx());
  EXPECT_EQ(dialog_open(), 1);
  dialog_note(14, 127), dialog_note(14, 0);
  fxdump_limit_notice(t.kfx());
  EXPECT_EQ(dialog_open(), 0) << "once per process";
  EXPECT_EQ(count_of(log_text(), "fx: 70 Knob FX rows, lists show 64: notice"), 1);
}

// A name keeps at most 23 characters and its terminator, and bytes that can't be printed become
// dots. Plugin rows follow the 34 fixed entries, so rows 28 and 29 are entries 34 and 35.
TEST_P(RowSize, PluginNamesAreCutAndMadePrintable) {
  table t(size(), inside(), 30);
  t.set(28, uid("PLGa"), "A plugin name that is forty chars long!!");
  t.set(29, uid("PLGb"), "Bad\x01name\xff");
  fx_list_entry e[40];
  int n = fxlist_get(t.kfx(), e, 40);
  ASSERT_EQ(n, 36);
  EXPECT_STREQ(e[34].name, "A plugin name that is f");
  EXPECT_EQ(e[34].group, 7u);
  EXPECT_STREQ(e[35].name, "Bad.name.");
  fx_row_info info;
  ASSERT_EQ(fxmap_get_row(t.kfx(), 28, &info), 1);
  EXPECT_STREQ(info.name, "A plugin name that is f");
  // A name pointer to memory that can't be read costs the name and not the row: the call still
  // returns 1, with "?" in its place.
  t.put_ptr(29, kRowName, reinterpret_cast<void*>(0x1000));
  ASSERT_EQ(fxmap_get_row(t.kfx(), 29, &info), 1);
  EXPECT_STREQ(info.name, "?");
}

// A uid may belong to both a stock row and an extra. Here row 29 is given the uid of extra -10, so
// both ids come back, the row first, and a buffer of one keeps just the row.
TEST_P(RowSize, RowsByUidPutStockRowsBeforeTheExtra) {
  table t(size(), inside(), 30);
  t.set(29, uid("aFCp"), "Stock Comp");
  int ids[4];
  ASSERT_EQ(fxmap_rows(t.kfx(), uid("aFCp"), ids, 2), 2);
  EXPECT_EQ(ids[0], 29);
  EXPECT_EQ(ids[1], -10);
  EXPECT_EQ(fxmap_rows(t.kfx(), uid("aFCp"), ids, 1), 1);
  // The extras don't depend on the table, so their ids are found without a Knob FX object too.
  EXPECT_EQ(fxmap_rows(0, uid("aFPS"), ids, 4), 1);
  EXPECT_EQ(ids[0], -15);
  EXPECT_EQ(fxmap_rows(t.kfx(), uid("none"), ids, 4), 0);
}

TEST_P(RowSize, KnobViews) {
  table t(size(), inside(), 28);
  t.knob(3, 0, 2, "Time");
  // Labels are cut to 15 characters, which here leaves a space at the end.
  t.knob(3, 4, 7, "A label longer than fifteen");
  fx_row_info info;
  ASSERT_EQ(fxmap_get_row(t.kfx(), 3, &info), 1);
  EXPECT_STREQ(info.name, "Sample Delay");
  EXPECT_EQ(info.params[0], 2);
  EXPECT_STREQ(info.labels[0], "Time");
  EXPECT_EQ(info.params[1], -1);
  EXPECT_STREQ(info.labels[1], "");
  EXPECT_STREQ(info.labels[4], "A label longer ");
  // The extras bring their own knob view: slot 3 of -15 drives parameter 0 under "Fine" with 481
  // steps, against 49 for slot 0.
  ASSERT_EQ(fxmap_get_row(t.kfx(), -15, &info), 1);
  EXPECT_EQ(info.params[3], 0);
  EXPECT_STREQ(info.labels[3], "Fine");
  EXPECT_EQ(info.steps[0], 49u);
  EXPECT_EQ(info.steps[3], 481u);
  // Both ends of the id range: 28 is one past the last row of this table, -16 one past the last
  // extra.
  EXPECT_EQ(fxmap_get_row(t.kfx(), 28, &info), 0);
  EXPECT_EQ(fxmap_get_row(t.kfx(), -16, &info), 0);
  EXPECT_EQ(fxmap_get(t.kfx(), uid("ACVb") + 3, &info), 1);
  EXPECT_STREQ(info.name, "Sample Delay");
  EXPECT_EQ(fxmap_get(t.kfx(), uid("none"), &info), 0);
}

// Filling writes the parameter and label together and returns 1. A slot in use or an unknown uid
// gives -1, with the used slot left as it was; no Knob FX object gives 0.
TEST_P(RowSize, FillSlotRefusesASlotInUse) {
  table t(size(), inside(), 28);
  t.set(25, uid("VINT"), "Vintage Emulator");
  EXPECT_EQ(fxmap_fill_slot(1, t.kfx(), uid("VINT"), 1, 1, "Mix"), 1);
  fx_row_info info;
  fxmap_get_row(t.kfx(), 25, &info);
  EXPECT_EQ(info.params[1], 1);
  EXPECT_STREQ(info.labels[1], "Mix");
  EXPECT_EQ(fxmap_fill_slot(1, t.kfx(), uid("VINT"), 1, 5, "Other"), -1);
  fxmap_get_row(t.kfx(), 25, &info);
  EXPECT_EQ(info.params[1], 1);
  EXPECT_STREQ(info.labels[1], "Mix");
  EXPECT_EQ(fxmap_fill_slot(1, t.kfx(), uid("none"), 1, 1, "Mix"), -1);
  EXPECT_EQ(fxmap_fill_slot(1, 0, uid("VINT"), 1, 1, "Mix"), 0);
}

// Slots 0 and 3 take "Drive" and "Mix" from the effect's parameter names, slot 1 keeps its own
// label, and slot 2 names parameter 9 of an effect with 4. Two labels are filled, hence the result
// 2.
TEST_P(RowSize, PluginLabelsFillOnlyEmptyLabelsOfPluginRows) {
  table t(size(), inside(), 30);
  t.put32(28, kRowParam, 0);
  t.knob(28, 1, 1, "Kept");
  t.put32(28, kRowParam + 2 * kRowSlotStride, 9);  // beyond the effect's count
  t.knob(28, 3, 3, "");
  // Stands in for an effect object: an address whose first word is not null. The fake parameter
  // functions ignore it.
  uintptr_t vtable = 1;
  uintptr_t effect = reinterpret_cast<uintptr_t>(&vtable);
  EXPECT_EQ(fxmap_plugin_labels(t.kfx(), 28, effect), 2);
  fx_row_info info;
  fxmap_get_row(t.kfx(), 28, &info);
  EXPECT_STREQ(info.labels[0], "Drive");
  EXPECT_STREQ(info.labels[1], "Kept");
  EXPECT_STREQ(info.labels[3], "Mix");
  // Row 27 is the last stock row, and labels are filled from row 28 on.
  EXPECT_EQ(fxmap_plugin_labels(t.kfx(), 27, effect), 0);
  EXPECT_EQ(fxmap_plugin_labels(t.kfx(), 28, 0), 0);
}

TEST_P(RowSize, PresetsSkipBadPairs) {
  table t(size(), inside(), 28);
  // The pair with parameter -1 is dropped and the next one closes the gap, so 4 arrives at index
  // 1.
  t.preset_list(0, {{2, 0.5f}, {-1, 1.0f}, {4, 0.25f}});
  fx_list_entry e{};
  e.row = 0;
  fx_preset p[8];
  ASSERT_EQ(fxlist_preset(t.kfx(), &e, p, 8), 2);
  EXPECT_EQ(p[1].param, 4);
  EXPECT_FLOAT_EQ(p[1].value, 0.25f);
  // Extras have presets of their own, looked up by their negative row; -10 has at least two pairs
  // and -12 has none.
  e.row = -10;
  ASSERT_EQ(fxlist_preset(t.kfx(), &e, p, 2), 2);
  EXPECT_EQ(p[0].param, 0);
  EXPECT_FLOAT_EQ(p[0].value, 1.0f);
  EXPECT_EQ(p[1].param, 1);
  e.row = -12;
  EXPECT_EQ(fxlist_preset(t.kfx(), &e, p, 8), 0);
  // At 8 bytes a pair, 65 pairs make the 520 bytes. The list is refused whole rather than cut to
  // the buffer.
  std::vector<fx_preset> many(65, fx_preset{1, 1.0f});
  t.preset_list(1, many);  // 520 bytes: above the bound
  e.row = 1;
  EXPECT_EQ(fxlist_preset(t.kfx(), &e, p, 8), 0);
}

TEST_P(RowSize, WithoutAKnobFxObjectOnlyTheExtrasIdsRemain) {
  table t(size(), inside(), 28);
  fx_list_entry e{};
  e.row = -10;
  fx_preset p[8];
  EXPECT_EQ(fxlist_preset(0, &e, p, 8), 0);
  fx_row_info info;
  // Filled with junk so that the checks below show the call clearing the struct even when it
  // fails.
  std::memset(&info, 0x5A, sizeof info);
  EXPECT_EQ(fxmap_get_row(0, -15, &info), 0);
  EXPECT_EQ(info.name[0], 0) << "zeroed first";
  EXPECT_EQ(info.steps[0], 0u);
  EXPECT_EQ(fxmap_get(0, uid("aFPS"), &info), 0);
  int ids[2];
  ASSERT_EQ(fxmap_rows(0, uid("aFPS"), ids, 2), 1) << "the extra's id in every case";
  EXPECT_EQ(ids[0], -15);
}

TEST_P(RowSize, TableBounds) {
  // 1,024 rows fit the bound, 1,025 do not; a length off the row size is no table.
  for (int n : {1024, 1025}) {
    table t(size(), inside(), n);
    EXPECT_EQ(fxdump_kfx_rows(t.kfx()), n == 1024 ? 64 : 0) << n;
  }
  table t(size(), inside(), 3);
  uintptr_t* holder = inside() ? t.object : t.owner;
  // Takes one byte off the end, so three rows of 352 bytes become 1055, which is not a multiple of
  // the row size. An end equal to the begin, tried next, counts as no rows.
  holder[2] -= 1;
  EXPECT_EQ(fxdump_kfx_rows(t.kfx()), 0);
  holder[2] = holder[1];
  EXPECT_EQ(fxdump_kfx_rows(t.kfx()), 0);
}

// Runs each RowSize test once per layout.
INSTANTIATE_TEST_SUITE_P(Builds, RowSize, ::testing::Values(0, 1));

// PluginManager {vt, scanner}; scanner {class, pad, begin, end}; groups {entries, count}.
struct plugins {
  // 32 bytes, which is the stride of the group list; the byte offsets in the group list test are
  // multiples of it.
  struct group {
    uintptr_t entries;
    uint32_t count, pad;
    uint64_t rest[2];
  };
  // The groups point into the inner vectors. Growing the outer vector moves those but keeps their
  // heap buffers, so the addresses taken earlier hold.
  std::vector<std::vector<unsigned char>> entries;
  std::vector<group> groups;
  uintptr_t scanner[4] = {kScannerClass, 0, 0, 0};
  uintptr_t manager[2] = {0, 0};
  // Built before the constructor's body runs, so the stock and its locator are in place by then.
  // The struct holds addresses of its own members and must not be copied or moved.
  table t{352, false, 28};

  explicit plugins(std::initializer_list<std::vector<uint32_t>> uids) {
    for (auto& g : uids) {
      // An empty group still gets one entry's worth of bytes, so its pointer is not null.
      auto& e = entries.emplace_back(kFxEntrySize * (g.size() ? g.size() : 1));
      for (size_t i = 0; i < g.size(); i++) std::memcpy(e.data() + kFxEntrySize * i + kFxEntryUid, &g[i], 4);
      groups.push_back({reinterpret_cast<uintptr_t>(e.data()), uint32_t(g.size()), 0, {}});
    }
    // Taken after the loop, because push_back can move the groups.
    scanner[2] = reinterpret_cast<uintptr_t>(groups.data());
    scanner[3] = scanner[2] + groups.size() * sizeof(group);
    manager[1] = reinterpret_cast<uintptr_t>(scanner);
    located = reinterpret_cast<uintptr_t>(manager);
  }
};

// Ids start at 1 and run on across groups: "CCMP" comes after 2 + 3 entries, so it is 6. An id of
// 0 means not found.
TEST(EffectId, CountsAcrossGroupsAndStopsAtABadGroup) {
  plugins p({{1, 2}, {3, 4, 5}, {uid("CCMP"), 7}});
  EXPECT_EQ(fxdump_effect_id(1, uid("CCMP")), 6u);
  EXPECT_EQ(fxdump_effect_id(1, 2), 2u);
  EXPECT_EQ(fxdump_effect_id(1, 99), 0u);
  EXPECT_EQ(fxdump_effect_id(0, 2), 0u);
  // A count of 2000 is refused and ends the walk there. What lies behind that group is lost, while
  // uid 2 in group 0 keeps its id.
  p.groups[1].count = 2000;
  EXPECT_EQ(fxdump_effect_id(1, uid("CCMP")), 0u);
  EXPECT_EQ(fxdump_effect_id(1, 2), 2u);
}

TEST(EffectId, WrongScannerOrGroupListGivesNothingAndLocatesAgain) {
  plugins p({std::vector<uint32_t>{1}});
  p.scanner[0] = 0x1234;
  EXPECT_EQ(fxdump_effect_id(1, 1), 0u);
  EXPECT_NE(log_text().find("scanner"), std::string::npos);
  // The failed lookup must not stick: with the class word right again, the next call finds the
  // entry without any reset.
  p.scanner[0] = kScannerClass;
  EXPECT_EQ(fxdump_effect_id(1, 1), 1u);
  // The count is handed out whenever begin is set and not above end, a refused list too.
  struct {
    // The end of the list in bytes from its begin. At 32 bytes a group, 2080 is 65 groups and over
    // the limit, 2048 is 64 and fits, 33 is no whole number of groups, and -32 puts the end before
    // the begin.
    int end;
    bool list;
    unsigned long count;
  } cases[] = {{2080, false, 65}, {2048, true, 64}, {33, false, 1}, {0, true, 0}, {-32, false, 0}};
  for (const auto& c : cases) {
    p.scanner[3] = p.scanner[2] + uintptr_t(intptr_t(c.end));
    // Starts at 99 so that a count left unwritten would fail the check, even where 0 is expected.
    unsigned long count = 99;
    EXPECT_EQ(fxdump_groups(1, &count) != 0, c.list) << c.end;
    EXPECT_EQ(count, c.count) << c.end;
  }
  EXPECT_NE(log_text().find("fx: bad group list"), std::string::npos);
}

TEST(EffectId, AnUnreadableBlockIsReadEntryByEntry) {
  // Group 0's eight entries end in an unmapped page: five readable, three not (uid 0).
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  auto* m = static_cast<unsigned char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(m, MAP_FAILED);
  // Five entries end exactly at the page boundary, so entry 5 is the first that lies wholly in the
  // page unmapped below.
  unsigned char* entries = m + page - 5 * kFxEntrySize;
  for (uint32_t i = 0; i < 5; i++) {
    uint32_t u = 100 + i;
    std::memcpy(entries + kFxEntrySize * i + kFxEntryUid, &u, 4);
  }
  munmap(m + page, page);
  plugins p({{1, 2}, {uid("CCMP")}});
  p.groups[0].entries = reinterpret_cast<uintptr_t>(entries);
  p.groups[0].count = 8;
  EXPECT_EQ(fxdump_effect_id(1, 103), 4u);
  // The eight entries of group 0 count towards the id even where they can't be read: 8 + 1 = 9.
  EXPECT_EQ(fxdump_effect_id(1, uid("CCMP")), 9u) << "the walk goes on past the unreadable entries";
  // Entry 5 is the first with uid 0, and ids start at 1, so the answer is 6.
  EXPECT_EQ(fxdump_effect_id(1, 0), 6u) << "an unreadable uid reads as 0";
  munmap(m, page);
}

TEST(Dump, ListsEveryEntryWithItsTexts) {
  plugins p({{uid("FLBP")}, {uid("VINT"), uid("ACVg")}});
  const char* name = "Flex\tBeat";
  const char* format = "VST2";
  // Copies the pointer and not the characters: an entry holds the address of its text. The other
  // entries keep null there and are logged as "?".
  std::memcpy(p.entries[0].data() + kFxEntryName, &name, 8);
  std::memcpy(p.entries[0].data() + kFxEntryFormat, &format, 8);
  fxdump_run(1);
  std::string log = log_text();
  EXPECT_NE(log.find("fx: g=0 i=0 uid=0x464c4250 'FLBP' name=\"Flex.Beat\" format=\"VST2\""), std::string::npos);
  EXPECT_NE(log.find("fx: g=1 i=1 uid=0x41435667 'ACVg' name=\"?\" format=\"?\""), std::string::npos);
  EXPECT_NE(log.find("fx: done, 3 entries"), std::string::npos);
  // Row 2 now shares its uid with the first entry of group 1, so the dump gives it that entry's
  // effect id, 1 + 1 = 2. Slot 4 is logged as SHIFT+K2.
  p.t.set(2, uid("VINT"), "Vintage");
  p.t.knob(2, 4, 3, "Age");
  p.t.preset_list(2, {{3, 0.5f}});
  fxdump_kfx(1, p.t.kfx());
  log = log_text();
  EXPECT_NE(log.find("kfx: row 2 uid=0x56494e54 'VINT' id=2 name=\"Vintage\" short=\"Vint\""), std::string::npos);
  EXPECT_NE(log.find("kfx:   SHIFT+K2 param 3 \"Age\""), std::string::npos);
  EXPECT_NE(log.find("kfx:   preset param 3 = 0.5"), std::string::npos);
}

TEST(Filter, NamesGroupsAndIconBlend) {
  EXPECT_STREQ(fxfilter_name(27), "Tape Emulator");
  EXPECT_STREQ(fxfilter_name(28), "?");
  EXPECT_EQ(fxfilter_group(-1), 0);
  EXPECT_EQ(fxfilter_group(11), 2);
  EXPECT_EQ(fxfilter_group(40), 7);
  for (int g = 1; g <= 7; g++) {
    int covered = 0;
    for (int y = 0; y < kFxIconH; y++)
      for (int x = 0; x < kFxIconW; x++) covered += fxfilter_icon_cover(g, x, y) > 0;
    EXPECT_GT(covered, 20) << g;
  }
  // A 20 x 10 buffer showing the screen from (100, 50): the icon lands at (102, 52) and is cut.
  std::vector<uint32_t> px(200, 0x00204060);
  // The icon is drawn 12 right and 2 below the given corner (90, 50), which is (2, 2) in this
  // buffer.
  fxfilter_icon(px.data(), 20, 10, 100, 50, 1, 90, 50, 0xFFFFFF);
  int x0 = 2, y0 = 2;
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 20; x++) {
      // Also asked for points left of and above the icon, such as (-2, -2), where the cover has to
      // be 0 for the background to stay.
      int c = fxfilter_icon_cover(1, x - x0, y - y0);
      uint32_t want = 0x00204060;
      if (c) {
        // Blends towards white by the cover, rounding down: 0x20 at a cover of 128 becomes 32 +
        // 223 * 128 / 255 = 143, and a cover of 255 gives 255.
        auto ch = [&](int v) { return v + (255 - v) * c / 255; };
        want = uint32_t(ch(0x20)) << 16 | uint32_t(ch(0x40)) << 8 | uint32_t(ch(0x60));
      }
      ASSERT_EQ(px[size_t(y * 20 + x)], want) << x << "," << y;
    }
  std::vector<uint32_t> dark(4, 0x00FFFFFF);
  // With the corner at (0, 0) the icon starts at (12, 2), so the first pixel is its point (1, 1),
  // covered in full and turned black.
  fxfilter_icon(dark.data(), 2, 2, 13, 3, 1, 0, 0, 0x000000);  // screen (13..14, 3..4): bar 1
  EXPECT_EQ(dark[0], 0u);
  std::vector<uint32_t> same(4, 0x00123456);
  // Group 8 has no icon, so the buffer must come back unchanged.
  fxfilter_icon(same.data(), 2, 2, 0, 0, 8, 0, 0, 0);
  EXPECT_EQ(same[0], 0x00123456u);
}

}  // namespace
