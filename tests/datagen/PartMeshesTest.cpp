// The parts' meshes as the build wrote them into the run tree, read back through the engine's
// own mesh loader and checked against the part database of the source tree.
#include "PartMeshes.h"
#include "MeshEngine.h"

#include "BrasswickPaths.h"
#include "RunDataDir.h"
#include "objects/database/JointData.h"
#include "objects/database/ShapeManager.h"

#include <OgreBone.h>
#include <OgreEntity.h>
#include <OgreHardwareBuffer.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgrePose.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSkeleton.h>
#include <OgreSkeletonManager.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Vec3 = std::array<float, 3>;

fs::path runObjectsFolder() {
    return RunDataDir / "Objects";
}

// Expected values come from the source tree, while the meshes come from the run tree, so a mesh
// built from other data shows up as a difference.
fs::path sourceDatabase() {
    return fs::path(BRASSWICK_SOURCE_DIR) / "data" / "Objects" / "Database";
}

// The vertices of one sub-mesh, read from its buffers.
struct SubMeshVertices {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::array<float, 4>> tangents;
    std::vector<uint32_t> colours;
    std::vector<int> blendIndices;
    std::vector<uint16_t> indices;
};

// Copies everything out of the buffers, so the result stays valid after the locks are gone. The
// sub-mesh needs vertex data of its own, since shared vertices are not looked at. An element that
// the declaration lacks leaves its vector empty, and the tests use that to tell whether normals,
// tangents or colours are present.
SubMeshVertices readSubMesh(const Ogre::SubMesh& sub) {
    SubMeshVertices out;
    const Ogre::VertexData* data = sub.vertexData;
    const Ogre::VertexDeclaration* declaration = data->vertexDeclaration;
    const auto read = [&](Ogre::VertexElementSemantic semantic, size_t floats, auto& target) {
        const Ogre::VertexElement* element = declaration->findElementBySemantic(semantic);
        if (element == nullptr) {
            return;
        }
        Ogre::HardwareVertexBufferSharedPtr buffer =
            data->vertexBufferBinding->getBuffer(element->getSource());
        // The lock ends with each call of the lambda. Several elements may lie in the same buffer,
        // and Ogre does not allow a buffer to be locked again while it is locked.
        Ogre::HardwareBufferLockGuard lock(buffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
        const auto* bytes = static_cast<const unsigned char*>(lock.pData);
        for (size_t v = 0; v < data->vertexCount; ++v) {
            // The target's element type decides how a vertex is stored, and the smaller of its
            // size and the element's floats is copied. In a 32-byte vertex with the normal at
            // offset 12, the normal of vertex 2 begins at byte 2 * 32 + 12 = 76. A colour is a
            // single 4-byte value and is copied as raw bits, not as a float.
            typename std::decay_t<decltype(target)>::value_type value{};
            std::memcpy(&value, bytes + v * buffer->getVertexSize() + element->getOffset(),
                        std::min(sizeof value, floats * 4));
            target.push_back(value);
        }
    };
    read(Ogre::VES_POSITION, 3, out.positions);
    read(Ogre::VES_NORMAL, 3, out.normals);
    read(Ogre::VES_TEXTURE_COORDINATES, 2, out.uvs);
    read(Ogre::VES_TANGENT, 4, out.tangents);
    read(Ogre::VES_DIFFUSE, 1, out.colours);
    if (const Ogre::VertexElement* blend = declaration->findElementBySemantic(Ogre::VES_BLEND_INDICES)) {
        Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(blend->getSource());
        Ogre::HardwareBufferLockGuard lock(buffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
        const auto* bytes = static_cast<const unsigned char*>(lock.pData);
        for (size_t v = 0; v < data->vertexCount; ++v) {
            // Takes the first of the vertex's blend indices only, which is enough for vertices
            // that follow one bone. The byte is read as signed, so 255 would come out as -1 and
            // fail the check for 0 or 1.
            out.blendIndices.push_back(int8_t(bytes[v * buffer->getVertexSize() + blend->getOffset()]));
        }
    }
    Ogre::HardwareBufferLockGuard lock(sub.indexData->indexBuffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
    // Indices are taken as 16 bits wide, so the buffer must be of type IT_16BIT; a 32-bit buffer
    // would be read as twice as many halves.
    const auto* indices = static_cast<const uint16_t*>(lock.pData);
    out.indices.assign(indices, indices + sub.indexData->indexCount);
    return out;
}

// The size in cells that the part database gives the item's shape (or joint).
Vec3 databaseSize(const ShapeManager& database, const ItemDefinition& item) {
    // Blocks count as one cell here, whatever size the database would report for them, so this
    // case has to come before the other two.
    if (item.flags & ItemBlock) {
        return {1, 1, 1};
    }
    JointData joint;
    // Only the result 2 takes the length from the joint data; with any other result the shape's
    // own size is used. A joint of length 3 gives (1, 1, 3), so its mesh must reach from -1.5 to
    // 1.5 along z.
    if (database.getJointData(item.uuid, joint) == 2) {
        return {1, 1, float(joint.length)};
    }
    const Vec3i size = database.getItemSize(item.uuid);
    return {float(size.x), float(size.y), float(size.z)};
}

// GoogleTest builds a new fixture for each test, so every test starts with its own engine,
// database and scene. The meshes are loaded by the tests themselves through load() or
// createEntity(), not by the constructor.
class PartMeshesTest : public ::testing::Test {
protected:
    PartMeshesTest() : database(ShapeManager::Paths::inFolder(sourceDatabase())) {
        database.loadShapeSets();
        Ogre::MaterialManager::getSingleton().initialise();
        scene = Ogre::Root::getSingleton().createSceneManager(
            Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME);
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(runObjectsFolder().string(),
                                                                       "FileSystem");
        // Creates an empty material for each name in the database. Ogre puts a default material
        // where a name does not resolve, and the tests that compare material names would then see
        // that one instead.
        for (const auto& [uuid, item] : database.getItems()) {
            for (const std::string& material : item.materials) {
                // Several items can name the same material, and creating a resource under a name
                // already in use throws.
                if (!Ogre::MaterialManager::getSingleton().resourceExists(material, Ogre::RGN_DEFAULT)) {
                    Ogre::MaterialManager::getSingleton().create(material, Ogre::RGN_DEFAULT);
                }
            }
        }
    }
    // Entities refer to meshes and meshes to skeletons, so the scene goes first and the skeletons
    // last. Emptying the managers also keeps a mesh changed by one test, such as one with compiled
    // bone assignments, from reaching the next.
    ~PartMeshesTest() override {
        Ogre::Root::getSingleton().destroySceneManager(scene);
        Ogre::MeshManager::getSingleton().removeAll();
        Ogre::SkeletonManager::getSingleton().removeAll();
    }

    // One item per mesh name, in database order.
    std::vector<const ItemDefinition*> meshItems() const {
        std::vector<const ItemDefinition*> found;
        std::set<std::string> names;
        for (const ItemUuid& uuid : database.getItemOrder()) {
            const ItemDefinition* item = database.getItem(uuid);
            // insert() reports true only for a name not seen before, so if two items share a mesh
            // the earlier one stands for it, and its size, flags and materials are what the tests
            // expect. Items without a mesh are left out.
            if (!item->mesh.empty() && names.insert(item->mesh).second) {
                found.push_back(item);
            }
        }
        return found;
    }

    // Loading a name again within one test gives the mesh already held by the manager, not a
    // second copy.
    Ogre::MeshPtr load(const ItemDefinition& item) {
        return Ogre::MeshManager::getSingleton().load(item.mesh, Ogre::RGN_DEFAULT);
    }

    // Must stay the first member: members are built in this order before the constructor's body
    // uses the Ogre singletons, and destroyed in reverse order after the destructor's body has
    // emptied the managers.
    MeshEngine engine;
    ShapeManager database;
    Ogre::SceneManager* scene = nullptr;
};

} // namespace

// Every mesh the part database names is in the run tree under exactly that name (the engine's
// file system is case-sensitive here).
TEST_F(PartMeshesTest, EveryNamedMeshIsInTheRunTreeUnderItsExactName) {
    // Names are compared as strings from the directory listing instead of asking whether a path
    // exists, so a difference in case fails even on a file system that ignores case.
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(runObjectsFolder())) {
        files.insert(entry.path().filename().string());
    }
    const std::vector<const ItemDefinition*> items = meshItems();
    // Without a lower limit, an empty or unread database would let the loop below pass without
    // checking a single mesh.
    ASSERT_GE(items.size(), 20u);
    for (const ItemDefinition* item : items) {
        EXPECT_EQ(files.count(item->mesh), 1u) << item->mesh;
    }
}

TEST_F(PartMeshesTest, MeshesLoadWithTheItemsMaterialsSizeAndVertexLayout) {
    for (const ItemDefinition* item : meshItems()) {
        SCOPED_TRACE(item->mesh);
        Ogre::MeshPtr mesh = load(*item);
        // This has to stop the test on a mismatch, because the loop below uses the sub-mesh number
        // as an index into the item's materials.
        ASSERT_EQ(mesh->getNumSubMeshes(), item->materials.size());

        const Vec3 size = databaseSize(database, *item);
        // Starts inside out, so the first vertex replaces both limits. The extent is gathered over
        // all sub-meshes, because a single one may cover just a part of the shape.
        Vec3 low{1e9f, 1e9f, 1e9f}, high{-1e9f, -1e9f, -1e9f};
        for (size_t s = 0; s < mesh->getNumSubMeshes(); ++s) {
            const Ogre::SubMesh* sub = mesh->getSubMesh(s);
            EXPECT_EQ(sub->getMaterialName(), item->materials[s]);
            EXPECT_FALSE(sub->useSharedVertices);
            EXPECT_EQ(sub->indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_16BIT);
            const Ogre::VertexElement* tangent =
                sub->vertexData->vertexDeclaration->findElementBySemantic(Ogre::VES_TANGENT);
            ASSERT_NE(tangent, nullptr);
            // Four floats and not three: by Ogre's convention the fourth component carries the
            // handedness of the tangent space.
            EXPECT_EQ(tangent->getType(), Ogre::VET_FLOAT4);

            const SubMeshVertices vertices = readSubMesh(*sub);
            ASSERT_FALSE(vertices.positions.empty());
            // Equal counts are required before the vertex loop, which reads normals and texture
            // coordinates at the position's index.
            ASSERT_EQ(vertices.normals.size(), vertices.positions.size());
            ASSERT_EQ(vertices.uvs.size(), vertices.positions.size());
            ASSERT_EQ(vertices.tangents.size(), vertices.positions.size());
            ASSERT_FALSE(vertices.indices.empty());
            EXPECT_EQ(vertices.indices.size() % 3, 0u);
            for (uint16_t index : vertices.indices) {
                ASSERT_LT(index, vertices.positions.size());
            }
            for (size_t v = 0; v < vertices.positions.size(); ++v) {
                for (int a = 0; a < 3; ++a) {
                    low[a] = std::min(low[a], vertices.positions[v][a]);
                    high[a] = std::max(high[a], vertices.positions[v][a]);
                }
                const Vec3& n = vertices.normals[v];
                // The squared length is compared, which saves the root; a tolerance of 1e-3 on the
                // square is about 5e-4 on the length itself.
                ASSERT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-3f);
                ASSERT_GE(vertices.uvs[v][0], 0.0f);
                ASSERT_LE(vertices.uvs[v][0], 1.0f);
                ASSERT_GE(vertices.uvs[v][1], 0.0f);
                ASSERT_LE(vertices.uvs[v][1], 1.0f);
            }
        }
        // Centred on the part's origin and exactly as large as its shape, in cells.
        const Ogre::AxisAlignedBox& bounds = mesh->getBounds();
        // A part of size (2, 4, 1) must span -1 to 1, -2 to 2 and -0.5 to 0.5. The bounds stored
        // in the mesh are held to the measured vertices more tightly, since the pose and steering
        // tests take those bounds as their limits.
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(low[a], -0.5f * size[a], 1e-3f) << "axis " << a;
            EXPECT_NEAR(high[a], 0.5f * size[a], 1e-3f) << "axis " << a;
            EXPECT_NEAR(bounds.getMinimum()[a], low[a], 1e-4f);
            EXPECT_NEAR(bounds.getMaximum()[a], high[a], 1e-4f);
        }
    }
}

