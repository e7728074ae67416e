/*
 * Sets up collision sound tests from small JSON tables written to a temporary folder and loaded
 * back, so that they need none of the game's data. The tables lead from a block's uuid to the name
 * of a physics material, and from that name to an audio id, which is why the constants and the
 * JSON text have to agree. block() makes parts that carry those uuids, and join() links two of
 * them through one joint that is added to both.
 */
#pragma once

// Bodies for the collision sound tests: a part database of wood and glass blocks with their
// physics materials, an object registry of its own, block parts and joints between them.

#include "objects/ObjectModelTestSupport.h"
#include "objects/database/PhysicsMaterialManager.h"
#include "objects/database/ShapeManager.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RotationalJoint.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace collisiontest {

inline const ItemUuid WoodBlock = makeItemUuid("b0000000-0000-4000-8000-000000000001");
inline const ItemUuid GlassBlock = makeItemUuid("b0000000-0000-4000-8000-000000000002");
inline const ItemUuid BearingUuid = makeItemUuid("4e5f6071-8293-4b4c-b5c6-d7e8f90a1b2c");
// Has to equal the audio id given to Wood in paths(), as 5 does for Glass.
constexpr float WoodAudio = 3.0f;
constexpr float GlassAudio = 5.0f;

// The part database (wood and glass blocks) and the physics materials, in a folder of their own.
class MaterialTables {
public:
    explicit MaterialTables(const std::string& tag)
        : folder(std::filesystem::temp_directory_path() /
                 ("brasswick-" + tag + "-" + std::to_string(::getpid()))),
          shapes(paths()), materials(folder / "physicsmaterials.json") {
        shapes.loadShapeSets();
        materials.load();
    }
    ~MaterialTables() { std::filesystem::remove_all(folder); }

private:
    void write(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before a loader opens it.
        std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << text;
    }
    ShapeManager::Paths paths() {
        // Clears what an earlier process with the same tag and pid may have left when it ended
        // without running the destructor.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "ShapeSets");
        write("rotationsets.json", R"({"rotationSet": []})");
        write("shapesets.json", R"({"shapeSetList": []})");
        write("basicmaterials.json", R"({"basicMaterialList": [
            {"uuid": "b0000000-0000-4000-8000-000000000001", "physics_material": "Wood"},
            {"uuid": "b0000000-0000-4000-8000-000000000002", "physics_material": "Glass"}]})");
        write("physicsmaterials.json", R"({"materials": [
            {"name": "Wood", "density": 700, "audio id": 3},
            {"name": "Glass", "density": 2500, "audio id": 5}]})");
        return ShapeManager::Paths::inFolder(folder);
    }

    // Has to stay first: members are initialised in declaration order, paths() uses folder while
    // shapes is being built, and it also writes the file that materials reads.
    std::filesystem::path folder;
    ShapeManager shapes;
    PhysicsMaterialManager materials;
};

class Registry : public GOMBase {
public:
    Registry() : GOMBase(nullptr) { initialize(); }
};

inline std::shared_ptr<ChildShape> block(const ItemUuid& uuid, const Vec3i& cell,
                                         const Vec3i& size = {1, 1, 1}) {
    auto shape = makeAligned<BoxShape>(uuid, 0u, size, 1000.0f, true);
    auto part = makeAligned<ChildShape>(cell, Vec3i(0, 0, 1), Vec3i(1, 0, 0), shape, 0);
    part->setSelf(part);
    return part;
}

inline void join(const std::shared_ptr<ChildShape>& a, const std::shared_ptr<ChildShape>& b, int32_t id) {
    auto joint = makeAligned<RotationalJoint>(id, BearingUuid, 0u);
    joint->init(joint);
    joint->setAttachmentA({0, 0, 1}, {0, 0, 1}, {1, 0, 0}, a);
    a->addJoint({0, 0, 1}, joint);
    joint->setAttachmentB({0, 0, -1}, {0, 0, -1}, {1, 0, 0}, b);
    b->addJoint({0, 0, -1}, joint);
}

} // namespace collisiontest
