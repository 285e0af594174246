/*
 * Asks on the UI thread whether a pad's events should be erased, and takes the question down when
 * B1 or B3 is hit. stepedit_erase_pad posts the closure that builds the text and shows the screen;
 * stepedit_on_note acts only while asking is set. The text is written and read under text_lock.
 */
#include "step_edit.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "lights.h"

STOCK void stock_pad_label(StockString* out, int pad);  // objects.cpp

namespace {

constexpr int kB1 = 12, kB3 = 14;
std::mutex text_lock;
std::string text = "Are you sure?";
bool asking;  // the parser's

}  // namespace

STOCK void stock_question_set_text(StockScreen*, const StockString* s) {
  std::lock_guard g(text_lock);
  text = s->data;
}

const char* question_text() {
  // Each thread has its own copy, so the returned pointer outlives the lock and holds until that
  // thread calls again.
  static thread_local std::string copy;
  std::lock_guard g(text_lock);
  copy = text;
  return copy.c_str();
}

STOCK void stock_stepedit_erase_question(StepEditController*, int pad) {
  StockString question{}, label{};
  stock_string_make(&question, "Erase events of Pad ");
  stock_pad_label(&label, pad);
  stock_string_append(&question, &label);
  stock_question_set_text(static_cast<StockScreen*>(stock_object("QuestionScreen")), &question);
  stock_string_free(&label);
  stock_string_free(&question);
}

// The stock builds the question on its UI thread.
void stepedit_erase_pad(int pad) {
  static int asked_pad;
  asked_pad = lights_bank() * 16 + pad;
  StockClosure c{};
  c.manager = [](void*, const void*, int) { return 0; };
  c.invoker = [](void*) {
    stock_stepedit_erase_question(static_cast<StepEditController*>(stock_object("StepEditController")), asked_pad);
    screen_set("QuestionScreen", 1);
  };
  stock_post_to_ui(&c);
  asking = true;
}

void stepedit_on_note(int note, int velocity) {
  if (!asking || !velocity || (note != kB1 && note != kB3)) return;
  asking = false;
  screen_set("QuestionScreen", 0);
}
