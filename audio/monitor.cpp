/*
 * Turns the counters filled by the audio threads and the figures in /proc into the status bar,
 * xrun and spike reports and log lines, one pass per monitor_cycle. monitor_start_state has to run
 * first, because CPU load is the difference between two samples. Interval counters are emptied
 * with an atomic exchange as they are read, so a pass covers the time since the one before; the
 * xrun total is left standing and compared with the total already reported. The results meet in
 * the show rule near the end, which hides the bar or draws it into the state's pixels and passes
 * them to the overlay.
 */
#include "audio/monitor.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/statvfs.h>
#include <time.h>

#include <atomic>

#include "audio/monfiles.h"
#include "audio/pcm.h"
#include "audio/usb48k.h"
#include "audio/usbdeclick.h"
#include "audio/usbfill.h"
#include "core/bklog.h"
#include "core/regions.h"
#include "ui/text.h"

namespace {

constexpr const char* kBarFile = "/tmp/brakmod.mon";
constexpr const char* kLevelFile = "/tmp/brakmod.lvl";
constexpr const char* kBurnFile = "/tmp/brakmod.burn";
constexpr const char* kTimingFile = "/tmp/brakmod.at";
constexpr uint64_t kMs = 1000000, kSecond = 1000 * kMs;
constexpr uint64_t kLoudWindow = 500 * kMs;
constexpr uint64_t kXrunShown = 3 * kSecond;
constexpr int kHot = 70;
constexpr int kBarSize = 704, kBarBaseline = 10;
enum { kOff = 0, kOn = 1, kWarnOnly = 2 };

// Atomic because monitor_shown may be asked from another thread. The cycle also compares against
// it, so the on and off lines are logged on a change and not every second.
constinit std::atomic<int> shown{0};

// Module timing pairs, in the report's order; no module feeds them yet.
constexpr const char* kTimed[] = {"monitor", "inmon",    "tuner",  "usbdeclick", "ticks",     "looper", "eq",
                                  "killeq",  "vemix",    "duckfix", "padfx",     "rearusb",   "submix", "trkmute",
                                  "export",  "padevmute", "keys",   "midiout",   "fadercc",   "autoseq", "notesoff"};
constexpr int kTimedCount = sizeof kTimed / sizeof kTimed[0];
struct timing_pair {
  std::atomic<uint64_t> ticks, calls;
};
constinit timing_pair timing[kTimedCount];

uint64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * kSecond + uint64_t(ts.tv_nsec);
}

// ---- ALSA's names of the streams ----

struct stream_names {
  const char* (*name)(snd_pcm_t*);
  int (*stream)(snd_pcm_t*);
  bool looked;
};
stream_names names;

const char* stream_name(snd_pcm_t* pcm) {
  if (!names.looked) {
    names.name = reinterpret_cast<const char* (*)(snd_pcm_t*)>(alsa_any("snd_pcm_name"));
    names.stream = reinterpret_cast<int (*)(snd_pcm_t*)>(alsa_any("snd_pcm_stream"));
    // Set even when a lookup failed, so a missing symbol is not searched for again on each call;
    // the callers test the pointers.
    names.looked = true;
  }
  const char* n = names.name && pcm ? names.name(pcm) : nullptr;
  return n ? n : "?";
}
bool is_capture(snd_pcm_t* pcm) {
  // Called for its side effect: it fills in names.stream. The 1 below is ALSA's
  // SND_PCM_STREAM_CAPTURE.
  stream_name(pcm);
  return names.stream && pcm && names.stream(pcm) == 1;
}

// ---- /proc ----

void read_cpu(const monitor_env* env, monitor_cpu_sample* out) {
  // One byte stays free for the terminator. A longer file is cut, which leaves the cpu lines
  // intact because they stand at its top.
  static char text[8192];
  out->count = 0;
  long n = env->read_proc("/proc/stat", text, sizeof text - 1);
  if (n <= 0) return;
  text[n] = 0;
  // Nine lines at most, the size of the sample's arrays: the aggregate and eight cores.
  for (char* line = text; line && *line && out->count < 9;) {
    char* next = strchr(line, '\n');
    if (next) *next++ = 0;  // a short line never reads on into the next
    if (strncmp(line, "cpu", 3) != 0) {
      line = next;
      continue;
    }
    // Steps over the core number, or "cpu3 120 ..." would give 3 as its first counter.
    char* p = line + 3;
    while (*p && *p != ' ') p++;
    // The first eight columns, user to steal. The guest columns after them are already contained
    // in user and nice, so adding them would count that time twice.
    uint64_t v[8] = {}, total = 0;
    for (uint64_t& x : v) {
      char* end;
      x = strtoull(p, &end, 10);
      p = end;
      total += x;
    }
    // Columns 3 and 4 are idle and iowait. For "100 0 50 800 50 0 0 0" the total is 1000 and busy
    // is 150.
    out->busy[out->count] = total - v[3] - v[4];
    out->total[out->count] = total;
    out->count++;
    line = next;
  }
}

