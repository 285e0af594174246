/*
 * Answers a sample write at once and does the real write later in a posted job. chopfix_redirected
 * checks that the caller's context holds the sample, takes one extra reference, posts the job and
 * reports success; when a check fails it writes on the spot instead. chopfix_job picks the writer
 * from the changed bit and the use count, logs the outcome, drops that reference and shows a popup
 * on an error. Both work through the table S, which chopfix_use must set before either runs.
 */
#include "sample/chopfix.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/utf8.h"

namespace {
namespace L = stock_layout;
const chopfix_stock* S;
std::atomic<int> fallbacks{0};

// Indexed by chopfix_way, so the order must follow the enum.
const char* const kReasons[] = {"no change, stock write (nothing written)", "stock write (sample not in use)",
                                "write + reopen", "stock write (no FileManagement)"};

// The file name after its last '/', "?" when the file's string cannot be read.
void file_name(uintptr_t file, char* out, size_t size) {
  char path[256];
  size_t length = peek_string(file, path, sizeof path);
  path[utf8_cut(path, length < sizeof path ? length : sizeof path - 1)] = 0;  // a cut path keeps whole characters
  if (!length || !path[0]) {
    snprintf(out, size, "?");
    return;
  }
  const char* slash = strrchr(path, '/');
  utf8_copy(out, size, slash ? slash + 1 : path);
}
}  // namespace

void chopfix_use(const chopfix_stock* stock) { S = stock; }

// The changed test comes first, so an unchanged sample takes the plain writer whatever its count.
// With changed 1 and both resources found, uses 2 gives CF_REOPEN and uses 1 gives CF_NOT_IN_USE.
int chopfix_decide(int changed, int32_t uses, int filemgmt_ok) {
  if (!changed) return CF_UNCHANGED;
  if (uses < 2) return CF_NOT_IN_USE;  // only the job's own reference is left
  return filemgmt_ok ? CF_REOPEN : CF_NO_FILEMGMT;
}

const char* chopfix_reason(int way) { return way >= 0 && way <= CF_NO_FILEMGMT ? kReasons[way] : "?"; }

void chopfix_redirected(uintptr_t task, uintptr_t file, uintptr_t sample, long zero, chopfix_result* result) {
  uintptr_t held = task ? peek_ptr(task + L::cftask_sample) : 0;
  uintptr_t control = task ? peek_ptr(task + L::cftask_control) : 0;
  if (!sample || held != sample || !control || !S->post) {
    if (fallbacks.fetch_add(1) == 0)
      bkn_log("chopfix: CHOP off: task not as expected (task %p ctrl %p): stock write\n", (void*)task, (void*)control);
    new (result) chopfix_result(S->write(file, sample, zero));  // made in place: the stock's own answer
    return;
  }
  // Taken before the post, since the job may run and release its reference before this function
  // returns.
  __atomic_add_fetch(reinterpret_cast<int32_t*>(control + L::samplectl_uses), 1, __ATOMIC_ACQ_REL);
  S->post(sample, control);
  S->string_make((new (result) chopfix_result{})->text, "");
}

void chopfix_job(uintptr_t sample, uintptr_t control) {
  int32_t uses = __atomic_load_n(reinterpret_cast<const int32_t*>(control + L::samplectl_uses), __ATOMIC_ACQUIRE);
  int64_t start = S->now();
  int changed = peek_u32(sample + L::sample_changed, 0) & 1;
  uintptr_t fm = S->filemgmt ? S->filemgmt() : 0;
  uintptr_t a = 0, b = 0;
  if (fm && peek_ptr(fm) == S->filemgmt_class) {
    a = peek_ptr(fm + L::filemgmt_resource_a);
    b = peek_ptr(fm + L::filemgmt_resource_b);
  }
  int way = chopfix_decide(changed, uses, a && b);
  uintptr_t file = sample + L::sample_path;
  alignas(8) unsigned char block[32] = {}, area[sizeof(chopfix_result)];
  chopfix_result& r = way == CF_REOPEN ? *new (area) chopfix_result(S->reopen(a, b, 0, file, sample, block))
                                       : *new (area) chopfix_result(S->write(file, sample, 0));
  // Copied out before the reference is dropped, because the path lies inside the sample and the
  // popup still needs the name.
  char name[128];
  file_name(file, name, sizeof name);
  bkn_log("chopfix: CHOP off: %s: %s (error %lu, %ld ms)\n", name, chopfix_reason(way), (unsigned long)r.code,
          (long)(S->now() - start));
  S->string_free(r.text);
  S->release_ref(control);
  // the stock caller was told of a success already: the user learns of the failure here
  if (r.code != 0 && S->popup) S->popup("Sample not saved", name);
}
