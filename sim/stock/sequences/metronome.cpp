// The metronome button: each press steps the metronome's mode and the stock tells it in its
// Message popup, through one call of stock_show_popup. The click's sound is set through its
// choice holder, its volume as a float cell.
#include "sim/stock/sequences/metronome.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/sequences/rec_quantize.h"

namespace {

constexpr int kTapTempo = 53, kModes = 4, kSounds = 8;
const char* const kModeTexts[kModes] = {"Off", "Count-In", "Record", "On"};

StockMetronome* metronome() {
  auto* s = static_cast<Sequencer*>(stock_object("Sequencer"));
  return s ? s->metronome : nullptr;
}

MetronomeButton* button() {
  static MetronomeButton b{nullptr, nullptr};
  if (!b.metronome) b.metronome = metronome();
  return b.metronome ? &b : nullptr;
}

MessagePopup* message_popup() {
  auto* sample = static_cast<SampleScreen*>(stock_object("SampleScreen"));
  return sample && sample->popups ? stock_popup_lookup(sample->popups, stock_layout::message_popup_key) : nullptr;
}

}  // namespace

STOCK void stock_metro_tap(MetronomeButton* button) {
  StockMetronome* m = button->metronome;
  m->mode = (m->mode + 1) % kModes;
  MessagePopup* popup = message_popup();
  if (!popup) return;
  StockString title{}, text{};
  stock_string_make(&title, "Metronome");
  stock_string_make(&text, kModeTexts[m->mode]);
  stock_show_popup(popup, &title, &text);
  stock_string_free(&title);
  stock_string_free(&text);
}

STOCK void stock_set_metro_sound(MetroSoundChoice* holder, int sound) {
  if (sound >= 0 && sound < kSounds) holder->metronome->sound = sound;
}

void metronome_on_note(int note, int velocity) {
  if (note != kTapTempo || !velocity) return;
  if (MetronomeButton* b = button()) stock_metro_tap(b);
}

namespace {

// "metro [sound N | volume V]": the user picks the click sound or volume in the stock's own
// menu; then "metro mode=M sound=S volume=V".
int metro_command(const char* args) {
  static char field[16];
  static double number;
  static std::string line;
  field[0] = 0;
  if (*args && (sscanf(args, "%15s %lf", field, &number) != 2 || (strcmp(field, "sound") && strcmp(field, "volume"))))
    return 0;
  if (!metronome()) {
    printf("error: no Sequencer\n");
    return 1;
  }
  ui_run([](void*) {
    StockMetronome* m = metronome();
    if (!strcmp(field, "sound")) stock_set_metro_sound(&m->sound_choice, int(number));
    if (!strcmp(field, "volume")) stock_set_float(&m->volume, float(number));
    char out[96];
    snprintf(out, sizeof out, "metro mode=%d sound=%d volume=%.3f", m->mode, m->sound, double(m->volume.value));
    line = out;
  }, nullptr);
  printf("%s\n", line.c_str());
  return 1;
}

}  // namespace

const sim_command metronome_commands[] = {{"metro", metro_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(StockMetronome, mode) == L::metro_mode && offsetof(StockMetronome, sound) == L::metro_sound &&
              offsetof(StockMetronome, sound_choice) == L::metro_sound_choice &&
              offsetof(StockMetronome, volume) == L::metro_volume &&
              offsetof(StockFloatCell, value) == L::fcell_value &&
              offsetof(MetronomeButton, metronome) == L::metrotap_metronome);
