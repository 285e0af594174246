// The load guard's stock hooks: the guarded stock file load with the safety net's marker, and
// kit files in the browsers (filters, pushes, previews, icons).
#include <atomic>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/init.h"
#include "core/settings.h"
#include "files/newfolder.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/tempdir.h"
#include "files/loadguard.h"
#include "tracks/newtrack/newtrack_load.h"
#include "ui/dialog.h"

namespace L = stock_layout;

namespace {

using load_fn = void(uintptr_t loader, const void* path, int kit);
// The way on to the stock loader, filled by stock_wrap in loadguard_init; guarded_load must call
// this and not the hooked address.
load_fn* stock_load;

int notice() {
  return dialog_notice(0, "NOT ENOUGH MEMORY", "Too big to load now.", "Save, turn the VAZ off",
                       "and on, then load again.");
}

// Has static storage because loadguard_use keeps its address. The order must follow loadguard_env:
// free memory, current project, notice.
const loadguard_env kEnv{loadguard_avail_mib, tempdir_xpj, notice};

void guarded_load(uintptr_t loader, const void* path, int kit) {
  char text[4096] = "";
  if (path) peek_string(uintptr_t(path), text, sizeof text);
  const char* p = text[0] ? text : nullptr;
  // A .xpm or .xtd path counts as a kit even when the caller passed kit as 0, so the guard leaves
  // the current project out of the sum and no marker is written.
  int is_kit = kit || (p && loadguard_is_kit(p, 0));
  // An unreadable or empty path arrives as null, has no known size and is therefore let through to
  // the stock loader.
  if (!loadguard_check(p, is_kit)) return;
  // Nonzero means the kit load was taken over, so the stock loader must not run as well. The
  // caller's own kit value is passed on, not is_kit.
  if (p && newtrack_kit_post(p, kit)) return;
  if (is_kit) {
    stock_load(loader, path, kit);
    return;
  }
  // Comes after both early returns, so a refused or taken-over load leaves the marker and the
  // folders alone.
  loadguard_mark_loading();
  stock_load(loader, path, kit);
  // loadguard_loaded normally removes the marker during the load. Finding it still here means that
  // call did not come, and without this removal the marker would remain after the load.
  if (loadguard_unmark()) bkn_log("loadguard: load ended without post-load, safety net on again\n");
}

uintptr_t base_addr;
void (*string_make)(void* s, const char* text);
void (*string_free)(void* s);
void (*string_assign)(uintptr_t to, const void* from);

// A stock string of the text for the length of one call.
struct stock_text {
  // The string is made in these bytes and freed at the end of the scope, so a named one outlives
  // the stock call that reads it. A copied object would free the same string twice.
  alignas(8) unsigned char bytes[L::stock_string_size];
  explicit stock_text(const char* text) { string_make(bytes, text); }
  ~stock_text() { string_free(bytes); }
};

void kit_post(const char* path) {
  // The guard has already shown its notice when it refuses, so the push simply ends here.
  if (!loadguard_check(path, 1)) return;
  if (!newtrack_kit_post(path, 1)) bkn_log("loadguard: Load Kit '%s' not posted\n", path);
}

// ---- previews ----

using audition_fn = void(uintptr_t audition, const void* path, int flag);
audition_fn* stock_audition;

void kit_preview(uintptr_t audition, const void* path, int flag) {
  char text[4096];
  // Unreadable paths and ordinary files go to the stock player unchanged. A .vazsample counts as a
  // kit here, but loadguard_preview finds files only for .xpm and .xtd, so it ends below with a
  // log line and no sound.
  if (!path || !peek_string(uintptr_t(path), text, sizeof text) || !loadguard_is_kit(text, 1)) {
    stock_audition(audition, path, flag);
    return;
  }
  char preview[4096];
  if (!loadguard_preview(text, preview, sizeof preview)) {
    bkn_log("loadguard: no preview for kit '%s'\n", text);
    return;
  }
  stock_text candidate(preview);
  stock_audition(audition, candidate.bytes, flag);
  bkn_log("loadguard: kit preview '%s'\n", preview);
}

// ---- pushes ----

using open_fn = void(uintptr_t browser, const void* path);
open_fn* stock_open;

void fsel_open(uintptr_t browser, const void* path) {
  char text[4096];
  if (!path || !peek_string(uintptr_t(path), text, sizeof text)) {
    stock_open(browser, path);
    return;
  }
  uintptr_t fsel = loadguard_is_kit(text, 1) ? context_fsel_object() : 0;
  // An unreadable mode reads as 1 and so fails the test. In an active Sample Select all three kit
  // endings are taken; elsewhere only .xpm and .xtd are, and a .vazsample goes to the stock open.
  if (fsel && peek_u32(fsel + L::fsel_mode, 1) == 0 && context_sample_select_active()) {
    bkn_log("loadguard: Sample Select push on kit '%s'\n", text);
  } else if (loadguard_is_kit(text, 0)) {
    bkn_log("loadguard: Load Project push on kit '%s'\n", text);
  } else {
    stock_open(browser, path);
    return;
  }
  kit_post(text);
}

// ---- filters ----

using kind_fn = void(uintptr_t list, int kind);
kind_fn* stock_kind;
std::atomic<bool> widened_once;
// True only when the stock Sample Select text was recognised and replaced. Later changes to that
// filter depend on it, so an unknown text is never overwritten.
std::atomic<bool> ss_widened;
// The last list set to kind 1. fsel_mode records it, filter_update refreshes it, and ss_kit_icon
// uses it to tell the Sample Select list from others.
std::atomic<uintptr_t> ss_list;
std::atomic<int> applied;  // the filter value the Sample Select text holds (0: the widened text)

int loadguard_set_filter(stock_sym cell_sym, stock_sym text_sym, const char* stock, const char* wide, const char* what) {
  uintptr_t cell = stock_addr(base_addr, cell_sym);
  uintptr_t got = peek_ptr(cell + L::string_data);
  char now[256];
  // The cell must still point at the stock's own text and that text must read exactly as expected;
  // otherwise the filter is left as it is and 0 is returned.
  if (got != stock_addr(base_addr, text_sym) || peek_string(cell, now, sizeof now) != strlen(stock) ||
      strcmp(now, stock) != 0) {
    bkn_log("loadguard: %s filter not found (got %p) -- kits not listed\n", what, reinterpret_cast<void*>(got));
    return 0;
  }
  stock_text text(wide);
  string_assign(cell, text.bytes);
  bkn_log("loadguard: %s filter '%s'\n", what, wide);
  return 1;
}

// The value must be 0 to 2, which both callers check: for others loadguard_filter_text gives null,
// and string_make would receive it.
void assign_ss_filter(int value) {
  stock_text text(loadguard_filter_text(value));
  string_assign(stock_addr(base_addr, SYM_stock_fsel_sample_filter), text.bytes);
  applied.store(value, std::memory_order_relaxed);
}

void fsel_mode(uintptr_t list, int kind) {
  // The exchange lets just the first call widen the filters, and a failed attempt is not repeated.
  // It happens here, before stock_kind, so the first list already meets the wider texts.
  if (!widened_once.exchange(true)) {
    loadguard_set_filter(SYM_stock_fsel_project_filter, SYM_stock_fsel_project_text, kLoadguardProjectFilter,
                         kLoadguardProjectWide, "Load Project");
    ss_widened.store(loadguard_set_filter(SYM_stock_fsel_sample_filter, SYM_stock_fsel_sample_text,
                                          kLoadguardSampleFilter, kLoadguardSampleWide, "Sample Select"));
  }
  if (kind == 1 && ss_widened.load()) {
    ss_list.store(list, std::memory_order_relaxed);
    int v = settings_ss_filter();
    // Catches up with a setting changed while the browser was closed. applied starts at 0, which
    // matches the text just widened, so the default setting costs no second assignment.
    if (v >= 0 && v <= 2 && v != applied.load(std::memory_order_relaxed)) assign_ss_filter(v);
  }
  stock_kind(list, kind);
}

void filter_update(void*) {
  static const char* const kNames[] = {"All", "Audio", "Kits"};
  uintptr_t list = ss_list.load(std::memory_order_relaxed);
  int v = settings_ss_filter();
  // With the browser gone or another view showing, nothing is applied and applied keeps its old
  // value, so fsel_mode sees the difference at the next opening.
  if (!ss_widened.load() || !list || v < 0 || v > 2 || !context_fsel_object() || !context_sample_select_active() ||
      v == applied.load(std::memory_order_relaxed))
    return;
  assign_ss_filter(v);
  // Calls the stock function directly: the filter is already assigned, so the work in fsel_mode is
  // not needed again.
  stock_kind(list, 1);
  if (newfolder_refresh) newfolder_refresh();
  bkn_log("loadguard: Sample Select filter %s\n", kNames[v]);
}

// ---- icons ----

using icons_fn = void(uintptr_t list, uintptr_t rows);
icons_fn* stock_icons;
void (*image_clone)(void* out, uintptr_t image);
void (*shared_assign)(uintptr_t to, const void* from);
std::atomic<int> icon_state;  // 0 not tried, -1 failed for good, 1 made
// Two words, 16 bytes, the same layout as the stock's icon slots, which is why slots and stock
// icons are stepped by 16.
struct shared_ref {
  uintptr_t object, block;
};
shared_ref kit_icon[2];

int kit_icon_make(uintptr_t list, int index) {
  uintptr_t image = peek_ptr(list + L::list_stock_icons + 16 * uintptr_t(index));
  // The vtable is compared first, because the width, height and pixel offsets hold only for this
  // image class.
  if (!image || peek_ptr(image) != stock_addr(base_addr, SYM_stock_software_image_vtable)) {
    bkn_log("ssicon: stock icon %d is not a software image -- stock icon stays\n", index);
    return 0;
  }
  int w = int(peek_u32(image + L::image_width, 0)), h = int(peek_u32(image + L::image_height, 0)),
      bpp = int(peek_u32(image + L::image_bpp, 0));
  if (!loadguard_icon_layout_ok(w, h, bpp)) {
    bkn_log("ssicon: stock icon %d has an odd layout -- stock icon stays\n", index);
    return 0;
  }
  shared_ref copy{};
  image_clone(&copy, image);
  // The layout is read again from the copy, since drawing writes straight into its pixels. The
  // stride is widened through int32_t, so a negative one stays negative and is turned down by the
  // drawing function.
  uintptr_t pixels = copy.object ? peek_ptr(copy.object + L::image_pixels) : 0;
  int cw = copy.object ? int(peek_u32(copy.object + L::image_width, 0)) : 0;
  int ch = copy.object ? int(peek_u32(copy.object + L::image_height, 0)) : 0;
  int cb = copy.object ? int(peek_u32(copy.object + L::image_bpp, 0)) : 0;
  long stride = copy.object ? long(int32_t(peek_u32(copy.object + L::image_stride, 0))) : 0;
  if (!pixels || !loadguard_draw_kit_icon(reinterpret_cast<uint8_t*>(pixels), cw, ch, cb, stride)) {
    bkn_log("ssicon: icon %d not made -- stock icon stays\n", index);
    // kit_icon[index] is still empty at this point, so assigning it over the copy releases the
    // clone.
    if (copy.block) shared_assign(uintptr_t(&copy), &kit_icon[index]);  // lets go of the copy
    return 0;
  }
  // A plain copy of the two words adds no use, and shared_ref has no destructor, so the clone's
  // single use passes to kit_icon and keeps the image alive.
  kit_icon[index] = copy;  // the holder keeps the copy's one use
  return 1;
}

// Once: the two kit icons, or state -1 for good.
void loadguard_kit_icons(uintptr_t list) {
  // The second icon is tried only after the first succeeds, and one failure sets -1, so rows get
  // both kit icons or neither and no later list tries again.
  bool made = kit_icon_make(list, 0) && kit_icon_make(list, 1);
  icon_state.store(made ? 1 : -1);
  if (made) bkn_log("ssicon: kit icons made\n");
}

void give_kit_icons(uintptr_t slots, void*) {
  shared_assign(slots, &kit_icon[0]);
  shared_assign(slots + 16, &kit_icon[1]);
}

void ss_kit_icon(uintptr_t list, uintptr_t rows) {
  // Other lists share this hook, so the swap is limited to the recorded list while its kind is
  // still 1.
  if (rows && list && list == ss_list.load(std::memory_order_relaxed) && peek_u32(list + L::list_kind, 0) == 1) {
    if (icon_state.load() == 0) loadguard_kit_icons(list);
    if (icon_state.load() == 1)
      loadguard_kit_rows(peek_ptr(rows + L::rows_begin), peek_ptr(rows + L::rows_end),
                         peek_ptr(list + L::list_stock_icons), give_kit_icons, nullptr);
  }
  // Runs for every list, after the swap, so the stock code receives kit rows with their new icons
  // already in the slots.
  stock_icons(list, rows);
}

}  // namespace

