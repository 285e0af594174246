// The stock Question screen's records: the screen copies the record it shows (its title by
// `stock_string_copy`), and `stock_question_answer` hands the answer to the asker. The New
// Project question ("Cancel", "OK") makes the stock's new project on its answer 1.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"
#include "sim/stock/project/save_screen.h"

STOCK void stock_string_copy(StockString* out, const StockString* in);

namespace {

QuestionScreen* screen() { return static_cast<QuestionScreen*>(stock_object("QuestionScreen")); }

const char* text_of(const StockString& s) { return s.data ? s.data : ""; }

void clear(StockQuestion* q) {
  stock_string_free(&q->title);
  for (StockString& a : q->answers) stock_string_free(&a);
  *q = StockQuestion{};
}

}  // namespace

// The one copy of the title (the BL a hook may sit on); the rest follows field by field.
STOCK void stock_question_show(QuestionScreen* s, StockQuestion* q) {
  clear(&s->shown);
  stock_string_copy(&s->shown.title, &q->title);
  s->shown.count = q->count;
  s->shown.layout[0] = q->layout[0];
  s->shown.layout[1] = q->layout[1];
  s->shown.count_shown = q->count_shown;
  for (int i = 0; i < 3; i++) stock_string_make(&s->shown.answers[i], text_of(q->answers[i]));
  s->shown.asker = q->asker;
  s->state |= 2;
}

STOCK void stock_question_answer(QuestionScreen* s, int answer) {
  int asker = s->shown.asker;
  s->state &= uint16_t(~2u);
  clear(&s->shown);
  char line[48];
  snprintf(line, sizeof line, "question-answer %d\n", answer);
  trace_line(line);
  if (asker == 2) save_sample_answered(answer);
  if (asker == 1 && answer == 1) {
    stock_new_project(stock_app().loader);
    stock_app().project = stock_app().loader->project;
    project_changed();
  }
}

const StockQuestion* question_shown() {
  QuestionScreen* s = screen();
  return s && (s->state & 2) && s->shown.asker ? &s->shown : nullptr;
}

namespace {

// "new-project-question": the user picks New Project; the stock asks first.
int new_project_question(const char*) {
  if (!screen()) {
    printf("error: no Question screen yet\n");
    return 1;
  }
  ui_run([](void*) {
    StockQuestion q{};
    stock_string_make(&q.title, "New Project");
    q.count = 2, q.layout[0] = 2, q.layout[1] = 1, q.count_shown = 2;
    stock_string_make(&q.answers[0], "Cancel");
    stock_string_make(&q.answers[1], "OK");
    stock_string_make(&q.answers[2], "");
    q.asker = 1;
    stock_question_show(screen(), &q);
    clear(&q);
  }, nullptr);
  printf("new-project-question\n");
  return 1;
}

// "question": what the Question screen shows.
int question_command(const char*) {
  static std::string line;
  ui_run([](void*) {
    const StockQuestion* q = question_shown();
    if (!q) {
      line = "question none";
      return;
    }
    line = std::string("question \"") + text_of(q->title) + "\" count=" + std::to_string(q->count) + " answers=";
    for (int i = 0; i < q->count && i < 3; i++) line += (i ? "|" : "") + std::string(text_of(q->answers[i]));
  }, nullptr);
  printf("%s\n", line.c_str());
  return 1;
}

// "question-answer B1|B2|B3": the user answers by a button. B1 answers 0; of two answers B3
// answers 1; of three the middle one (B2) answers 1 and B3 answers 3.
int question_answer_command(const char* args) {
  int button;
  if (sscanf(args, "B%d", &button) != 1 || button < 1 || button > 3) return 0;
  static int code;
  static bool asked;
  code = -1;
  ui_run([](void* p) {
    int b = *static_cast<int*>(p);
    const StockQuestion* q = question_shown();
    asked = q != nullptr;
    if (!q) return;
    code = b == 1 ? 0 : q->count >= 3 ? (b == 2 ? 1 : 3) : (b == 3 ? 1 : -1);
    if (code >= 0) stock_question_answer(screen(), code);
  }, &button);
  if (!asked)
    printf("question-answer none\n");
  else
    printf("question-answer %d\n", code);
  return 1;
}

}  // namespace

const sim_command question_commands[] = {{"new-project-question", new_project_question},
                                         {"question", question_command},
                                         {"question-answer", question_answer_command},
                                         {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(StockQuestion, title) == L::question_title && offsetof(StockQuestion, count) == L::question_count);
static_assert(offsetof(StockQuestion, layout) == L::question_layout && offsetof(StockQuestion, count_shown) == L::question_count2);
static_assert(offsetof(StockQuestion, answers) == L::question_answers && sizeof(StockString) == L::stock_string_size);
