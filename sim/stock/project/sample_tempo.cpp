// The stock's sample file writer, (file, sample, 0): it writes the sample's file again (here: its
// tempo as a chunk after its data, then its slices when it has any) and answers a result record
// {code, text}, returned in memory. The tempo change of a sample sets the sample's tempo and
// writes it through the one call of the writer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "sim/stock/commands.h"
#include "sim/stock/project/sample_files.h"
#include "sim/stock/project/samples.h"
#include "sim/stock/stock.h"

// The file written again whole beside itself, its chunks after its data (the tempo, then the
// slices when it has any), and put in its place; false when the write failed (a full card).
bool sample_file_append(const StockString* path, const StockSample* sample) {
  if (!path || !path->data || !sample) return false;
  std::string old;
  int in = open(path->data, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  char buf[65536];
  for (ssize_t n; (n = read(in, buf, sizeof buf)) > 0;) old.append(buf, size_t(n));
  close(in);
  char chunk[16];
  int n = snprintf(chunk, sizeof chunk, "tmpo%8.2f", double(sample->tempo));
  old.append(chunk, size_t(n));
  if (!sample->slices.empty()) {
    old += "slic" + std::to_string(sample->slices.size());
    for (const StockSlice& x : sample->slices)
      old += " " + std::to_string(x.start) + ":" + std::to_string(x.end) + ":" + std::to_string(x.loop);
  }
  std::string part = std::string(path->data) + ".part";
  int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && write(fd, old.data(), old.size()) == ssize_t(old.size());
  if (fd >= 0) ok = close(fd) == 0 && ok;
  ok = ok && rename(part.c_str(), path->data) == 0;
  if (!ok) unlink(part.c_str());
  return ok;
}

StockResult sample_write_result(bool ok) {
  StockResult r{};
  r.code = ok ? 0 : -1;
  stock_string_make(&r.text, ok ? "" : "cannot write the sample");
  return r;
}

// A sample not changed since its file was written is not written again.
STOCK StockResult stock_write_sample_file(const StockString* path, StockSample* sample, int64_t) {
  bool ok = !sample || !(sample->changed & 1) || sample_file_append(path, sample);
  if (ok && sample) sample->changed &= ~1;
  return sample_write_result(ok);
}

// The tempo-rewrite site: the one call of the file writer, for the pool's sample of that file
// (a sample of its own when the pool has none).
STOCK int stock_sample_tempo_rewrite(const StockString* path, float bpm) {
  PoolEntry e = stock_pool_find(nullptr, path);
  StockSample alone;
  StockSample* sample = e.sample ? e.sample : &alone;
  sample->tempo = bpm;
  sample->changed |= 1;
  StockResult r = stock_write_sample_file(path, sample, 0);
  if (e.control) __atomic_sub_fetch(&e.control->uses, 1, __ATOMIC_ACQ_REL);  // the pool keeps its own
  int code = r.code;
  stock_string_free(&r.text);
  return code;
}

namespace {

// "sample-tempo PATH BPM": the user changes the tempo of the sample loaded from PATH; the stock
// rewrites it on its UI thread: "sample-tempo code=C size=S" (the file's size after it).
int sample_tempo_command(const char* args) {
  static char path[512];
  static float bpm;
  static int code;
  if (sscanf(args, "%511s %f", path, &bpm) != 2) return 0;
  ui_run([](void*) {
    StockString s{};
    stock_string_make(&s, path);
    code = stock_sample_tempo_rewrite(&s, bpm);
    stock_string_free(&s);
  }, nullptr);
  struct stat st{};
  long size = stat(path, &st) == 0 ? long(st.st_size) : -1;
  printf("sample-tempo code=%d size=%ld\n", code, size);
  return 1;
}

}  // namespace

const sim_command sample_tempo_commands[] = {{"sample-tempo", sample_tempo_command}, {nullptr, nullptr}};
