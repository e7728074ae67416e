#pragma once

#include "Canvas.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The images of blocks and parts: for every material stem a diffuse picture ("<stem>_dif.png"),
// a normal map ("<stem>_nor.png", mostly (128, 128, 255) with the relief of the pattern) and an
// "asg" map ("<stem>_asg.png": occlusion, specular strength, gloss in red, green, blue), written
// into dataDir / "Objects". Block images are 256 pixels wide, part images 128 to 512, and the
// neutral stand-ins "default_*" 64: all powers of two.

enum class SurfacePattern : std::uint8_t {
    Grain,   // wood: wavy grain lines
    Brushed, // metal: fine streaks with rivets at the corners
    Speckle, // concrete: grey speckles
    Bricks,  // brick courses with mortar
    Panel,   // plastic and part bodies: a framed panel with a groove
    Frame,   // glass: a bright frame round a clear middle
    Tread,   // rubber: diagonal ribs
    Cells,   // foam: round cells
    Planks,  // planks: boards with seams and nails
    Flat,    // neutral: one colour, flat relief
};

struct SurfaceStyle {
    std::string stem;
    int size = 256;
    SurfacePattern pattern = SurfacePattern::Panel;
    Rgba base;
    Rgba accent;
    // Green of the asg map: how strongly the surface reflects (0..255); blue: gloss.
    std::uint8_t specular = 64;
    std::uint8_t gloss = 64;
};

// Every material stem the game's block and part data name, and the neutral stand-ins.
const std::vector<SurfaceStyle>& surfaceStyles();

// Height of the pattern at a pixel, 0..1 (1 raised), and its colour.
float surfaceHeight(const SurfaceStyle& style, int x, int y);
Canvas diffuseImage(const SurfaceStyle& style);
Canvas normalImage(const SurfaceStyle& style);
Canvas asgImage(const SurfaceStyle& style);

// File names of every image written (relative to dataDir), in writing order.
std::vector<std::string> partTextureFiles();

// Writes every image; false when a file could not be written.
bool generatePartTextures(const std::filesystem::path& dataDir);