void loadguard_init(uintptr_t base) {
  base_addr = base;
  // The environment and the bound stock functions come before the wraps, because a hook may be
  // called as soon as it is in place.
  loadguard_use(&kEnv);
  stock_bind(string_make, base, SYM_stock_string_make);
  stock_bind(string_free, base, SYM_stock_string_free);
  stock_bind(string_assign, base, SYM_stock_string_assign);
  stock_bind(image_clone, base, SYM_stock_image_clone);
  stock_bind(shared_assign, base, SYM_stock_shared_assign);
  // The preview and filter hooks build stock strings, so they are installed only when all three
  // string functions were found. Each failed hook costs its own feature and leaves the rest
  // working.
  bool strings = string_make && string_free && string_assign;
  if (!strings || !(stock_audition = stock_wrap(base, SYM_stock_audition_play, kit_preview, "kit_preview")))
    bkn_log("loadguard: no audition hook -- no kit preview\n");
  if (!(stock_open = stock_wrap(base, SYM_stock_fsel_open, fsel_open, "fsel_open")))
    bkn_log("loadguard: no browser open hook -- Load Project on a .xpm loads it as a kit\n");
  if (!strings || !(stock_kind = stock_wrap(base, SYM_stock_fsel_set_kind, fsel_mode, "fsel_mode")))
    bkn_log("loadguard: no browser hook -- .xpm kits are not listed\n");
  if (!image_clone || !shared_assign ||
      !(stock_icons = stock_wrap(base, SYM_stock_list_fill_icons, ss_kit_icon, "ss_kit_icon")))
    bkn_log("loadguard: no list hook -- kits show the sample icon\n");
  if (!(stock_load = stock_wrap(base, SYM_stock_load_file, guarded_load, "loadguard"))) {
    bkn_log("loadguard: no hook -- loads are not guarded (stock behaviour)\n");
    // Leaves before padroute_join: without guarded_load no marker is written, so there is none to
    // remove after a load.
    return;
  }
  padroute_join(kLoadLoadguard, [](uintptr_t) { loadguard_loaded(); });
}

void loadguard_ss_filter_post() {
  // A null stock_kind means the filter hook is not installed, and filter_update would call through
  // it. The update is posted so that the list is changed on the UI side, not in the caller.
  if (stock_kind) ui_post(reinterpret_cast<stock_post_fn>(core_stock_cells()->post_to_ui), filter_update);
}

void loadguard_loaded() {
  if (loadguard_unmark()) bkn_log("loadguard: load done, safety net on again\n");
}

void loadguard_kit(const char* path) {
  if (!loadguard_check(path, 1)) return;
  if (!newtrack_kit_post(path, 1)) bkn_log("loadguard: Load Kit '%s' not posted\n", path ? path : "?");
}