// Exactly the parts whose controllers show a state by a pose weight carry one pose on their first
// sub-mesh, and at full weight the pose keeps the mesh inside its bounds.
TEST_F(PartMeshesTest, PartsThatShowAStateCarryOnePose) {
    const uint32_t posedKinds = ItemSpring | ItemEngine | ItemButton | ItemLever | ItemSensor | ItemHorn |
                                ItemTone | ItemLogic | ItemTimer;
    int posed = 0;
    for (const ItemDefinition* item : meshItems()) {
        SCOPED_TRACE(item->mesh);
        Ogre::MeshPtr mesh = load(*item);
        // One matching flag is enough. The pose count is then checked both ways, so a pose on a
        // part outside these kinds fails just like a missing one.
        const bool expectPose = (item->flags & posedKinds) != 0;
        ASSERT_EQ(mesh->getPoseList().size(), expectPose ? 1u : 0u);
        if (!expectPose) {
            continue;
        }
        ++posed;
        const Ogre::Pose* pose = mesh->getPoseList().front();
        // Ogre numbers pose targets from the shared geometry: 0 is the shared vertices and n + 1
        // is sub-mesh n, so 1 means sub-mesh 0.
        EXPECT_EQ(pose->getTarget(), 1) << "the first sub-mesh's own vertices";
        ASSERT_FALSE(pose->getVertexOffsets().empty());
        SubMeshVertices vertices = readSubMesh(*mesh->getSubMesh(0));
        const Ogre::AxisAlignedBox& bounds = mesh->getBounds();
        // The pose lists only the vertices it moves, and an entry that moves nothing counts as an
        // error. Adding the whole offset is the same as showing the pose at weight 1; the index is
        // checked first because it is used to write into the positions.
        for (const auto& [index, offset] : pose->getVertexOffsets()) {
            ASSERT_LT(index, vertices.positions.size());
            EXPECT_GT(offset.length(), 0.0f);
            for (int a = 0; a < 3; ++a) {
                vertices.positions[index][a] += offset[a];
            }
        }
        for (const Vec3& p : vertices.positions) {
            for (int a = 0; a < 3; ++a) {
                ASSERT_GE(p[a], bounds.getMinimum()[a] - 1e-4f);
                ASSERT_LE(p[a], bounds.getMaximum()[a] + 1e-4f);
            }
        }
        // For a spring 3 cells long the bounds run from -1.5 to 1.5 in z. At full weight the
        // lowest vertex must still be at -1.5 and the highest at -0.5, so the low end stays in
        // place and only the other end travels.
        if (item->flags & ItemSpring) {
            // Fully compressed the spring is one cell long over its base end.
            float low = 1e9f, high = -1e9f;
            for (const Vec3& p : vertices.positions) {
                low = std::min(low, p[2]);
                high = std::max(high, p[2]);
            }
            EXPECT_NEAR(low, bounds.getMinimum().z, 1e-4f);
            EXPECT_NEAR(high - low, 1.0f, 1e-3f);
        }
    }
    // Keeps the test from passing when the flags match hardly any item and the pose checks above
    // are skipped.
    EXPECT_GE(posed, 10);
}

