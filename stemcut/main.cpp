// The program's top level: interface checks, process set-up, outputs, and the fatal exit.
#include <dirent.h>
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "stemcut/fast.h"
#include "stemcut/high.h"
#include "stemcut/stemcut.h"
#include "stemcut/wav.h"

namespace {

constexpr int kMaxOutputs = 4;
constexpr int kMaxFdsPerPass = 1024;
// These two limits match the precisions in create_outputs' format. The longest final path is 3000
// + 1 + 900 + 1 + 5 + 4 = 3911 bytes, which fits final_paths, and part_paths leaves room for
// ".part".
constexpr size_t kMaxOutdir = 3000;
constexpr size_t kMaxPrefix = 900;

stem_output outputs[kMaxOutputs];
int output_count;
char final_paths[kMaxOutputs][4096];
char part_paths[kMaxOutputs][4200];
// How many ".part" files may exist: raised before each is created, so a signal in between
// never leaves one behind (unlinking a file not yet there is harmless).
volatile sig_atomic_t opened;

// Also runs inside a signal handler, so it may only do async-signal-safe work such as unlink; no
// stdio and no allocation.
void remove_parts() {
  for (int i = 0; i < opened; i++) unlink(part_paths[i]);
}

void on_signal(int) {
  // _exit rather than exit: exit handlers and stdio flushing are not allowed in a signal handler.
  remove_parts();
  _exit(1);
}

// Closes every descriptor above 2, so it must run before the program opens anything of its own.
// Numbers are collected first and closed after the directory is read, so the listing does not
// change underway. A full batch means there may be more: 2500 descriptors take passes of 1024,
// 1024 and 452.
void close_inherited_fds() {
  int collected;
  do {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    int fds[kMaxFdsPerPass];
    collected = 0;
    while (dirent* entry = readdir(dir)) {
      const int fd = atoi(entry->d_name);
      // The entries "." and ".." convert to 0 and drop out with the standard streams.
      if (fd > 2 && fd != dirfd(dir) && collected < kMaxFdsPerPass) fds[collected++] = fd;
    }
    closedir(dir);
    for (int i = 0; i < collected; i++) close(fds[i]);
  } while (collected == kMaxFdsPerPass);
}

// Every signal whose default would end the program takes the ".part" files with it; a reader of
// stdout that goes away and the file size limit make writes fail instead, with their reason
// (SIGPIPE and SIGXFSZ ignored). A library that ends the process through exit() takes the
// files with it through the exit handler.
void install_signal_handler() {
  static const int kEnding[] = {SIGTERM, SIGINT,  SIGHUP,  SIGQUIT,   SIGALRM, SIGUSR1, SIGUSR2,
                                SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU, SIGSTKFLT, SIGPWR, SIGSYS,
                                SIGTRAP, SIGABRT, SIGILL,  SIGFPE,  SIGBUS,  SIGSEGV};
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : kEnding) sigaction(sig, &action, nullptr);
  // those the C library keeps for itself refuse, which is fine
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) sigaction(sig, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  // After a successful run opened is 0, so the handler removes nothing.
  atexit(remove_parts);
}

// Fills one mask per output file from PICK, in order; every refusal is fatal.
void parse_pick(const char* pick) {
  if (!*pick || *pick == '+') stemcut_fatal("PICK names no stem");
  int masks[kMaxOutputs];
  int count = 0, seen = 0;
  const char* p = pick;
  for (; *p && *p != '+'; p++) {
    const char* letter = strchr("VDBO", *p);
    // The count is tested before masks is written, so a fifth letter cannot overrun the array.
    if (!letter || count == kMaxOutputs)
      stemcut_fatal("PICK is letters from VDBO, optionally ending in +");
    const int bit = 1 << (letter - "VDBO");
    if (seen & bit) stemcut_fatal("PICK names a stem twice");
    seen |= bit;
    masks[count++] = bit;
  }
  if (*p == '+' && p[1]) stemcut_fatal("PICK is letters from VDBO, optionally ending in +");
  if (*p == '+') {
    outputs[0].mask = seen;
    output_count = 1;
    return;
  }
  for (int i = 0; i < count; i++) outputs[i].mask = masks[i];
  output_count = count;
}

