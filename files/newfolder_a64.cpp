// New Folder, Delete Folder and Load Kit on the device: B3's label in Sample Select, the name
// entry and mkdir, the delete question and its worker with the progress notice.
#include <errno.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/tempdir.h"
#include "core/thread.h"
#include "core/uipost.h"
#include "files/browse.h"
#include "files/browsesort.h"
#include "files/loadguard.h"
#include "files/newfolder.h"
#include "sample/pv.h"
#include "tracks/trkname/trkname.h"
#include "core/regions.h"
#include "ui/dialog.h"
#include "ui/overlay.h"
#include "ui/text.h"

namespace L = stock_layout;

namespace {

using labels_fn = void(uintptr_t screen);
// The stock routines behind the two wraps; labels_wrap() and selection_wrap() call them first to
// keep the stock's own work.
labels_fn* stock_labels;
labels_fn* stock_selection;
stock_post_fn post_fn;
uintptr_t base_addr;
void (*relist)(uintptr_t list);
void (*string_make)(void* s, const char* text);
void (*string_free)(void* s);
void (*set_label_text)(uintptr_t label, const void* text);
void (*set_visible)(uintptr_t label, int on);

std::atomic<int> label_state;  // 0 the stock's, 1 "New Folder", 2 "Load Kit"
std::atomic<bool> delete_offered, shift_on, installed;

// New Folder
char name_folder[4096];
char message[2][64];  // the NEW FOLDER notice, shown after the next label update

// Delete Folder
std::atomic<bool> deleting, delete_running, progress_open;
// Filled before the question is asked and read by the worker and the final step. deleting stays
// true for that whole time, which keeps a second request from overwriting them.
char del_parent[4096], del_folder[4096], del_name[kNewfolderDisplaySize];
std::atomic<int> files_deleted, failures, first_error;

uintptr_t list_of(uintptr_t screen) { return screen ? peek_ptr(screen + L::fsel_list) : 0; }
uintptr_t b3_of(uintptr_t screen) {
  uintptr_t labels = screen ? peek_ptr(screen + L::fsel_labels) : 0;
  return labels ? labels + L::labels_b3 : 0;
}

void folder_of(uintptr_t screen, char* out, size_t size) {
  // the folder the list shows; its model's holder when that reads nothing
  uintptr_t list = list_of(screen);
  out[0] = 0;
  if (list) newfolder_folder_text(peek_bytes, list + L::list_folder, out, size);
  // A length of size or more means the text was cut, and a cut path could name another folder.
  if (!out[0] && list && peek_string(list + L::list_current, out, size) >= size) out[0] = 0;
}

// The selected entry's path; 0 none, 1 a folder, 2 a file, 3 a kit file.
int newfolder_selection_kind(uintptr_t screen, char* path, size_t size) {
  path[0] = 0;
  uintptr_t list = list_of(screen);
  if (!list) return 0;
  int row = int32_t(peek_u32(list + L::list_selected_row, uint32_t(-1)));
  browse_entry_fields f;
  uintptr_t entry = browse_entry_at(list + L::list_entries, row);
  if (!entry || browse_entry_read(entry, path, size, &f) >= size) {
    path[0] = 0;
    return 0;
  }
  if (f.folder) return 1;
  return newfolder_is_kit_path(path) ? 3 : 2;
}

void set_b3(uintptr_t screen, const char* text) {
  uintptr_t b3 = b3_of(screen);
  if (!b3) return;
  alignas(8) unsigned char s[L::stock_string_size];
  string_make(s, text);
  set_label_text(b3, s);
  string_free(s);
  set_visible(b3, 1);
}

int notice(const char* title, const char* a, const char* b, int (*valid)()) {
  dialog_spec d{};
  d.title = title;
  d.lines[0] = a;
  d.lines[1] = b;
  d.b3_label = "OK";
  d.no_b1_label = 1;
  d.still_valid = valid;
  return dialog_ask(&d);
}

int sample_select_alone() {
  return context_sample_select_active() && !context_other_screen_active(context_fsel_object());
}

// Chooses B3's text from the selection. A kit file gets "Load Kit" wherever it lies; "New Folder"
// needs a mounted drive and a folder or nothing selected; a plain file, or SHIFT held, goes back
// to the stock label. A mode other than 0, or one that cannot be read, leaves B3 alone.
void newfolder_label(uintptr_t screen, int shift) {
  if (!installed.load() || peek_u32(screen + L::fsel_mode, 1) != 0) return;
  char folder[4096], path[4096];
  folder_of(screen, folder, sizeof folder);
  int on_drive = newfolder_on_drive(folder);
  int kind = newfolder_selection_kind(screen, path, sizeof path);
  // Updated whether or not SHIFT is held, because the delete label is shown while it is.
  delete_offered.store(on_drive && kind == 1);
  if (!shift && kind == 3) {
    set_b3(screen, "Load Kit");
    label_state.store(2);
  } else if (!shift && on_drive && (kind == 0 || kind == 1)) {
    set_b3(screen, "New Folder");
    label_state.store(1);
  } else if (label_state.exchange(0) != 0) {
    // Done once, on leaving one of this module's labels: the exchange has cleared label_state.
    // stock_labels is called directly; going through labels_wrap() would enter this function
    // again.
    set_b3(screen, "Preview");
    stock_labels(screen);
  }
}

void show_message() {
  if (!message[0][0] || !context_sample_select_active()) return;
  int r = notice("NEW FOLDER", message[0], message[1][0] ? message[1] : nullptr, sample_select_alone);
  bkn_log("newfolder: notice \"%s %s\" -> %d\n", message[0], message[1], r);
  message[0][0] = message[1][0] = 0;
}

// The stock goes first because it updates its own labels; the others then write over them. The
// message comes last, once the labels are settled.
void labels_wrap(uintptr_t screen) {
  stock_labels(screen);
  newfolder_label(screen, shift_on.load());
  if (browsesort_label) browsesort_label(screen, shift_on.load());
  show_message();
}

void selection_wrap(uintptr_t screen) {
  stock_selection(screen);
  newfolder_label(screen, shift_on.load());
  if (browsesort_label) browsesort_label(screen, shift_on.load());
}

// Accepts a list whose vtable pointer is one of two, 32 bytes apart. relist is a raw call on an
// address read from memory, so an object of another class must not reach it.
bool accepted(uintptr_t list) {
  uintptr_t vt = list ? peek_ptr(list) : 0, first = stock_addr(base_addr, SYM_stock_fsel_list_vtables);
  return vt && (vt == first || vt == first + 32);
}

// Re-reads the list when it shows `folder`; whether it did.
bool newfolder_relist_if_showing(const char* folder) {
  uintptr_t screen = context_fsel_object();
  uintptr_t list = list_of(screen);
  char shown[4096];
  folder_of(screen, shown, sizeof shown);
  // The user may have moved to another folder since; that list is then left as it is.
  if (!accepted(list) || strcmp(shown, folder) != 0) return false;
  relist(list);
  return true;
}

void say(const char* a, const char* b) {
  snprintf(message[0], sizeof message[0], "%s", a);
  snprintf(message[1], sizeof message[1], "%s", b ? b : "");
}

// Called with the entered name. An empty or null name ends without a message; the other refusals
// and a mkdir failure leave text for show_message(), which the last line brings up through
// labels_wrap().
void newfolder_name_done(const char* name) {
  int check = newfolder_name_check(name_folder, name);
  if (check == 1) {
    bkn_log("newfolder: name \"%s\" refused\n", name ? name : "");
    if (name && name[0]) say("This name cannot be", "a folder name.");
  } else if (check == 2) {
    say("The name is too long.", nullptr);
  } else {
    char path[4200];
    snprintf(path, sizeof path, "%s/%s", name_folder, name);
    if (mkdir(path, 0777) == 0) {
      bool shown = newfolder_relist_if_showing(name_folder);
      bkn_log("newfolder: made \"%s\" (list %s)\n", path, shown ? "refreshed" : "NOT refreshed");
    } else {
      // Saved at once, as the log call may change errno.
      int e = errno;
      bkn_log("newfolder: mkdir \"%s\" failed: %s\n", path, strerror(e));
      if (e == EEXIST)
        say("A folder with this name", "already exists.");
      else
        say("Could not make the folder.", strerror(e));
    }
  }
  // shown at once when the browser's labels are not updated by the stock
  if (uintptr_t screen = context_fsel_object(); screen && context_sample_select_active()) labels_wrap(screen);
}

void open_name_screen(uintptr_t screen) {
  char folder[4096], path[4096];
  folder_of(screen, folder, sizeof folder);
  if (!installed.load() || newfolder_selection_kind(screen, path, sizeof path) == 2 || !newfolder_on_drive(folder)) {
    bkn_log("newfolder: no folder on a mounted drive -- not opened\n");
    return;
  }
  // Copied because the browser can show another folder by the time the name is entered.
  snprintf(name_folder, sizeof name_folder, "%s", folder);
  message[0][0] = message[1][0] = 0;
  bkn_log("newfolder: name screen for a folder in \"%s\"\n", folder);
  trkname_open_folder(newfolder_name_done);
}

void load_kit(uintptr_t screen) {
  char path[4096];
  if (newfolder_selection_kind(screen, path, sizeof path) != 3) {
    bkn_log("newfolder: B3 Load Kit: the selection is no kit file\n");
    return;
  }
  bkn_log("newfolder: B3 Load Kit '%s'\n", path);
  if (loadguard_kit) loadguard_kit(path);
}

// B3 without SHIFT (what the pad preview's B3 routine does with the browser).
void b3_invoker(void*) {
  uintptr_t screen = context_fsel_object();
  if (!screen) return;
  char path[4096];
  // The label the user sees picks the action. Without "Load Kit" showing, a selected plain file
  // makes B3 do nothing here.
  if (label_state.load() == 2)
    load_kit(screen);
  else if (newfolder_selection_kind(screen, path, sizeof path) != 2)
    open_name_screen(screen);
}

// ---- Delete Folder ----

int64_t start_ms, last_update_ms;
void post_progress();

// nftw calls this once per entry, and with FTW_DEPTH a folder comes after its contents, so rmdir()
// meets it empty unless something inside failed. It returns 0 even after a failure, so the walk
// goes on and removes what it can.
int newfolder_delete_entry(const char* path, const struct stat*, int flag, struct FTW*) {
  int err = 0;
  if (flag == FTW_DNR || flag == FTW_NS) {
    err = EACCES;
  } else if (flag == FTW_DP || flag == FTW_D) {
    if (rmdir(path) != 0) err = errno;
  } else if (unlink(path) != 0) {
    err = errno;
  } else {
    files_deleted.fetch_add(1);
  }
  if (err) {
    // Keeps the first error; later ones can be just its result, such as a parent folder that is
    // not empty.
    if (failures.fetch_add(1) == 0) first_error.store(err);
    bkn_log("newfolder: delete \"%s\" failed: %s\n", path, strerror(err));
  }
  int64_t now = now_ms64();
  // Short jobs open no notice: the first 300 ms pass silently. Setting last_update_ms makes this a
  // single request, even if the notice never opens.
  if (now - start_ms >= 300 && !progress_open.load() && !last_update_ms) {
    last_update_ms = now;
    post_progress();
  } else if (progress_open.load() && now - last_update_ms >= 250) {
    last_update_ms = now;
    char line[40];
    snprintf(line, sizeof line, "Deleting... %d files", files_deleted.load());
    const char* lines[3] = {del_name, line, nullptr};
    dialog_set_lines(lines, nullptr);
  }
  return 0;
}

// Turns false when the worker clears delete_running, which tells the dialog that it is no longer
// valid.
int progress_valid() { return delete_running.load() && sample_select_alone(); }
void progress_closed(int) { progress_open.store(false); }

void newfolder_progress_open(void*) {
  // The request runs later than it was posted, so the deletion may be over or another dialog may
  // be up.
  if (!delete_running.load() || dialog_open()) return;
  dialog_spec d{};
  d.title = "DELETE FOLDER";
  d.lines[0] = del_name;
  d.lines[1] = "Deleting...";
  d.no_b1_label = 1;
  d.b3_off = 1;
  d.still_valid = progress_valid;
  d.answer = progress_closed;
  // Set just when the dialog was accepted; the worker waits on this flag, and progress_closed()
  // clears it.
  if (dialog_ask(&d) == 0) progress_open.store(true);
}

void newfolder_delete_done(void*) {
  bool shown = newfolder_relist_if_showing(del_parent);
  int n = failures.load(), e = first_error.load();
  bkn_log("newfolder: deleted \"%s\": %d failed (%s), list %s\n", del_folder, n, n ? strerror(e) : "-",
          shown ? "refreshed" : "NOT refreshed");
  if (n && context_sample_select_active()) notice("DELETE FOLDER", "Could not delete all of it.", strerror(e), nullptr);
  deleting.store(false);
}

// FTW_PHYS makes the walk report a symbolic link itself and not follow it, so the link goes and
// its target stays; FTW_MOUNT keeps the walk on one file system. Up to 16 directories are held
// open at a time.
void* newfolder_delete_worker(void*) {
  files_deleted.store(0), failures.store(0), first_error.store(0);
  start_ms = now_ms64(), last_update_ms = 0;
  // Asked again because the loaded project can change while the question is open.
  if (newfolder_holds_project(del_folder, tempdir_orig_data())) {
    failures.store(1), first_error.store(EBUSY);
  } else if (nftw(del_folder, newfolder_delete_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) != 0 && !failures.load()) {
    failures.store(1), first_error.store(errno);
  }
  // Order matters: clearing the flag makes progress_valid() false, then the loop gives the notice
  // up to 100 x 10 ms = 1 s to close, so that a failure notice can follow it.
  delete_running.store(false);
  for (int i = 0; i < 100 && progress_open.load(); i++) usleep(10 * 1000);
  bkn_log("newfolder: %d files deleted in %ld ms\n", files_deleted.load(), long(now_ms64() - start_ms));
  ui_post(post_fn, newfolder_delete_done);
  return nullptr;
}

void newfolder_delete_answer(int a) {
  if (a != kAnswerB3) {
    bkn_log("newfolder: delete cancelled\n");
    deleting.store(false);
    return;
  }
  // Set before the thread starts, so the worker cannot finish and clear it first; undone if no
  // thread starts.
  delete_running.store(true);
  if (thread_start_detached(newfolder_delete_worker, nullptr, 256 * 1024) != 0) {
    bkn_log("newfolder: no delete thread\n");
    delete_running.store(false);
    deleting.store(false);
  }
}

void newfolder_delete(uintptr_t screen) {
  // One deletion at a time, from the question to its end. Each way out without a question must set
  // deleting back to false, or no later request gets through.
  if (deleting.exchange(true)) return;
  char folder[4096], path[4096];
  folder_of(screen, folder, sizeof folder);
  size_t f = strlen(folder);
  int kind = newfolder_selection_kind(screen, path, sizeof path);
  // For folder "/media/usb" and path "/media/usb/Kits", f is 10 and leaf is "Kits". A path outside
  // the shown folder gives null.
  const char* leaf = kind == 1 && !strncmp(path, folder, f) && path[f] == '/' ? path + f + 1 : nullptr;
  struct stat st;
  // The target must be a direct child of a folder below "/media/" (7 characters) and a real
  // directory: lstat() does not follow a link, so a link to a folder fails S_ISDIR.
  if (!installed.load() || peek_u32(screen + L::fsel_mode, 1) != 0 || !newfolder_on_drive(folder) || f <= 7 || !leaf ||
      !*leaf || strchr(leaf, '/') || !strcmp(leaf, ".") || !strcmp(leaf, "..") || lstat(path, &st) != 0 ||
      !S_ISDIR(st.st_mode)) {
    bkn_log("newfolder: no folder of a mounted drive selected -- no delete\n");
    deleting.store(false);
    return;
  }
  if (newfolder_holds_project(path, tempdir_orig_data())) {
    bkn_log("newfolder: \"%s\" holds the loaded project -- refused\n", path);
    deleting.store(false);
    notice("DELETE FOLDER", "This folder holds", "the loaded project.", nullptr);
    return;
  }
  if (newfolder_is_autorun(path)) {
    bkn_log("newfolder: \"%s\" is the autorun kit -- refused\n", path);
    deleting.store(false);
    notice("DELETE FOLDER", "This folder holds", "Brakken OS.", nullptr);
    return;
  }
  // Written before asking, as the dialog's line and the answer use them after this function has
  // returned.
  snprintf(del_parent, sizeof del_parent, "%s", folder);
  snprintf(del_folder, sizeof del_folder, "%s", path);
  newfolder_display_name(path, del_name, sizeof del_name);
  dialog_spec d{};
  d.title = "DELETE FOLDER";
  d.title_tag = "WARNING";
  d.lines[0] = del_name;
  d.lines[1] = "and all files in it?";
  d.b3_label = "Delete";
  d.still_valid = sample_select_alone;
  d.answer = newfolder_delete_answer;
  if (dialog_ask(&d) != 0) {
    deleting.store(false);
    return;
  }
  bkn_log("newfolder: delete question for \"%s\"\n", path);
}

void delete_posted(uintptr_t screen) { newfolder_delete(screen); }

// The label overlay: B3's image over the stock label, drawn once per text.
constexpr int kLabelW = 107, kLabelH = 28;
uint32_t label_images[3][kLabelW * kLabelH];  // New Folder, Load Kit, Delete Folder

// Centres the text: 54 is half of 107 rounded up, so a text 60 wide starts at 54 - 30 = 24.
void draw_label(uint32_t* px, const char* text, uint32_t colour) {
  text_draw(px, kLabelW, kLabelH, 54 - text_width(text, 768) / 2, 18, text, colour, 768);
}

// 0 none, else 1 + the image shown.
int label_wanted() {
  if (!context_sample_select_active() || context_other_screen_active(context_fsel_object()) || dialog_open()) return 0;
  // With SHIFT held the choice is the delete label or nothing; "New Folder" and "Load Kit" are for
  // SHIFT up.
  if (shift_on.load()) return delete_offered.load() && !delete_running.load() ? 3 : 0;
  int state = label_state.load();
  return state == 1 || state == 2 ? state : 0;
}

void* newfolder_label_thread(void*) {
  draw_label(label_images[0], "New Folder", 0xffffff);
  draw_label(label_images[1], "Load Kit", 0xffffff);
  draw_label(label_images[2], "Delete Folder", 0xd31145);
  timespec step{0, 30 * 1000 * 1000};
  int shown = 0;
  for (;;) {
    nanosleep(&step, nullptr);
    int want = label_wanted();
    if (want == shown) continue;
    // want counts from 1, so its image is want - 1. For 0 a valid image is still passed, with the
    // last argument 0 to hide it.
    overlay_update(REGION_newfolder, want ? label_images[want - 1] : label_images[0], want ? 1 : 0);
    shown = want;
  }
}

void post_progress() { ui_post(post_fn, newfolder_progress_open); }

}  // namespace

