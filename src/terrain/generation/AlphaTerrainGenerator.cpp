#include "terrain/generation/AlphaTerrainGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

constexpr float TwoPi = 6.28318530717958647692f;
// Wave lengths in world units.
constexpr float ShortestWave = 160.0f;
constexpr float LongestWave = 420.0f;
// Amplitudes of the waves; their sum is half the highest ground.
constexpr float Amplitudes[] = {1.5f, 1.0f, 0.75f, 0.5f};
constexpr float AmplitudeSum = 1.5f + 1.0f + 0.75f + 0.5f;
static_assert(AmplitudeSum * 2.0f == AlphaTerrainGenerator::MaxHillHeight);

// A value in [0, 1) from the engine's raw output (the standard fixes the engine's sequence, not
// that of its distributions).
float unit(std::mt19937& engine) {
    return float(engine() >> 8) * (1.0f / 16777216.0f);
}

float smoothstep(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

} // namespace

AlphaTerrainGenerator::AlphaTerrainGenerator() {
    setSeed(0);
}

void AlphaTerrainGenerator::loadTerrainPatches() {}

void AlphaTerrainGenerator::setSeed(int value) {
    seed = value;
    std::mt19937 engine(static_cast<uint32_t>(value));
    for (std::size_t i = 0; i < waves.size(); ++i) {
        const float angle = unit(engine) * TwoPi;
        const float length = ShortestWave + unit(engine) * (LongestWave - ShortestWave);
        waves[i] =
            Wave{std::cos(angle), std::sin(angle), TwoPi / length, unit(engine) * TwoPi, Amplitudes[i]};
    }
}

float AlphaTerrainGenerator::hills(float x, float y) const {
    const float fade = smoothstep(LevelRadius, HillsFrom, std::sqrt(x * x + y * y));
    if (fade <= 0.0f) {
        return 0.0f;
    }
    float sum = AmplitudeSum;
    for (const Wave& wave : waves) {
        sum += wave.amplitude *
               std::sin(wave.frequency * (wave.directionX * x + wave.directionY * y) + wave.phase);
    }
    return fade * sum;
}

float AlphaTerrainGenerator::getHeight(float x, float y, int) {
    return hills(x, y);
}

float AlphaTerrainGenerator::getGridHeight(int x, int y, int) {
    return hills(float(x), float(y));
}

Ogre::Vector3 AlphaTerrainGenerator::getNormal(float x, float y, int) {
    Ogre::Vector3 normal(hills(x - 1.0f, y) - hills(x + 1.0f, y), hills(x, y - 1.0f) - hills(x, y + 1.0f),
                         2.0f);
    normal.normalise();
    return normal;
}

Ogre::Vector3 AlphaTerrainGenerator::getGridNormal(int x, int y, int lod) {
    return getNormal(float(x), float(y), lod);
}

uint32_t AlphaTerrainGenerator::getColor(float, float, int) {
    return 0xFFFFFFFFu;
}

uint32_t AlphaTerrainGenerator::getGridColor(int, int, int) {
    return 0xFFFFFFFFu;
}

void AlphaTerrainGenerator::getGridMaterial(int, int, int, uint32_t& word0, uint32_t& word1) {
    word0 = 255;
    word1 = 0;
}

uint8_t AlphaTerrainGenerator::getClutterType(int, int) {
    return 255;
}

float AlphaTerrainGenerator::getSeamHeight(int x, int y, int lod) {
    return getGridHeight(x, y, lod);
}

Ogre::Vector3 AlphaTerrainGenerator::getSeamNormal(int x, int y, int lod) {
    return getGridNormal(x, y, lod);
}

const std::vector<TerrainAssetInstance>& AlphaTerrainGenerator::getAssets(int, int, int) {
    return noAssets;
}

const std::vector<TerrainBlueprintPlacement>& AlphaTerrainGenerator::getBlueprintPlacements(int, int) {
    return noPlacements;
}
