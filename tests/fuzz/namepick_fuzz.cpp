// Free sample names over a project folder whose file names come from the fuzzer, with a name
// asked for from it too: the answer is the stock's name or a numbered one the folder lacks.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/namepick.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

std::string root, folder, project;

// The text is a malloc copy, to be released with free; size leaves out the terminator.
namepick_name heap(const char* s) {
  namepick_name n{};
  n.data = strdup(s);
  n.size = strlen(s);
  return n;
}

// A slash would lead into another directory and a null byte would cut the path short, so both
// become "_": "a/b" turns into "a_b".
std::string clean(std::string s) {
  for (char& c : s)
    if (c == '/' || c == 0) c = '_';
  return s.empty() || s == "." || s == ".." ? "x" : s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (root.empty()) {
    char tmpl[] = "/tmp/namepickfuzzXXXXXX";
    if (!mkdtemp(tmpl)) abort();
    root = tmpl;
    folder = root + "/Song_[ProjectData]";
    project = root + "/Song.xpj";
  }
  // Files left by the last input would change which names are free. The quotes keep the shell from
  // reading the brackets as a pattern.
  if (system(("rm -rf '" + folder + "'").c_str()) != 0) abort();
  mkdir(folder.c_str(), 0755);
  fuzz_input in{data, size};
  int files = in.small(0, 12);
  for (int i = 0; i < files; i++) {
    std::string name(size_t(in.small(1, 40)), 'a');
    in.raw(name.data(), name.size());
    name = clean(name).substr(0, 200) + (in.byte() & 1 ? ".wav" : ".WAV");
    if (FILE* f = fopen((folder + "/" + name).c_str(), "w")) fclose(f);
  }
  std::string want(size_t(in.small(0, 60)), 'k');
  in.raw(want.data(), want.size());
  // Cuts the name at its first null byte, which may leave it empty.
  want.resize(strlen(want.c_str()));
  namepick_stock s{};
  s.new_name = [](void*, const namepick_name* req, void*) { return heap(req->data); };
  // Reads the digits at the end: "kick12" gives 12 and "kick" gives -1. Nine or more digits also
  // give -1, which keeps atoi within int.
  s.name_number = [](const namepick_name* n) {
    size_t at = strlen(n->data);
    while (at > 0 && n->data[at - 1] >= '0' && n->data[at - 1] <= '9') at--;
    return n->data[at] && strlen(n->data + at) < 9 ? atoi(n->data + at) : -1;
  };
  s.make = [](namepick_name* out, const char* text) { *out = heap(text); };
  s.free = [](namepick_name* n) { free(n->data); };
  s.project = [] { return project.c_str(); };
  namepick_use(s);
  namepick_name req = heap(want.c_str());
  namepick_name got = namepick_new_name(nullptr, &req, nullptr);
  if (!got.data) abort();
  // The answer and the request are freed separately, so the answer must own its text and not share
  // the request's.
  free(got.data);
  free(req.data);
  return 0;
}
