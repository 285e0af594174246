// Test hooks into the library until the screens and modules that use its dialog, settings,
// gates, stock actions and pad lights exist: they call the library's exported functions by
// name, as a module would.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/sidecar.h"
#include "sim/stock/commands.h"
#include "sim/stock/project/project.h"
#include "sim/stock/project/undo.h"
#include "sim/stock/stock.h"
#include "tracks/newtrack/newtrack.h"
#include "ui/dialog.h"

namespace {

std::atomic<int> last_answer{-1};

// A question with B2 and B3 labels; its answer is kept for mod-dialog-answer.
int mod_dialog(const char*) {
  auto ask = library_function<int (*)(const dialog_spec*)>("_Z10dialog_askPK11dialog_spec");
  if (!ask) {
    printf("error: no dialog\n");
    return 1;
  }
  dialog_spec request{};
  request.title = "Test";
  request.lines[0] = "A question";
  request.lines[1] = "from the test";
  request.b2_label = "Maybe";
  request.b3_label = "Yes";
  request.answer = [](int a) { last_answer = a; };
  last_answer = -1;
  printf("dialog ask %d\n", ask(&request));
  return 1;
}

int mod_dialog_answer(const char*) {
  printf("dialog answer %d\n", last_answer.load());
  return 1;
}

// 1 when the page holds every "|"-separated part of `wanted`.
bool holds_all(const char* page, const char* wanted) {
  for (const char* part = wanted;;) {
    const char* end = strchr(part, '|');
    size_t len = end ? size_t(end - part) : strlen(part);
    if (len && !memmem(page, strlen(page), part, len)) return false;
    if (!end) return true;
    part = end + 1;
  }
}

// The library's page text (a11y_format), as the screen mirror serves it; with TEXT (parts split by
// "|"), once one reading holds all of it (polled for up to two minutes), and "mod-page-text
// timeout: TEXT" before the last reading when none did, so a test cannot take it for a match.
int mod_page_text(const char* args) {
  auto format = library_function<int (*)(char*, size_t, uint32_t*)>("_Z11a11y_formatPcmPj");
  if (!format) {
    printf("error: no page text\n");
    return 1;
  }
  static char text[16384];
  int n = 0;
  bool held = false;
  for (int tries = 0, polls = wait_polls(2400); tries < polls; tries++) {
    uint32_t counter = 0;
    n = format(text, sizeof text, &counter);
    held = !args[0] || (n > 0 && holds_all(text, args));
    if (held) break;
    usleep(50 * 1000);
  }
  if (!held) printf("mod-page-text timeout: %s\n", args);
  printf("%.*spage text end\n", n, text);
  if (!held) wait_timed_out();
  return 1;
}

// The library's function under that mangled name; null, and said so, when it has none.
template <typename F>
F found(const char* mangled) {
  F fn = library_function<F>(mangled);
  if (!fn) printf("error: no function %s\n", mangled);
  return fn;
}

// "KNOB FADER": context_takeover_set, which posts its change to the UI thread; answers once
// the UI queue ran it.
int mod_takeover(const char* args) {
  int knob, fader;
  if (sscanf(args, "%d %d", &knob, &fader) != 2) return 0;
  if (auto set = found<void (*)(int, int)>("_Z20context_takeover_setii")) {
    set(knob, fader);
    ui_wait_idle();
    printf("takeover set\n");
  }
  return 1;
}

// "VELOCITY": context_pad_vel, what FULL LEVEL makes of a pad's velocity.
int mod_pad_vel(const char* args) {
  float v;
  if (sscanf(args, "%f", &v) != 1) return 0;
  if (auto vel = found<float (*)(float)>("_Z15context_pad_velf")) printf("pad velocity %.3f -> %.3f\n", v, vel(v));
  return 1;
}

// "ID LABEL": context_erase_emit, the stock eraser asked to erase one parameter's automation.
int mod_erase(const char* args) {
  int id, used = 0;
  if (sscanf(args, "%d %n", &id, &used) != 1) return 0;
  if (auto emit = found<int (*)(int, const char*)>("_Z18context_erase_emitiPKc"))
    printf("erase emit %d\n", emit(id, args + used));
  return 1;
}

// "TITLE|TEXT": context_popup, run on the UI thread as its callers are.
int mod_popup(const char* args) {
  using popup_fn = int (*)(const char*, const char*);
  static popup_fn popup;
  static char title[256];
  static int answer;
  const char* bar = strchr(args, '|');
  if (!bar) return 0;
  if (!(popup = found<popup_fn>("_Z13context_popupPKcS0_"))) return 1;
  snprintf(title, sizeof title, "%.*s", int(bar - args), args);
  ui_run([](void* text) { answer = popup(title, static_cast<const char*>(text)); }, const_cast<char*>(bar + 1));
  printf("popup answer %d\n", answer);
  return 1;
}

// Test hook until the modules that keep per-project values exist: "mod-sidecar" prints the
// library's side-file state as the file would hold it; "mod-sidecar SETTER ARGS" calls one setter.
int mod_sidecar(const char* args) {
  auto text = found<size_t (*)(char*, size_t)>("_Z18sidecar_state_textPcm");
  auto flush = found<void (*)()>("_Z13sidecar_flushv");
  if (!text || !flush) return 1;
  char setter[32] = "", a[96] = "", b[96] = "", c[96] = "";
  int n = sscanf(args, "%31s %95s %95s %95s", setter, a, b, c);
  long r = 1;
  if (n <= 0) {
    static char state[kSidecarTextMax + 1];
    text(state, sizeof state);
    printf("%ssidecar end\n", state);
    return 1;
  } else if (!strcmp(setter, "padname") && n >= 3) {
    auto set = library_function<int (*)(const char*, int, const char*)>("_Z19sidecar_set_padnamePKciS0_");
    r = set(a, atoi(b), n == 4 ? c : "");
  } else if (!strcmp(setter, "midich") && n == 3) {
    r = library_function<int (*)(const char*, int)>("_Z18sidecar_set_midichPKci")(a, atoi(b));
  } else if (!strcmp(setter, "mutegrp") && n == 3) {
    r = library_function<int (*)(const char*, int)>("_Z19sidecar_set_mutegrpPKci")(a, atoi(b));
  } else if (!strcmp(setter, "submixgrp") && n == 3) {
    r = library_function<int (*)(int, int)>("_Z21sidecar_set_submixgrpii")(atoi(a), atoi(b));
  } else if (!strcmp(setter, "kfx") && n == 2) {
    library_function<void (*)(int)>("_Z15sidecar_set_kfxi")(atoi(a));
  } else if (!strcmp(setter, "row") && n == 3) {
    library_function<void (*)(int, int)>("_Z15sidecar_set_rowii")(atoi(a), atoi(b));
  } else if (!strcmp(setter, "recqstrength") && n == 2) {
    library_function<void (*)(int)>("_Z25sidecar_set_recq_strengthi")(atoi(a));
  } else if (!strcmp(setter, "autorest") && n == 4) {
    sidecar_autorest_entry e{};
    snprintf(e.target, sizeof e.target, "%s", a);
    e.param = atoi(b);
    e.value = strtof(c, nullptr);
    using set_fn = void (*)(const sidecar_autorest_entry*, int);
    library_function<set_fn>("_Z20sidecar_set_autorestPK22sidecar_autorest_entryi")(&e, 1);
  } else if (!strcmp(setter, "fx") && n >= 2) {
    // fx SLOT [EFFECT P0,P1,...]: the slot's record (enabled), or none
    sidecar_fx_params p{};
    p.effect_id = atoi(b);
    p.enabled = 1;
    for (char* v = n == 4 ? strtok(c, ",") : nullptr; v && p.count < 64; v = strtok(nullptr, ","))
      p.params[p.count++] = strtof(v, nullptr);
    using set_fn = void (*)(int, const sidecar_fx_params*);
    library_function<set_fn>("_Z14sidecar_set_fxiPK17sidecar_fx_params")(atoi(a), n >= 3 ? &p : nullptr);
  } else {
    return 0;
  }
  flush();  // the change is in the file when the test looks
  printf("sidecar %s -> %ld\n", setter, r);
  return 1;
}

// Test hook until the track modules exist: the library's drum tracks of the current project.
int mod_drum_tracks(const char*) {
  auto drum_tracks = found<int (*)(uintptr_t*)>("_Z20padroute_drum_tracksPm");
  if (!drum_tracks) return 1;
  static uintptr_t tracks[16];
  static int n;
  ui_run([](void* fn) { n = reinterpret_cast<int (*)(uintptr_t*)>(fn)(tracks); },
         reinterpret_cast<void*>(drum_tracks));
  printf("drum tracks %d:", n);
  for (int i = 0; i < n; i++) printf(" %s", reinterpret_cast<StockTrack*>(tracks[i])->name.data);
  printf("\n");
  return 1;
}

// The pads in one colour through the library's padled_override (null releases), as a mod
// screen takes the pad lights: "mod-leds RRGGBB" or "mod-leds off".
int mod_leds(const char* args) {
  uint32_t colours[16], rgb;
  bool off = !strcmp(args, "off");
  if (!off && sscanf(args, "%6x", &rgb) != 1) return 0;
  auto take = found<int (*)(const uint32_t*)>("_Z15padled_overridePKj");
  if (!take) return 1;
  for (uint32_t& c : colours) c = rgb;
  printf("mod-leds %d\n", take(off ? nullptr : colours));
  return 1;
}

// A named undo group through the library, as a module opens one around stock commands:
// "mod-group open VERB|OBJECT" (nested opens nest) and "mod-group close" (the innermost).
int mod_group(const char* args) {
  using open_fn = newtrack_group (*)(uintptr_t, const char*, const char*);
  using close_fn = void (*)(newtrack_group);
  auto open = found<open_fn>("_Z19newtrack_group_openmPKcS0_");
  auto close = found<close_fn>("_Z20newtrack_group_close14newtrack_group");
  if (!open || !close) return 1;
  static std::vector<newtrack_group> groups;
  static char verb[64], object[64];
  static open_fn open_group;
  static close_fn close_group;
  open_group = open, close_group = close;
  if (sscanf(args, "open %63[^|]|%63[^\n]", verb, object) == 2) {
    ui_run([](void*) { groups.push_back(open_group(uintptr_t(command_manager()), verb, object)); }, nullptr);
  } else if (!strcmp(args, "close") && !groups.empty()) {
    ui_run([](void*) {
      close_group(groups.back());
      groups.pop_back();
    }, nullptr);
  } else {
    return 0;
  }
  printf("mod-group %zu open\n", groups.size());
  return 1;
}

}  // namespace

const sim_command modhook_commands[] = {
    {"mod-takeover", mod_takeover},
    {"mod-pad-vel", mod_pad_vel},
    {"mod-erase", mod_erase},
    {"mod-popup", mod_popup},
    {"mod-leds", mod_leds},
    {"mod-dialog", mod_dialog},
    {"mod-dialog-answer", mod_dialog_answer},
    {"mod-page-text", mod_page_text},
    {"mod-sidecar", mod_sidecar},
    {"mod-drum-tracks", mod_drum_tracks},
    {"mod-group", mod_group},
    {nullptr, nullptr},
};
