// Free sample names: the stock's name checked against the project folder's files, read once a call.
#include "files/namepick.h"

#include <dirent.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

#include "core/bklog.h"
#include "core/utf8.h"

namespace {

constexpr int kLastNumber = 9999;
constexpr size_t kFileChars = 519, kBaseChars = 511, kCandidateChars = 527, kFolderChars = 1023;

namepick_stock stock{};

std::string folded(const char* s) {
  std::string out(s);
  // The cast matters: tolower() on a negative char is undefined, and bytes above 127 can be
  // negative.
  for (char& c : out) c = char(tolower(static_cast<unsigned char>(c)));
  return out;
}

// The folder's entries, case-folded, but the sample's own file.
struct disk_names {
  std::unordered_set<std::string> names;
  bool read = false;

  // Leaving out the sample's own file lets a sample keep its present name. If the folder cannot be
  // opened, read stays false and taken() reports each name as free.
  void load(const char* folder, const char* own) {
    DIR* d = opendir(folder);
    if (!d) return;
    std::string mine = folded(own);
    while (dirent* e = readdir(d)) {
      std::string n = folded(e->d_name);
      if (n != mine) names.insert(std::move(n));
    }
    closedir(d);
    read = true;
  }
  bool taken(const char* name) const {
    if (!read || strlen(name) + 4 > kFileChars) return false;
    return names.count(folded(name) + ".wav") != 0;
  }
};

const char* text(const namepick_name& n) { return n.data ? n.data : ""; }

}  // namespace

void namepick_use(const namepick_stock& s) { stock = s; }

int namepick_folder(const char* project, char* out, size_t size) {
  size_t n = project ? strlen(project) : 0;
  // Refuses a bare ".xpj". "/a/Song.xpj" gives "/a/Song_[ProjectData]".
  if (n <= 4 || strcmp(project + n - 4, ".xpj")) return 0;
  int written = snprintf(out, size, "%.*s_[ProjectData]", int(n - 4), project);
  // A path that would be cut counts as a failure.
  return written > 0 && size_t(written) < size && size_t(written) <= kFolderChars;
}

void namepick_base(const char* name, int number, char* out, size_t size) {
  utf8_copy(out, size < kBaseChars + 1 ? size : kBaseChars + 1, name);
  if (number <= 0) return;
  char digits[16];
  snprintf(digits, sizeof digits, "%d", number);
  char* last = nullptr;
  // Finds the last place: "1Kick1" with number 1 becomes "1Kick".
  for (char* at = strstr(out, digits); at; at = strstr(at + 1, digits)) last = at;
  if (last) *last = 0;
}

namepick_name namepick_new_name(void* pool, const namepick_name* requested, void* sample) {
  namepick_name name = stock.new_name(pool, requested, sample);
  char folder[kFolderChars + 1];
  // Without a saved project there is no folder to check, and the stock's name stands.
  if (!stock.project || !namepick_folder(stock.project(), folder, sizeof folder)) return name;
  char own_path[1024] = "";
  if (stock.sample_file) stock.sample_file(sample, own_path, sizeof own_path);
  const char* slash = strrchr(own_path, '/');
  disk_names disk;
  disk.load(folder, slash ? slash + 1 : own_path);
  if (!disk.taken(text(name))) return name;

  int n = stock.name_number(&name);
  char base[kBaseChars + 1];
  namepick_base(text(name), n, base, sizeof base);
  // With n = 3 for "Kick3" the base is "Kick" and the search starts at "Kick4"; a name without a
  // number starts at 1.
  for (int v = (n > 0 ? n : 0) + 1; n < kLastNumber && v <= kLastNumber; v++) {
    char candidate[kCandidateChars + 2];
    // Later numbers are no shorter, so the search ends here.
    if (snprintf(candidate, sizeof candidate, "%s%d", base, v) > int(kCandidateChars)) break;
    namepick_name want{};
    stock.make(&want, candidate);
    // The same text coming back is taken to mean that the name is free in the project; a different
    // text means the number is in use there.
    namepick_name got = stock.new_name(pool, &want, sample);
    stock.free(&want);
    if (!strcmp(text(got), candidate) && !disk.taken(candidate)) {
      bkn_log("namepick: '%s' is on disk -> '%s'\n", text(name), candidate);
      // The replaced name is freed and got passes to the caller; a rejected got is freed below
      // before the next round.
      stock.free(&name);
      return got;
    }
    stock.free(&got);
  }
  bkn_log("namepick: no free name after '%s' -- stock name kept\n", text(name));
  return name;
}
