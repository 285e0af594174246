// The project template: New Project's question offers "Empty" and "Template", and "Template"
// loads the template detached from its file. Also the plain project load the recovery uses.
#pragma once
#include "core/common.h"

// The stock calls the template needs (the installer's, or a test's).
struct tpl_stock {
  void (*string_make)(void* s, const char* text);
  void (*string_free)(void* s);
  void (*load_file)(uintptr_t loader, const void* path, int kit);
  void (*question_answer)(uintptr_t question, int answer);  // the stock handler
  void (*new_project)(uintptr_t loader);                    // the stock's empty project
  const char* (*orig_data)();                               // the loaded-project path file
  int (*template_path)(char* buf, size_t size);             // 1 when one is set
};
void tpl_use(const tpl_stock* s);

// Before the Question screen copies `record`: New Project's two answers become three. 1 when
// it offered the template.
int tpl_question(uintptr_t record);
void tpl_answer(uintptr_t question, int answer);
void tpl_new_project(uintptr_t loader);

BKN_EXPORT void tpl_init(uintptr_t base) BKN_WEAK;
// The stock load of a project file (through the load guard): 0, or -1 without the stock calls.
BKN_EXPORT int tpl_load(uintptr_t loader, const char* path) BKN_WEAK;
