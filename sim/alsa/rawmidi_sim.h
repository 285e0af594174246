// The device's raw MIDI ports: ALSA's raw MIDI needs kernel devices, so this small library,
// linked ahead of libasound, answers the stand-in's raw MIDI calls and keeps what each handle
// was given, for the `lights` command.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {
// The bytes written on the handle opened under `name` since the last take (at most `size`);
// -1 when no such handle was opened.
long sim_rawmidi_take(const char* name, uint8_t* out, size_t size);
// From now on the handle's bytes go to `fd` (a device file open for reading and writing), and a
// take reads what anyone wrote there.
void sim_rawmidi_back(void* handle, int fd);
}
