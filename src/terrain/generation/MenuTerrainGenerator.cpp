/*
 * Maps world cells around the origin onto one tile file; until setSize is called, every cell is
 * refused.
 */
#include "terrain/generation/MenuTerrainGenerator.h"

void MenuTerrainGenerator::setSize(int widthInCells, int heightInCells) {
    width = widthInCells;
    height = heightInCells;
}

bool MenuTerrainGenerator::findTile(int cellX, int cellY, TerrainTileKey& key) {
    const int halfWidth = width / 2;
    const int halfHeight = height / 2;
    if (cellX < -halfWidth || cellY < -halfHeight || cellX >= halfWidth || cellY >= halfHeight) {
        return false;
    }
    // For size 4 x 4, world cell (-2, 1) becomes file cell (0, 3).
    key = TerrainTileKey{0, cellX + halfWidth, cellY + halfHeight};
    return true;
}

std::string MenuTerrainGenerator::getTilePath(int) {
    return path;
}
