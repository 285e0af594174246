// The stock input stage, its recording properties and the two Source knobs.
#include "sim/stock/audio/input.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/mixer/effects.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"
#include "sim/stock/stock.h"

namespace {

constexpr int kFrames = 128;
constexpr uint64_t kInputMode = uint64_t(2) << 40;  // the mode word of the stock's input path

struct StockBlockList {
  StockAudioBlock* blocks[1];
  uint32_t count;
};

struct InputStage {
  StockBlockList list;
  float left[kFrames], right[kFrames];
  float* buffers[2] = {left, right};
  StockAudioBlock block{2, kFrames, 1, buffers};
  InputStage() : list{{&block}, 1} {}
};
InputStage stage;

// The capture block the tap gets: codec left and right, then USB left and right.
struct CaptureBlock {
  float samples[4][kFrames];
  float* buffers[4] = {samples[0], samples[1], samples[2], samples[3]};
  StockAudioBlock block{4, kFrames, 1, buffers};
};
CaptureBlock capture;

}  // namespace

AudioRecordingProperties* input_recording_props() {
  static auto* props = new AudioRecordingProperties{0, 0, 0, new StockSwitchCell{}};
  return props;
}

// The Input Config screen's Source knob writes through this.
STOCK void stock_set_input_source(AudioRecordingProperties* props, int value) {
  if (props) __atomic_store_n(&props->input_selection, value, __ATOMIC_RELEASE);
}

// The input program's insert chain: while on, its stage halves the signal, then each enabled
// effect runs on the block.
STOCK void stock_insert_process(StockInserts* chain, StockAudioBlock* block, int frames) {
  if (!(chain->on & 1)) return;
  if (!(block->flags & 1))
    for (uint32_t c = 0; c < block->channels; c++)
      for (int i = 0; i < frames; i++) block->buffers[c][i] *= 0.5f;
  chain_process(*chain, block, frames, 0);
}

STOCK int stock_input_render(InputStage* s, StockAudioBlock* block, int frames) {
  stock_insert_process(&input_program()->inserts, block, frames);
  (void)s;
  return frames;
}

STOCK StockAudioBlock* stock_stage_block(StockBlockList* list, int index) {
  return index >= 0 && uint32_t(index) < list->count ? list->blocks[index] : nullptr;
}

STOCK void stock_copy_samples(float* to, const float* from, int frames) {
  memcpy(to, from, sizeof(float) * size_t(frames));
}

STOCK void stock_add_samples(float* to, const float* from, int frames) {
  for (int i = 0; i < frames; i++) to[i] += from[i];
}

// The stock input: the USB sources take the third and fourth channels, the others the rear pair.
STOCK int stock_input_tap(InputStage* s, const StockAudioBlock* in, int frames, long, uint64_t) {
  StockAudioBlock* out = stock_stage_block(&s->list, 0);
  if (!out || frames < 1) return 0;
  int source = __atomic_load_n(&input_recording_props()->input_selection, __ATOMIC_ACQUIRE);
  uint32_t first = source >= 5 && source <= 7 && in->channels >= 4 ? 2 : 0;
  bool sound = false;
  for (uint32_t c = 0; c < 2; c++) {
    stock_copy_samples(out->buffers[c], in->buffers[first + c], frames);
    for (int i = 0; i < frames; i++) sound |= out->buffers[c][i] != 0;
  }
  out->flags = sound ? 0 : 1;
  return stock_input_render(s, out, frames);
}

void input_stage_render(const int32_t* codec, const int32_t* usb, int frames) {
  bool sound = false;
  for (int i = 0; i < frames && i < kFrames; i++) {
    const int32_t words[4] = {codec[2 * i], codec[2 * i + 1], usb[2 * i], usb[2 * i + 1]};
    for (int c = 0; c < 4; c++) {
      capture.samples[c][i] = float(words[c]) / 2147483648.0f;
      sound |= words[c] != 0;
    }
  }
  capture.block.flags = sound ? 0 : 1;
  stock_input_tap(&stage, &capture.block, frames, 0, kInputMode);
}