// The part database makes an entity of every part's mesh: one sub-entity per material.
TEST_F(PartMeshesTest, EveryMeshMakesAnEntity) {
    for (const ItemDefinition* item : meshItems()) {
        SCOPED_TRACE(item->mesh);
        // The entity is not destroyed here; it belongs to the scene manager, which the fixture
        // destroys before it drops the meshes.
        Ogre::Entity* entity = scene->createEntity(item->mesh);
        ASSERT_EQ(entity->getNumSubEntities(), item->materials.size());
        for (size_t s = 0; s < item->materials.size(); ++s) {
            EXPECT_EQ(entity->getSubEntity(s)->getMaterialName(), item->materials[s]);
        }
    }
}

// Logic gates and timers mark their display with pure white vertices; no other part has colours.
TEST_F(PartMeshesTest, DisplayPartsMarkTheirDisplayFace) {
    for (const ItemDefinition* item : meshItems()) {
        SCOPED_TRACE(item->mesh);
        const SubMeshVertices vertices = readSubMesh(*load(*item)->getSubMesh(0));
        if ((item->flags & (ItemLogic | ItemTimer)) == 0) {
            // No colours means that the declaration has no diffuse element at all; white colours
            // on another part would fail too.
            EXPECT_TRUE(vertices.colours.empty());
            continue;
        }
        ASSERT_EQ(vertices.colours.size(), vertices.positions.size());
        // All four bytes are FF, so the value is the same whichever channel order the colours are
        // stored in. Four marked vertices make one rectangle.
        const auto marked = std::count(vertices.colours.begin(), vertices.colours.end(), 0xFFFFFFFFu);
        EXPECT_EQ(marked, 4) << "the display's top face";
        for (size_t v = 0; v < vertices.colours.size(); ++v) {
            if (vertices.colours[v] == 0xFFFFFFFFu) {
                // A z component above 0.99 in a unit normal keeps it within about 8 degrees of
                // straight up the part's z axis.
                EXPECT_GT(vertices.normals[v][2], 0.99f);
            }
        }
    }
}

