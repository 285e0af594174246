// The file management's write-and-reopen (its two file resources) and the sample write of
// leaving Chop mode: the stock hands it to a worker thread of its own, whose one call of the
// writer (chop_write.S) holds the task {file, sample, control block, answer} in x19.
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <thread>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/project/sample_files.h"
#include "sim/stock/project/samples.h"

namespace {
std::mutex mu;
int started, done;
int64_t last_code;
}  // namespace

FileResource::~FileResource() = default;

FileResource* file_resource(int which) {
  static FileResource* r[2] = {new FileResource(), new FileResource()};
  return r[which & 1];
}

STOCK StockResult stock_file_resource_write(FileResource* a, FileResource* b, int64_t, const StockString* file,
                                            StockSample* sample, const void*) {
  a->writes++;
  bool ok = sample && sample_file_append(file, sample);
  if (ok) sample->changed &= ~1;
  b->reopens++;
  trace_line("file-resource-write\n");
  return sample_write_result(ok);
}

void chop_leave_write(StockSample* sample, int how) {
  if (!sample || !sample->control) return;
  SampleControl* control = sample->control;
  auto* task = new ChopWriteTask{&sample->path, sample, how == kChopWriteOdd ? nullptr : control, new StockResult{}};
  __atomic_add_fetch(&control->uses, 1, __ATOMIC_ACQ_REL);
  {
    std::lock_guard g(mu);
    started++;
  }
  std::thread worker([task, control] {
    stock_chop_leave_write(task);
    __atomic_sub_fetch(&control->uses, 1, __ATOMIC_ACQ_REL);  // the pool keeps its own
    std::lock_guard g(mu);
    last_code = task->result->code;
    stock_string_free(&task->result->text);
    done++;
    delete task->result;
    delete task;
  });
  if (how != kChopWriteAlone) return worker.detach();
  // on the UI thread: what the write queued there runs after this closure, with every other use
  // (the pool's, a reader's) given up until then (the control block's dispose does nothing)
  worker.join();
  static SampleControl* back;
  static int32_t given;
  back = control;
  given = __atomic_exchange_n(&control->uses, 1, __ATOMIC_ACQ_REL) - 1;
  ui_post([](void*) { __atomic_add_fetch(&back->uses, given, __ATOMIC_ACQ_REL); }, nullptr);
}

namespace {
// "chop-writes": the Chop-off writes started and finished, the last answer's code, and what
// the file resources did.
int chop_writes_command(const char*) {
  std::lock_guard g(mu);
  printf("chop-writes started=%d done=%d last=%lld resource-writes=%u reopens=%u\n", started, done,
         (long long)last_code, file_resource(0)->writes, file_resource(1)->reopens);
  return 1;
}
}  // namespace

const sim_command chop_write_commands[] = {{"chop-writes", chop_writes_command}, {nullptr, nullptr}};

static_assert(offsetof(ChopWriteTask, file) == 0 && offsetof(ChopWriteTask, sample) == stock_layout::cftask_sample &&
              offsetof(ChopWriteTask, control) == stock_layout::cftask_control && offsetof(ChopWriteTask, result) == 24);
