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
#include "sim/stock/project/samples.h"
#include "sim/stock/stock.h"

struct StockResult {
  int32_t code;
  int32_t reserved;
  StockString text;
};

STOCK StockResult stock_write_sample_file(const StockString* path, const StockSample* sample, int64_t) {
  StockResult r{};
  int fd = path && path->data && sample ? open(path->data, O_WRONLY | O_APPEND | O_CLOEXEC) : -1;
  char chunk[16];
  int n = snprintf(chunk, sizeof chunk, "tmpo%8.2f", double(sample ? sample->tempo : 0));
  bool ok = fd >= 0 && write(fd, chunk, size_t(n)) == n;
  if (ok && !sample->slices.empty()) {
    std::string s = "slic" + std::to_string(sample->slices.size());
    for (const StockSlice& x : sample->slices)
      s += " " + std::to_string(x.start) + ":" + std::to_string(x.end) + ":" + std::to_string(x.loop);
    ok = write(fd, s.data(), s.size()) == ssize_t(s.size());
  }
  if (fd >= 0) close(fd);
  r.code = ok ? 0 : -1;
  stock_string_make(&r.text, ok ? "" : "cannot write the sample");
  return r;
}

// The tempo-rewrite site: the one call of the file writer, for the pool's sample of that file
// (a sample of its own when the pool has none).
STOCK int stock_sample_tempo_rewrite(const StockString* path, float bpm) {
  PoolEntry e = stock_pool_find(nullptr, path);
  StockSample alone;
  StockSample* sample = e.sample ? e.sample : &alone;
  sample->tempo = bpm;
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
