// A new sample name over a 5,000-file project folder whose names are taken up to 500, against
// one read of that folder (README.md, "Free sample names").
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/best_time.h"
#include "bench/goal.h"
#include "files/namepick.h"

namespace {

// Kept at file scope so the captureless callback can return its c_str(), a pointer good only while
// the string stays unchanged.
std::string project;

// The text is a strdup copy, so whoever ends up with the name must free data; size leaves out the
// ending zero.
namepick_name heap(const char* s) {
  namepick_name n{};
  n.data = strdup(s);
  n.size = strlen(s);
  return n;
}

// Walks back over the digits at the end: "Kick 500" gives 500, while "Kick" stops at the ending
// zero and gives 0.
int number_of(const char* s) {
  size_t at = strlen(s);
  while (at > 0 && s[at - 1] >= '0' && s[at - 1] <= '9') at--;
  return s[at] ? atoi(s + at) : 0;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/namepickXXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string folder = std::string(tmpl) + "/Song_[ProjectData]";
  mkdir(folder.c_str(), 0755);
  project = std::string(tmpl) + "/Song.xpj";
  // Makes Kick 1 to Kick 500, then Take 500 to Take 4999, so the first free Kick number is 501.
  for (int i = 0; i < 5000; i++) {
    std::string name = i < 500 ? "Kick " + std::to_string(i + 1) : "Take " + std::to_string(i);
    if (FILE* f = fopen((folder + "/" + name + ".wav").c_str(), "w")) fclose(f);
  }
  namepick_stock s{};
  s.new_name = [](void*, const namepick_name* req, void*) { return heap(req->data); };
  s.name_number = [](const namepick_name* n) { return number_of(n->data); };
  s.make = [](namepick_name* out, const char* text) { *out = heap(text); };
  s.free = [](namepick_name* n) { free(n->data); };
  s.project = [] { return project.c_str(); };
  namepick_use(s);

  static std::string got;
  double pick_ns = best_ns(5, [](int) {
    namepick_name req = heap("Kick 1");
    namepick_name n = namepick_new_name(nullptr, &req, nullptr);
    // Copies the text before its buffer is freed, for the check after the timing.
    got = n.data;
    free(n.data);
    free(req.data);
  });
  static std::string dir = folder;
  double read_ns = best_ns(5, [](int) {
    DIR* d = opendir(dir.c_str());
    int n = 0;
    while (dirent* e = readdir(d)) n += e->d_name[0] != 0;
    closedir(d);
    // The . and .. entries count too, so a full folder gives 5,002.
    if (n < 5000) exit(1);
  });
  printf("namepick: \"%s\" in %.0f us, one read of the folder %.0f us\n", got.c_str(), pick_ns / 1000, read_ns / 1000);
  bool ok = got == "Kick 501";
  bench_goal("namepick: new name over 5,000 files / one folder read", pick_ns / read_ns, "x", 3, false);
  if (system(("rm -rf '" + std::string(tmpl) + "'").c_str()) != 0) return 1;
  return ok ? 0 : 1;
}
