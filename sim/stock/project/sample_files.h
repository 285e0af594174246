// The stock's sample file writes: the plain writer (file, sample, 0), the file management's
// write-and-reopen through its two file resources, and the write of leaving Chop mode, which
// runs on a stock worker thread.
#pragma once
#include <cstdint>

#include "sim/stock/project/project.h"
#include "sim/stock/stock.h"

// What a write answers, in memory: a code (0 success) and a text.
struct StockResult {
  int64_t code;
  StockString text;
};
struct FileResource {
  virtual ~FileResource();
  uint32_t writes = 0, reopens = 0;
};
struct SampleControl;
// The caller context of the Chop-off write: the file, the shared reference to the sample and
// where the answer goes.
struct ChopWriteTask {
  const StockString* file;
  StockSample* sample;
  SampleControl* control;
  StockResult* result;
};

bool sample_file_append(const StockString* path, const StockSample* sample);
StockResult sample_write_result(bool ok);
STOCK StockResult stock_write_sample_file(const StockString* path, StockSample* sample, int64_t zero);
STOCK StockResult stock_file_resource_write(FileResource* a, FileResource* b, int64_t zero, const StockString* file,
                                            StockSample* sample, const void* block);
extern "C" void stock_chop_leave_write(ChopWriteTask* task);  // chop_write.S
// Leaving Chop mode on the pad's sample: the write starts on a worker thread.
// How the write of leaving Chop mode goes: as the stock does; with the sample's other holders (the
// pool) letting it go while the write is on its way, so a job queued by the write holds its last
// use (given back after that job); or with a task whose control word is empty, a caller context
// of another shape.
enum { kChopWriteStock, kChopWriteAlone, kChopWriteOdd };
void chop_leave_write(StockSample* sample, int how = kChopWriteStock);
FileResource* file_resource(int which);
