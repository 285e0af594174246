// The surface lights: the stock application lights pads, buttons and the fader by writing MIDI
// to the internal control port through ALSA's raw MIDI interface. Its writes pass through here
// (the library exports snd_rawmidi_write, btnled_alsa.cpp): every light state is learnt, pad
// colours follow the pad brightness, SAMPLE and SEQ can swap, everything blanks in sleep, and
// the library resends lights on the stock's own handle.
#pragma once
#include <sys/types.h>

#include "core/common.h"
#include "core/hook.h"

extern "C" {
typedef struct _snd_rawmidi snd_rawmidi_t;  // ALSA's own name
}
using rawmidi_write_fn = ssize_t (*)(snd_rawmidi_t* handle, const void* buffer, size_t length);

// One button light: its number equals the button's note.
struct surface_button {
  int number;
  const char* name;
};
// 24 buttons in ascending order, then {0, nullptr}.
extern const surface_button surface_buttons[];
// The button's name, or "BUTTON 0x%02x" written into `own` (at least 12 bytes).
const char* surface_button_name(int number, char* own);

BKN_EXPORT void btnled_init();
// The body of the exported snd_rawmidi_write: -1 while the real function is unknown.
ssize_t btnled_write(snd_rawmidi_t* handle, const void* buffer, size_t length);
// The real snd_rawmidi_write, found by the export (tests hand in a recording one).
void btnled_use_next(rawmidi_write_fn next);

// The fader CC module, which may own the fader light; its installer fills these.
struct btnled_upper {
  bkn_hook<int()> fadercc_led_ok;  // 1: the fader light shows the fader CC level
  bkn_hook<int()> fadercc_last;    // the last level sent
};
btnled_upper& btnled_up();

BKN_EXPORT void btnled_override(int on);  // SAMPLE and SEQ lights swapped
BKN_EXPORT void btnled_pad_refresh();     // resend the pads and the fader at the brightness
BKN_EXPORT void btnled_sleep(int on);     // blank (1) or restore (0) every light
BKN_EXPORT void btnled_fader_led(int level);  // 0..127 shows that level, negative: the stock's
// Walks a buffer as the write path does: callback (first data byte, last data byte, controller,
// value, user) for every channel-1 controller change; answers how many were for lights 6 or 7.
BKN_EXPORT int btnled_scan(const uint8_t* buffer, size_t length,
                           void (*callback)(size_t first, size_t last, int controller, int value, void* user),
                           void* user);

// Brightness scaling of a 7-bit value by p percent.
int btnled_scale(int value, int percent);
