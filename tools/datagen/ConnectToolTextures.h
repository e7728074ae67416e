#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The connect tool's marker images, written below dataDir / "Game", Size x Size each: white
// drawings whose alpha is the shape (the markers' colours tint them).
//   "transparent.tga": nothing (a free bearing shows its colour alone);
//   "cw.tga", "ccw.tga": an arc arrow turning clockwise or counter-clockwise;
//   "controlled.tga", "controlled_ccw.tga": the same arrows around a dot (a sequence drives it);
//   "motorpoint.png": a round marker with a darker rim;
//   "j_01.png" to "j_10.png": the numbers 1 to 10, white with a black outline.
// Returns false when a file could not be written.
namespace ConnectToolTextures {

inline constexpr int Size = 128;

// Every file name, in the order above.
std::vector<std::string> names();

// The RGBA pixels of the named image (Size x Size, rows from the top); empty for another name.
std::vector<std::uint8_t> pixels(const std::string& name);

// An uncompressed 32-bit true-colour TGA of RGBA pixels, first row at the top.
std::vector<std::uint8_t> encodeTga(int width, int height, const std::vector<std::uint8_t>& rgba);

bool generate(const std::filesystem::path& dataDir);

} // namespace ConnectToolTextures
