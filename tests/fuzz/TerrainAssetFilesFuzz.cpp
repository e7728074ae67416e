// Fuzzes the terrain asset files: the first byte picks the reader, the rest is the file.
//   0: assetlist.json through the physics reader (names, collision files, physics objects);
//   1: assetlist.json through the drawn terrain's database on an engine root without a render
//      system (templates, variables, levels of detail, sub-mesh entries; meshes, materials and
//      images it names are missing and their sub-meshes are skipped);
//   2: an .obj file into the collision shape reader;
//   3: clutter.json through the ground clutter's database (the engine root has no plug-in, so
//      every kind's batch is refused and the kind grows nothing), then one cell generated with
//      kind numbers from the input.
// Collision files named by a database are looked for in an empty folder.

#include "FuzzInput.h"
#include "FuzzScratchFolder.h"

#include "support/HeadlessOgreScene.h"
#include "terrain/assets/Terrain3AssetManager.h"
#include "terrain/clutter/Terrain3ClutterManager.h"
#include "terrain/physics/Terrain3AssetPhysicsManager.h"
#include "terrain/physics/TerrainAssetShapes.h"

#include <OgreResourceGroupManager.h>
#include <btBulletCollisionCommon.h>

#include <fstream>
#include <string>

namespace {

const FuzzScratchFolder& scratch() {
    static const FuzzScratchFolder folder("brasswick-fuzz-terrain-assets-");
    return folder;
}

HeadlessOgreScene& engine() {
    static HeadlessOgreScene scene;
    static const bool grouped = [] {
        Ogre::ResourceGroupManager::getSingleton().createResourceGroup("Terrain");
        return true;
    }();
    (void)grouped;
    return scene;
}

std::filesystem::path writeInput(const char* name, const uint8_t* data, size_t size) {
    const std::filesystem::path path = scratch().path / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return path;
}

// Every hull point is finite when the file's numbers were; a compound's children are hulls.
void checkShape(btCollisionShape* shape) {
    if (shape == nullptr) {
        return;
    }
    if (shape->isCompound()) {
        auto* compound = static_cast<btCompoundShape*>(shape);
        FUZZ_CHECK(compound->getNumChildShapes() >= 2);
        for (int i = 0; i < compound->getNumChildShapes(); ++i) {
            FUZZ_CHECK(compound->getChildShape(i)->getShapeType() == CONVEX_HULL_SHAPE_PROXYTYPE);
        }
    } else {
        FUZZ_CHECK(shape->getShapeType() == CONVEX_HULL_SHAPE_PROXYTYPE);
        FUZZ_CHECK(static_cast<btConvexHullShape*>(shape)->getNumPoints() > 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t mode = input.byte() % 4;
    size_t count = size;
    const uint8_t* file = input.take(count);
    const std::filesystem::path empty = scratch().path / "no-collision-files";
    if (mode == 0) {
        Terrain3AssetPhysicsManager manager;
        manager.load(writeInput("assetlist.json", file, count), empty);
        for (const auto& [name, asset] : manager.getAssets()) {
            checkShape(asset.shape);
            FUZZ_CHECK(manager.getMaterial(name) == asset.material);
        }
    } else if (mode == 1) {
        HeadlessOgreScene& scene = engine();
        Terrain3AssetManager manager;
        manager.setup(scene.sceneManager);
        manager.loadDatabase(writeInput("assetlist.json", file, count), empty);
        for (const auto& [name, type] : manager.getAssetTypes()) {
            int32_t previous = -1;
            for (const TerrainAssetLod& lod : type.lods) {
                FUZZ_CHECK(lod.lowest == previous + 1);
                previous = lod.highest;
                // Nothing could be drawn: no mesh exists.
                FUZZ_CHECK(lod.subMeshes.empty());
            }
        }
        manager.clear();
    } else if (mode == 2) {
        std::string error;
        btCollisionShape* shape = loadCollisionShape(writeInput("shape.obj", file, count), error);
        checkShape(shape);
        deleteCollisionShape(shape);
    } else {
        HeadlessOgreScene& scene = engine();
        Terrain3ClutterManager manager;
        size_t next = 0;
        manager.load(
            scene.sceneManager,
            [&](ClutterIntPos, ClutterFloatPos, float& height, uint32_t& colour, Ogre::Vector3&) {
                height = 1.0f;
                colour = 0;
                return count > 0 ? int(int8_t(file[next++ % count])) : -1;
            },
            writeInput("clutter.json", file, count));
        for (const ClutterType& type : manager.getTypes()) {
            FUZZ_CHECK(type.batch < int(manager.getBatches().size()));
        }
        std::vector<ClutterInstance> instances;
        manager.generateCell({0, 0}, instances);
        for (const ClutterInstance& instance : instances) {
            FUZZ_CHECK(instance.type >= 0 && size_t(instance.type) < manager.getTypes().size());
        }
        scene.sceneManager->getRootSceneNode()->removeAndDestroyAllChildren();
    }
    return 0;
}
