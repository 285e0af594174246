// The stock's 16 Levels (see levels.h). Its pads go through the pad input as the stock's own pads
// do: the mapping gives the source pad's note event its variation, then `stock_add_pad_event`.
#include "sim/stock/tracks/levels.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/builds/layout.h"
#include "sim/stock/audio/voices.h"
#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"
#include "sim/stock/screens/lights.h"
#include "sim/stock/sequences/event_edits.h"
#include "sim/stock/sequences/sequences.h"
#include "sim/stock/tracks/midi_notes.h"

// Sixteen pads play one source pad's note, and in Velocity and Tune the pad's position sets the
// strength or the pitch. The button steps one shared settings object through off and four types,
// then shows a popup and repaints the lights. A pad press builds an event for the source pad's
// note, passes it through the mapping and hands it to the pad input. The button has to come first,
// because pads are refused while the mode is off. The text commands change the same object through
// `ui_run`.
extern "C" __attribute__((used)) const void* const stock_l16_vtable[2] = {nullptr, nullptr};

namespace {
const char* const kTypeNames[4] = {"Velocity", "Tune", "Filter", "Layer"};
constexpr int32_t kPadsSource = 0x7FFFFFFD;  // the pads, as the stock passes them
#ifdef VAZ_STOCK_130
// In this build the owner holds the settings itself and has no counter, so `counter_of` reads 0
// and `count` does nothing. The helpers let the code below ignore which layout is in use.
LevelsOwner owner{{stock_l16_vtable, 0, {}, 0, 0, 0, 0, 8, 2, 0}};
SixteenLevels& levels_object = owner.levels;
SixteenLevels* levels_of(LevelsOwner* o) { return &o->levels; }
int counter_of(const LevelsOwner&) { return 0; }
void count(LevelsOwner*) {}
#else
SixteenLevels levels_object{stock_l16_vtable, 0, {}, 0, 0, 0, 0, 8, 2, 0};
// Here the owner points at separate settings and keeps a counter, which rises by one on every
// `stock_l16_cycle` call, switching off included.
LevelsOwner owner{&levels_object, 0, 0};
SixteenLevels* levels_of(LevelsOwner* o) { return o->levels; }
int counter_of(const LevelsOwner& o) { return o.counter; }
void count(LevelsOwner* o) { o->counter++; }
#endif

constexpr uint32_t kViolet = 0xA000FF;  // the stock's 16 Levels pad colour
const char* const kScaleNames[3] = {"Chromatic", "Major", "Minor"};

// Built on first use and kept for the rest of the run. It points at the shared settings rather
// than holding a copy.
LevelLights* lights_object() {
  static LevelLights* l = [] {
    auto* made = new LevelLights;
    made->levels = &levels_object;
    made->pads = new LevelPads;
#ifndef VAZ_STOCK_130
    // `stock_l16_pad_light` calls through this pointer in this build, so it must be set before the
    // first repaint.
    made->paint = [](PadLight* light, uint64_t colour) { stock_pad_led_colour(light, colour); };
#endif
    return made;
  }();
  return l;
}

// Without the Sample screen or its popup this returns quietly, and the mode change that called it
// still stands.
void popup(const char* text) {
  auto* sample = static_cast<SampleScreen*>(stock_object("SampleScreen"));
  MessagePopup* p = sample && sample->popups ? stock_popup_lookup(sample->popups, stock_layout::message_popup_key) : nullptr;
  if (!p) return;
  StockString t, s;
  stock_string_make(&t, "16 Level");
  stock_string_make(&s, text);
  stock_show_popup(p, &t, &s);
  stock_string_free(&t);
  stock_string_free(&s);
}

}  // namespace

// "l16 button" and "l16 type T" (l16 PAD|off is in midi_notes.cpp).
int levels_command(const char* args) {
  // Static because the lambdas given to `ui_run` capture nothing. It carries the scale number as
  // well as the type.
  static int type;
  if (!strcmp(args, "button")) {
    ui_run([](void*) { stock_l16_button(&owner); }, nullptr);
  } else if (sscanf(args, "type %d", &type) == 1 && type >= 0 && type < 4) {
    // Both fields must change together: the mapping reads `type_copy`, while the button cycle and
    // the popup read `type`.
    ui_run([](void*) { levels_object.type = levels_object.type_copy = type; }, nullptr);
  } else if (sscanf(args, "scale %d", &type) == 1 && type >= 0 && type < 3) {
    ui_run([](void*) { levels_object.scale = type; }, nullptr);
  } else {
    return 0;
  }
  printf("l16 on=%d type=%d source=%d counter=%d scale=%d\n", levels_object.on, levels_object.type,
         levels_object.source, counter_of(owner), levels_object.scale);
  return 1;
}

namespace {
// "l16-pad P V": 16 Levels pad P (0-15) pressed with velocity V.
int l16_pad_command(const char* args) {
  int pad, velocity;
  if (sscanf(args, "%d %d", &pad, &velocity) != 2 || pad < 0 || pad > 15) return 0;
  printf("l16-pad %d %d\n", pad, levels_on_pad(pad, velocity));
  return 1;
}
}  // namespace

