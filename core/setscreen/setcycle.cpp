/*
 * Runs the settings thread: it sleeps, then settings_cycle applies changed values to the hardware,
 * carries out requests, draws, saves and asks questions, in that order. Requests arrive as atomics
 * in settings_screen(), and most are taken with exchange, so a press is handled once. The calls
 * into the rest of the program go through the table nb() returns, whose entries are tested for
 * null first. cs remembers what was last applied or shown, so a cycle acts on differences. The
 * project list built here belongs to this thread and has no lock.
 */
#include "core/setscreen/setcycle.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bklog.h"
#include "core/regions.h"
#include "core/setscreen/fpick.h"
#include "core/setscreen/setdraw.h"
#include "core/setscreen/setscreen.h"
#include "core/settings.h"

namespace {

constexpr const char* kBacklight = "/sys/class/backlight/backlight/brightness";
constexpr int kScreenLevel = SROW_screenlevel, kTapLight = SROW_taplight, kUsb48k = SROW_usb48k,
              kShiftSample = SROW_shiftsample;
constexpr int kPageRegion = REGION_settings_page, kTabRegion = REGION_settings_b2;

// The thread's own state.
struct cycle_state {
  // Wider than the 32-bit change counter, so -1 cannot equal a real count.
  int64_t drawn = -1;  // change counter drawn last; -1 forces a redraw
  bool page_shown = false, tab_shown = false;
  int level = -1;  // screen level last seen
  bool raise = false;  // a changed level may still raise the backlight
  unsigned cycles = 0;
  int pad_brightness = 100;
  int tap_light = -1;
  int step_edit = 0;
  int covered = 0;  // cycles in a row with a stock screen over the host
};
cycle_state cs;
uint32_t page_pixels[320 * 227];

// Internal projects come first, then the card's, each group sorted by file name. The template page
// and template_choice use positions in this order.
char projects[kSettingsProjects][kSettingsProjectPath];
int project_count;

const settings_neighbours& nb() { return settings_nb(); }
bool yes(int (*query)()) { return query && query(); }

void update(int region, const uint32_t* pixels, int show) {
  if (nb().overlay_update) nb().overlay_update(region, pixels, show);
}

void hold_flips(int ms) {
  if (nb().overlay_hold_flips) nb().overlay_hold_flips(ms);
}

// An unchanged level only lowers a brighter screen back: it never raises a dimmed one (the
// sleep dims it) and never wakes a dark one.
void backlight() {
  // Returns before the level is read, so a level changed during sleep still counts as changed on
  // the first cycle after it.
  if (yes(nb().sleep_active)) return;
  int level = settings_value(kScreenLevel);
  bool changed = level != cs.level;
  cs.level = level;
  // Stays set when the file cannot be opened for writing, so a later due cycle tries the raise
  // again.
  if (changed) cs.raise = true;
  // The brightness is checked on every tenth call, about 300 ms apart at the slow pace. At level 3
  // that check is skipped unless a raise is still waiting.
  bool due = ++cs.cycles % 10 == 0 && (level != 3 || cs.raise);
  if (!changed && !due) return;
  int target = level + 3, now = 0;
  FILE* f = fopen(kBacklight, "re");
  bool read = f && fscanf(f, "%d", &now) == 1;
  if (f) fclose(f);
  // With level 5 the target is 8: a reading of 10 is lowered to 8, a reading of 4 is raised only
  // after a level change, and 0 is left dark. Each of these exits also ends a waiting raise, so it
  // cannot brighten the screen later.
  if (!read || now == target || now <= 0 || (now < target && !cs.raise)) {
    cs.raise = false;
    return;
  }
  f = fopen(kBacklight, "we");
  if (!f) {
    bkn_log("settings: cannot write %s\n", kBacklight);
    return;
  }
  fprintf(f, "%d\n", target);
  fclose(f);
  bkn_log("settings: backlight %d -> %d\n", now, target);
  cs.raise = false;
}

void hardware() {
  int step_edit = settings_value(kShiftSample) == 3;
  if (step_edit != cs.step_edit) {
    if (nb().stepmap_apply) nb().stepmap_apply(step_edit);
    cs.step_edit = step_edit;
  }
  if (nb().sleep_tick) nb().sleep_tick();
  backlight();
  int pad = settings_pad_brightness();
  if (pad != cs.pad_brightness) {
    if (nb().btnled_pad_refresh) nb().btnled_pad_refresh();
    cs.pad_brightness = pad;
  }
  int tap = settings_value(kTapLight);
  // The value is remembered only when the call returns 0, so a failed one is repeated on the next
  // cycle.
  if (tap != cs.tap_light && nb().tapled && nb().tapled(tap) == 0) cs.tap_light = tap;
}

void sort_projects(int from) {
  qsort(projects[from], size_t(project_count - from), kSettingsProjectPath, [](const void* a, const void* b) {
    return settings_project_compare(static_cast<const char*>(a), static_cast<const char*>(b));
  });
}

// Rebuilds the list and then publishes its length for the screen. Both drives share the 128
// places, and internal storage is scanned first, so the card gets what is left.
void scan_for_templates() {
  settings_clear_projects();
  settings_scan_projects("/data/UserContent/Projects", 1);
  sort_projects(0);
  char card[kFpickPathSize + 16];
  snprintf(card, sizeof card, "%s", fpick_sd());
  // The path is a copy because "/Projects" is appended and fpick_sd's own buffer has no room set
  // aside for it. 383 + 9 characters and the terminator fit in its 400 bytes.
  if (card[0]) {
    int internal = project_count;
    strcat(card, "/Projects");
    settings_scan_projects(card, 1);
    sort_projects(internal);
  }
  settings_screen().projects.store(project_count);
  bkn_log("settings: %d projects for the template list\n", project_count);
}

// Starts at the stored home folder, or at Samples on the card or internal storage when none is
// set. The folder need not exist, since fpick_open climbs to the nearest one that does.
void open_home_picker() {
  char path[kFpickPathSize];
  settings_home_dir(path, sizeof path);
  if (!path[0]) {
    const char* sd = fpick_sd();
    snprintf(path, sizeof path, "%s/Samples", sd[0] && fpick_exists(sd) ? sd : "/data/UserContent");
  }
  fpick_open(&settings_picker(), path);
}

void run_picker_action() {
  settings_screen_state& s = settings_screen();
  folder_picker& picker = settings_picker();
  int action = picker.action.exchange(0);
  // The action is taken before the page is tested, so a press left over from a closed picker is
  // dropped and does not fire when it opens again.
  if (!action || s.page.load() != kPageHome) return;
  int result = fpick_run(&picker, action);
  if (result == kFpickUse) {
    if (settings_set_home_dir(picker.path) == 0) {
      bkn_log("settings: home folder %s\n", picker.path);
      s.page.store(kPageSettings);
    } else {
      snprintf(picker.notice, sizeof picker.notice, "Path too long");
    }
  } else if (result == kFpickLeave) {
    s.page.store(kPageSettings);
  }
  settings_redraw();
}

void requests(bool slow) {
  settings_screen_state& s = settings_screen();
  int choice = s.template_choice.exchange(-1);
  // 0 means no template and 1 is the first project. This runs before the rescan below, so the
  // position still refers to the list it was chosen from.
  if (choice >= 0 && choice <= project_count) settings_set_template(choice ? projects[choice - 1] : "");
  if (s.home_request.exchange(0)) {
    open_home_picker();
    settings_redraw();
  }
  run_picker_action();
  if (s.template_rescan.exchange(0)) {
    scan_for_templates();
    settings_redraw();
  }
  if (s.pad8_countdown.load() <= 0) return;
  if (yes(nb().midi_config_active)) {
    s.pad8_countdown.store(0);
    if (!s.shown.load()) {
      settings_open_midi_config();
      bkn_log("settings: SHIFT+PAD 8 opens Settings\n");
    }
  } else if (slow) {
    // Only slow cycles count down, which keeps the wait in steps of about 30 ms even while the
    // thread runs at 2 ms. fetch_sub returns the value before the subtraction, so 1 marks the step
    // that reaches 0.
    if (s.pad8_countdown.fetch_sub(1) == 1) bkn_log("settings: SHIFT+PAD 8: MIDI Config did not show\n");
    if (nb().request_rescan) nb().request_rescan();
  }
}

// The page when the counter moved, the tab while a host is in front.
void draw(int tab) {
  settings_screen_state& s = settings_screen();
  // A tab drawn for another host is removed before the new one is put up. With no host in front,
  // tab is -1 and the tab goes away.
  if (cs.tab_shown && tab != s.tab_state.load()) {
    update(kTabRegion, nullptr, 0);
    cs.tab_shown = false;
  }
  uint32_t changes = settings_changes();
  bool redrawn = false;
  if (int64_t(changes) != cs.drawn) {
    cs.drawn = changes;
    if (s.shown.load()) {
      settings_draw_page(page_pixels);
      update(kPageRegion, page_pixels, 1);
      cs.page_shown = redrawn = true;
    } else if (cs.page_shown) {
      update(kPageRegion, nullptr, 0);
      cs.page_shown = false;
    }
  }
  // The tab is sent again after each page redraw as well as when it first appears. tab_state is
  // stored first because settings_b2_paint picks its label from it.
  if (tab >= 0 && (!cs.tab_shown || redrawn)) {
    s.tab_state.store(tab);
    update(kTabRegion, nullptr, 1);
    cs.tab_shown = true;
  }
  // The page is up, so the fast pace and the hold on flips end early.
  if (s.fast_cycles.load() > 0 && cs.page_shown) {
    s.fast_cycles.store(0);
    hold_flips(0);
  }
}

// ---- questions ----

constexpr const char* kRestart = "Restart the VAZ to apply.";

using question = settings_question;

const question kClearAll = {"CLEAR ALL", {"Delete all MIDI Learn", "mappings?"}, "Clear", true, false, false,
                            settings_clear_all_answer};
const question kUsb48kAsk = {
    "USB 48 KHZ", {"USB input: +1 ms latency.", kRestart}, "Do It!", true, false, true, settings_usb48k_answer};
const question kUsb48kNotice = {"USB 48 KHZ", {kRestart}, "OK", false, true, false, nullptr};
const question kUsb16Off = {"16 USB OUTPUTS", {kRestart}, "OK", false, true, false, nullptr};
const question kUsb16On = {
    "16 USB OUTPUTS", {kRestart, "While On, every boot-up", "takes a few seconds more."}, "OK", false, true, true,
    nullptr};
const question kTimeSigNotice = {"TIME SIG", {kRestart}, "OK", false, true, false, nullptr};

// false when another dialog is open
bool ask(const question& q) { return nb().ask && nb().ask(&q) == 0; }

// Each request is cleared before its dialog is tried, so one that cannot be shown is dropped, not
// queued.
void questions() {
  settings_screen_state& s = settings_screen();
  if (s.clear_request.exchange(0) && !ask(kClearAll))
    bkn_log("settings: MIDI Learn Clear All not asked (another dialog is open)\n");
  int usb48k = s.usb48k_request.exchange(0);
  // Without an answer the setting may not stay on, so a question that cannot be shown counts as a
  // refusal and writes 0.
  if (usb48k == 2 && !ask(kUsb48kAsk)) {
    settings_set_value(kUsb48k, 0);
    bkn_log("settings: usb48k question not shown (another dialog is open) -- Off\n");
  } else if (usb48k == 1 && !ask(kUsb48kNotice)) {
    bkn_log("settings: usb48k notice not shown (another dialog is open)\n");
  }
  int usb16 = s.usb16_notice.exchange(0);
  if (usb16 && !ask(usb16 == 1 ? kUsb16Off : kUsb16On))
    bkn_log("settings: usb16 notice not shown (another dialog is open)\n");
  if (s.timesig_notice.exchange(0) && !ask(kTimeSigNotice))
    bkn_log("settings: timesig notice not shown (another dialog is open)\n");
}

}  // namespace

