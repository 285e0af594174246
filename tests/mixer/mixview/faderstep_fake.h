// The FADER's owner is not in the mixer tests' build: its answer is the one a case sets.
#pragma once

extern int fader_on_answer;  // what faderstep_fader_on answers, 0 at first
