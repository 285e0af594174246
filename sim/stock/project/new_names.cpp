// The stock's new sample names: an edit that makes a sample asks `stock_new_sample_name` for a
// name unique among the samples of the project in memory (the pool's and the ones edits made this
// run), from nine edit sites (eleven in stock 1.3.0), each reached by `new-sample`.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "sim/stock/commands.h"
#include "sim/stock/project/project.h"
#include "sim/stock/project/samples.h"
#include "sim/stock/stock.h"

namespace {

std::mutex lock;
std::vector<std::string> made;  // names the edits took, as samples the project now holds

bool same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool in_project(const std::string& name) {
  {
    std::lock_guard g(lock);
    for (const std::string& m : made)
      if (same(name, m.c_str())) return true;
  }
  PoolList list = stock_list_pool_samples(nullptr);
  bool found = false;
  for (PoolEntry* e = list.begin; e != list.end; e++) {
    found |= e->sample->name.data && same(name, e->sample->name.data);
    __atomic_sub_fetch(&e->control->uses, 1, __ATOMIC_ACQ_REL);
  }
  ::operator delete(list.begin);
  return found;
}

// The digits a name ends in, where they start (its length when none).
size_t number_at(const std::string& s) {
  size_t at = s.size();
  while (at > 0 && isdigit(static_cast<unsigned char>(s[at - 1]))) at--;
  return at;
}

// The result's text stays on the heap, never in the record itself, so the record may be moved.
StockString heap_string(const std::string& text) {
  StockString s{};
  s.data = static_cast<char*>(malloc(text.size() + 1));
  memcpy(s.data, text.c_str(), text.size() + 1);
  s.size = text.size();
  return s;
}

void took(const StockString& name) {
  std::lock_guard g(lock);
  made.push_back(name.data ? name.data : "");
}

}  // namespace

// The number a name ends in, 0 or below when there is none.
STOCK int stock_name_number(const StockString* name) {
  std::string s = name && name->data ? name->data : "";
  size_t at = number_at(s);
  if (at == s.size() || s.size() - at > 9) return -1;
  return atoi(s.c_str() + at);
}

STOCK StockString stock_new_sample_name(void*, const StockString* requested, void*) {
  std::string want = requested && requested->data && *requested->data ? requested->data : "Sample";
  if (!in_project(want)) return heap_string(want);
  size_t at = number_at(want);
  std::string base = want.substr(0, at);
  int n = at < want.size() && want.size() - at <= 9 ? atoi(want.c_str() + at) : 0;
  for (int v = n + 1;; v++) {
    std::string candidate = base + std::to_string(v);
    if (!in_project(candidate)) return heap_string(candidate);
  }
}

// The edits' own calls: each takes the name it was given as a sample of the project.
#define EDIT_SITE(fn)                                                                      \
  STOCK StockString fn(const StockString* requested, StockSample* sample) {               \
    StockString name = stock_new_sample_name(nullptr, requested, sample);                \
    took(name);                                                                            \
    return name;                                                                           \
  }
EDIT_SITE(stock_chop_sample_name)
EDIT_SITE(stock_resample_name)
EDIT_SITE(stock_record_sample_name)
EDIT_SITE(stock_extract_sample_name)
EDIT_SITE(stock_copy_sample_name)
EDIT_SITE(stock_convert_sample_name)
EDIT_SITE(stock_normalize_sample_name)
EDIT_SITE(stock_reverse_sample_name)
EDIT_SITE(stock_crop_sample_name)
#ifdef VAZ_STOCK_130
EDIT_SITE(stock_stretch_sample_name)
EDIT_SITE(stock_pitch_sample_name)
#endif
#undef EDIT_SITE

namespace {

using site_fn = StockString (*)(const StockString*, StockSample*);
const site_fn kSites[] = {stock_chop_sample_name,   stock_resample_name,         stock_record_sample_name,
                          stock_extract_sample_name, stock_copy_sample_name,     stock_convert_sample_name,
                          stock_normalize_sample_name, stock_reverse_sample_name, stock_crop_sample_name,
#ifdef VAZ_STOCK_130
                          stock_stretch_sample_name, stock_pitch_sample_name,
#endif
};

// "new-sample SITE NAME[|FILE]": edit site SITE (1 to 9, 11 in stock 1.3.0) makes a sample
// named NAME, whose own file is FILE: "new-sample SITE -> "NAME"".
int new_sample_command(const char* args) {
  static int site;
  static std::string name, file, result;
  int used = 0;
  if (sscanf(args, "%d %n", &site, &used) != 1 || site < 1 || site > int(std::size(kSites)) || !used) return 0;
  std::string rest = args + used;
  size_t bar = rest.find('|');
  name = rest.substr(0, bar);
  file = bar == std::string::npos ? "" : rest.substr(bar + 1);
  ui_run([](void*) {
    StockString requested;
    stock_string_make(&requested, name.c_str());
    static StockSample sample;
    stock_string_free(&sample.path);
    stock_string_make(&sample.path, file.c_str());
    StockString got = kSites[site - 1](&requested, &sample);
    result = got.data ? got.data : "";
    stock_string_free(&got);
    stock_string_free(&requested);
  }, nullptr);
  printf("new-sample %d -> \"%s\"\n", site, result.c_str());
  return 1;
}

}  // namespace

const sim_command new_name_commands[] = {{"new-sample", new_sample_command}, {nullptr, nullptr}};
