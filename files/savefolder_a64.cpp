// The Save Folder page on the device: the four call hooks, the 30 ms page thread that draws the
// picker into the Export screen's bands, and the two saves on the stock UI thread.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/safefile.h"
#include "core/tempdir.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "core/uipost.h"
#include "files/export/export_draw.h"
#include "files/export/export_ui.h"
#include "files/savefolder.h"
#include "tracks/trkname/trkname.h"
#include "ui/a11y.h"
#include "ui/dialog.h"
#include "ui/overlay.h"

namespace {

namespace L = stock_layout;
constexpr size_t kThreadStack = 256 * 1024;
constexpr useconds_t kCycleUs = 30000;
constexpr int kTopRows = 31, kMiddleRows = 160;

// A stock string record (and a stock path, which the stock makes in the same room).
struct cell {
  char* data;
  uint64_t size;
  char local[16];
  uint64_t spare[4];
};

// Filled once by savefolder_init, which checks that the stock symbols exist before it binds them.
struct calls {
  stock_post_fn post;
  void (*make)(cell*, const char*);
  void (*free)(cell*);
  void (*path_from_string)(cell* out, const cell* text);
  void (*editor_text)(cell* out, uintptr_t editor);
  int (*save_sample)(uintptr_t screen);
  int (*save_project)(uintptr_t screen);
  void (*set_visible)(uintptr_t widget, int on);
} S;


// The save's stock handles and arming; written and read on the UI thread only (the hooks run
// inside the stock save the UI thread calls).
cell chosen_string, chosen_path, project_path;
// The two chosen cells hold made values that save_sample must free before it makes new ones.
bool sample_marked;
// While these are false the hooks leave the registers alone, and a plain stock save keeps its own
// folder.
bool sample_armed, project_armed;
std::atomic<int> question_watch{0};  // the stock's own question came up during an armed Save Sample
// Static because the dialog spec holds only a pointer to it and the question outlives the
// save_project call that asks it.
char dialog_name[kSavefolderName];

long tid() { return long(syscall(SYS_gettid)); }

uintptr_t sample_object() { return context_screen_object(this_build.vt[VT_SaveSampleScreen]); }
int sample_shown() {
  return context_screen_shown(this_build.vt[VT_SaveSampleScreen]) && !trkname_active();
}
int project_shown() { return context_project_save_active(); }
uintptr_t page_object(int page) { return page == kSfSample ? sample_object() : context_project_save_object(); }
int question() { return context_question_active ? context_question_active() : 0; }
int note_repeat() { return context_note_repeat_active ? context_note_repeat_active() : 0; }
int cover_of(int page) {
  // With no page open, as when B3 is about to open one, the screen is picked by what is shown,
  // Save Sample first.
  uintptr_t object = page_object(page ? page : (sample_shown() ? kSfSample : kSfProject));
  return export_cover_code(question(), context_visible_screen(object) != 0, note_repeat(), context_knob_fx_active());
}
int cover() { return cover_of(savefolder_ui().page.load()); }

void post(void (*fn)(void*)) { ui_post(S.post, fn); }

// Goes through a stock call, so its callers run on the UI thread. A missing screen or field leaves
// an empty name.
void read_name(void* screen_object, char* out) {
  out[0] = 0;
  uintptr_t screen = uintptr_t(screen_object);
  uintptr_t field = screen ? peek_ptr(screen + L::psave_field) : 0;
  if (!field) return;
  cell text{};
  S.editor_text(&text, field);
  savefolder_trim_name(text.data ? text.data : "", out, kSavefolderName);
  S.free(&text);
}

void name_read(void*) {
  // The name is stored before open_request goes up, because open_page on the page thread reads it
  // as soon as it takes the request.
  read_name(reinterpret_cast<void*>(context_project_save_object()), savefolder_ui().name);
  savefolder_ui().reading = 0;
  savefolder_ui().open_request = 1;
}

// ---- the four hooks (inside the stock saves, on the UI thread) ----

void on_sample_exists(uint64_t* regs) {
  // Does not disarm: on_sample_path still needs the arming for its own call in the same save.
  if (sample_armed && sample_marked) regs[3] = uint64_t(&chosen_path);
}
void on_sample_path(uint64_t* regs) {
  if (!sample_armed || !sample_marked) return;
  regs[4] = uint64_t(&chosen_string);
  // The path call uses up the arming, so the next plain Save Sample is not redirected. Clearing
  // question_watch also spares the page thread a needless disarm.
  sample_armed = false;
  question_watch = 0;
  bkn_log("savefolder: sample path -> chosen folder (tid %ld)\n", tid());
}
void on_project_save(uint64_t* regs) {
  // Only the armed save has this argument zeroed; a plain Save Project passes its own value.
  if (project_armed) regs[2] = 0;
}
void on_project_dir(uint64_t* regs) {
  // Leaves project_armed set, since save_project clears it once the stock save has returned.
  if (!project_armed) return;
  regs[0] = uint64_t(&project_path);
  bkn_log("savefolder: project path -> chosen folder (tid %ld)\n", tid());
}

// ---- the saves (UI thread) ----

void save_sample(void*) {
  uintptr_t screen = sample_object();
  // Checked again because this runs from the UI queue, and the screen may have closed after the
  // page thread posted it.
  if (!screen || !sample_shown()) {
    bkn_log("savefolder: Save Sample screen gone -- not saved\n");
    savefolder_ui().in_progress = 0;
    return;
  }
  // The last save's cells are freed here and not after that save, because an overwrite question
  // answered later may still lead the stock to the hooks that hand them out.
  if (sample_marked) {
    S.free(&chosen_path);
    S.free(&chosen_string);
  }
  chosen_string = cell{}, chosen_path = cell{};
  S.make(&chosen_string, savefolder_ui().chosen);
  S.path_from_string(&chosen_path, &chosen_string);
  sample_marked = true;
  sample_armed = true;
  bkn_log("savefolder: Save Sample -> %s (tid %ld)\n", savefolder_ui().chosen, tid());
  // The sample hooks run inside this call. If sample_armed is still set afterwards, the stock has
  // not reached its path call.
  S.save_sample(screen);
  // A save that stopped before its path call leaves nothing armed for the next plain one; only
  // the stock's own overwrite question, answered later on this thread, keeps it until it closes.
  if (sample_armed) {
    if (question())
      question_watch = 1;
    else
      sample_armed = false;
  }
  savefolder_ui().in_progress = 0;
}

void disarm(void*) {
  // The page thread saw the question closed, but another may be up by the time this runs; then the
  // watch starts again and the arming stays.
  if (question()) {
    question_watch = 1;
  } else if (sample_armed) {
    sample_armed = false;
    bkn_log("savefolder: Save Sample question closed -- chosen folder dropped\n");
  }
}

void disarm_now(void*) {
  sample_armed = false;
  question_watch = 0;
}

void save_project(void*);

void answered(int answer) {
  if (answer == kAnswerB3) {
    // Lets the second run of save_project skip the exists check; otherwise it would ask the same
    // question again. in_progress stays 1 until that run ends.
    savefolder_ui().confirmed = 1;
    post(save_project);
    return;
  }
  bkn_log("savefolder: project exists -> cancel\n");
  savefolder_ui().in_progress = 0;
}

// The question cannot open while another dialog is up: the page comes back at the chosen folder.
void reopen_at_chosen() {
  // The folder and page are stored before the request: cycle takes a request only when a page is
  // set, and open_page then reads reopen.
  snprintf(savefolder_ui().reopen, sizeof savefolder_ui().reopen, "%s", savefolder_ui().chosen);
  savefolder_ui().page = kSfProject;
  savefolder_ui().open_request = 2;
  savefolder_ui().changes.fetch_add(1);
}

void save_project(void*) {
  uintptr_t screen = context_project_save_object();
  // Taken before the screen check, so an "Overwrite" answer whose screen has gone is used up and
  // cannot carry over to a later save.
  int confirmed = savefolder_ui().confirmed.exchange(0);
  if (!screen || !project_shown()) {
    bkn_log("savefolder: Save Project screen gone -- not saved\n");
    savefolder_ui().in_progress = 0;
    return;
  }
  char name[kSavefolderName];
  // Read afresh, not taken from the name stored when the page opened, so the check and the log use
  // the text now in the field.
  read_name(reinterpret_cast<void*>(screen), name);
  char target[kFpickPathSize + kSavefolderName + 8];
  snprintf(target, sizeof target, "%s/%s.xpj", savefolder_ui().chosen, name);
  struct stat st;
  // With chosen "/media/x/Projects" and name "Song" this looks for "/media/x/Projects/Song.xpj".
  // An empty name skips the question and is left to the stock save.
  if (!confirmed && name[0] && stat(target, &st) == 0) {
    snprintf(dialog_name, sizeof dialog_name, "%s", name);
    dialog_spec d{};
    d.title = "PROJECT EXISTS";
    d.lines[0] = dialog_name, d.lines[1] = "is already in this folder.", d.lines[2] = "Overwrite it?";
    d.b3_label = "Overwrite";
    d.answer = answered;
    // Returning with in_progress at 1 keeps B3 from opening the page and run_action from starting
    // a second save while the question is up.
    if (dialog_ask(&d) == 0) return;  // in progress until the answer
    bkn_log("savefolder: another dialog is up -- page back on %s\n", savefolder_ui().chosen);
    reopen_at_chosen();
    savefolder_ui().in_progress = 0;
    return;
  }
  cell text{};
  project_path = cell{};
  S.make(&text, savefolder_ui().chosen);
  S.path_from_string(&project_path, &text);
  S.free(&text);
  bkn_log("savefolder: Save Project \"%s\" -> %s (tid %ld)\n", name, savefolder_ui().chosen, tid());
  // Armed only around this one call, as the overwrite question has already been settled.
  // project_path is freed after the call because on_project_dir hands its address to the stock.
  project_armed = true;
  S.save_project(screen);
  project_armed = false;
  S.free(&project_path);
  savefolder_ui().in_progress = 0;
}

// Two widgets of the shown screen's block say where the stock saves: hidden under the page.
void hide_widgets(void*) {
  uintptr_t block = 0;
  if (uintptr_t s = sample_shown() ? sample_object() : 0) block = peek_ptr(s + L::ssave_widgets);
  else if (uintptr_t p = project_shown() ? context_project_save_object() : 0) block = peek_ptr(p + L::psave_widgets);
  // Neither save screen is shown any more, or its block pointer is null: there is nothing to hide.
  if (!block) return;
  for (size_t at : {L::widgets_folder, L::widgets_drive})
    if (uintptr_t w = peek_ptr(block + at)) S.set_visible(w, 0);
}

// ---- the page thread ----

struct cycle_state {
  // The last pass's value, so that hide_widgets is posted once each time a save screen appears and
  // not every 30 ms.
  int was_shown = 0;
  int bands = 0;
  // The change counter at the last pass that went on to draw or hide; a different value means the
  // page has to be looked at again.
  uint32_t drawn = 0;
  // -1 equals no cover code and so forces the next comparison in cycle to fail.
  int drawn_cover = -1;
  int ready = 0;  // the picker opened
  uint32_t pixels[kExportBufWidth * kExportBufHeight];
};

int update(int region, const uint32_t* pixels, int show) { return overlay_update(region, pixels, show); }

// Only bands this page still owns: once the Export screen drew last they are its own.
void hide_bands(cycle_state* c) {
  if (!c->bands) return;
  if (savefolder_ui().owns.load()) {
    update(REGION_export_top, nullptr, 0);
    update(REGION_export_middle, nullptr, 0);
    update(REGION_export_bottom, nullptr, 0);
  }
  c->bands = 0;
}

void close_page(cycle_state* c) {
  savefolder_ui().page = kSfClosed;
  c->ready = 0;
  // The bump is what removes the bands: cycle sees a new count with no page and goes on to
  // hide_bands.
  savefolder_ui().changes.fetch_add(1);
}

void open_page(cycle_state* c, int request) {
  int page = savefolder_ui().page.load();
  char folder[kFpickPathSize];
  // Request 2 comes from reopen_at_chosen and goes straight back to that folder; a plain request
  // works out the start folder.
  if (request == 2) {
    snprintf(folder, sizeof folder, "%s", savefolder_ui().reopen);
  } else {
    char orig[1024];
    long n = safefile_read(tempdir_orig_data(), orig, sizeof orig - 1);
    // A failed read becomes an empty text, passed on as null, so the start folder falls back to
    // the last chosen or the default one.
    if (n < 0) n = 0;
    orig[n] = 0;
    // each screen's own drive choice
    uintptr_t screen = page_object(page);
    size_t drive = page == kSfSample ? L::ssave_external : L::psave_external;
    // Page 1 uses last[0] and page 2 last[1]. The drive choice is the low byte of the word read,
    // and without a screen it counts as internal.
    savefolder_start_in in{page, page == kSfProject ? savefolder_ui().name : "", n ? orig : nullptr, savefolder_ui().last[page - 1],
                           screen && peek_u32(screen + drive, 0) & 0xff, fpick_sd(), fpick_exists};
    savefolder_start_folder(in, folder, sizeof folder);
  }
  fpick_open(&savefolder_ui().picker, folder);
  c->ready = 1;
  bkn_log("savefolder: page on %s in %s (top screen vt 0x%lx)\n", page == kSfSample ? "Save Sample" : "Save Project",
          savefolder_ui().picker.path, static_cast<unsigned long>(context_visible_screen_vt(0)));
  savefolder_ui().changes.fetch_add(1);
}

void run_action(cycle_state* c) {
  // The exchange takes the action once, so a press noted on the parser thread is not run again on
  // the next pass.
  int action = savefolder_ui().picker.action.exchange(0);
  if (!action) return;
  int page = savefolder_ui().page.load();
  int r = fpick_run(&savefolder_ui().picker, action);
  if (r == kFpickLeave) {
    close_page(c);
  } else if (r == kFpickUse && !savefolder_ui().in_progress.exchange(1)) {
    snprintf(savefolder_ui().last[page - 1], sizeof savefolder_ui().last[page - 1], "%s", savefolder_ui().picker.path);
    snprintf(savefolder_ui().chosen, sizeof savefolder_ui().chosen, "%s", savefolder_ui().picker.path);
    // Closed before the post, since save_project may open the page again through reopen_at_chosen
    // and a later close would undo that.
    close_page(c);
    post(page == kSfSample ? save_sample : save_project);
  }
  savefolder_ui().changes.fetch_add(1);
}

void draw(cycle_state* c, int code) {
  for (auto& p : c->pixels) p = 0;
  fpick_draw(&savefolder_ui().picker, c->pixels, kExportBufHeight, kExportBufTop, "Save");
  // Claims the shared bands before drawing; savefolder_xp_yield drops the claim, and hide_bands
  // then leaves them alone.
  savefolder_ui().owns = 1;
  a11y_screen(REGION_export_middle, "Save Folder");
  // One buffer holds all three bands: rows 0 to 30 are the top, 31 to 190 the middle, and the
  // bottom starts at row 191.
  const uint32_t* middle = c->pixels + kTopRows * kExportBufWidth;
  const uint32_t* bottom = c->pixels + (kTopRows + kMiddleRows) * kExportBufWidth;
  a11y_band(c->pixels, kExportBufWidth, kExportBufHeight, 0, kTopRows, kExportBufWidth, kMiddleRows, middle);
  a11y_band(c->pixels, kExportBufWidth, kExportBufHeight, 0, kTopRows + kMiddleRows, kExportBufWidth,
            kExportBufHeight - kTopRows - kMiddleRows, bottom);
  // Note repeat hides the top band and knob FX the bottom one, the same covers to which
  // savefolder_note and savefolder_cc leave B1 to B3 and K1 to K3.
  update(REGION_export_top, c->pixels, code != kSfCoverNoteRepeat);
  update(REGION_export_middle, middle, 1);
  update(REGION_export_bottom, bottom, code != kSfCoverKnobFx);
  c->bands = 1;
}

void cycle(cycle_state* c) {
  int shown = sample_shown() || project_shown();
  if (shown && !c->was_shown) post(hide_widgets);
  c->was_shown = shown;
  // Only the watch is handled here; the arming belongs to the UI thread, so dropping it is posted.
  if (question_watch.load() && !question()) {
    question_watch = 0;
    post(disarm);
  }
  int page = savefolder_ui().page.load();
  int shown_page = page == kSfSample ? sample_shown() : page == kSfProject ? project_shown() : 0;
  if (page && !shown_page) {
    close_page(c);
    page = kSfClosed;
  }
  int code = page ? cover_of(page) : kSfCoverNone;
  // The page stays open under the cover and only its bands go. Returning here also leaves an
  // open_request waiting, and the -1 makes the page draw again once the cover has gone.
  if (page && code == kSfCoverOther) {
    hide_bands(c);
    c->drawn_cover = -1;
    return;
  }
  if (int request = page ? savefolder_ui().open_request.exchange(0) : 0) {
    post(disarm_now);  // a Save Sample armed before (its save stopped short) is never carried on
    open_page(c, request);
  }
  if (page && c->ready) run_action(c);
  // Read again because run_action may just have closed the page.
  page = savefolder_ui().page.load();
  // Loaded before drawing, so a change made while draw runs differs from drawn on the next pass
  // and is not lost.
  uint32_t changes = savefolder_ui().changes.load();
  // The last condition keeps an open page from being skipped while its bands are not up.
  if (changes == c->drawn && code == c->drawn_cover && (c->bands || !page)) return;
  c->drawn = changes, c->drawn_cover = code;
  if (page && c->ready)
    draw(c, code);
  else if (!page)
    hide_bands(c);
}

void* page_thread(void*) {
  // Static keeps the pixel buffer off the thread's 256 KB stack.
  static cycle_state c;
  usleep(kCycleUs);
  while (teardown_enter()) {
    cycle(&c);
    teardown_leave();
    // The sleep lies outside the teardown_enter and teardown_leave pair, which brackets only the
    // work of a cycle.
    usleep(kCycleUs);
  }
  return nullptr;
}

// The name read is posted because B3 arrives on the control-parser thread, while the editor's text
// is fetched on the UI thread.
constinit const savefolder_env kEnv{sample_shown, project_shown, cover, [] { post(name_read); }};

}  // namespace

