// New Folder, Delete Folder and Load Kit in the Sample Select browser.
#pragma once
#include "core/common.h"

// Re-reads the Sample Select list after its filter changed.
void newfolder_refresh() BKN_LATER;