int percent(const monitor_cpu_sample& now, const monitor_cpu_sample& before, int i) {
  // A core missing from either sample, or a total that has not moved, reads as 0 %; this also
  // keeps the division from meeting zero. Busy 150 to 200 over total 1000 to 1100 gives 50.
  if (i >= now.count || i >= before.count || now.total[i] <= before.total[i]) return 0;
  return int((now.busy[i] - before.busy[i]) * 100 / (now.total[i] - before.total[i]));
}

long proc_kb(const monitor_env* env, const char* path, const char* key) {
  char text[4096];
  long n = env->read_proc(path, text, sizeof text - 1);
  if (n <= 0) return 0;
  text[n] = 0;
  // atol skips the blanks after the key and stops at the unit: "MemTotal:  2048000 kB" gives
  // 2048000. A missing file or key gives 0.
  const char* at = strstr(text, key);
  return at ? atol(at + strlen(key)) : 0;
}

long free_mb(const char* path) {
  struct statvfs st;
  if (statvfs(path, &st) != 0) return -1;
  // Widened before the multiplication so a large card does not overflow a 32-bit type; the shift
  // turns bytes into MiB.
  return long((uint64_t(st.f_bavail) * st.f_frsize) >> 20);
}

// ---- the developer's lines ----

void level_line(audio_load_counters* load, int flip_status) {
  char line[640];
  size_t at = 0;
  auto add = [&](const char* fmt, auto... args) {
    // snprintf returns the length it wanted, so `at` can pass the end of the buffer. The test then
    // turns later pieces into no-ops and the cut line stays terminated.
    if (at < sizeof line) at += size_t(snprintf(line + at, sizeof line - at, fmt, args...));
  };
  add(" busy=%.2fms gap=%.2fms run=%d xr=%llu hist=", double(load->metered_busy_max.exchange(0)) / kMs,
      double(load->worst_gap.exchange(0)) / kMs, int(load->metered_run_max.exchange(0)),
      (unsigned long long)load->xruns.load());
  for (int i = 0; i < 12; i++) add(i ? ",%u" : "%u", unsigned(load->busy_histogram[i].exchange(0)));
  if (flip_status) add(" hollow=%c", flip_status);
  pcm_stat_slot* slots = pcm_stat_slots();
  for (int i = 0; i < kPcmStatSlots; i++) {
    snd_pcm_t* pcm = slots[i].pcm.load(std::memory_order_acquire);
    // stat_slot claims slots from the front, so the first empty one ends the list.
    if (!pcm) break;
    int64_t peak = slots[i].peak.exchange(0);
    uint64_t gap = slots[i].worst_gap.exchange(0);
    int64_t queue = slots[i].min_queue.exchange(kNoQueue);
    const char* name = stream_name(pcm);
    const char* dir = is_capture(pcm) ? "in" : "out";
    // Zero has no logarithm, hence the separate text. A peak of 500000 against the 1000000
    // reference prints as -6.0.
    if (peak < 1)
      add(" %s:%s=-inf", dir, name);
    else
      add(" %s:%s=%.1f", dir, name, 20 * log10(double(peak) / 1e6));
    if (gap) add(" gap:%s=%.2f", name, double(gap) / kMs);
    // kNoQueue marks a second without a reading; printed, it would look like a queue length.
    if (queue != kNoQueue) add(" q:%s=%ld", name, long(queue));
    if (unsigned long long xr = slots[i].xruns.load()) add(" xr:%s=%llu", name, xr);
  }
  bkn_log("monitor: level%s\n", line);
}