STOCK int stock_l16_map_pad(SixteenLevels* l, int pad, StockEvent* event) {
  if (l->type_copy == 1) {
    // The tune is the distance from `base`: with a base of 8, pad 0 gives -8, pad 8 gives 0 and
    // pad 15 gives 7.
    stock_set_note_tune(reinterpret_cast<uint8_t*>(&event->varmask), 0, 0, pad % 16 - l->base);
    event->varkind = 0;
  } else if (l->type_copy == 0) {
    // Replaces the played velocity with sixteen even steps: pad 0 gives 7/127, pad 3 gives 31/127
    // and pad 15 gives exactly 1.
    event->velocity = float(pad % 16 * 8 + 7) / 127.0f;
  }
  return 0;
}

// Order of presses: off, Velocity, Tune, Filter, Layer, off. Switching on always restarts at
// Velocity.
STOCK int stock_l16_cycle(LevelsOwner* o) {
  SixteenLevels* l = levels_of(o);
  if (!l->on) {
    l->on = 1;
    l->type = l->type_copy = 0;
    // The source is taken only at switch-on, so selecting another pad later does not change it.
    // The mask keeps it within 0-127, and no project means pad 0.
    l->source = stock_app().project ? stock_app().project->current_pad & 127 : 0;
  } else if (l->type >= 3) {
    l->on = 0;
  } else {
    l->type = l->type_copy = l->type + 1;
  }
  count(o);
  l->state = l->on ? 2u : 0u;
  char text[32];
  snprintf(text, sizeof text, "%s", l->on ? kTypeNames[l->type] : "Off");
  if (l->on && l->type == 1 && stock_l16_tune_named(l))
    snprintf(text, sizeof text, "Tune (%s)", kScaleNames[l->scale >= 0 && l->scale < 3 ? l->scale : 0]);
  popup(text);
  if (l->on) lights_object()->repaint_all();
  return 1;
}

STOCK int stock_l16_button(LevelsOwner* o) { return stock_l16_cycle(o); }

void LevelLights::repaint_pad(int pad) { stock_l16_pad_light(this, pad); }
void LevelLights::repaint_all() {
  for (int pad = 0; pad < pads->count && pad < 16; pad++) stock_l16_pad_light(this, pad);
}

STOCK void stock_l16_pad_light([[maybe_unused]] LevelLights* l, int pad) {
  uint64_t colour = stock_make_led_colour(kViolet, pad, led_word(0, 1.0f), 1.0f);
#ifdef VAZ_STOCK_130
  stock_pad_led_colour(sim_pad_light(nullptr, pad), colour);
#else
  l->paint(sim_pad_light(nullptr, pad), colour);
#endif
}

#ifndef VAZ_STOCK_130
STOCK void stock_l16_hold(SixteenLevels*, int pad) {
  char line[32];
  snprintf(line, sizeof line, "l16-hold %d\n", pad);
  trace_line(line);
}
#endif

extern "C" int stock_l16_pad_input(void* context, uint64_t a, StockEvent* event, int32_t source);

STOCK int stock_l16_play_pad(LevelsOwner* o, int pad, int, int velocity) {
  StockProject* p = stock_app().project;
  StockTrack* t = p ? p->current : nullptr;
  SixteenLevels* l = levels_of(o);
  // Returning 0 tells the caller that 16 Levels did not take the pad; 1 means it did, for presses
  // and releases alike.
  if (!l->on || pad < 0 || pad > 15 || !t || !t->program || !t->program->pads_begin) return 0;
  // All sixteen pads share the source pad's note, so a release is made by note and not by the pad
  // let go.
  int note = t->program->pad_notes[l->source & 127];
  if (!velocity) {
    voicepart_release(note, kL16Release);
    midi_notes_levels_off(t, note);
    return 1;
  }
  StockEvent e = note_event(0, note, velocity / 127.0f, 0);
#ifndef VAZ_STOCK_130
  stock_l16_hold(l, pad);
#endif
  // The mapping must run between building the event and sending it, since it overwrites the
  // event's velocity or tune in place.
  stock_l16_map_pad(l, pad, &e);
  stock_l16_pad_input(p, 0, &e, kPadsSource);
  lights_object()->repaint_pad(pad);
  return 1;
}

int levels_on_pad(int pad, int velocity) { return stock_l16_play_pad(&owner, pad, 0, velocity); }

SixteenLevels* levels_current() { return &levels_object; }

void levels_on_note(int note, int velocity) {
  // Releases are ignored; otherwise one push of the button would advance two steps.
  if (note == 40 && velocity) stock_l16_button(&owner);
}

const sim_command levels_commands[] = {{"l16-pad", l16_pad_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
// The build stops if a field moves away from the offsets given in the layout header.
static_assert(offsetof(SixteenLevels, on) == L::l16_on && offsetof(SixteenLevels, type) == L::l16_type &&
              offsetof(SixteenLevels, type_copy) == L::l16_type_copy && offsetof(SixteenLevels, source) == L::l16_source &&
              offsetof(SixteenLevels, scale) == L::l16_scale && offsetof(SixteenLevels, base) == L::l16_base &&
              offsetof(SixteenLevels, state) == L::l16_state);
static_assert(offsetof(LevelLights, levels) == L::l16light_levels && offsetof(LevelLights, pads) == L::l16light_pads &&
              offsetof(LevelPads, count) == L::l16pads_count);
#ifdef VAZ_STOCK_130
static_assert(offsetof(LevelsOwner, levels) == L::l16owner_levels && L::stand_in.l16_in_owner);
#else
static_assert(offsetof(LevelsOwner, levels) == L::l16owner_levels && offsetof(LevelsOwner, counter) == L::l16owner_counter);
#endif
