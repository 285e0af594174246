// The fader questions about the located stock fader responder.
#include "core/context.h"
#include "sequencer/faderstep.h"

int faderstep_menu_acts() { return faderstep_menu_acts_at(context_fader_responder()); }
int faderstep_track_volume() { return faderstep_track_volume_at(context_fader_responder()); }
