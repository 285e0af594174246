// The project sample list's filter: compaction in place, one release per dropped entry.
#include "files/savelist.h"

#include <strings.h>

#include <vector>

#include "core/bklog.h"
#include "core/peek.h"

namespace {

constexpr int kNamed = 8;
constexpr size_t kText = 512;
// A set is walked for its count of nodes at most (a broken list may loop), and never further
// than this.
constexpr uint64_t kMaxNodes = 1u << 16;

savelist_stock S;

std::vector<uint64_t> samples_of(const savelist_set& set) {
  std::vector<uint64_t> out;
  uint64_t node = set.first;
  for (uint64_t n = 0; node && n < set.count && n < kMaxNodes; n++) {
    uint64_t fields[2];
    // An unreadable node ends the walk, and the samples gathered before it are still returned.
    if (peek_bytes(fields, node, sizeof fields) != 0) break;
    if (fields[1]) out.push_back(fields[1]);
    node = fields[0];
  }
  return out;
}

struct texts {
  char name[kText];
  char file[kText];
};

void texts_of(uint64_t sample, texts* t) {
  t->name[0] = t->file[0] = 0;
  if (!S.text) return;
  S.text(sample, 0, t->name, sizeof t->name);
  S.text(sample, 1, t->file, sizeof t->file);
  t->name[sizeof t->name - 1] = t->file[sizeof t->file - 1] = 0;
}

// Compares without case. Two empty strings match as well, so a candidate with no file path counts
// as sharing once a used sample has none either.
bool shares(const texts& a, const std::vector<texts>& used) {
  for (const texts& u : used)
    if (!strcasecmp(a.name, u.name) || !strcasecmp(a.file, u.file)) return true;
  return false;
}

bool in(uint64_t sample, const std::vector<uint64_t>& set) {
  for (uint64_t s : set)
    if (s == sample) return true;
  return false;
}

}  // namespace

void savelist_use(const savelist_stock& stock) { S = stock; }

void savelist_filter(savelist_vec* v, uint64_t writer) {
  if (!writer || !v->begin || v->end <= v->begin || !S.purge || !S.used || !S.set_free || !S.release) return;
  savelist_set purge = S.purge(writer);
  std::vector<uint64_t> candidates = samples_of(purge);
  // Leaves before S.used is called, so the purge set is the only one to free here.
  if (candidates.empty()) {
    S.set_free(&purge);
    return;
  }
  savelist_set used_set = S.used(writer);
  std::vector<texts> used;
  for (uint64_t s : samples_of(used_set)) {
    used.emplace_back();
    texts_of(s, &used.back());
  }
  int dropped = 0, kept = 0;
  // out trails e over the same storage: with A, B, C and B dropped, C is copied into B's slot and
  // v->end becomes begin + 2. The plain copy leaves reference counts alone, so a kept entry takes
  // its reference along.
  savelist_entry* out = v->begin;
  for (savelist_entry* e = v->begin; e != v->end; e++) {
    if (in(e->sample, candidates)) {
      texts t;
      texts_of(e->sample, &t);
      if (!shares(t, used)) {
        // dropped keeps counting past the named ones: 10 drops give 8 of these lines, and the
        // total below says 10.
        if (dropped++ < kNamed) bkn_log("savelist: not in the xpj: '%s' (unused, the next purge deletes it)\n", t.name);
        // The entry falls out of the vector here, so the reference it held is given back now.
        S.release(e->control);
        continue;
      }
      kept++;
    }
    *out++ = *e;
  }
  v->end = out;
  S.set_free(&purge);
  S.set_free(&used_set);
  if (dropped || kept) bkn_log("savelist: %d unused sample(s) left out, %d kept (name/file of a used one)\n", dropped, kept);
}

savelist_vec savelist_list(void* pool, uint64_t writer) {
  savelist_vec v = S.list(pool);
  savelist_filter(&v, writer);
  return v;
}
