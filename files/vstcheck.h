// The plugin-folder check. Not built yet.
#pragma once
#include "core/common.h"

// Starts the scan of the plugin folders on its first call and shows its notice once.
void vstcheck_notice() BKN_LATER;
