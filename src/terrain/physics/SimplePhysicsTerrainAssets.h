#pragma once

#include "objects/physics/TerrainAssetCollisionInfo.h"

#include <map>
#include <memory>
#include <vector>

class ITerrainGenerator;
class PhysicsBase;
class Terrain3AssetPhysicsManager;
class btCollisionShape;
class btRigidBody;

// The static bodies of the placed terrain assets that have collision, in the square the
// physics terrain covers. Each body has a scaled copy of its asset's shape, whose user pointer
// is the body's TerrainAssetCollisionInfo (collision sounds read the physics material there).
// Bodies, shapes and descriptors leave the physics world and are freed by shutdown, which must
// come after the collision sounds are gone (their records point at the descriptors).
class SimplePhysicsTerrainAssets {
public:
    struct AssetBody {
        std::unique_ptr<btRigidBody> body;
        btCollisionShape* shape = nullptr;
        std::unique_ptr<TerrainAssetCollisionInfo> info;
    };

    explicit SimplePhysicsTerrainAssets(int size);
    virtual ~SimplePhysicsTerrainAssets();
    SimplePhysicsTerrainAssets(const SimplePhysicsTerrainAssets&) = delete;
    SimplePhysicsTerrainAssets& operator=(const SimplePhysicsTerrainAssets&) = delete;

    // Reads the game's asset database.
    void init();
    // Uses a manager already filled (tests, tools).
    void init(std::shared_ptr<Terrain3AssetPhysicsManager> manager);
    // Bodies of every asset instance with collision in the 64-unit cells of the square.
    void build(int minX, int minY, int maxX, int maxY, ITerrainGenerator& generator);
    // Adds what build made to the program's physics world.
    void commit();
    void clearLists();
    // Takes every body out of the physics world and frees bodies, shapes and descriptors.
    void shutdown();

    const std::map<int, AssetBody>& getBodies() const { return bodies; }
    const std::shared_ptr<Terrain3AssetPhysicsManager>& getManager() const { return manager; }

private:
    int half;
    int nextId = 1;
    std::map<int, AssetBody> bodies;
    std::vector<int> addList;
    std::vector<int> removalList;
    std::shared_ptr<Terrain3AssetPhysicsManager> manager;
    PhysicsBase* physics = nullptr;
};
