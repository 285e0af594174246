// The stand-in stock application "VAZ Edediv". It starts the stock threads, then reads
// control commands (sim/README.md) one a line from stdin and answers on stdout.
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "sim/stock/commands.h"
#include "sim/stock/mixer/mixer.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"
#include "sim/stock/stock.h"
#include "sim/stock/tracks/midi_notes.h"

void parser_dump();
void device_dump();
void input_dump();
void monitor_dump();
void monitor_start();
void audio_start();
void audio_stop();

namespace {
std::atomic<int> probe_runs;

int probe_manager(void* dst, const void* src, int op) {
  if (op == 2) memcpy(dst, src, 16);
  return 0;
}

void probe_invoker(void* captured) {
  int value;
  memcpy(&value, captured, sizeof value);
  probe_runs += value;
}

void post_probe() {
  probe_runs = 0;
  {
    StockClosure c{};
    int one = 1;
    memcpy(c.captured, &one, sizeof one);
    c.manager = probe_manager;
    c.invoker = probe_invoker;
    stock_post_to_ui(&c);
  }  // the poster's record is gone before the closure runs
  ui_wait_idle();
  printf(probe_runs == 1 ? "post-probe ok\n" : "post-probe failed (%d runs)\n", probe_runs.load());
}

// The UI thread's own time before it ran a closure posted now: the processor time it spent on
// the work queued ahead (on a busy machine its wall time grows, this does not), the wall time,
// and of that wall time what it waited in the kernel's run queue for a processor (schedstat),
// which the machine's load adds and the work does not.
pthread_t ui_thread;
struct answer_probe {
  std::atomic<int64_t> cpu_ns{-1};
  int64_t wall_ns, queued_ns;
};
std::atomic<int> ui_tid{0};
int64_t clock_ns(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
// The UI thread's run-queue wait so far in ns, -1 when the kernel does not say.
int64_t ui_queued_ns() {
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", ui_tid.load());
  FILE* f = fopen(path, "r");
  long long run = 0, wait = -1;
  if (f) {
    if (fscanf(f, "%lld %lld", &run, &wait) != 2) wait = -1;
    fclose(f);
  }
  return wait;
}
int ui_answer(const char*) {
  static answer_probe probe;
  clockid_t ui_clock;
  if (pthread_getcpuclockid(ui_thread, &ui_clock) != 0) return printf("ui-answer failed\n"), 1;
  if (!ui_tid.load()) {
    ui_post([](void*) { ui_tid.store(int(gettid())); }, nullptr);
    ui_wait_idle();
  }
  int64_t cpu0 = clock_ns(ui_clock), wall0 = clock_ns(CLOCK_MONOTONIC), queued0 = ui_queued_ns();
  probe.cpu_ns = -1;
  ui_post(
      [](void*) {
        probe.wall_ns = clock_ns(CLOCK_MONOTONIC);
        probe.queued_ns = ui_queued_ns();
        probe.cpu_ns = clock_ns(CLOCK_THREAD_CPUTIME_ID);
      },
      nullptr);
  ui_wait_idle();
  while (probe.cpu_ns.load() < 0) usleep(1000);
  long long queued = queued0 >= 0 && probe.queued_ns >= queued0 ? (probe.queued_ns - queued0) / 1000 : -1;
  printf("ui-answer cpu=%lld us wall=%lld us queued=%lld us\n", (long long)((probe.cpu_ns - cpu0) / 1000),
         (long long)((probe.wall_ns - wall0) / 1000), queued);
  return 1;
}

// "ui-busy on|off": the UI thread runs a long job of the stock (a load, say) until `off`; `on`
// answers once the job runs, so closures posted meanwhile wait behind it.
struct {
  std::mutex mu;
  std::condition_variable cv;
  bool held = false, running = false;
} ui_job;
int ui_busy(const char* args) {
  int on;
  if (!parse_on_off(args, &on)) return 0;
  std::unique_lock lock(ui_job.mu);
  if (on && !ui_job.held) {
    ui_job.held = true;
    lock.unlock();
    ui_post([](void*) {
      std::unique_lock job(ui_job.mu);
      ui_job.running = true;
      ui_job.cv.notify_all();
      ui_job.cv.wait(job, [] { return !ui_job.held; });
      ui_job.running = false;
    }, nullptr);
    lock.lock();
    ui_job.cv.wait(lock, [] { return ui_job.running; });
  } else if (!on && ui_job.held) {
    ui_job.held = false;
    ui_job.cv.notify_all();
  }
  printf("ui-busy %s\n", on ? "on" : "off");
  return 1;
}

int cat_file(const char* args) {
  char path[1024];
  if (sscanf(args, "%1023s", path) != 1) return 0;
  FILE* f = fopen(path, "r");
  if (!f) {
    printf("error: cannot open %s\n", path);
    return 1;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) fwrite(buf, 1, n, stdout);
  fclose(f);
  return 1;
}

void quit(int status) {
  display_stop();
  parser_stop();
  app_shutdown();
  audio_stop();
  fflush(stdout);
  exit(status);
}

int wait_ms(const char* args) {
  int ms;
  if (sscanf(args, "%d", &ms) != 1) return 0;
  usleep(ms * 1000);
  return 1;
}

int idle(const char*) {
  parser_wait_idle();
  midi_notes_wait_idle();
  ui_wait_idle();
  return 1;
}

int post_probe_command(const char*) {
  post_probe();
  return 1;
}

int dump(const char*) {
  idle("");
  parser_dump();
  device_dump();
  input_dump();
  monitor_dump();
  return 1;
}

int quit_command(const char*) {
  quit(0);
  return 1;
}

// The runner starts the stock again on this status (sim/device); the next start reads the
// script from the line after this one.
constexpr int kRebootStatus = 75;
int reboot_command(const char*) {
  // puts the file offset at the next line and drops what stdio read ahead
  fflush(stdin);
  printf("reboot\n");
  quit(kRebootStatus);
  return 1;
}

const sim_command* const kTables[] = {core_commands,  parser_commands,  device_commands, object_commands,
                                      screens_commands, app_commands,  display_commands, probe_commands,
                                      audio_commands, modhook_commands, media_commands, browser_commands, pad_commands,
                                      input_commands,  monitor_commands, project_commands, midi_commands,
                                      sequence_commands, track_commands, undo_commands,
                                      track_limit_commands, file_commands, midi_in_commands,
                                      looper_commands, take_commands,
                                      takeover_commands,
                                      track_edit_commands, event_edit_commands,
                                      name_commands, mute_commands, restore_commands, loading_commands, sample_commands, memory_commands,
                                      pad_mute_commands, pad_colours_commands,
                                      drum_pad_commands, plugin_commands, copy_pad_commands, meter_commands,
                                      midi_note_commands, levels_commands, arp_commands, fader_menu_commands, recorder_commands, rec_writer_commands,
                                      voice_commands, note_off_commands, note_repeat_commands, automation_commands,
                                      sample_screen_commands, chop_commands, padfx_commands, chop_write_commands, song_commands, step_edit_commands,
                                      mode_commands, master_commands, perf_object_commands, compressor_commands,
                                      lane_commands, ramp_hook_commands, mixer_commands, knobfx_load_commands,
                                      knobfx_object_commands, play_commands, bus_track_commands,
                                      responder_commands, seq_select_commands, rec_quantize_commands,
                                      slot_load_commands, effect_dsp_commands, effect_process_commands, qlink_commands,
                                      pad_record_commands, sample_tempo_commands, dispatch_commands,
                                      metronome_commands, song_step_commands,
                                      automation_apply_commands,
                                      seq_pad_commands,
                                      timesig_commands, swing_commands,
                                      save_screen_commands, save_sample_commands, eject_commands, new_name_commands,
                                      render_commands, resample_commands,
                                      question_commands};

}  // namespace

int run_command(const char* line) {
  char word[32] = "";
  int used = 0;
  if (sscanf(line, "%31s%n", word, &used) != 1) return 0;
  const char* args = line + used;
  while (*args == ' ') args++;
  for (const sim_command* table : kTables)
    for (const sim_command* c = table; c->name; c++)
      if (!strcmp(c->name, word)) return c->run(args);
  return 0;
}

const sim_command core_commands[] = {
    {"wait", wait_ms},     {"idle", idle}, {"post-probe", post_probe_command}, {"ui-answer", ui_answer}, {"ui-busy", ui_busy},
    {"dump", dump},        {"cat", cat_file}, {"quit", quit_command}, {"reboot", reboot_command},
    {nullptr, nullptr},
};

namespace {

// The rest of the start, then the control commands, beside the UI thread.
void start_and_read() {
  project_start();
  card_check_autorun();
  autosave_start();
  parser_start();
  display_start();
  monitor_start();
  audio_start();
  char line[1200];
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\r\n")] = 0;
    if (!line[0] || line[0] == '#') continue;
    if (!run_command(line)) printf("error: bad command: %s\n", line);
    fflush(stdout);
  }
  quit(0);
}

}  // namespace

// The stock UI thread is the process's main thread; the commands are read on a thread of their
// own, which also ends the process.
int main() {
  objects_wait_first_batch();
  midi_start();
  mixer_start();  // once, before the UI thread runs: nothing else touches the mixer yet
  ui_thread = pthread_self();
  std::thread(start_and_read).detach();
  ui_main();
  for (;;) pause();
}
