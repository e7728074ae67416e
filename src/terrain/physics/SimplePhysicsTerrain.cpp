/*
 * Owns the ground surface and the asset bodies and drives both through the same steps: build fills
 * their lists, commit moves the listed bodies into the physics world, and clearLists empties the
 * lists so that a later commit does not add them twice. init replaces both parts but keeps the
 * generator.
 */
#include "terrain/physics/SimplePhysicsTerrain.h"

#include "app/Aligned16Base.h"
#include "terrain/generation/ITerrainGenerator.h"
#include "terrain/physics/SimplePhysicsTerrainAssets.h"
#include "terrain/physics/SimplePhysicsTerrainSurface.h"

#include <algorithm>
#include <map>

SimplePhysicsTerrain::SimplePhysicsTerrain(int size) : size(std::max(size, 0)) {}

SimplePhysicsTerrain::~SimplePhysicsTerrain() {
    shutdown();
}

void SimplePhysicsTerrain::init() {
    shutdown();
    surface = makeAligned<SimplePhysicsTerrainSurface>(size);
    assets = std::make_shared<SimplePhysicsTerrainAssets>(size);
    assets->init();
}

void SimplePhysicsTerrain::setGenerator(std::shared_ptr<ITerrainGenerator> value) {
    generator = std::move(value);
}

void SimplePhysicsTerrain::build() {
    if (!surface || !generator) {
        return;
    }
    // A size of 1408 gives h = 704: 22 blocks or 11 asset cells each side of the origin.
    const int h = size / 2;
    surface->build(-h, -h, h, h, *generator);
    surface->commit();
    surface->clearLists();
    if (assets) {
        assets->build(-h, -h, h, h, *generator);
        assets->commit();
        assets->clearLists();
    }
}

void SimplePhysicsTerrain::shutdown() {
    if (assets) {
        assets->shutdown();
        assets.reset();
    }
    if (surface) {
        surface->shutdown();
        surface.reset();
    }
}

std::vector<const btRigidBody*> SimplePhysicsTerrain::getBodies() const {
    std::vector<const btRigidBody*> bodies;
    if (!surface) {
        return bodies;
    }
    // The pointers are borrowed from the blocks and must not be used after shutdown.
    bodies.reserve(surface->getBlocks().size());
    for (const auto& [key, block] : surface->getBlocks()) {
        bodies.push_back(block->body.get());
    }
    return bodies;
}
