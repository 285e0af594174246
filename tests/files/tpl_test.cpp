// The template's question, answer and new project over a question record in memory.
#include "files/tpl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "tests/temp_folder.h"

namespace L = stock_layout;

namespace {

// A stock string of the tests: its text on the heap.
struct text_cell {
  // Owned by the cell: make allocates it with strdup and release frees it.
  char* data;
  uint64_t size;
  // Not used by these helpers. It brings the cell to the stock string's size, which the assert
  // below checks.
  char local[16];
};
static_assert(sizeof(text_cell) == L::stock_string_size);

// Mirrors the stock question in memory, as tpl_question gets only an address and reads fields by
// offset. The assert below ties count and answers to those offsets.
struct record {
  text_cell title;
  int32_t count, layout[2], count2;
  text_cell answers[3];
};
static_assert(offsetof(record, count) == L::question_count && offsetof(record, answers) == L::question_answers);

// Overwrites the cell without freeing the old text, so a filled cell has to be released first.
void make(void* s, const char* text) {
  auto* c = static_cast<text_cell*>(s);
  c->data = strdup(text);
  c->size = strlen(text);
}
void release(void* s) {
  auto* c = static_cast<text_cell*>(s);
  free(c->data);
  // With a null pointer here, a second release is harmless.
  c->data = nullptr;
}

std::string template_file, path_file;
bool load_takes = true;
std::vector<std::string> calls;

void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Logs the call and, when load_takes is set, rewrites the path file to name the template, as a
// load that succeeds would.
void load(uintptr_t, const void* path, int kit) {
  calls.push_back(std::string("load ") + static_cast<const text_cell*>(path)->data + (kit ? " kit" : ""));
  if (load_takes) put(path_file, "Tpl\n" + template_file + "\n");
}
void answer(uintptr_t, int code) {
  calls.push_back("answer " + std::to_string(code));
  // Calls back into tpl while tpl_answer is still running. This nested call is where tpl decides
  // between loading the template and making an empty project.
  if (code == 1) tpl_new_project(0);
}
void new_project(uintptr_t) { calls.push_back("empty project"); }
const char* orig_data() { return path_file.c_str(); }
int template_path(char* buf, size_t size) {
  snprintf(buf, size, "%s", template_file.c_str());
  return !template_file.empty();
}

// Filled by position, so the order has to follow the fields of tpl_stock.
const tpl_stock kStock{make, release, load, answer, new_project, orig_data, template_path};

class Template : public TempFolder {
 protected:
  void SetUp() override {
    // First, because path and write need the folder.
    TempFolder::SetUp();
    template_file = path("Tpl.xpj");
    path_file = path("original_project_data.txt");
    write("Tpl.xpj", "vaz-project 1\n");
    load_takes = true;
    calls.clear();
    tpl_use(&kStock);
  }
  void TearDown() override {
    // Detaches the fakes before the folder they point into is removed.
    tpl_use(nullptr);
    TempFolder::TearDown();
  }
};

// Two answers are counted, but the third cell is made as well, so that it is a valid string when
// Template replaces it. Returning by value is fine because the texts are on the heap and no cell
// points into itself.
record new_project_question() {
  record r{};
  make(&r.title, "New Project");
  r.count = 2, r.layout[0] = 2, r.layout[1] = 1, r.count2 = 2;
  make(&r.answers[0], "Cancel");
  make(&r.answers[1], "OK");
  make(&r.answers[2], "");
  return r;
}
// Frees whatever the cells hold now, so a replaced answer must also have come from strdup.
void free_record(record* r) {
  release(&r->title);
  for (text_cell& a : r->answers) release(&a);
}

TEST_F(Template, NewProjectsQuestionGetsEmptyAndTemplate) {
  record r = new_project_question();
  ASSERT_EQ(tpl_question(uintptr_t(&r)), 1);
  EXPECT_STREQ(r.answers[0].data, "Cancel");
  EXPECT_STREQ(r.answers[1].data, "Empty");
  EXPECT_STREQ(r.answers[2].data, "Template");
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.count2, 3);
  free_record(&r);
}

TEST_F(Template, OtherQuestionsAndAMissingTemplateAreLeftAlone) {
  struct variant {
    const char* why;
    void (*change)(record*);
  } variants[] = {
      {"another title", [](record* r) { release(&r->title), make(&r->title, "New Projects"); }},
      {"three answers", [](record* r) { r->count = 3; }},
      {"other layout", [](record* r) { r->layout[1] = 2; }},
      {"no template", [](record*) { template_file.clear(); }},
      {"template gone", [](record*) { unlink(template_file.c_str()); }},
  };
  for (const variant& v : variants) {
    // Restored for each variant, because the last two clear the path or delete the file.
    template_file = path("Tpl.xpj");
    write("Tpl.xpj", "vaz-project 1\n");
    record r = new_project_question();
    v.change(&r);
    // Read after the change, since one variant sets the count to 3 itself.
    int count = r.count;
    EXPECT_EQ(tpl_question(uintptr_t(&r)), 0) << v.why;
    EXPECT_STREQ(r.answers[1].data, "OK") << v.why;
    EXPECT_EQ(r.count, count) << v.why;
    free_record(&r);
  }
}

TEST_F(Template, TemplateLoadsAndDropsThePathFileEmptyMakesTheStocksProject) {
  put(path_file, "Mine\n/data/Mine.xpj\n");
  // Answer 3 is passed on as 1, the stock's OK, and the nested new project turns into a load. The
  // path file written by that load names the template and has to be gone afterwards.
  tpl_answer(0, 3);
  EXPECT_EQ(calls, (std::vector<std::string>{"answer 1", "load " + template_file}));
  EXPECT_NE(access(path_file.c_str(), F_OK), 0);

  calls.clear();
  tpl_answer(0, 1);  // "Empty", and later plain new projects
  tpl_new_project(0);
  // The first empty project comes from inside the answer and the second from the direct call.
  // Neither loads the template, so the earlier choice has not stuck.
  EXPECT_EQ(calls, (std::vector<std::string>{"answer 1", "empty project", "empty project"}));
}

TEST_F(Template, ARefusedTemplateLoadKeepsThePathFile) {
  put(path_file, "Mine\n/data/Mine.xpj\n");
  // The path file still names the user's project, so dropping it after every template answer would
  // lose that.
  load_takes = false;
  tpl_answer(0, 3);
  std::ifstream f(path_file);
  std::string first;
  EXPECT_TRUE(std::getline(f, first) && first == "Mine");
}

TEST_F(Template, ATemplateGoneBeforeTheAnswerGivesTheEmptyProject) {
  // The file was there when the test was set up, so tpl has to look again when the answer comes.
  unlink(template_file.c_str());
  tpl_answer(0, 3);
  EXPECT_EQ(calls, (std::vector<std::string>{"answer 1", "empty project"}));
}

}  // namespace
