// The settings thread: every 30 ms it carries out the settings screen's requests, applies the
// settings that act on hardware or stock code, draws the screen and saves the file.
#pragma once
#include "core/common.h"

constexpr int kSettingsProjects = 128;
constexpr int kSettingsProjectPath = 200;

// The thread body (started by settings_init); never returns.
void* settings_thread(void*);
// One cycle after its sleep; `slow` when the thread slept the full 30 ms.
void settings_cycle(bool slow);

// A change waits while a stock screen covers a shown host, but reaches the card after this many
// covered cycles at most (about one second).
constexpr int kSettingsCoveredSaveCycles = 33;

// The Default Template list, written and read only by the settings thread.
int settings_project_count();
const char* settings_project(int i);
void settings_clear_projects();
BKN_EXPORT void settings_scan_projects(const char* folder, int descend);
BKN_EXPORT int settings_project_compare(const char* a, const char* b);

// Answers of the settings thread's questions.
BKN_EXPORT void settings_clear_all_answer(int answer);
BKN_EXPORT void settings_usb48k_answer(int answer);
