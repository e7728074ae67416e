#pragma once

#include "terrain/physics/SimplePhysicsTerrainSurface.h"

#include <memory>
#include <vector>

class ITerrainGenerator;
class SimplePhysicsTerrainAssets;
class btRigidBody;

// The solid ground of the playable square [-size/2, size/2) on both axes, built once when a
// world is created from its generator's heights (the world's size is 1408: the normal, fade
// and desert rings; the barrier ring has no collision). It does not follow the player.
//
// Use: construct with the size, init, setGenerator, build. The blocks enter the program-wide
// physics world; shutdown, and the destructor, take them out of it again before freeing them.
// Placed terrain assets with collision get static bodies too (SimplePhysicsTerrainAssets); they
// go before the ground. Main thread, while the physics world does not step.
class SimplePhysicsTerrain {
public:
    explicit SimplePhysicsTerrain(int size);
    virtual ~SimplePhysicsTerrain();
    SimplePhysicsTerrain(const SimplePhysicsTerrain&) = delete;
    SimplePhysicsTerrain& operator=(const SimplePhysicsTerrain&) = delete;

    // Makes the (empty) ground surface and the asset bodies' part with the game's asset
    // database; earlier ones leave the physics world first.
    void init();
    void setGenerator(std::shared_ptr<ITerrainGenerator> generator);
    // Builds the ground of the whole square and adds it to the physics world. Nothing before
    // init or without a generator. The blocks' shapes are made on the scheduler's workers
    // (SimplePhysicsTerrainSurface::build); every block is in the world when build returns.
    void build();
    // Takes the ground out of the physics world and frees it.
    void shutdown();

    int getSize() const { return size; }
    const std::shared_ptr<SimplePhysicsTerrainSurface>& getSurface() const { return surface; }
    const std::shared_ptr<SimplePhysicsTerrainAssets>& getAssets() const { return assets; }
    // The ground's bodies, ordered by block x, then block y.
    std::vector<const btRigidBody*> getBodies() const;

private:
    int size;
    std::shared_ptr<SimplePhysicsTerrainSurface> surface;
    std::shared_ptr<SimplePhysicsTerrainAssets> assets;
    std::shared_ptr<ITerrainGenerator> generator;
};