// Requests run before the hosts are looked at, so a page opened by SHIFT+PAD 8 is drawn in the
// same cycle. A page whose host has closed is hidden before drawing.
void settings_cycle(bool slow) {
  settings_screen_state& s = settings_screen();
  hardware();
  requests(slow);

  bool midi_config = yes(nb().midi_config_active), fader_menu = yes(nb().fader_menu_active);
  int tab = midi_config ? 0 : fader_menu ? 1 : -1;
  if (s.shown.load() && !(s.host.load() == 1 ? fader_menu : midi_config)) {
    s.shown.store(0);
    settings_redraw();
    if (s.host.load() == 1) bkn_log("settings: Fader Overrides closes (FADER menu left)\n");
  }

  auto object = tab == 0 ? nb().midicfg_object : nb().fader_menu_object;
  // Another screen covers the host: page and tab are taken down and drawn is reset, so both return
  // once it leaves. The early return leaves questions waiting until then.
  if (tab >= 0 && nb().other_screen_active && object && nb().other_screen_active(object())) {
    if (cs.page_shown) update(kPageRegion, nullptr, 0);
    if (cs.tab_shown) update(kTabRegion, nullptr, 0);
    cs.page_shown = cs.tab_shown = false;
    cs.drawn = -1;
    // Saves on covered cycles 33, 66 and so on; 33 * 30 ms is about one second.
    if (++cs.covered % kSettingsCoveredSaveCycles == 0) settings_save();
    return;
  }
  cs.covered = 0;

  draw(tab);
  settings_save();
  questions();
}

