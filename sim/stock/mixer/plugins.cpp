// The stock effect lists: the plugin scanner's groups of every effect the stock makes, and the
// Knob FX table (28 built-in rows, then SIM_KFX_PLUGINS plugin rows).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "sim/stock/commands.h"
#include "sim/stock/mixer/effects.h"
#include "sim/stock/objects.h"
#include "sim/stock/stock.h"

namespace {

constexpr uint32_t uid_of(const char* s) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

struct builtin {
  const char* uid;
  const char* name;
  const char* short_name;
};
// The stock's own names and uids of the built-in rows, in the table's order.
const builtin kRows[28] = {
    {"ADly", "Delay", "DLY"},          {"ADdl", "Diff Delay", "DDL"},     {"ATdl", "Tape Delay", "TDL"},
    {"ASdl", "Sample Delay", "SDL"},   {"ARvS", "Reverb Small", "RVS"},   {"ARvM", "Reverb Medium", "RVM"},
    {"ARvL", "Reverb Large", "RVL"},   {"ASpr", "Spring Reverb", "SPR"},  {"AHpf", "HP Filter", "HPF"},
    {"ALpf", "LP Filter", "LPF"},      {"ABpf", "BP Filter", "BPF"},      {"ABus", "Bus Compressor", "BUS"},
    {"ALim", "Limiter", "LIM"},        {"APmp", "Pumper", "PMP"},         {"ATrn", "Transient", "TRN"},
    {"AGat", "Noise Gate", "GAT"},     {"AAmp", "Amp Sim", "AMP"},        {"ATub", "Tube Drive", "TUB"},
    {"AClp", "Soft Clipper", "CLP"},   {"AEns", "Ensemble", "ENS"},       {"AChr", "Multi-Chorus", "CHR"},
    {"APhs", "Phaser", "PHS"},         {"AFln", "Flanger", "FLN"},        {"AWah", "Auto-Wah", "WAH"},
    {"APan", "Auto-Pan", "PAN"},       {"VINT", "Vintage Emulator", "VIN"}, {"AVnl", "Vinyl Emulator", "VNL"},
    {"ATpe", "Tape Emulator", "TPE"},
};
// Effects outside the table: performance effects, the Knob FX default and the extras.
const builtin kOthers[] = {
    {"PCtl", "Pad FX", ""},           {"FLBP", "Flex Beat", ""},        {"CCMP", "Color Comp", ""},
    {"ACVb", "Knob FX", ""},          {"ACVg", "Knob FX Gate", ""},     {"aFCp", "VAZ Compressor", ""},
    {"ACvT", "Mother Ducker", ""},    {"ACVT", "Mother Ducker Input", ""}, {"aFSW", "VAZ Stereo Width", ""},
    {"aFLF", "VAZ Lo-Fi", ""},        {"aFPS", "VAZ Pitch Shifter", ""},
};
// The scanner's second group is the table's rows in order, except that the two filters lie in a
// third group, so their effect ids are the stock's own (41 and 45); two more effects take their
// places here.
const builtin kInPlaceOfFilters[] = {{"ACmb", "Comb Filter", ""}, {"AFmt", "Formant Filter", ""}};
constexpr int kHpRow = 8, kLpRow = 9, kLimiterRow = 12;
const builtin kFilters[] = {
    {"ASvf", "State Variable Filter", ""}, {"AHpf", "HP Filter", "HPF"}, {"ABsf", "Band Stop", ""},
    {"ALsh", "Low Shelf", ""},             {"AHsh", "High Shelf", ""},   {"ALpf", "LP Filter", "LPF"},
};

std::vector<PluginEntry> group_a, group_b, group_c;
std::vector<PluginGroup> groups;
std::vector<StockKnobFxRow> rows;
std::deque<std::string> texts;
std::vector<KnobFxPreset> presets[2];

PluginEntry entry(const builtin& b, const char* format) {
  PluginEntry e{};
  e.name = b.name;
  e.format = format;
  e.uid = uid_of(b.uid);
  return e;
}

void slot(StockKnobFxRow& r, int k, int param, const char* label) {
  r.slots[k].param = param;
  stock_string_make(&r.slots[k].label, label);
}

StockKnobFxRow row_of(uint32_t uid, const char* name, const char* short_name) {
  StockKnobFxRow r{};
  r.uid = uid;
  r.name = name;
  r.short_name = short_name;
  for (int k = 0; k < 6; k++) r.slots[k].param = -1;
  return r;
}

void build_rows() {
  if (!rows.empty()) return;
  int plugins = getenv("SIM_KFX_PLUGINS") ? atoi(getenv("SIM_KFX_PLUGINS")) : 0;
  if (plugins < 0 || plugins > 996) plugins = 0;
  rows.reserve(size_t(28 + plugins));
  for (const builtin& b : kRows) rows.push_back(row_of(uid_of(b.uid), b.name, b.short_name));
  // Knobs and presets the stock gives its first rows; the rest come with their effects.
  slot(rows[0], 0, 0, "Time");
  slot(rows[0], 1, 1, "Feedback");
  slot(rows[0], 2, 2, "Mix");
  slot(rows[0], 3, 3, "Sync");
  presets[0] = {{0, 0.25f}, {1, 0.4f}, {2, 0.3f}};
  rows[0].presets_begin = presets[0].data();
  rows[0].presets_end = presets[0].data() + presets[0].size();
  // the LP Filter's frequency (parameter 12) and resonance
  slot(rows[kLpRow], 0, 12, "Cutoff");
  slot(rows[kLpRow], 1, 13, "Resonance");
  slot(rows[kLimiterRow], 0, 0, "Threshold");
  slot(rows[kLimiterRow], 1, 1, "Release");
  slot(rows[kLimiterRow], 2, 2, "Ceiling");
  slot(rows[4], 0, 0, "Size");
  slot(rows[4], 2, 3, "Mix");
  presets[1] = {{3, 0.2f}};
  rows[4].presets_begin = presets[1].data();
  rows[4].presets_end = presets[1].data() + presets[1].size();
  for (int i = 0; i < plugins; i++) {
    const char* name = texts.emplace_back("Plugin " + std::to_string(i + 1)).c_str();
    char uid[5];
    snprintf(uid, sizeof uid, "P%03d", i % 1000);
    rows.push_back(row_of(uid_of(uid), name, texts.emplace_back("P" + std::to_string(i + 1)).c_str()));
  }
}

const builtin& scanned_row(int i) {
  return i == kHpRow ? kInPlaceOfFilters[0] : i == kLpRow ? kInPlaceOfFilters[1] : kRows[i];
}

void build_groups() {
  if (!groups.empty()) return;
  for (const builtin& b : kOthers) group_a.push_back(entry(b, "Internal"));
  for (int i = 0; i < int(sizeof kRows / sizeof kRows[0]); i++) group_b.push_back(entry(scanned_row(i), "Internal"));
  for (const builtin& b : kFilters) group_c.push_back(entry(b, "Internal"));
  groups.push_back({group_a.data(), uint32_t(group_a.size()), 0, {}});
  groups.push_back({group_b.data(), uint32_t(group_b.size()), 0, {}});
  groups.push_back({group_c.data(), uint32_t(group_c.size()), 0, {}});
}

std::string chars(uint32_t uid) {
  std::string s;
  for (int i = 0; i < 4; i++) {
    char c = char((uid >> (24 - 8 * i)) & 0xFF);
    s += c >= 32 && c <= 126 ? c : '.';
  }
  return s;
}

// "plugins": every entry as "g=G i=I uid=0x... 'ABCD' name format" and the total.
int plugins_command(const char*) {
  int total = 0;
  for (size_t g = 0; g < groups.size(); g++)
    for (uint32_t i = 0; i < groups[g].count; i++, total++) {
      const PluginEntry& e = groups[g].entries[i];
      printf("plugin g=%zu i=%u uid=0x%08x '%s' name=\"%s\" format=\"%s\"\n", g, i, e.uid, chars(e.uid).c_str(), e.name,
             e.format);
    }
  printf("plugins %d\n", total);
  return 1;
}

// "kfx-table": every row with its knobs and presets and the count.
int kfx_table_command(const char*) {
  for (size_t r = 0; r < rows.size(); r++) {
    const StockKnobFxRow& row = rows[r];
    printf("kfx-row %zu uid=0x%08x '%s' name=\"%s\" short=\"%s\"\n", r, row.uid, chars(row.uid).c_str(), row.name,
           row.short_name);
    for (int k = 0; k < 6; k++)
      if (row.slots[k].param >= 0)
        printf("kfx-knob %s%d param %d \"%s\"\n", k >= 3 ? "SHIFT+" : "", k % 3 + 1, row.slots[k].param,
               row.slots[k].label.data ? row.slots[k].label.data : "");
    for (const KnobFxPreset* p = row.presets_begin; p && p < row.presets_end; p++)
      printf("kfx-preset %d = %g\n", p->param, double(p->value));
  }
  printf("kfx-table %zu\n", rows.size());
  return 1;
}

}  // namespace

