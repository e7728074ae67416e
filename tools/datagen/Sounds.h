#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The game's sounds: synthesised WAV files (engines, thrusters, horns, tones, drums, clicks,
// impacts, footsteps, ambience) and the bank manifests that make events of them, written below
// <data>/Audio/Banks. Every event name that the game's code and data ask for has an event.
namespace Sounds {

constexpr unsigned sampleRate = 22050;

// The bank files (relative to the Data folder) and every sound file, in the order written.
std::vector<std::string> bankFiles();
std::vector<std::string> soundFiles();
// Every event name of the banks.
std::vector<std::string> eventNames();

bool generate(const std::filesystem::path& dataDir);

} // namespace Sounds