// Out-of-range values are clamped, not refused: "8" gives 4, and text that is no number parses as
// 0 and gives 1.
int thread_count() {
  const char* value = getenv("STEMCUT_THREADS");
  if (!value) return 3;
  const long n = strtol(value, nullptr, 10);
  return n < 1 ? 1 : n > 4 ? 4 : static_cast<int>(n);
}

void apply_memory_cap() {
  const char* value = getenv("STEMCUT_MAX_MB");
  if (!value) return;
  char* end;
  errno = 0;
  const long mb = strtol(value, &end, 10);
  // The first character must be a digit because strtol would also accept leading blanks and a
  // sign; errno catches a number too large for long.
  const bool digits = *value >= '0' && *value <= '9' && !*end && errno == 0;
  if (!digits || mb < 64 || mb > 1048576) stemcut_fatal("STEMCUT_MAX_MB must be 64..1048576");
  // Megabytes to bytes by shifting: 64 becomes 67108864. The limit counts address space, so mapped
  // files and thread stacks use it up as well as the heap.
  const rlimit cap = {static_cast<rlim_t>(mb) << 20, static_cast<rlim_t>(mb) << 20};
  if (setrlimit(RLIMIT_AS, &cap) != 0) stemcut_fatal("cannot set STEMCUT_MAX_MB");
}

// Gives way to other work on CPU and disk, and volunteers for the out-of-memory killer, 1000 being
// the highest score. Failures do not stop the run. The scheduling calls act on the calling thread
// and new threads inherit from it, so this must come before worker threads start.
void lower_priority() {
  const sched_param idle = {};
  if (sched_setscheduler(0, SCHED_IDLE, &idle) != 0) perror("stemcut: SCHED_IDLE");
  constexpr int kIoprioWhoProcess = 1, kIoprioClassIdle = 3, kIoprioClassShift = 13;
  if (syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioClassIdle << kIoprioClassShift) != 0)
    perror("stemcut: ioprio idle");
  if (FILE* oom = fopen("/proc/self/oom_score_adj", "w")) {
    fputs("1000\n", oom);
    fclose(oom);
  }
}

// The file name's last word. A mask with several bits falls to the default, while "V+" holds one
// bit and is named like "V".
const char* stem_word(int mask) {
  switch (mask) {
    case 1: return "Vox";
    case 2: return "Drms";
    case 4: return "Bass";
    case 8: return "Othr";
    default: return "Stems";
  }
}

void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Written before the audio, so the separation must then append exactly this many frames. For 1000
// frames the data size is 4000 and the RIFF size 4036, which is the file size less 8. A failed
// write shows up later through ferror in finish_outputs.
void write_header(FILE* f, long frames) {
  uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                   16, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 16, 0,
                   'd', 'a', 't', 'a'};
  const uint32_t data_bytes = static_cast<uint32_t>(frames) * 4;
  put_le32(h + 4, data_bytes + 36);
  put_le32(h + 24, kOutputRate);
  put_le32(h + 28, kOutputRate * 4);
  put_le32(h + 40, data_bytes);
  fwrite(h, 1, sizeof h, f);
}

void create_outputs(const char* outdir, const char* prefix, long frames) {
  for (int i = 0; i < output_count; i++) {
    snprintf(final_paths[i], sizeof final_paths[i], "%.3000s/%.900s-%s.wav", outdir, prefix,
             stem_word(outputs[i].mask));
    const size_t length = strlen(final_paths[i]);
    // The path must be complete before opened is raised, since a signal from then on unlinks it.
    memcpy(part_paths[i], final_paths[i], length);
    memcpy(part_paths[i] + length, ".part", sizeof ".part");
    opened = i + 1;
    outputs[i].file = fopen(part_paths[i], "wb");
    outputs[i].error = 0;
    if (!outputs[i].file) stemcut_fatal("cannot write %s: %s", part_paths[i], strerror(errno));
    write_header(outputs[i].file, frames);
  }
}

