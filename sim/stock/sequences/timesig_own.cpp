/*
 * Gives a sequence its own circular list of time signatures around a sentinel head, plus a
 * property that repeats the value last set. timesig_own_give comes first, since the other
 * functions follow both pointers directly. On a load, timesig_own_parse gathers lines into a map,
 * timesig_own_loaded turns them into lists, and stock_load_timesig then settles on one for all.
 */
#include "sim/stock/sequences/timesig_own.h"

#include <cstdio>
#include <map>
#include <sstream>
#include <vector>

#include "core/builds/layout.h"
#include "sim/stock/project/project.h"
#include "sim/stock/sequences/sequences.h"
#include "sim/stock/stock.h"

namespace {

// A beat is kWholeNote >> code ticks: code 2 gives 960, code 3 gives 480, and the last code, 6,
// gives 60.
constexpr int kDefaultNumerator = 4, kDefaultBeat = 960, kWholeNote = 3840, kCodes = 7;


TsNode130* empty_list() {
  auto* head = new TsNode130{};
  head->next = head->prev = head;
  return head;
}

void append(TsNode130* head, int numerator, int beat) {
  // head->prev is the last node, or the head itself in an empty list, so both cases link the same
  // way. It changes last because the old tail is reached through it.
  auto* n = new TsNode130{head, head->prev, numerator, beat};
  head->prev->next = n;
  head->prev = n;
}

void clear(TsNode130* head) {
  for (TsNode130* n = head->next; n != head;) {
    TsNode130* next = n->next;
    delete n;
    n = next;
  }
  head->next = head->prev = head;
}

// Bar 0's time signature becomes that (a later bar's is not kept).
void set_timesig(TsProperty130* p, int bar, int numerator, int code) {
  if (bar != 0 || code < 0 || code >= kCodes || numerator < 1) return;
  const int beat = kWholeNote >> code;
  // Only the first node is rewritten, so entries after it stay in the list.
  TsNode130* head = p->sequence->own_timesig;
  if (head->next == head)
    append(head, numerator, beat);
  else
    head->next->numerator = numerator, head->next->beat = beat;
  p->numerator = numerator, p->beat = beat;
}
void property_dtor(TsProperty130*) {}
int property_bars(TsProperty130* p) { return p->sequence->bars; }
const void* const kPropertyVtable[] = {reinterpret_cast<const void*>(property_dtor),
                                       reinterpret_cast<const void*>(property_bars),
                                       reinterpret_cast<const void*>(set_timesig)};

int code_of(int beat) {
  // Only an exact match counts: 480 gives 3, while 500 gives -1, which set_timesig ignores.
  for (int code = 0; code < kCodes; code++)
    if (kWholeNote >> code == beat) return code;
  return -1;
}

}  // namespace

void timesig_own_give(StockSequence* q) {
  q->own_timesig = empty_list();
  append(q->own_timesig, kDefaultNumerator, kDefaultBeat);
  q->timesig_property = new TsProperty130{kPropertyVtable, q, kDefaultNumerator, kDefaultBeat};
}

extern "C" TsNode130* tslist130_clone(const TsNode130* head) {
  TsNode130* copy = empty_list();
  // A null head gives an empty list, not a null one; the caller frees the copy with
  // tslist130_free.
  for (const TsNode130* n = head ? head->next : nullptr; n && n != head; n = n->next) append(copy, n->numerator, n->beat);
  return copy;
}

extern "C" void tslist130_free(TsNode130* head) {
  clear(head);
  delete head;
}

extern "C" void timesig130_one_for_all(StockProject* p) {
  if (p->sequence_array_count < 1) return;
  const TsNode130* first = p->sequence_array[0]->own_timesig->next;
  if (first == p->sequence_array[0]->own_timesig) return;
  const int numerator = first->numerator, code = code_of(first->beat);
  for (int i = 0; i < p->sequence_array_count; i++) set_timesig(p->sequence_array[i]->timesig_property, 0, numerator, code);
}

// "timesig 2 3/960 7/480" stores {3, 960} and {7, 480} under index 1. One bad word rejects the
// line and leaves loaded untouched; a later line for the same sequence replaces the earlier one.
bool timesig_own_parse(const std::string& line, TimeSigsLoaded* loaded) {
  int n, used = 0;
  if (sscanf(line.c_str(), "timesig %d%n", &n, &used) != 1 || n < 1) return false;
  std::istringstream in(line.substr(size_t(used)));
  std::vector<std::pair<int, int>> entries;
  for (std::string word; in >> word;) {
    int numerator, beat, end = 0;
    // %n is not counted in the result, so 2 means both numbers were read; comparing end with the
    // word's size rejects trailing characters, as in 4/960x.
    if (sscanf(word.c_str(), "%d/%d%n", &numerator, &beat, &end) != 2 || size_t(end) != word.size() || numerator < 1 ||
        code_of(beat) < 0)
      return false;
    entries.push_back({numerator, beat});
  }
  if (entries.empty()) return false;
  (*loaded)[n - 1] = entries;
  return true;
}

void timesig_own_loaded(StockProject* p) {
  for (auto& [index, entries] : p->timesigs) {
    StockSequence* q = sequence_of(index);
    if (!q) continue;
    clear(q->own_timesig);
    // append goes straight to the list, so the property's shown values change only when its setter
    // runs.
    for (auto [numerator, beat] : entries) append(q->own_timesig, numerator, beat);
  }
  stock_load_timesig(p, 1);  // stock 1.3.0 keeps one time signature after a load
}

int timesig_own_command(const char* args) {
  // Static because the lambda has no captures and finds its input here.
  static int n;
  if (sscanf(args, "%d", &n) != 1 || !sequence_of(n - 1)) return 0;
  static std::string text;
  ui_run([](void*) {
    StockSequence* q = sequence_of(n - 1);
    text = "ts-own " + std::to_string(n);
    for (const TsNode130* e = q->own_timesig->next; e != q->own_timesig; e = e->next)
      text += " " + std::to_string(e->numerator) + "/" + std::to_string(e->beat);
    text += " shown=" + std::to_string(q->timesig_property->numerator) + "/" + std::to_string(q->timesig_property->beat);
  }, nullptr);
  printf("%s\n", text.c_str());
  return 1;
}

int timesig_edit_command(const char* args) {
  static int numerator, code;
  int beat;
  // The edit takes a code, not ticks: "ts-edit 3 480" passes numerator 3 and code 3.
  if (sscanf(args, "%d %d", &numerator, &beat) != 2 || numerator < 1 || (code = code_of(beat)) < 0) return 0;
  ui_run([](void*) { stock_k2_timesig(stock_app().project, numerator, code); }, nullptr);
  return 1;
}

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(StockSequence, own_timesig) == L::seq130_tslist &&
              offsetof(StockSequence, timesig_property) == L::seq130_tsprop && offsetof(StockSequence, bars) == 128);
static_assert(offsetof(StockProject, sequence_array) == L::project130_sequences &&
              offsetof(StockProject, sequence_array_count) == L::project130_sequence_count);
static_assert(offsetof(TsNode130, next) == L::tsnode_next && offsetof(TsNode130, numerator) == L::tsnode_numerator &&
              offsetof(TsNode130, beat) == L::tsnode_beat && offsetof(TsProperty130, numerator) == 16 &&
              offsetof(TsProperty130, beat) == 20);
static_assert(offsetof(StockSequence, index) == L::sequence_index &&
              offsetof(StockProject, current_sequence) == L::project_current_sequence);
