#pragma once

#include <array>
#include <filesystem>

// The handbook's pictures, written below dataDir / "Gui" / "Textures": for every chapter tab
// "<Chapter>.png" and its highlighted twin "<Chapter> on.png", and the video button in its two
// states, "VideoButton.png" and "VideoButtonPressed.png". Returns false when a file could not be
// written.
namespace HandbookTextures {

inline constexpr std::array<const char*, 12> chapters{"HowToPlay",   "Tutorial",   "Bearing",   "Lift",
                                                      "ConnectTool", "Seat",       "Engine",    "Thruster",
                                                      "Triggers",    "Controller", "LogicGate", "FAQ"};

bool generate(const std::filesystem::path& dataDir);

} // namespace HandbookTextures
