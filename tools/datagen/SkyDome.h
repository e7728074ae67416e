#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// The sky's dome: a sphere around the world's centre whose triangles face inwards, seen from
// the inside. Positions only (x, y, z, z up); its shader colours it by direction.
struct SkyDomeGeometry {
    std::vector<float> positions;       // three floats per vertex
    std::vector<std::uint16_t> indices; // three per triangle, counter-clockwise from inside
};

// segments around the vertical axis (at least 3), rings from the top to the bottom pole (at
// least 2).
SkyDomeGeometry makeSkyDome(float radius, int segments, int rings);

// Writes "SkyDome.mesh" (engine mesh format, material "SkyDome") below dataDir / "General".
// Returns false when it could not be made or written.
bool generateSkyDomeMesh(const std::filesystem::path& dataDir);