// The steering seat's skeleton has the two bones the steering visual needs, and the wheel's
// vertices (blend index 1 once an entity of the mesh exists, as the batches read it) turn round
// j_root.
TEST_F(PartMeshesTest, SteeringSeatHasTheWheelBones) {
    int steering = 0;
    for (const ItemDefinition* item : meshItems()) {
        SCOPED_TRACE(item->mesh);
        Ogre::MeshPtr mesh = load(*item);
        if ((item->flags & ItemSteering) == 0) {
            EXPECT_FALSE(mesh->hasSkeleton());
            continue;
        }
        ++steering;
        ASSERT_TRUE(mesh->hasSkeleton());
        const Ogre::SkeletonPtr& skeleton = mesh->getSkeleton();
        // Both names are tested with a stopping check, since getBone() throws for a name the
        // skeleton does not have.
        ASSERT_TRUE(skeleton->hasBone("j_root"));
        ASSERT_TRUE(skeleton->hasBone("j_ratt"));
        Ogre::Bone* root = skeleton->getBone("j_root");
        Ogre::Bone* axis = skeleton->getBone("j_ratt");
        // Vertices reach their bones by number, so the order matters: with both bones in use,
        // blend index 0 follows j_root and 1 follows j_ratt.
        EXPECT_EQ(root->getHandle(), 0);
        EXPECT_EQ(axis->getHandle(), 1);
        EXPECT_EQ(axis->getParent(), root);
        EXPECT_TRUE(mesh->getBounds().contains(root->getPosition()));
        // A bone's position is relative to its parent, so here it serves as a direction: the unit
        // vector from j_root along which the steering axis runs.
        EXPECT_NEAR(axis->getPosition().length(), 1.0f, 1e-4f);

        // As many assignments as vertices is what one bone per vertex gives.
        EXPECT_EQ(mesh->getSubMesh(0)->getBoneAssignments().size(),
                  mesh->getSubMesh(0)->vertexData->vertexCount);
        // Making the part's entity compiles the bone assignments into blend indices.
        Ogre::Entity* entity = scene->createEntity(mesh);
        EXPECT_TRUE(entity->hasSkeleton());
        // Must be read after the entity is made. Before that the vertices have no blend index
        // element, and blendIndices would come back empty.
        const SubMeshVertices vertices = readSubMesh(*mesh->getSubMesh(0));
        ASSERT_EQ(vertices.blendIndices.size(), vertices.positions.size());
        int wheel = 0;
        for (size_t v = 0; v < vertices.positions.size(); ++v) {
            ASSERT_TRUE(vertices.blendIndices[v] == 0 || vertices.blendIndices[v] == 1);
            if (vertices.blendIndices[v] == 1) {
                ++wheel;
                // Turned about the steering axis through j_root, the wheel stays inside the part.
                const Ogre::Vector3 p(vertices.positions[v][0], vertices.positions[v][1],
                                      vertices.positions[v][2]);
                for (float degrees : {-90.0f, -45.0f, 45.0f, 90.0f, 180.0f}) {
                    const Ogre::Quaternion turn(Ogre::Degree(degrees), axis->getPosition().normalisedCopy());
                    // Moves j_root to the origin, turns, and moves back. With j_root at (0, 0, 1)
                    // and the axis along z, the point (0.5, 0, 1) becomes (0.5, 0, 0), turns by 90
                    // degrees to (0, 0.5, 0) and ends at (0, 0.5, 1).
                    const Ogre::Vector3 turned = root->getPosition() + turn * (p - root->getPosition());
                    for (int a = 0; a < 3; ++a) {
                        EXPECT_GE(turned[a], mesh->getBounds().getMinimum()[a] - 1e-3f) << degrees;
                        EXPECT_LE(turned[a], mesh->getBounds().getMaximum()[a] + 1e-3f) << degrees;
                    }
                }
            }
        }
        // The wheel has to be a real portion of the mesh: with no such vertex nothing would turn,
        // and with all of them the whole seat would.
        EXPECT_GT(wheel, 0);
        EXPECT_LT(wheel, int(vertices.positions.size()));
    }
    EXPECT_GE(steering, 1);
}

