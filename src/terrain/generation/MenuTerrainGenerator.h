#pragma once

#include "terrain/generation/TileTerrainGenerator.h"

#include <string>

// The main menu's backdrop terrain: one TILE file centred on the origin. With a width of w cells
// (height h), world cells [-w/2, w/2) x [-h/2, h/2) show the file's cells [0, 2 (w/2)) x
// [0, 2 (h/2)) (integer halves: an odd width leaves the file's last column unused).
class MenuTerrainGenerator : public TileTerrainGenerator {
public:
    // Set after initialize, before the first query.
    void setPath(const std::string& value) { path = value; }
    void setSize(int widthInCells, int heightInCells);

    bool findTile(int cellX, int cellY, TerrainTileKey& key) override;
    std::string getTilePath(int tileIndex) override;

private:
    std::string path;
    int width = 0;
    int height = 0;
};
