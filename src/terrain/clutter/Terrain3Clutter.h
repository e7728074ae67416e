#pragma once

#include "terrain/generation/TerrainClutterPattern.h"

#include <memory>
#include <set>
#include <vector>

namespace Ogre {
class SceneManager;
}

class ITerrainGenerator;
class Terrain3ClutterManager;

// The streaming front of the ground clutter: the 5 x 5 clutter cells (160 units a side) around
// the viewer. update, the build half, runs on the terrain's background build and generates new
// cells; synchronize, on the main thread, hands the changes to the batches. The terrain keeps
// the two apart (see Terrain3).
class Terrain3Clutter {
public:
    static constexpr int WindowCells = 5;

    explicit Terrain3Clutter(Ogre::SceneManager* sceneManager);
    ~Terrain3Clutter();
    Terrain3Clutter(const Terrain3Clutter&) = delete;
    Terrain3Clutter& operator=(const Terrain3Clutter&) = delete;

    // Makes the manager and loads the game's clutter database.
    void init();
    // The same with a manager loaded by the caller (its placement should call getClutter).
    void init(std::shared_ptr<Terrain3ClutterManager> manager);
    void setGenerator(std::shared_ptr<ITerrainGenerator> generator);

    // The clutter type at a point, with the ground's height, colour and normal there; negative
    // for none (the outputs then stay as they were).
    int getClutter(ClutterIntPos cell, ClutterFloatPos offset, float& height, uint32_t& colour,
                   Ogre::Vector3& normal);

    void update(float x, float y);
    void synchronize();
    void clearLists();
    // After a "Foliage" change: the new pattern; every live cell leaves at the next synchronize
    // and the next build makes the window again.
    void reset();
    void shutdown();

    const std::shared_ptr<Terrain3ClutterManager>& getManager() const { return manager; }
    const std::set<ClutterIntPos>& getActiveCells() const { return activeCells; }
    const std::vector<ClutterIntPos>& getAddedCells() const { return addedCells; }
    const std::vector<ClutterIntPos>& getRemovedCells() const { return removedCells; }

private:
    Ogre::SceneManager* sceneManager;
    std::shared_ptr<ITerrainGenerator> generator;
    std::shared_ptr<Terrain3ClutterManager> manager;
    std::set<ClutterIntPos> activeCells;
    std::vector<ClutterIntPos> addedCells;
    std::vector<ClutterIntPos> removedCells;
};