const StockAudioBlock* input_block() { return &stage.block; }

// ---- the Source knobs ----

namespace {

const char* const kSourceNames[] = {"Mic", "Rear", "Rear L", "Rear R", "Resample", "USB", "USB L", "USB R"};

}  // namespace

STOCK float stock_knob_pass_through(const void*, float choice) { return choice; }

// The Sample Record parameter keeps its choice normalised to its range.
STOCK float stock_choice_normalise(const void* self, float choice) {
  const double* range = static_cast<const StockChoiceConverter*>(self)->param->range;
  return range[1] > range[0] ? float((choice - range[0]) / (range[1] - range[0])) : 0.0f;
}

namespace {

const StockKnobMethods kPlainKnob{{}, stock_knob_pass_through};
const StockKnobMethods kChoiceConverter{{}, stock_choice_normalise};
StockSourceKnob ic_source{&kPlainKnob, 0, 7, {1}};
InputConfigPage ic_page{nullptr, &ic_source};
StockSourceParam sr_source{{0, 7, 1, 1}, {&kChoiceConverter, &sr_source}, {0}};

StockString source_label(double value) {
  StockString s;
  int n = int(value + 0.5);
  char number[16];
  snprintf(number, sizeof number, "%d", n);
  stock_string_make(&s, n >= 0 && n < 8 ? kSourceNames[n] : number);
  return s;
}

}  // namespace

StockSourceParam* input_sr_source() { return &sr_source; }

STOCK StockString stock_ic_source_label(const StockSourceKnob*, const double* value) { return source_label(*value); }
STOCK StockString stock_sr_source_label(const StockSourceParam*, const double* value) { return source_label(*value); }

// A choice turned on a Source knob becomes the stock input source.
STOCK void stock_source_to_param(AudioRecordingProperties* props, float choice) {
  stock_set_input_source(props, int(choice));
}
// The choice a Source knob shows for a stock input source.
STOCK float stock_source_from_param(const AudioRecordingProperties*, int source) { return float(source); }

STOCK void stock_set_knob_value(StockKnobCell* cell, float value) { cell->value = value; }
STOCK void stock_set_knob_range(StockSourceParam* param, const double* range) {
  memcpy(param->range, range, sizeof param->range);
}

// A screen binds its Source knob when it opens: the knob shows the stock input source.
STOCK void stock_ic_bind(InputConfigPage* page) {
  StockSourceKnob* k = page->source;
  float choice = stock_source_from_param(page->props, page->props->input_selection);
  stock_set_knob_value(&k->cell, k->methods->convert(k, choice));
}
STOCK void stock_sr_bind(SampleRecordPage* page) {
  StockSourceParam* p = page->source;
  float choice = stock_source_from_param(page->props, page->props->input_selection);
  stock_set_knob_value(&p->cell, p->converter.methods->convert(&p->converter, choice));
}

void input_dump() {
  printf("input selection=%d\n", __atomic_load_n(&input_recording_props()->input_selection, __ATOMIC_ACQUIRE));
}