void timing_step(monitor_state* s) {
  bool on = monfile_switch_on(kTimingFile);
  bool was = s->timing_on;
  s->timing_on = on;
  if (!on) return;
  if (!s->counter_hz) s->counter_hz = kSecond;  // the counter is CLOCK_MONOTONIC in ns
  // The first pass after switching on measures the clock itself: empty is the mean time seen
  // between two back-to-back reads, pair the mean cost of a whole turn. The counters are then
  // zeroed, so the first report does not include anything gathered earlier.
  if (!was) {
    uint64_t sum = 0, start = monotonic_ns();
    for (int i = 0; i < 10000; i++) {
      uint64_t a = monotonic_ns();
      sum += monotonic_ns() - a;
    }
    uint64_t loop = monotonic_ns() - start;
    bkn_log("monitor: attime hz=%llu empty=%.2f pair=%.2f\n", (unsigned long long)s->counter_hz, double(sum) / 10000,
            double(loop) / 10000);
    for (timing_pair& p : timing) p.ticks = p.calls = 0;
    return;
  }
  char ms[512] = "", calls[512] = "";
  size_t at_ms = 0, at_calls = 0;
  double all_ms = 0;
  unsigned long long all_calls = 0;
  for (int i = 0; i < kTimedCount; i++) {
    uint64_t t = timing[i].ticks.exchange(0), c = timing[i].calls.exchange(0);
    // 2500000 ticks at 1000000000 per second are 2.5 ms. The sums are taken before the text tests,
    // so they stay complete even if the line is full.
    double m = double(t) * 1000 / double(s->counter_hz);
    all_ms += m;
    all_calls += c;
    if (t && at_ms < sizeof ms) at_ms += size_t(snprintf(ms + at_ms, sizeof ms - at_ms, " %s=%.2f", kTimed[i], m));
    if (c && at_calls < sizeof calls)
      at_calls += size_t(snprintf(calls + at_calls, sizeof calls - at_calls, " %s=%llu", kTimed[i], (unsigned long long)c));
  }
  bkn_log("monitor: modtime all=%.2f%s\n", all_ms, ms);
  bkn_log("monitor: modcalls all=%llu%s\n", all_calls, calls);
}

// ---- the bar ----

struct bar_figures {
  int cpu, dsp;
  long used, total;
  bool xrun;
};

// Warn Only's colours, unless the developer's switch file forces the bar.
void draw_bar(monitor_state* s, const monitor_env* env, bool warn, const bar_figures& f) {
  uint32_t background = warn ? 0xff7f00 : 0x000000;
  uint32_t label = warn ? 0x000000 : 0xa6a6a6;
  uint32_t value = warn ? 0x000000 : 0xffffff;
  uint32_t dsp_colour = warn ? 0x000000 : f.dsp >= kHot ? 0xffbb00 : 0xffffff;
  uint32_t xrun_colour = warn ? 0x000000 : 0xffbb00;
  char cpu[16], dsp[16], ram[48];
  snprintf(cpu, sizeof cpu, "%3d%% ", f.cpu);
  snprintf(dsp, sizeof dsp, "%3d%%  ", f.dsp);
  snprintf(ram, sizeof ram, "%4ld/%ldM", f.used, f.total);
  const struct {
    const char* text;
    uint32_t colour;
  } pieces[] = {{"CPU", label}, {cpu, value}, {"Audio", label}, {dsp, dsp_colour}, {"RAM ", label}, {ram, value}};
  for (uint32_t& px : s->bar) px = background;
  int sum = 0;
  // Widths are added up before anything is drawn so the row can be centred: pieces 200 pixels wide
  // in all start at (320 - 200) / 2 = 60. The drawing loop must advance by the same widths.
  for (const auto& p : pieces) sum += text_width(p.text, kBarSize);
  int x = (kBarWidth - sum) / 2;
  for (const auto& p : pieces) {
    text_draw_quiet(s->bar, kBarWidth, kBarHeight, x, kBarBaseline, p.text, p.colour, kBarSize);
    x += text_width(p.text, kBarSize);
  }
  if (f.xrun) text_draw_quiet(s->bar, kBarWidth, kBarHeight, 4, kBarBaseline, "XRUN", xrun_colour, kBarSize);
  shown.store(1);
  env->overlay_update(REGION_monitor, s->bar, 1);
}

