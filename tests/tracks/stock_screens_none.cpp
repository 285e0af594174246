// The tracks tests run without the stock object locator: no stock message is ever shown over the
// overlay that the dialog draws in.
#include "core/context.h"

int context_message_active() { return 0; }
