// The file screens' stock side: the browser enable captures (both entries) tell the browser and,
// when the browser is opened from a main screen, choose its home folder or its start drive; a
// 30 ms thread remembers the last screen shown.
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/gate.h"
#include "core/init.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/setscreen/fpick.h"
#include "core/settings.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "files/browse.h"
#include "files/storage.h"

namespace L = stock_layout;

namespace {

stock_post_fn post_fn;
void (*set_choice)(uintptr_t cell, int32_t value);
void (*set_drive)(uintptr_t screen, int ext);
void (*path_assign)(uintptr_t holder, const void* path);
void (*open_folder)(uintptr_t model, int mode, const void* path);
void (*string_make)(void* s, const char* text);
void (*string_free)(void* s);

// Written by the poller, read and marked by the show captures on the UI thread.
std::mutex seen_mu;
storage_seen seen;

// The screens a file screen opened from gets the automatic choice.
bool storage_main_screens(uintptr_t vt) {
  static const stock_class kMain[] = {VT_SampleSelectScreen, VT_ProjectSaveLoadScreen, VT_SaveProjectScreen,
                                      VT_ResampleScreen,     VT_SampleScreen,          VT_SampleRecordScreen,
                                      VT_SaveSampleScreen,   VT_MainScreen,            VT_SongScreen,
                                      VT_StepEditScreen};
  if (!vt) return true;
  for (stock_class c : kMain)
    if (stock_has_class(c) && this_build.vt[c] == vt) return true;
  return false;
}

uintptr_t stock_base_addr;

// Verbose: the class of the screen now remembered, as its type name reads.
void log_last(uintptr_t vt) {
  uintptr_t info = vt ? peek_ptr(stock_base_addr + vt - 8) : 0;
  uintptr_t name = info ? peek_ptr(info + 8) : 0;
  char text[64] = "";
  if (!name || peek_bytes(text, name, sizeof text - 1) != 0) text[0] = 0;
  text[strnlen(text, sizeof text - 1)] = 0;
  bkn_log("storage: last screen %s\n", text);
}

void* storage_thread(void*) {
  for (;;) {
    if (!teardown_enter()) return nullptr;
    if (uintptr_t s = context_visible_screen(0)) {
      uintptr_t vt = context_visible_screen_vt(0);
      std::lock_guard g(seen_mu);
      if (debug_on() && vt != seen.last_vt) log_last(vt);
      storage_seen_poll(&seen, s, vt);
    }
    teardown_leave();
    usleep(30 * 1000);
  }
}

int mode_of(uintptr_t screen) { return int(peek_u32(screen + L::fsel_mode, 0)); }
uint32_t storage_bits(uintptr_t storage) { return peek_u32(storage + 0, 0); }

void storage_home_apply(void* captured) {
  uintptr_t screen;
  memcpy(&screen, captured, sizeof screen);
  char home[256];
  settings_home_dir(home, sizeof home);
  uintptr_t model = peek_ptr(screen + L::fsel_model);
  if (!home[0] || !model || mode_of(screen) != 0 || !(peek_u32(screen + L::screen_state, 0) & 2)) return;
  alignas(8) unsigned char path[L::stock_string_size];
  string_make(path, home);
  path_assign(model + L::list_current, path);
  open_folder(model, 0, path);
  string_free(path);
  bkn_log("storage: Sample Select -> home %s (tid %d)\n", home, int(gettid()));
}

// The drive toggle and, when the toggle alone did not move it, the drive itself: to the card
// (ext 1) or the internal drive. The drive bit reads 1 while the browser is on the other drive.
void choose_drive(uintptr_t screen, uintptr_t storage, int ext) {
  set_choice(screen + L::fsel_drive_toggle, ext);
  if (((storage_bits(storage) >> 1) & 1) == uint32_t(ext)) set_drive(screen, ext);
}

void (*update_psave)(uintptr_t screen);
void (*update_ssave)(uintptr_t screen);
bool installed;

// The kind's Start Drive once the stock has shown the save screen (kind 0 Save Sample, 1 Save
// Project): its external-storage byte.
void storage_save_apply(void* captured) {
  uint64_t screen, kind;
  memcpy(&screen, captured, sizeof screen);
  memcpy(&kind, static_cast<char*>(captured) + 8, sizeof kind);
  int start = kind ? settings_project_storage() : settings_storage();
  if ((start != 0 && start != 1) || !(peek_u32(screen + L::screen_state, 0) & 2)) return;
  *reinterpret_cast<uint8_t*>(screen + (kind ? L::psave_external : L::ssave_external)) = uint8_t(start);
  (kind ? update_psave : update_ssave)(screen);
  bkn_log("storage: %s save -> %s (tid %d)\n", kind ? "project" : "sample", start ? "External" : "Internal", int(gettid()));
}

// A file screen shown, not only shown again while in view, and opened from a main screen.
bool from_main_screen(uintptr_t screen) {
  uintptr_t from_vt = 0;
  std::lock_guard g(seen_mu);
  return storage_seen_show(&seen, screen, &from_vt) && storage_main_screens(from_vt);
}

// A save screen shown from a main screen, with the kind's Start Drive on a drive.
bool save_wanted(uintptr_t screen, int start) {
  bool from_main = from_main_screen(screen);
  return installed && (start == 0 || start == 1) && from_main;
}

}  // namespace

