/*
 * Lets a test describe bodies in a line or two and hand them to an initialised batch manager
 * without a window. block() and part() build entries, proxyOf() gathers them into a shared proxy,
 * and at() gives the transform the body is added with. Set-up makes the materials and the database
 * before the manager starts; tear-down stops the manager before the database and the scene go.
 */
#pragma once

#include "BrasswickPaths.h"
#include "objects/client/BodyGraphicsProxy.h"
#include "objects/database/ShapeManager.h"
#include "plugin/PluginTestScene.h"
#include "render/PartBatchesSupport.h"
#include "render/batches/BatchManager.h"

#include <OgreMaterialManager.h>

#include <filesystem>
#include <memory>
#include <vector>

inline constexpr ItemUuid WoodBlock = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");
inline constexpr ItemUuid MetalBlock = makeItemUuid("df953d9c-234f-4ac2-af5e-f0490b223e71");
inline constexpr ItemUuid GlassBlock = makeItemUuid("2cdef286-f68d-4f97-8079-5ffbe7d313d8");
inline constexpr ItemUuid BoxPart = makeItemUuid("b8842fae-bb87-4e00-b49b-1c71a2c084f3");
inline constexpr ItemUuid ButtonPart = makeItemUuid("eb383a38-f4ad-4449-a111-8659a176a741");

// The default colour is above the largest int32_t, so it is written as an unsigned literal and
// cast, which keeps its 32 bits.
inline BodyGraphicsProxy::BoxEntry block(const ItemUuid& type, Vec3i size, Vec3i cell,
                                         int32_t colour = int32_t(0xFF2040C0u)) {
    BodyGraphicsProxy::BoxEntry entry;
    entry.uuid = type;
    entry.extents = size;
    entry.cell = cell;
    entry.colour = colour;
    return entry;
}

// Every entry gets the same colour; a test that needs another sets it on the result.
inline BodyGraphicsProxy::MeshEntry part(const ItemUuid& type, float x, float y, float z, int32_t key = 0) {
    BodyGraphicsProxy::MeshEntry entry;
    entry.uuid = type;
    entry.origin[0] = x;
    entry.origin[1] = y;
    entry.origin[2] = z;
    entry.colour = int32_t(0xFF00FF00u);
    entry.graphicsKey = key;
    return entry;
}

// Each call makes a new proxy, so tests can tell owners apart by comparing pointers.
inline std::shared_ptr<BodyGraphicsProxy> proxyOf(std::vector<BodyGraphicsProxy::BoxEntry> boxes,
                                                  std::vector<BodyGraphicsProxy::MeshEntry> meshes = {}) {
    auto proxy = std::make_shared<BodyGraphicsProxy>();
    proxy->boxes = std::move(boxes);
    proxy->meshes = std::move(meshes);
    return proxy;
}

inline btTransform at(float x, float y, float z) {
    return btTransform(btQuaternion::getIdentity(), btVector3(x, y, z));
}

// A headless engine with the render-batch plug-in, the game's part database, the generated part
// meshes and stand-ins of the block and part materials (material scripts need a render system,
// and texture units a render system that has them): one plain pass each. The batch manager is
// made and initialised as the running world does.
class BatchManagerTestScene : public PluginTestScene {
protected:
    void SetUp() override {
        PluginTestScene::SetUp();
        scene.addLocation(std::filesystem::path(BRASSWICK_RUN_DIR) / "Data" / "Objects", "Objects");
        for (const char* name : {"Materials/Block", "Materials/BlockTransparent",
                                 "Materials/Parts/DifAsgNorColor", "Materials/Parts/DifAsgNor"}) {
            // Created in the group that holds the game's objects and before the manager starts, so
            // a lookup by name during its initialisation can find them.
            Ogre::MaterialManager::getSingleton().create(name, "Objects");
        }
        database = partbatches::loadDatabase(std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data");
        batches = partbatches::startBatches(scene.sceneManager);
    }
    void TearDown() override {
        partbatches::stop(batches, database);
        PluginTestScene::TearDown();
        // Uses the material manager after the base tear-down, so the engine has to outlive that
        // call. It frees the four names for the next set-up.
        Ogre::MaterialManager::getSingleton().removeAll();
    }

    size_t sceneObjects(const char* type) { return scene.sceneManager->getMovableObjects(type).size(); }

    // Declared before the manager, so destruction in member order also takes the manager first.
    std::unique_ptr<ShapeManager> database;
    std::unique_ptr<BatchManager> batches;
};
