// Sample writes while the sample is in use: leaving Chop mode writes the pad's sample at once on
// the thread that leaves it, even while the stock still holds the sample open. The one write is
// answered with success at once and made afterwards on the stock UI thread: through the file
// management's write-and-reopen when the changed sample is in use elsewhere, else through the
// plain stock writer. A failed write shows the stock message popup.
#pragma once
#include "core/common.h"

BKN_EXPORT void chopfix_init(uintptr_t base);  // chopfix_a64.cpp

// ---- the pieces the redirect and the job run, over a stock table (the library's or a test's) ----

// The stock write result: a code (0 success) and a stock string (empty on success). Its text
// may point into itself, so a result is only ever made in the place it is used.
struct chopfix_result {
  int64_t code;
  unsigned char text[32];
};
using chopfix_write_fn = chopfix_result (*)(uintptr_t file, uintptr_t sample, long zero);
using chopfix_reopen_fn = chopfix_result (*)(uintptr_t resource_a, uintptr_t resource_b, long zero, uintptr_t file,
                                             uintptr_t sample, const void* block);
struct chopfix_stock {
  chopfix_write_fn write;
  chopfix_reopen_fn reopen;
  void (*release_ref)(uintptr_t control);
  void (*string_make)(void* string, const char* text);
  void (*string_free)(void* string);
  uintptr_t (*filemgmt)();  // the AC50FileManagement object, or 0
  uintptr_t filemgmt_class;
  int (*popup)(const char* title, const char* text);
  void (*post)(uintptr_t sample, uintptr_t control);  // the job onto the stock UI thread
  int64_t (*now)();
};
void chopfix_use(const chopfix_stock* stock);

// How a job writes, by the sample's changed bit, its use count and whether the file
// management and its two file resources were found.
enum chopfix_way : int { CF_UNCHANGED, CF_NOT_IN_USE, CF_REOPEN, CF_NO_FILEMGMT };
int chopfix_decide(int changed, int32_t uses, int filemgmt_ok);
const char* chopfix_reason(int way);

// The redirected call: `task` is the caller's context (its shared reference to the sample); the
// answer is made in the caller's result area.
void chopfix_redirected(uintptr_t task, uintptr_t file, uintptr_t sample, long zero, chopfix_result* result);
// The job on the stock UI thread.
void chopfix_job(uintptr_t sample, uintptr_t control);