void newfolder_open(uintptr_t screen) { open_name_screen(screen); }
void newfolder_load_kit(uintptr_t screen) { load_kit(screen); }
int newfolder_kit_shown() { return label_state.load() == 2 ? 1 : 0; }

void newfolder_refresh() {
  uintptr_t list = list_of(context_fsel_object());
  if (!relist || !accepted(list)) {
    bkn_log("newfolder: no list to refresh\n");
    return;
  }
  relist(list);
}

void newfolder_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  base_addr = base;
  post_fn = uipost_fn();
  stock_bind(relist, base, SYM_stock_fsel_relist);
  stock_bind(string_make, base, SYM_stock_string_make);
  stock_bind(string_free, base, SYM_stock_string_free);
  stock_bind(set_label_text, base, SYM_stock_set_label_text);
  stock_bind(set_visible, base, SYM_stock_set_visible);
  // One missing function ends the setup here; installed stays false and the stock's label routine
  // stays unwrapped.
  if (!post_fn || !relist || !string_make || !string_free || !set_label_text || !set_visible) return;
  if (!(stock_labels = stock_wrap(base, SYM_stock_fsel_update_labels, labels_wrap, "newfolder"))) return;
  stock_selection = stock_wrap(base, SYM_stock_fsel_selection_changed, selection_wrap, "newfolder_sel");
  chain_neighbours& nb = dispatch_neighbours();
  nb.newfolder_shown = [] { return label_state.load() != 0 ? 1 : 0; };
  nb.newfolder_delete_shown = [] { return delete_offered.load() && !deleting.load() ? 1 : 0; };
  nb.newfolder_delete = delete_posted;
  // the pad preview's B3 routine with its value 0, else this module's own
  nb.new_folder_invoker = pv_preview ? pv_preview : b3_invoker;
  // Returning 0 leaves the SHIFT event unconsumed, so this row just notes the state.
  dispatch_join(shift_row::newfolder_shift, [](const note_event& e) {
    shift_on.store(e.v != 0);
    return 0;
  });
  // Until this is set, the label routine wrapped above may already run, but newfolder_label()
  // returns at once and leaves B3 alone.
  installed.store(true);
  thread_start_detached(newfolder_label_thread, nullptr, 256 * 1024);
  bkn_log("newfolder: installed\n");
}