int storage_psave_enable(uintptr_t screen, int on) {
  if (on && update_psave && save_wanted(screen, settings_project_storage()))
    ui_post(post_fn, storage_save_apply, screen, 1);
  return 0;
}

void storage_ssave_shown(uintptr_t screen) {
  if (update_ssave && save_wanted(screen, settings_storage())) ui_post(post_fn, storage_save_apply, screen, 0);
}

int storage_fsel_enable(uintptr_t screen, int on) {
  if (browse_fsel_enable) browse_fsel_enable(screen, on);
  if (!on || !set_drive || !from_main_screen(screen)) return 0;
  uintptr_t storage = peek_ptr(screen + L::fsel_storage);
  int mode = mode_of(screen);
  char home[256];
  settings_home_dir(home, sizeof home);
  int home_on = settings_sample_home() == 1 && home[0];
  int start = mode != 0 ? settings_project_storage() : settings_storage();
  storage_choice c = storage_decide(home_on, home, home_on && fpick_exists(home), home_on && fpick_is_ext(home),
                                    storage ? long(storage_bits(storage)) : -1, mode, start);
  if (c.action == storage_choice::drive && c.switch_drive)
    bkn_log("storage: browser mode %d -> %s (tid %d)\n", mode, c.ext ? "External" : "Internal", int(gettid()));
  if (c.action != storage_choice::none && c.switch_drive) choose_drive(screen, storage, c.ext);
  if (c.action == storage_choice::home) ui_post(post_fn, storage_home_apply, screen);
  return 0;
}

void storage_init(uintptr_t base) {
  stock_base_addr = base;
  post_fn = reinterpret_cast<stock_post_fn>(core_stock_cells()->post_to_ui);
  stock_bind(set_choice, base, SYM_stock_set_choice);
  stock_bind(set_drive, base, SYM_stock_fsel_set_drive);
  stock_bind(path_assign, base, SYM_stock_path_assign);
  stock_bind(open_folder, base, SYM_stock_fsel_open_folder);
  stock_bind(string_make, base, SYM_stock_string_make);
  stock_bind(string_free, base, SYM_stock_string_free);
  if (!post_fn || !set_choice || !set_drive || !path_assign || !open_folder || !string_make || !string_free) {
    set_drive = nullptr;  // only the browser is told
    bkn_log("storage: browser drive calls missing -- drive and home folder off\n");
  }
  install_capture(stock_addr(base, SYM_stock_fsel_enable), reinterpret_cast<const void*>(storage_fsel_enable),
                  "fsel_en");
  install_capture(stock_addr(base, SYM_stock_fsel_enable_part),
                  reinterpret_cast<const void*>(+[](uintptr_t part, int on) {
                    return storage_fsel_enable(part - L::fsel_enable_part, on);
                  }),
                  "fsel_en2");
  stock_bind(update_psave, base, SYM_stock_update_project_save_screen);
  stock_bind(update_ssave, base, SYM_stock_update_save_screen);
  installed = post_fn != nullptr;
  install_capture(stock_addr(base, SYM_stock_psave_enable), reinterpret_cast<const void*>(storage_psave_enable),
                  "psave_en");
  install_capture(stock_addr(base, SYM_stock_psave_enable_part),
                  reinterpret_cast<const void*>(+[](uintptr_t part, int on) {
                    return storage_psave_enable(part - L::psave_enable_part, on);
                  }),
                  "psave_en2");
  thread_start_detached(storage_thread, nullptr, 256 * 1024);
}