namespace {

int input_source(const char* args) {
  int value;
  if (sscanf(args, "%d", &value) != 1) return 0;
  stock_set_input_source(input_recording_props(), value);
  return 1;
}

SampleRecordPage* sr_page() {
  auto* screen = static_cast<SampleRecordScreen*>(stock_object("SampleRecordScreen"));
  return screen ? &screen->page : nullptr;
}

// What the screen shows: the knob's choice from its cell, and the stock's label for it.
void show(bool ic) {
  double min = ic ? ic_source.min : sr_source.range[0], max = ic ? ic_source.max : sr_source.range[1];
  double value = ic ? ic_source.cell.value : min + sr_source.cell.value * (max - min);
  // built in place: a short text lives inside the string record
  StockString text = ic ? stock_ic_source_label(&ic_source, &value) : stock_sr_source_label(&sr_source, &value);
  printf("source %s value=%g label=%s range=%g..%g selection=%d\n", ic ? "ic" : "sr", value, text.data, min, max,
         __atomic_load_n(&input_recording_props()->input_selection, __ATOMIC_ACQUIRE));
  stock_string_free(&text);
}

bool which_screen(const char* args, bool* ic, const char** rest) {
  while (*args == ' ') args++;
  *ic = !strncmp(args, "ic", 2);
  if (!*ic && strncmp(args, "sr", 2)) return false;
  *rest = args + 2;
  return **rest == 0 || **rest == ' ';
}

// The screen opens: the stock binds its Source knob, then the screen shows it.
int source_show(const char* args) {
  bool ic;
  const char* rest;
  if (!which_screen(args, &ic, &rest)) return 0;
  if (!ic && !sr_page()) {
    printf("error: no Sample Record screen yet\n");
    return 1;
  }
  ui_run([](void* ic) {
    if (ic) {
      ic_page.props = input_recording_props();
      stock_ic_bind(&ic_page);
    } else {
      stock_sr_bind(sr_page());
    }
    show(ic != nullptr);
  }, ic ? &ic_page : nullptr);
  return 1;
}

// The user turns a Source knob to a choice: the knob keeps to its range.
int source_knob(const char* args) {
  bool ic;
  const char* rest;
  static double choice;
  if (!which_screen(args, &ic, &rest) || sscanf(rest, "%lf", &choice) != 1) return 0;
  ui_run([](void* ic) {
    if (ic) {
      choice = choice < ic_source.min ? ic_source.min : choice > ic_source.max ? ic_source.max : choice;
      stock_set_knob_value(&ic_source.cell, ic_source.methods->convert(&ic_source, float(choice)));
    } else {
      choice = choice < sr_source.range[0] ? sr_source.range[0] : choice > sr_source.range[1] ? sr_source.range[1] : choice;
      stock_set_knob_value(&sr_source.cell, sr_source.converter.methods->convert(&sr_source.converter, float(choice)));
    }
    stock_source_to_param(input_recording_props(), float(choice));
    show(ic != nullptr);
  }, ic ? &ic_page : nullptr);
  return 1;
}

namespace L = stock_layout;
static_assert(offsetof(AudioRecordingProperties, input_selection) == L::rec_input_selection &&
              offsetof(AudioRecordingProperties, monitor_mode) == L::rec_monitor_mode &&
              offsetof(AudioRecordingProperties, route) == L::rec_route);
static_assert(offsetof(StockInserts, on) == L::chain_on);
static_assert(offsetof(InputStage, list) == L::stage_blocks);
static_assert(offsetof(StockSourceKnob, methods) == L::knob_methods && offsetof(StockSourceKnob, min) == L::knob_min &&
              offsetof(StockSourceKnob, max) == L::knob_max && offsetof(StockSourceKnob, cell) == L::knob_cell);
static_assert(offsetof(StockKnobMethods, convert) == L::methods_convert);
static_assert(offsetof(InputConfigPage, props) == L::page_props && offsetof(InputConfigPage, source) == L::page_source &&
              offsetof(SampleRecordPage, props) == L::page_props && offsetof(SampleRecordPage, source) == L::page_source);
static_assert(offsetof(StockSourceParam, range) == L::srparam_range &&
              offsetof(StockSourceParam, converter) == L::srparam_converter &&
              offsetof(StockSourceParam, cell) == L::srparam_cell);

}  // namespace

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(SampleRecordScreen, page) == stock_layout::srscreen_page);

const sim_command input_commands[] = {
    {"input-source", input_source},
    {"source-show", source_show},
    {"source-knob", source_knob},
    {nullptr, nullptr},
};