TEST(PartMeshNamesTest, OnlyPlainMeshNamesBecomeFiles) {
    // Refused are both kinds of slash, a colon, a leading dot, another extension and the empty
    // name. The backslash and the colon are refused on every platform, even where they are
    // ordinary characters in a file name.
    const std::pair<const char*, bool> cases[] = {
        {"obj_box.mesh", true},  {"cube.mesh", true},    {"../evil.mesh", false},
        {"a/b.mesh", false},     {"a\\b.mesh", false},   {".mesh", false},
        {".hidden.mesh", false}, {"obj_box.png", false}, {"", false},
        {"/abs/x.mesh", false},  {"c:x.mesh", false},
    };
    for (const auto& [name, plain] : cases) {
        EXPECT_EQ(PartMeshes::isPlainMeshName(name), plain) << name;
    }
}

// A database whose mesh name would leave the output folder gets no file for it; the others are
// still written, and the run reports the failure.
TEST(PartMeshGenerateTest, RefusesMeshNamesOutsideTheFolder) {
    // The process number keeps test runs going on at the same time out of each other's folders;
    // the removal clears what an earlier run with the same number may have left.
    const fs::path root = fs::temp_directory_path() / ("part-mesh-test-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path database = root / "Database";
    fs::create_directories(database / "ShapeSets");
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete on disk before generate() reads them.
    std::ofstream(database / "shapesets.json") << R"({"shapeSetList": ["set.json"]})";
    std::ofstream(database / "ShapeSets" / "set.json") << R"({"itemlist": [
        {"uuid": "11111111-1111-4111-8111-111111111111", "mesh": "../escaped.mesh",
         "mat": "Materials/Parts/DifAsgNor", "box": {"x": 2, "y": 2, "z": 2}},
        {"uuid": "22222222-2222-4222-8222-222222222222", "mesh": "obj_kept.mesh",
         "mat": "Materials/Parts/DifAsgNor", "box": {"x": 2, "y": 4, "z": 1}}]})";
    const fs::path out = root / "Data";
    // The refused item comes first in the list, so finding the second one's file shows that
    // generation goes on after a refusal.
    EXPECT_FALSE(PartMeshes::generate(out, database));
    EXPECT_TRUE(fs::exists(out / "Objects" / "obj_kept.mesh"));
    // Seen from Objects, ../escaped.mesh is this same path, so the two checks look for one file,
    // once directly and once through the joined name.
    EXPECT_FALSE(fs::exists(out / "escaped.mesh"));
    EXPECT_FALSE(fs::exists(out / "Objects" / "../escaped.mesh"));
    fs::remove_all(root);
}
