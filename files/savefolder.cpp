// The Save Folder page's input and start folder, as the control-parser thread and the page
// thread run them: atomics and the picker's action words only.
#include "files/savefolder.h"

#include <cstdio>
#include <cstring>

#include "core/utf8.h"

namespace {

constexpr int kB1 = 12, kB2 = 13, kB3 = 14, kEncoder = 100, kK1 = 16, kK3 = 18;
constexpr char kInternal[] = "/data/UserContent";

constinit savefolder_state ui;  // the page thread may start before dynamic initialisers run
// Null until savefolder_use_env runs; until then presses and controllers pass through.
const savefolder_env* env;

int call(int (*fn)()) { return fn ? fn() : 0; }
int cover() { return call(env->cover); }

int page_shown(int page) {
  return page == kSfSample ? call(env->sample_shown) : page == kSfProject ? call(env->project_shown) : 0;
}

void bump() { ui.changes.fetch_add(1); }

// Remembers a consumed press so that savefolder_note also consumes its release.
int mark(int button) {
  ui.pressed[button] = 1;
  return 1;
}

// The byte after the root must end it: "/data/UserContent2" is not under "/data/UserContent".
bool under(const char* path, const char* root) {
  size_t n = strlen(root);
  return !strncmp(path, root, n) && (path[n] == '/' || path[n] == 0);
}

}  // namespace

savefolder_state& savefolder_ui() { return ui; }
void savefolder_use_env(const savefolder_env* e) { env = e; }

int savefolder_note(int button, int pressed, int shift) {
  if (button < 0 || button > 127) return 0;
  // A release follows its press, not the page's present state, so the stock does not get half of a
  // pair when the page opens or closes in between.
  if (!pressed) return ui.pressed[button].exchange(0) ? 1 : 0;
  if (!env) return 0;
  int page = ui.page.load();
  if (page == kSfClosed) {
    if (button != kB3 || shift || ui.in_progress.load()) return 0;
    int target = call(env->sample_shown) ? kSfSample : call(env->project_shown) ? kSfProject : kSfClosed;
    int c = cover();
    if (!target || (c != kSfCoverNone && c != kSfCoverKnobFx)) return 0;
    if (target == kSfProject) {
      // The project name must be read first, so open_request is left to the name read. reading
      // goes up before page, so a press that sees the page also sees that it is not ready.
      ui.reading = 1;
      ui.page = target;
      if (env->post_name_read) env->post_name_read();
    } else {
      ui.page = target;
      ui.open_request = 1;
    }
    bump();
    return mark(button);
  }
  // The stock screen has gone: the page closes and the press goes on to the stock.
  if (!page_shown(page)) {
    ui.page = kSfClosed;
    bump();
    return 0;
  }
  if (ui.reading.load()) return mark(button);
  int c = cover();
  if (c == kSfCoverOther) return 0;
  if (c == kSfCoverNoteRepeat && (button == kB1 || button == kB2 || button == kB3)) return 0;
  if (!fpick_note(&ui.picker, button)) return 0;
  return mark(button);
}

int savefolder_cc(int controller, int value) {
  int page = ui.page.load();
  if (!env || page == kSfClosed || !page_shown(page)) return 0;
  int c = cover();
  if (c == kSfCoverOther) return 0;
  if (controller == kEncoder) {
    // The 7-bit value is a signed step: 1 is +1, 127 is -1.
    if (!ui.reading.load()) fpick_turn(&ui.picker, value < 64 ? value : value - 128);
    bump();
    return 1;
  }
  if (controller >= kK1 && controller <= kK3) return c == kSfCoverKnobFx ? 0 : 1;
  return 0;
}

void savefolder_trim_name(const char* in, char* out, size_t size) {
  if (!size) return;
  while (*in == ' ') in++;
  size_t n = strlen(in);
  while (n && in[n - 1] == ' ') n--;
  char buf[kSavefolderName];
  if (n > sizeof buf - 1) n = sizeof buf - 1;
  memcpy(buf, in, n);
  buf[n] = 0;
  utf8_copy(out, size < sizeof buf ? size : sizeof buf, buf);
}

void savefolder_start_folder(const savefolder_start_in& in, char* out, size_t size) {
  out[0] = 0;
  if (in.page == kSfProject && in.name && in.name[0] && in.orig) {
    const char* first_end = in.orig + strcspn(in.orig, "\r\n");
    size_t first = size_t(first_end - in.orig);
    // The folder counts only if the first line is this project's name.
    // "Song\n/data/UserContent/Projects/User/Song.xpj" with name "Song" gives
    // "/data/UserContent/Projects/User".
    if (first == strlen(in.name) && !strncmp(in.orig, in.name, first) && *first_end) {
      const char* second = first_end + (first_end[0] == '\r' && first_end[1] == '\n' ? 2 : 1);
      size_t len = strcspn(second, "\r\n");
      char folder[kFpickPathSize];
      if (len < sizeof folder) {
        memcpy(folder, second, len);
        folder[len] = 0;
        if (char* slash = strrchr(folder, '/')) {
          *slash = 0;
          // "/media" alone is 6 bytes and is refused; a folder below it, such as "/media/x" with
          // 8, passes.
          if ((under(folder, "/media") && strlen(folder) > 7) || under(folder, kInternal))
            if (folder[0] && (!in.exists || in.exists(folder))) {
              snprintf(out, size, "%s", folder);
              return;
            }
        }
      }
    }
  }
  if (in.last && in.last[0]) {
    snprintf(out, size, "%s", in.last);
    return;
  }
  const char* sd = in.sd && in.sd[0] ? in.sd : nullptr;
  // The external choice counts only with an SD folder: "/media/x" gives "/media/x/Projects" for a
  // project, otherwise it is "/data/UserContent/Projects/User".
  const char* root = in.external && sd ? sd : kInternal;
  if (in.page == kSfProject)
    snprintf(out, size, "%s/%s", root, in.external && sd ? "Projects" : "Projects/User");
  else
    snprintf(out, size, "%s/%s", root, "Samples/User");
}
