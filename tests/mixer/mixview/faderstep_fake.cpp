/*
 * Answers from one plain global that outlasts a case, so whoever sets it must put back 0.
 */
#include "tests/mixer/mixview/faderstep_fake.h"

int fader_on_answer = 0;
int faderstep_fader_on() { return fader_on_answer; }
