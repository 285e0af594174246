// The stock USB gadget (gadget.cpp), as the audio thread and its commands use it.
#pragma once
#include <alsa/asoundlib.h>

void gadget_start();
void gadget_stop();
void gadget_read_period(int32_t* stereo);  // 128 frames: the capture's first two channels
void gadget_write_period(const int32_t* stereo);  // 128 frames
snd_pcm_t* gadget_pcm(bool capture);
void gadget_close_side(bool capture);
void gadget_open_sides();