// Closes and checks all files before renaming any, so a write error in one stem leaves no finished
// file from this run. fclose is checked too, as it flushes the last buffered bytes.
void finish_outputs() {
  for (int i = 0; i < output_count; i++) {
    const bool failed = ferror(outputs[i].file);
    int error = outputs[i].error;
    if (fclose(outputs[i].file) != 0 && !error) error = errno;
    // Falls back to EIO when the stream is marked as failed but no error number was kept.
    if (failed || error) stemcut_fatal("cannot write %s: %s", part_paths[i], strerror(error ? error : EIO));
  }
  for (int i = 0; i < output_count; i++) {
    if (rename(part_paths[i], final_paths[i]) != 0)
      stemcut_fatal("cannot rename %s: %s", part_paths[i], strerror(errno));
    printf("wrote %s\n", final_paths[i]);
  }
  opened = 0;
  if (fflush(stdout) != 0) stemcut_fatal("cannot print the results: %s", strerror(errno));
}

}  // namespace

int stemcut_output_count() { return output_count; }
stem_output* stemcut_outputs() { return outputs; }

// Never returns, and callers depend on that: they carry on without a check of their own. _exit
// skips the exit handlers, so the part files are removed here first.
void stemcut_fatal(const char* fmt, ...) {
  char message[8192];
  va_list args;
  va_start(args, fmt);
  vsnprintf(message, sizeof message, fmt, args);
  va_end(args);
  fprintf(stderr, "stemcut: %s\n", message);
  remove_parts();
  _exit(1);
}

// A caller that no longer reads the progress is gone: the run stops.
void stemcut_progress(long done, long total) {
  if (printf("progress %ld/%ld\n", done, total) < 0 || fflush(stdout) != 0)
    stemcut_fatal("cannot print progress: %s", strerror(errno));
}

int stemcut_main(int argc, char** argv) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // If the parent died before the prctl call, no signal will come; being a child of process 1
  // shows that this has happened.
  if (getppid() == 1) return 1;
  close_inherited_fds();
  install_signal_handler();

  const bool fast = argc == 7 && !strcmp(argv[1], "fast");
  if (!fast && !(argc == 7 && !strcmp(argv[1], "high"))) {
    fputs("usage: stemcut fast|high MODEL IN.wav OUTDIR PREFIX PICK\n", stderr);
    return 2;
  }
  const char* model = argv[2];
  const char* outdir = argv[4];
  const char* prefix = argv[5];
  if (strchr(prefix, '/')) stemcut_fatal("PREFIX must not hold a /");
  parse_pick(argv[6]);
  // a longer one would be cut, and the stems would land in another folder or under another name
  if (strlen(outdir) > kMaxOutdir) stemcut_fatal("OUTDIR is longer than %zu bytes", kMaxOutdir);
  if (strlen(prefix) > kMaxPrefix) stemcut_fatal("PREFIX is longer than %zu bytes", kMaxPrefix);
  const int threads = thread_count();

  // One malloc arena for all threads, and a fixed threshold above which blocks are mapped
  // separately and go back to the system when freed. Setting the threshold also stops glibc from
  // raising it by itself.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // Comes before the input is read, so the samples count against the limit.
  apply_memory_cap();
  lower_priority();

  long frames;
  float* samples = wav_read(argv[3], &frames);
  // The input has been read by now, so a bad one fails before any output file is created.
  create_outputs(outdir, prefix, frames);
  if (fast)
    separate_fast(model, samples, frames, threads);
  else
    separate_high(model, samples, frames, threads);
  finish_outputs();
  free(samples);
  return 0;
}

int main(int argc, char** argv) { return stemcut_main(argc, argv); }
