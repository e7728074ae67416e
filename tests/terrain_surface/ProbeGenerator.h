#pragma once

#include "support/ThreadTestSupport.h"
#include "terrain/generation/ITerrainGenerator.h"

#include <atomic>
#include <vector>

// A ground whose every answer tells where it was asked: heights, colours and material words
// are functions of (x, y, lod) that differ from point to point and between kinds. It records
// the points of its grid-height and material queries, and may hold every query at a gate.
class ProbeGenerator : public ITerrainGenerator {
public:
    struct Point {
        int x, y, lod;
        bool operator==(const Point&) const = default;
    };

    static float height(int x, int y, int lod) { return float(x) * 0.5f + float(y) * 0.25f + float(lod); }
    static float seamHeight(int x, int y, int lod) { return height(x, y, lod) + 0.125f; }
    static Ogre::Vector3 normal(int x, int y, int lod) {
        return {float(x) / 1024.0f, float(y) / 2048.0f, float(lod + 1)};
    }
    static Ogre::Vector3 seamNormal(int x, int y, int lod) {
        return {float(y) / 512.0f, float(x) / 4096.0f, float(lod)};
    }
    static uint32_t colour(int x, int y, int lod) {
        return 0xFF000000u | uint32_t(x & 0xFF) | uint32_t(y & 0xFF) << 8 | uint32_t(lod) << 16;
    }
    static uint32_t wordA(int x, int y, int lod) {
        return uint32_t(x) * 65599u ^ uint32_t(y) * 31u ^ uint32_t(lod);
    }
    static uint32_t wordB(int x, int y, int lod) { return ~wordA(y, x, lod); }

    float getHeight(float, float, int) override { return 0.0f; }
    float getGridHeight(int x, int y, int lod) override {
        wait();
        if (record) {
            heightPoints.push_back({x, y, lod});
        }
        ++calls;
        return height(x, y, lod);
    }
    Ogre::Vector3 getNormal(float, float, int) override { return Ogre::Vector3::UNIT_Z; }
    Ogre::Vector3 getGridNormal(int x, int y, int lod) override { return normal(x, y, lod); }
    uint32_t getColor(float, float, int) override { return 0; }
    uint32_t getGridColor(int x, int y, int lod) override { return colour(x, y, lod); }
    void getGridMaterial(int x, int y, int lod, uint32_t& word0, uint32_t& word1) override {
        if (record) {
            materialPoints.push_back({x, y, lod});
        }
        ++calls;
        word0 = wordA(x, y, lod);
        word1 = wordB(x, y, lod);
    }
    uint8_t getClutterType(int, int) override { return 255; }
    float getSeamHeight(int x, int y, int lod) override { return seamHeight(x, y, lod); }
    Ogre::Vector3 getSeamNormal(int x, int y, int lod) override { return seamNormal(x, y, lod); }
    const std::vector<TerrainAssetInstance>& getAssets(int, int, int) override { return noAssets; }
    const std::vector<TerrainBlueprintPlacement>& getBlueprintPlacements(int, int) override {
        return noPlacements;
    }

    // Every grid-height query waits here until the gate opens.
    void holdAt(Gate* value) { gate = value; }

    bool record = false;
    std::vector<Point> heightPoints;
    std::vector<Point> materialPoints;
    // Grid-height and material queries answered.
    std::atomic<int> calls{0};

private:
    void wait() {
        if (gate != nullptr) {
            gate->pass();
        }
    }

    Gate* gate = nullptr;
    std::vector<TerrainAssetInstance> noAssets;
    std::vector<TerrainBlueprintPlacement> noPlacements;
};
