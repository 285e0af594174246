// New Project's question over any record: only the exact stock question with a readable template
// gains "Empty" and "Template"; every other record keeps its bytes.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/builds/layout.h"
#include "files/tpl.h"
#include "tests/fuzz/fuzz_input.h"

namespace L = stock_layout;

namespace {

// Builds one question record on the stack, passes its address to tpl_question and compares the
// result with a copy taken just before. The callbacks in kStock supply the strings and the
// template's path, so tpl_use has to come before the question.
struct cell {
  char* data;
  uint64_t size;
  char local[16];
};
struct record {
  cell title;
  int32_t count, layout[2], count2;
  cell answers[3];
};

char made[4][16];
int n_made;
void make(void* s, const char* text) {
  auto* c = static_cast<cell*>(s);
  // Four buffers are used in turn: a fifth string overwrites the first, and text is cut to 15
  // characters.
  snprintf(made[n_made % 4], sizeof made[0], "%s", text);
  c->data = made[n_made++ % 4];
  c->size = strlen(text);
}
void release(void* s) { static_cast<cell*>(s)->data = nullptr; }
std::string tpl_path;
int template_path(char* buf, size_t size) {
  snprintf(buf, size, "%s", tpl_path.c_str());
  return 1;
}
const tpl_stock kStock{make, release, nullptr, nullptr, nullptr, nullptr, template_path};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tpl_path.empty()) {
    char dir[] = "/tmp/tplfuzzXXXXXX";
    if (!mkdtemp(dir)) return 0;
    tpl_path = std::string(dir) + "/T.xpj";
    // An empty file is enough to make the path readable; it is created once and kept for later
    // inputs.
    fclose(fopen(tpl_path.c_str(), "w"));
  }
  tpl_use(&kStock);
  fuzz_input in{data, size};
  char title[24] = {};
  // The last byte stays zero, so strcmp below always finds an end.
  in.raw(title, sizeof title - 1);
  record r{};
  r.title.data = title;
  r.title.size = strnlen(title, sizeof title);
  r.count = in.small(0, 3), r.layout[0] = in.small(0, 3), r.layout[1] = in.small(0, 3), r.count2 = r.count;
  record before = r;
  int changed = tpl_question(uintptr_t(&r));
  bool stock_question = !strcmp(title, "New Project") && before.count == 2 && before.layout[0] == 2 && before.layout[1] == 1;
  if (changed != (stock_question ? 1 : 0)) __builtin_trap();
  // Compares title.data as a pointer, not the text behind it.
  if (!changed && memcmp(&before, &r, sizeof r) != 0) __builtin_trap();
  if (changed && (r.count != 3 || r.count2 != 3 || strcmp(r.answers[2].data, "Template") != 0)) __builtin_trap();
  return 0;
}