void stamp_now(char* out, size_t size) {
  time_t t = time(nullptr);
  struct tm tm;
  localtime_r(&t, &tm);
  strftime(out, size, "%Y-%m-%d %H:%M:%S", &tm);
}

}  // namespace

void monitor_start_state(monitor_state* s, const monitor_env* env) {
  memset(s, 0, sizeof *s);
  // Differs from the three modes, so the first cycle logs the mode in force.
  s->last_mode = -1;
  read_cpu(env, &s->cpu);
  s->flip_status = env->flip_poll();
}

void monitor_cycle(monitor_state* s, const monitor_env* env) {
  audio_load_counters* load = audio_load();
  // 2. metering
  bool metering = monfile_switch_on(kLevelFile);
  // Looked up here, before metering is switched on, so the audio thread does not have to search
  // for a symbol during a write.
  if (metering && !load->queue_getter.load())
    load->queue_getter.store(reinterpret_cast<pcm_delay_fn>(alsa_any("snd_pcm_delay")));
  load->metering.store(metering ? 1 : 0);
  timing_step(s);
  // 3. the developer's burn test and level line
  if (metering) {
    int us, count;
    if (monfile_read_burn(kBurnFile, &us, &count)) {
      // The duration goes in before the count, because burn() acts as soon as it sees a count
      // above zero.
      load->burn_us.store(us);
      load->burn_count.store(count);
      bkn_log("monitor: burn %d us x %d writes\n", us, count);
    }
    level_line(load, s->flip_status);
  }
  // 4.
  s->flip_status = env->flip_poll();
  usb48k_stats_log();
  usbfill_stats_log();
  // 5. CPU
  monitor_cpu_sample now_cpu;
  read_cpu(env, &now_cpu);
  int cpu = percent(now_cpu, s->cpu, 0);
  char cores[64] = "";
  // Cores can go on or offline between samples, so just the lines present in both are listed.
  // Index 0 is the aggregate, which is why the list starts at 1.
  int n = now_cpu.count < s->cpu.count ? now_cpu.count : s->cpu.count;
  for (int i = 1, at = 0; i < n && at < int(sizeof cores); i++)
    at += snprintf(cores + at, sizeof cores - size_t(at), i > 1 ? ",%d" : "%d", percent(now_cpu, s->cpu, i));
  // This sample is the base for the next cycle's difference, so it is stored after the last use of
  // the old one.
  s->cpu = now_cpu;
  s->cycle++;
  // 6. RAM
  long total = proc_kb(env, "/proc/meminfo", "MemTotal:") >> 10;
  // Both figures go from kB to MB. With a total of 2000 and 1536000 kB available, 2000 - 1500 =
  // 500 is used; MemAvailable counts cache the kernel can reclaim as free.
  long used = total - (proc_kb(env, "/proc/meminfo", "MemAvailable:") >> 10);
  // 7.
  uint64_t busy = load->busy_total.exchange(0), period = load->period_total.exchange(0);
  uint64_t peak = load->busy_peak.exchange(0);
  unsigned long long xruns = load->xruns.load();
  uint64_t now = env->now_ns();
  // 8. which stream carried sound when the xrun happened
  if (xruns != s->reported_xruns) {
    uint64_t x = load->last_xrun_time.load();
    auto loud_near = [&](int d) {
      uint64_t t = load->loud_time[d].load();
      // Sound counts up to 500 ms before the xrun, or after it; time 0 means none was heard yet.
      // For an xrun at 10.0 s, sound at 9.6 s passes (10.1 >= 10.0) and sound at 9.4 s does not
      // (9.9).
      return t != 0 && t + kLoudWindow >= x;
    };
    // Playback is asked first. Input sound counts only while a sample recording or the looper is
    // active, when a gap in the input would end up in a take.
    int dir = -1;
    if (loud_near(1))
      dir = 1;
    else if ((env->sample_record_active() == 1 || env->looper_active() == 1) && loud_near(0))
      dir = 0;
    if (dir < 0) {
      bkn_log("monitor: xrun in silence (%llu -> %llu), no bar\n", s->reported_xruns, xruns);
    } else {
      // Subtracted as signed values, since the sound usually lies before the xrun: 9.6 s against
      // 10.0 s gives -400.
      int64_t from = (int64_t(load->loud_time[dir].load()) - int64_t(x)) / int64_t(kMs);
      bkn_log("monitor: xrun with sound on %s %s (%+lld ms from the xrun)\n", dir ? "out" : "in",
              stream_name(load->loud_stream[dir].load()), (long long)from);
      s->xrun_shown_until = now + kXrunShown;
    }
    // Done for a silent xrun too, or the same total would be judged again in the next cycle.
    s->reported_xruns = xruns;
  }
  // 9. spikes, not in the second of a project load
  uint32_t blocks = load->blocks.exchange(0);
  // The spike counters are emptied whether or not a report follows, so an old spike cannot turn up
  // in a later second.
  uint64_t worst = load->worst_block_busy.exchange(0);
  int run = load->longest_block_run.exchange(0);
  if (blocks && s->loads_seen) {
    char text[160];
    snprintf(text, sizeof text, "spike busy=%.2fms run=%d blocks=%u xruns=%llu", double(worst) / kMs, run, blocks, xruns);
    bkn_log("monitor: %s\n", text);
    char mount[256];
    if (env->sd_mount(mount, sizeof mount)) {
      char stamp[32];
      stamp_now(stamp, sizeof stamp);
      monfile_spike(mount, stamp, text);
    }
  }
  s->loads_seen = env->padroute_loads() > 0;
  // 10. audio load
  int dsp = period ? int(busy * 100 / period) : 0;
  // Needs three hot seconds in a row before the warning below; one second under 70 % starts the
  // count again. A second without audio has period 0 and counts as load 0.
  s->hot_run = dsp >= kHot ? s->hot_run + 1 : 0;
  // Without the total >= 1 test a failed read would pass as 0 >= 0. With 2000 MB in all, 1600 used
  // is the first value that warns.
  bool ram_full = env->ram_warn_80 && total >= 1 && used * 100 >= total * 80;
  // The cycle count has already moved on: at cycle 10 this gives 15, so cycles 10 to 14 show the
  // bar. Each further hot cycle pushes the end out again.
  if (s->hot_run >= 3 || ram_full) s->warn_until = s->cycle - 1 + 6;
  // 11.
  usbdeclick_log();
  int mode = env->settings_monitor();
  if (mode != s->last_mode) bkn_log("monitor: mode %d\n", mode);
  s->last_mode = mode;
  // 12. show rule
  bool xrun_shown = now < s->xrun_shown_until;
  bool forced = monfile_switch_on(kBarFile);
  // Warn Only shows the bar for a load or RAM warning or a recent audible xrun; the switch file
  // overrides every mode, Off included.
  bool show = mode == kOn || (mode == kWarnOnly && (s->cycle < s->warn_until || xrun_shown)) || forced;
  if (!show) {
    // Hides the overlay once, on the change, and not on every hidden cycle.
    if (shown.load()) {
      bkn_log("monitor: bar off\n");
      shown.store(0);
      env->overlay_update(REGION_monitor, nullptr, 0);
    }
    return;
  }
  // 13.
  if (!shown.load())
    bkn_log("monitor: bar on (dsp=%d%% ram=%ld/%ldM xrun=%d)\n", dsp, used, total, xrun_shown ? 1 : 0);
  draw_bar(s, env, mode == kWarnOnly && !forced, {cpu, dsp, used, total, xrun_shown});
  // Reached only while the bar is shown, because the hidden case has returned above. A dsp of -1
  // means no timed write in the last second, and an sd of -1 no card or a failed query.
  if (s->cycle % 5 == 0) {
    char mount[256];
    long sd = env->sd_mount(mount, sizeof mount) ? free_mb(mount) : -1;
    bkn_log("mon: cpu=%d cores=[%s] ram=%ld/%ldM rss=%ldM dsp=%d%% peak=%.2fms xruns=%llu data=%ldM sd=%ldM\n", cpu,
            cores, used, total, proc_kb(env, "/proc/self/status", "VmRSS:") >> 10, period ? dsp : -1,
            double(peak) / kMs, xruns, free_mb("/data"), sd);
  }
}

int monitor_shown() { return shown.load(); }

unsigned long long monitor_xruns(uint64_t* ms) {
  audio_load_counters* load = audio_load();
  if (ms) *ms = load->last_xrun_time.load() / kMs;
  return load->xruns.load();
}

void monitor_reset_for_tests() { shown.store(0); }
