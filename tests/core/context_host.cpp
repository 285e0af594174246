// The host tree has no stock screens to locate: no stock message is ever shown over the overlay.
#include "core/context.h"

int context_message_active() { return 0; }
