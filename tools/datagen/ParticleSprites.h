#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

// The effects' sprites, written below dataDir / "Particles": white shapes whose alpha is the
// shape (the particles' vertex colours tint them). A soft puff for dust and smoke, a flake for
// chips and splinters, a hot point with a glow for sparks and a tongue for the flame. Returns
// false when a file could not be written.
namespace ParticleSprites {

inline constexpr int Size = 64;
inline constexpr std::array<const char*, 4> names{"ParticlePuff", "ParticleFlake", "ParticleSpark",
                                                  "ParticleFlame"};

// The RGBA pixels of sprite `index` (of names), Size x Size.
std::vector<std::uint8_t> pixels(size_t index);

bool generate(const std::filesystem::path& dataDir);

} // namespace ParticleSprites