int savefolder_owns_xp() { return savefolder_ui().owns.load(); }
void savefolder_xp_yield() { savefolder_ui().owns = 0; }
int savefolder_screen_live() { return sample_shown() || project_shown(); }

void savefolder_init(uintptr_t base) {
  static bool done;
  if (done) return;
  // Set before the checks, so an init that fails is not tried again.
  done = true;
  for (stock_sym sym : {SYM_stock_string_make, SYM_stock_string_free, SYM_stock_path_from_string,
                        SYM_stock_get_editor_text, SYM_stock_save_sample, SYM_stock_psave_save, SYM_stock_set_visible})
    if (!stock_has(sym)) {
      bkn_log("savefolder: a call hook failed -- Save folder off\n");
      return;
    }
  S.post = uipost_fn();
  stock_bind(S.make, base, SYM_stock_string_make);
  stock_bind(S.free, base, SYM_stock_string_free);
  stock_bind(S.path_from_string, base, SYM_stock_path_from_string);
  stock_bind(S.editor_text, base, SYM_stock_get_editor_text);
  stock_bind(S.save_sample, base, SYM_stock_save_sample);
  stock_bind(S.save_project, base, SYM_stock_psave_save);
  stock_bind(S.set_visible, base, SYM_stock_set_visible);
  struct hook {
    stock_call call;
    stock_sym callee;
    void (*handler)(uint64_t*);
    const char* name;
  };
  // The handlers can go in before the rest is ready, because they change nothing until a save arms
  // them.
  const hook hooks[] = {{CALL_sf_sample_exists, SYM_stock_sample_file_exists, on_sample_exists, "sf_sample_exists"},
                        {CALL_sf_sample_path, SYM_stock_sample_file_path, on_sample_path, "sf_sample_path"},
                        {CALL_sf_project_save, SYM_stock_psave_prepare_folder, on_project_save, "sf_project_save"},
                        {CALL_sf_project_dir, SYM_stock_project_dir_path, on_project_dir, "sf_project_dir"}};
  for (const hook& h : hooks)
    if (!stock_has_call(h.call) || !stock_has(h.callee) ||
        install_call_regs(base + this_build.call[h.call].site, stock_addr(base, h.callee), h.handler, h.name) != 0) {
      bkn_log("savefolder: a call hook failed -- Save folder off\n");
      return;
    }
  // The environment is set before the input chains are joined, so the first press to arrive can
  // already ask about the stock screens.
  savefolder_use_env(&kEnv);
  dispatch_join(cc_row::savefolder_cc, [](const cc_event& e) { return savefolder_cc(e.k, e.v); });
  dispatch_join(rest_row::savefolder_note, [](const note_event& e) { return savefolder_note(e.n, e.v != 0, shift_held()); });
  if (thread_start_detached(page_thread, nullptr, kThreadStack) != 0) {
    bkn_log("savefolder: no page thread\n");
    return;
  }
  bkn_log("savefolder: init\n");
}
