// The stock writes each completed Looper take as a WAV file, as it loads takes from their files.
#pragma once
#include <string>
#include <vector>

// Take `number`'s stereo frames as "/data/Looper/Take NNN.wav" (32-bit float, 44.1 kHz): its path.
std::string take_file_write(int number, const std::vector<float>& frames);