void* settings_thread(void*) {
  settings_screen_state& s = settings_screen();
  // Takes the current value as already applied, so hardware() calls stepmap_apply only for a later
  // change.
  cs.step_edit = settings_value(kShiftSample) == 3;
  for (;;) {
    bool slow = s.fast_cycles.load() <= 0;
    if (slow) {
      usleep(30 * 1000);
    } else {
      usleep(2 * 1000);
      // The last fast cycle ends the hold on flips even if no page was drawn.
      if (s.fast_cycles.fetch_sub(1) == 1) hold_flips(0);
    }
    settings_cycle(slow);
  }
  return nullptr;
}

int settings_project_count() { return project_count; }
const char* settings_project(int i) { return i >= 0 && i < project_count ? projects[i] : ""; }
void settings_clear_projects() { project_count = 0; }

// Appends the .xpj files of folder, and with descend also those of its direct subfolders; the
// inner call passes 0, so it goes one level deep. A folder that cannot be opened adds nothing.
void settings_scan_projects(const char* folder, int descend) {
  DIR* dir = opendir(folder);
  if (!dir) return;
  // Checked again after each subfolder, since the inner call shares project_count and may have
  // filled the list.
  while (project_count < kSettingsProjects) {
    dirent* e = readdir(dir);
    if (!e) break;
    const char* name = e->d_name;
    char path[kSettingsProjectPath];
    if (name[0] == '.' || strchr(name, '\n') || snprintf(path, sizeof path, "%s/%s", folder, name) >= int(sizeof path))
      continue;
    struct stat st;
    if (stat(path, &st) != 0) continue;
    size_t n = strlen(name);
    if (S_ISDIR(st.st_mode)) {
      if (descend && !strstr(name, "_[ProjectData]")) settings_scan_projects(path, 0);
    } else if (n >= 5 && !strcasecmp(name + n - 4, ".xpj")) {
      memcpy(projects[project_count++], path, strlen(path) + 1);
    }
  }
  closedir(dir);
}

// Compares file names without their folders and ignores case: "/b/Alpha.xpj" sorts before
// "/a/beta.xpj".
int settings_project_compare(const char* a, const char* b) {
  const char* slash_a = strrchr(a, '/');
  const char* slash_b = strrchr(b, '/');
  return strcasecmp(slash_a ? slash_a + 1 : a, slash_b ? slash_b + 1 : b);
}

void settings_clear_all_answer(int answer) {
  if (answer != kSettingsAnswerB3) return;
  if (nb().midilearn_edit) nb().midilearn_edit(3, 0);
  bkn_log("settings: MIDI Learn Clear All\n");
}

// B3 keeps the setting as it is; any other answer turns it off again.
void settings_usb48k_answer(int answer) {
  if (answer == kSettingsAnswerB3) {
    bkn_log("settings: USB 48 kHz accepted\n");
    return;
  }
  settings_set_value(kUsb48k, 0);
  bkn_log("settings: USB 48 kHz canceled -- Off\n");
}
