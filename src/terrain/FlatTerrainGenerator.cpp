/*
 * Answers every height query with 0, whatever the position.
 */
#include "terrain/FlatTerrainGenerator.h"

float FlatTerrainGenerator::getHeight(float x, float y) const {
    (void)x;
    (void)y;
    return 0.0f;
}
