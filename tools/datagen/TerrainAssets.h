#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The things that stand and grow on the ground. Terrain assets (rocks, trees, bushes, a cactus
// and a ruin) get meshes at two or three levels of detail in Terrain/Assets with their images,
// collision hulls as .obj files in Terrain/Collision and the database
// Terrain/Database/assetlist.json. Ground clutter (grass, flowers, dry grass) gets its meshes
// and images in Terrain/Clutter and the database Terrain/Database/clutter.json, whose entry
// order is the clutter number of the tiles' clutter maps. Meshes are measured in world units,
// z up, standing on the origin.
namespace TerrainAssets {

// Every asset type of assetlist.json; the tiles place some of them.
const std::vector<std::string>& assetNames();
// The clutter kinds, in the order of the clutter maps' numbers (0, 1, 2).
const std::vector<std::string>& clutterNames();

std::string assetListJson();
std::string clutterJson();

// Writes every file; false when one could not be written.
bool generate(const std::filesystem::path& dataDir);
// The files generate writes, relative to the data folder.
std::vector<std::string> outputFiles();

} // namespace TerrainAssets
