// The stock Looper (looper.cpp).
#pragma once

// One audio period of the Looper: its block, and the sequencer's beat pulses within it.
void looper_period(int frames);
