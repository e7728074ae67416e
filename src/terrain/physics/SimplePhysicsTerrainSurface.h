#pragma once

#include "app/Aligned16Base.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

class ITerrainGenerator;
class PhysicsBase;
class Terrain3TilePhysics;
class btRigidBody;

// The ground of the physics world as static bodies of 32 x 32 unit blocks (Terrain3TilePhysics),
// each at its block's corner and 0.02 units below the rendered heights. Blocks are made by
// build into the add list and enter the program-wide physics world with commit (static set and
// dynamics world). The ground carries no physics proxy: to the physics queries, a collision
// object without one is terrain. Its bodies ask for the contact-added callback, which smooths
// contacts on the edges between triangles with the blocks' internal-edge information.
//
// Destroying the surface (or shutdown) takes every block that is still in the physics world it
// was added to out of it before freeing it, so that the world never keeps a freed body. Main
// thread, while the physics world does not step.
class SimplePhysicsTerrainSurface : public Aligned16Base {
public:
    static constexpr int BlockSize = 32;
    // The ground collision lies this far below the rendered heights.
    static constexpr float Sink = 0.02f;

    struct P {
        std::shared_ptr<Terrain3TilePhysics> tile;
        // Declared after the tile: it goes first.
        std::shared_ptr<btRigidBody> body;
    };
    using BlockKey = std::pair<int, int>;
    // Where build makes the blocks' shapes: on the calling thread alone, or spread over the
    // current scheduler's workers (the calling thread joins them).
    enum class Threads { Caller, Workers };

    explicit SimplePhysicsTerrainSurface(int size);
    ~SimplePhysicsTerrainSurface();
    SimplePhysicsTerrainSurface(const SimplePhysicsTerrainSurface&) = delete;
    SimplePhysicsTerrainSurface& operator=(const SimplePhysicsTerrainSurface&) = delete;

    // Makes the blocks from (minX, minY) up to (maxX, maxY), exclusive, within the half size
    // (block numbers truncated toward zero), rows in y outside, and puts each on the add list.
    // A block already made at the same place is replaced (the old one joins the removal list).
    // The generator is asked on the calling thread only (every height once, row by row); the
    // shapes are then made from those heights, each on its own on any thread; the bodies are
    // made on the calling thread again (the library numbers its bodies in a plain counter).
    void build(int minX, int minY, int maxX, int maxY, ITerrainGenerator& generator,
               Threads threads = Threads::Workers);
    // Takes the bodies of the removal list out of the physics world (those that are in it),
    // then adds those of the add list, in list order. Nothing without a physics world.
    void commit();
    void clearLists();
    // Takes every block out of the physics world and frees it.
    void shutdown();

    int getHalfSize() const { return half; }
    const std::map<BlockKey, std::shared_ptr<P>>& getBlocks() const { return blocks; }
    const std::vector<std::shared_ptr<P>>& getAddList() const { return addList; }
    const std::vector<std::shared_ptr<P>>& getRemovalList() const { return removalList; }

private:
    int half;
    std::map<BlockKey, std::shared_ptr<P>> blocks;
    std::vector<std::shared_ptr<P>> addList;
    std::vector<std::shared_ptr<P>> removalList;
    // The physics world the bodies were added to: they leave only that one, while it is still
    // the program's.
    PhysicsBase* physics = nullptr;
};