// The same order as the scanner's groups: the others, then the table's rows (no vectors: the
// input program asks before they may exist).
int plugins_entry(int id, uint32_t* uid, const char** name) {
  constexpr int others = int(sizeof kOthers / sizeof kOthers[0]), rows_n = int(sizeof kRows / sizeof kRows[0]);
  constexpr int filters = int(sizeof kFilters / sizeof kFilters[0]);
  const builtin* b = id >= 1 && id <= others                               ? &kOthers[id - 1]
                     : id > others && id <= others + rows_n                ? &scanned_row(id - others - 1)
                     : id > others + rows_n && id <= others + rows_n + filters ? &kFilters[id - others - rows_n - 1]
                                                                             : nullptr;
  if (!b) return 0;
  *uid = uid_of(b->uid);
  *name = b->name;
  return 1;
}

PluginScanner* plugins_scanner() {
  build_groups();
  auto* s = new PluginScanner();
  s->groups_begin = groups.data();
  s->groups_end = groups.data() + groups.size();
  return s;
}

void plugins_attach_table(AC50KnobFxInserts* kfx) {
  build_rows();
#ifdef VAZ_STOCK_130
  kfx->rows_begin = rows.data();
  kfx->rows_end = rows.data() + rows.size();
#else
  kfx->table = new KnobFxTable{nullptr, rows.data(), rows.data() + rows.size()};
#endif
}

const sim_command plugin_commands[] = {{"plugins", plugins_command}, {"kfx-table", kfx_table_command}, {nullptr, nullptr}};
