// Stand-in for the program's top level in the unit tests: outputs the test sets, and a fatal
// exit that prints the message like the program and exits with status 1.
#pragma once
#include "stemcut/stemcut.h"

void top_double_set_outputs(stem_output* outputs, int count);
