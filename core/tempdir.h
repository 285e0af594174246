// The stock temporary project folder, moved from /data/TempProjects to /data/BrakkenTemps by
// rewriting the folder name in the stock program's read-only data (same length, in place).
#pragma once
#include "core/common.h"

void tempdir_init(uintptr_t base);  // the constructor, before the module installers
BKN_EXPORT const char* tempdir_xpj();        // the temporary project file
BKN_EXPORT const char* tempdir_orig_data();  // "original_project_data.txt" beside it
// The temporary project's data folder ("Temp-Project_[ProjectData]" beside it), where the
// stock writes the sample files of the project it works on.
BKN_EXPORT const char* tempdir_data_folder();
