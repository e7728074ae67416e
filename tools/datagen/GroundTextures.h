#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The ground images of the terrain surface, written into dataDir / "Terrain" / "Textures": for
// each ground kind a diffuse picture "<stem>.tga" and a normal map "<stem>_nor.tga", 1024 x 1024,
// 24-bit uncompressed TGA with the first row at the top. The eight material weights of the
// terrain draw kinds 0 to 7 ("gnd_0" .. "gnd_7"); "gnd_grass" is the lush grass under the
// clutter. Every image tiles seamlessly and is made from integer noise only, so the files are
// the same bytes on every machine.
namespace GroundTextures {

constexpr int Size = 1024;

enum class Pattern : std::uint8_t {
    Sand,   // fine grain with wind ripples
    Grass,  // mottled green with blade streaks
    Rock,   // grey stone with dark cracks
    Dirt,   // brown soil in clumps
    Gravel, // packed pebbles of varied tone
    Moss,   // dark forest floor with moss patches
    Clay,   // dry earth cracked into plates
    Snow,   // bright snow with soft drifts
};

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

struct GroundKind {
    std::string stem;
    Pattern pattern = Pattern::Sand;
    Rgb dark;
    Rgb light;
    // Relief strength of the normal map (larger is rougher).
    int relief = 4;
};

// Kinds in layer order: "gnd_0" (sand, the weight of flat ground) .. "gnd_7", then "gnd_grass".
const std::vector<GroundKind>& groundKinds();

// Height of the kind's relief at every pixel, 0..65535, row by row.
std::vector<std::uint16_t> heightField(const GroundKind& kind);
// RGB bytes, row by row (3 a pixel).
std::vector<std::uint8_t> diffuseImage(const GroundKind& kind, const std::vector<std::uint16_t>& height);
std::vector<std::uint8_t> normalImage(const GroundKind& kind, const std::vector<std::uint16_t>& height);

// A 24-bit uncompressed TGA file image of width x height RGB pixels, first row at the top.
std::vector<std::uint8_t> encodeTga(int width, int height, const std::vector<std::uint8_t>& rgb);

// File names the surface's texture array loads, in its layer order: the nine diffuse images,
// then the nine normal maps.
std::vector<std::string> files();

// Writes every image; false when a file could not be written.
bool generate(const std::filesystem::path& dataDir);

} // namespace GroundTextures
