/*
 * Checks how images of blocks and parts are sorted into texture arrays by size, and how the
 * resulting layers and cloned materials reach the part database. The images are PNG headers
 * without pixels, enough to tell their sizes. A fixture test writes its images first, then calls
 * load(), which writes the JSON files, indexes the folder and makes the database and the arrays; a
 * fill call then assigns layers, which are read back through the database. Other tests work on a
 * bare array manager, on the box mesh of blocks and on the quality divisors.
 */
#include "render/textures/PartTextureArrays.h"
#include "BrasswickPaths.h"
#include "objects/database/ShapeManager.h"
#include "render/textures/BlockBoxMesh.h"
#include "render/textures/TextureArrayManager.h"
#include "render/textures/TextureImageHeader.h"
#include "support/HeadlessOgreScene.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Takes 0 to 99, as the text has room for two digits and the parse result is used unchecked.
// load() numbers blocks from 1 and parts from 50, so uuid(50) is the first part; 99 serves as an
// unknown item.
ItemUuid uuid(int n) {
    char text[40];
    std::snprintf(text, sizeof(text), "c0000000-0000-4000-8000-0000000000%02d", n);
    return *parseItemUuid(text);
}

// Stops after the header fields, with no checksum or pixels. The height is 1 for every image, so
// only the width differs between them.
std::string pngHeader(uint32_t width) {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    // The length is given because the text contains zero bytes; without it the string would end at
    // the first one.
    bytes += std::string("\0\0\0\x0dIHDR", 8);
    // PNG stores numbers with the high byte first, so a width of 256 becomes 0, 0, 1, 0.
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes += char(width >> shift);
    }
    bytes += std::string("\0\0\0\x01\x08\x06\0\0\0", 9);
    return bytes;
}

// A base material with one pass whose texture unit "TextureArray" receives the arrays, and a
// shadow-caster material.
Ogre::MaterialPtr makeMaterial(const std::string& name, bool withCaster) {
    Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
    Ogre::MaterialPtr material = materials.create(name, Ogre::RGN_DEFAULT);
    material->getTechnique(0)->getPass(0)->createTextureUnitState()->setName("TextureArray");
    if (withCaster) {
        Ogre::MaterialPtr caster = materials.create(name + "/Caster", Ogre::RGN_DEFAULT);
        material->getTechnique(0)->setShadowCasterMaterial(caster);
    }
    return material;
}

bool materialExists(const std::string& name) {
    return bool(Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_DEFAULT));
}

// An engine root without a render system, a database folder in a temporary folder with its
// images (only their headers matter here) in the group "Objects".
class PartTextureTest : public ::testing::Test {
protected:
    // Takes the real rotation sets but lists a single shape set, parts.json, which load() writes
    // later.
    PartTextureTest() {
        const std::filesystem::path source =
            std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data/Objects/Database";
        std::filesystem::copy_file(source / "rotationsets.json", folder.path / "rotationsets.json");
        folder.write("shapesets.json", R"({"shapeSetList": ["parts.json"]})");
    }

    // Call it before load(): the folder is indexed there, and an image written afterwards is not
    // in the index.
    void image(const std::string& name, uint32_t width) { folder.write("images/" + name, pngHeader(width)); }
    // The neutral images that replace missing ones. Their own width of 64 does not pick a size
    // class: the tests below find them in the 256 and the 32 class, wherever the item needs them.
    void standIns() {
        image(PartTextureArrays::DefaultDif, 64);
        image(PartTextureArrays::DefaultNor, 64);
        image(PartTextureArrays::DefaultAsg, 64);
    }

    // Loads the database from block and part entries (JSON objects without their braces).
    ShapeManager& load(const std::vector<std::string>& blocks, const std::vector<std::string>& parts) {
        // Joins the entries into a JSON list, giving each an id counted up from first and a box of
        // 1 by 1 by 1. An empty entry adds no separator, since a trailing comma would break the
        // JSON.
        auto list = [](const std::vector<std::string>& entries, int first) {
            std::string text;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                char id[48];
                std::snprintf(id, sizeof(id), "c0000000-0000-4000-8000-0000000000%02d", int(first + i));
                text += std::string(i ? "," : "") + "{\"uuid\": \"" + id +
                        "\", \"box\": {\"x\": 1, \"y\": 1, \"z\": 1}" + (entries[i].empty() ? "" : ", ") +
                        entries[i] + "}";
            }
            return text;
        };
        // Blocks and parts go to different files but share one id pattern; starting at 1 and 50
        // keeps them apart for up to 49 blocks.
        folder.write("basicmaterials.json", "{\"basicMaterialList\": [" + list(blocks, 1) + "]}");
        folder.write("ShapeSets/parts.json", "{\"itemlist\": [" + list(parts, 50) + "]}");
        // The folder is indexed when it is added: after its images are written.
        std::filesystem::create_directories(folder.path / "images");
        scene.addLocation(folder.path / "images", "Objects");
        Ogre::ResourceGroupManager::getSingleton().initialiseResourceGroup("Objects");
        // Reads the JSON files written above, so it has to come after them. The arrays are built
        // on this database and must not outlive it.
        database = std::make_unique<ShapeManager>(ShapeManager::Paths::inFolder(folder.path));
        database->loadShapeSets();
        arrays = std::make_unique<PartTextureArrays>(*database);
        return *database;
    }

    int32_t layersOf(const ItemUuid& item) const { return database->getPackedTextureIndex(item); }
    const std::vector<std::string>& imagesOf(TextureArrayManager& manager, int32_t size) {
        // Static because a reference to it is returned. A size without an array then compares as
        // an empty list, which gives a readable failure instead of an exception.
        static const std::vector<std::string> none;
        auto found = manager.getArrays().find(size);
        return found == manager.getArrays().end() ? none : found->second.imageNames;
    }

    // Members are destroyed from the last to the first: the arrays go before the database they
    // were built on, and the folder goes after the scene that indexes it.
    TempFolder folder;
    HeadlessOgreScene scene;
    LogCapture log;
    std::unique_ptr<ShapeManager> database;
    std::unique_ptr<PartTextureArrays> arrays;
};

} // namespace

TEST_F(PartTextureTest, ManagerHandsOutLayersAndNamesItsArrays) {
    makeMaterial("M", true);
    TextureArrayManager manager("BlockTextureArray_", "Objects", "TextureArray");
    ASSERT_TRUE(manager.getMaterial("M", 512));
    // Layers count up from 0 within a size, and a name that is added again gets the layer it
    // already has.
    EXPECT_EQ(manager.addTexture(512, "A"), 0);
    EXPECT_EQ(manager.addTexture(512, "B"), 1);
    EXPECT_EQ(manager.addTexture(512, "A"), 0);
    manager.createArrays();
    EXPECT_TRUE(manager.getPendingTextures().empty());
    ASSERT_EQ(manager.getArrays().size(), 1u);
    const TextureArrayManager::ArrayRecord& record = manager.getArrays().at(512);
    EXPECT_EQ(record.name, "BlockTextureArray_512");
    EXPECT_EQ(record.imageNames, (std::vector<std::string>{"A", "B"}));
    ASSERT_EQ(record.materials.size(), 1u);
    EXPECT_EQ(record.materials[0]->getName(), "M_512");

    // A second round without clearing appends the materials to the records.
    manager.getMaterial("M", 512);
    // The first round emptied the pending textures, so C starts a new list. It replaces A and B in
    // the record for 512 instead of joining them as layer 2.
    manager.addTexture(512, "C");
    manager.createArrays();
    EXPECT_EQ(manager.getArrays().at(512).imageNames, (std::vector<std::string>{"C"}));
    manager.clear();
}

TEST_F(PartTextureTest, ManagerClonesMaterialsPerSizeAndClearRemovesTheClones) {
    makeMaterial("M", true);
    TextureArrayManager manager("PartTextureArray_", "Objects", "TextureArray");
    Ogre::MaterialPtr at256 = manager.getMaterial("M", 256);
    Ogre::MaterialPtr at512 = manager.getMaterial("M", 512);
    ASSERT_TRUE(at256 && at512);
    EXPECT_EQ(at256->getName(), "M_256");
    EXPECT_EQ(at512->getName(), "M_512");
    EXPECT_EQ(manager.getMaterial("M", 256), at256) << "one clone per material and size";
    // The shadow caster is cloned along with its material, with the same size suffix, so each size
    // has a caster of its own.
    EXPECT_EQ(at256->getTechnique(0)->getShadowCasterMaterial()->getName(), "M/Caster_256");
    EXPECT_EQ(at512->getTechnique(0)->getShadowCasterMaterial()->getName(), "M/Caster_512");
    EXPECT_NE(at256->getTechnique(0)->getPass(0)->getTextureUnitState("TextureArray"), nullptr);

    // A missing base material gives a null pointer and a log line with its name, so callers have
    // to test the result.
    EXPECT_FALSE(manager.getMaterial("No/Such/Material", 256));
    EXPECT_TRUE(log.contains("No/Such/Material"));

    manager.createArrays();
    // No texture was added, so a size for which only a material was asked gets a record too.
    EXPECT_EQ(manager.getArrays().size(), 2u);
    manager.clear();
    // Only the clones go. The base materials were made outside the manager and must still be there
    // for a later round.
    for (const char* gone : {"M_256", "M_512", "M/Caster_256", "M/Caster_512"}) {
        EXPECT_FALSE(materialExists(gone)) << gone;
    }
    EXPECT_TRUE(materialExists("M"));
    EXPECT_TRUE(materialExists("M/Caster"));
    EXPECT_TRUE(manager.getArrays().empty());
    EXPECT_TRUE(manager.getMaterials().empty());
}

// Two items share a diffuse image; each has its own normal map and no asg. All their images
// share the layer list of the 256 class; the missing asg takes the neutral asg image's layer,
// never the layer of another item's image.
TEST_F(PartTextureTest, ItemsSharingADiffuseImageShareItsLayer) {
    makeMaterial("Materials/Parts/DifAsgNor", false);
    image("shared_dif.png", 256);
    image("one_nor.png", 256);
    image("two_nor.png", 256);
    standIns();
    ShapeManager& db = load(
        {},
        {R"("mesh": "a.mesh", "mat": "Materials/Parts/DifAsgNor", "dif": "shared_dif.png", "nor": "one_nor.png")",
         R"("mesh": "b.mesh", "mat": "Materials/Parts/DifAsgNor", "dif": "shared_dif.png", "nor": "two_nor.png")"});
    arrays->fillPartTextureArray();

    TextureArrayManager& parts = arrays->getPartArrays();
    EXPECT_EQ(imagesOf(parts, 256),
              (std::vector<std::string>{"shared_dif.png", "one_nor.png", "default_asg.png", "two_nor.png"}));
    // The layers are given as diffuse, normal, asg. The second item finds its diffuse image at 0
    // and the neutral asg at 2 already in the list, so only its normal map adds a layer, 3.
    EXPECT_EQ(layersOf(uuid(50)), packTextureLayers(0, 1, 2));
    EXPECT_EQ(layersOf(uuid(51)), packTextureLayers(0, 3, 2));
    EXPECT_EQ(db.getMaterialName(uuid(50), 0), "Materials/Parts/DifAsgNor_256");
    EXPECT_TRUE(arrays->getBlockArrays().getArrays().empty()) << "parts stay out of the block arrays";
}

TEST_F(PartTextureTest, AllImagesOfAnItemGoIntoItsDiffuseSizeClass) {
    image("big_dif.png", 512);
    image("small_nor.png", 256);
    image("small_asg.png", 128);
    image("nodif_nor.png", 128);
    standIns();
    load({R"("dif": "big_dif.png", "nor": "small_nor.png", "asg": "small_asg.png")",
          R"("nor": "nodif_nor.png")"},
         {});
    // Each size class numbers its layers from 0, so both items end up with 0, 1, 2 although they
    // share no image. The 256 and 128 wide images of the first item follow its 512 wide diffuse
    // image.
    arrays->fillBlockTextureArray();
    TextureArrayManager& blocks = arrays->getBlockArrays();
    EXPECT_EQ(imagesOf(blocks, 512),
              (std::vector<std::string>{"big_dif.png", "small_nor.png", "small_asg.png"}));
    EXPECT_EQ(layersOf(uuid(1)), packTextureLayers(0, 1, 2));
    // Without a diffuse image the item is in the 32 class with the neutral diffuse image.
    EXPECT_EQ(imagesOf(blocks, 32),
              (std::vector<std::string>{"default_dif.png", "nodif_nor.png", "default_asg.png"}));
    EXPECT_EQ(layersOf(uuid(2)), packTextureLayers(0, 1, 2));
    ASSERT_EQ(blocks.getArrays().size(), 2u);
    EXPECT_EQ(blocks.getArrays().at(512).name, "BlockTextureArray_512");
    // With no base material to clone, the item falls back to Ogre's built-in material name.
    EXPECT_EQ(database->getMaterialName(uuid(1), 0), "BaseWhite")
        << "the base block material does not exist here";
}

TEST_F(PartTextureTest, MissingImagesNeverAliasAnotherImage) {
    image("real_dif.png", 256);
    image("real_nor.png", 256);
    standIns();
    load({}, {R"("mesh": "a.mesh", "dif": "real_dif.png", "nor": "real_nor.png", "asg": "gone_asg.png")",
              R"("mesh": "b.mesh", "dif": "real_dif.png", "nor": "gone_nor.png", "asg": "")"});
    arrays->fillPartTextureArray();
    const std::vector<std::string>& names = imagesOf(arrays->getPartArrays(), 256);
    EXPECT_EQ(names, (std::vector<std::string>{"real_dif.png", "real_nor.png", "default_asg.png",
                                               "default_nor.png"}));
    // Unpacks the layer and looks it up in the list, so the check is about which image gets drawn
    // and not just about a number.
    EXPECT_EQ(names[std::size_t(packedAsgLayer(layersOf(uuid(50))))], "default_asg.png");
    EXPECT_EQ(names[std::size_t(packedNormalLayer(layersOf(uuid(51))))], "default_nor.png");
    EXPECT_EQ(names[std::size_t(packedAsgLayer(layersOf(uuid(51))))], "default_asg.png");
    EXPECT_TRUE(log.contains("gone_asg.png"));
    EXPECT_TRUE(log.contains("gone_nor.png"));
}

TEST_F(PartTextureTest, WithoutStandInImagesAMissingImageFallsBackToLayerZeroAndIsLogged) {
    image("real_dif.png", 256);
    // standIns() is not called here, so neither the named normal map nor its neutral replacement
    // exists. The diffuse image is the only layer, and both names appear in the log.
    load({}, {R"("mesh": "a.mesh", "dif": "real_dif.png", "nor": "gone_nor.png")"});
    arrays->fillPartTextureArray();
    EXPECT_EQ(imagesOf(arrays->getPartArrays(), 256), (std::vector<std::string>{"real_dif.png"}));
    // The diffuse image is on layer 0 and the other two fall back to 0, which packs to 0.
    EXPECT_EQ(layersOf(uuid(50)), 0);
    EXPECT_TRUE(log.contains("gone_nor.png"));
    EXPECT_TRUE(log.contains("default_nor.png"));
}

TEST_F(PartTextureTest, EveryMaterialOfAnItemIsClonedAndNamedBySubMesh) {
    makeMaterial("Tyre", false);
    makeMaterial("Rim", false);
    image("wheel_dif.png", 512);
    standIns();
    // The material may be a list, one name for each sub-mesh; both names get the size suffix of
    // the item's diffuse image, 512.
    ShapeManager& db = load({}, {R"("mesh": "wheel.mesh", "mat": ["Tyre", "Rim"], "dif": "wheel_dif.png")"});
    arrays->fillPartTextureArray();
    EXPECT_EQ(db.getMaterialNames(uuid(50)), (std::vector<std::string>{"Tyre_512", "Rim_512"}));
    EXPECT_EQ(db.getMaterialName(uuid(50), 1), "Rim_512");
    EXPECT_EQ(db.getMaterialName(uuid(50), 5), "Tyre_512") << "out of range gives the first";
    EXPECT_EQ(db.getMaterialName(uuid(50), -1), "Tyre_512");
    EXPECT_EQ(db.getMaterialName(uuid(99), 0), "");
    // An unknown item reads as 0, the same value as an item whose layers are all 0, so the index
    // alone cannot tell them apart.
    EXPECT_EQ(db.getPackedTextureIndex(uuid(99)), 0);
    ASSERT_EQ(arrays->getPartArrays().getArrays().at(512).materials.size(), 2u);

    // Shutdown of the application: the clones leave the engine and the tables empty.
    db.releaseResources();
    EXPECT_FALSE(materialExists("Tyre_512"));
    EXPECT_TRUE(db.getPackedTextureIndices().empty());
    EXPECT_EQ(db.getMaterialName(uuid(50), 0), "");
}

TEST_F(PartTextureTest, EntitiesThroughTheDatabaseAreNamedCountedAndDrawnWithTheClones) {
    makeMaterial("Body", false);
    image("box_dif.png", 128);
    standIns();
    // The item's mesh: a box mesh made the way block entities make theirs.
    ShapeManager& db =
        load({}, {R"("mesh": "BlockBox:1,1,1", "mat": "Body", "dif": "box_dif.png")",
                  R"("mat": "Body", "dif": "box_dif.png")", R"("mesh": "no_such.mesh", "mat": "Body")"});
    arrays->fillPartTextureArray();
    // Has to come before the createEntity calls: it makes the mesh named BlockBox:1,1,1 in memory,
    // and the first item refers to that name, for which no file exists.
    Ogre::Entity* block = createBlockEntity(scene.sceneManager, Vec3i(1, 1, 1));
    ASSERT_NE(block, nullptr);

    Ogre::Entity* first = db.createEntity(scene.sceneManager, uuid(50));
    Ogre::Entity* second = db.createEntity(scene.sceneManager, uuid(50));
    ASSERT_TRUE(first && second);
    // Entity names are built from the item id, the mesh name and a running number. The prefix is
    // matched at position 0 and the rest is read as the number.
    const std::string prefix = "Object:" + itemUuidToString(uuid(50)) + ",BlockBox:1,1,1:";
    EXPECT_EQ(first->getName().rfind(prefix, 0), 0u) << first->getName();
    const int n1 = std::stoi(first->getName().substr(prefix.size()));
    const int n2 = std::stoi(second->getName().substr(prefix.size()));
    // Compares the numbers with each other and not with a fixed start, since entities made earlier
    // may have advanced the counter.
    EXPECT_EQ(n2, n1 + 1);
    EXPECT_EQ(first->getSubEntity(0)->getMaterialName(), "Body_128");
    EXPECT_FALSE(first->getCastShadows());

    EXPECT_EQ(db.createEntity(scene.sceneManager, uuid(51)), nullptr) << "no mesh";
    EXPECT_EQ(db.createEntity(scene.sceneManager, uuid(52)), nullptr) << "mesh that cannot be loaded";
    EXPECT_EQ(db.createEntity(scene.sceneManager, uuid(99)), nullptr) << "unknown item";
}

TEST(BlockBoxMesh, VerticesFollowTheFaceTable) {
    // A cube of 4 has its corners at plus and minus 2, and its texture coordinates end at 1, so
    // one repeat of the texture covers 4 units.
    const std::array<BlockBoxVertex, 24> box = blockBoxVertices(Vec3i(4, 4, 4));
    float maxUv = 0;
    for (const BlockBoxVertex& v : box) {
        for (float p : v.position) {
            EXPECT_EQ(std::abs(p), 2.0f);
        }
        maxUv = std::max({maxUv, v.uv[0], v.uv[1]});
    }
    EXPECT_EQ(maxUv, 1.0f);

    // An uneven box: faces -Y, +X, +Y, -X, +Z, -Z with their texture scales.
    const std::array<BlockBoxVertex, 24> b = blockBoxVertices(Vec3i(2, 4, 8));
    struct Expect {
        int vertex;
        float position[3];
        float normal[3];
        float uv[2];
    };
    // Four vertices belong to each face, in the order given above, so vertex 18 lies on the fifth
    // face, +Z, and vertex 23 is the last of -Z. On -Y the coordinates follow X and Z, hence (0.5,
    // 2) at vertex 2.
    const Expect expects[] = {
        {0, {-1, -2, -4}, {0, -1, 0}, {0, 0}}, {2, {1, -2, 4}, {0, -1, 0}, {0.5f, 2}},
        {4, {1, -2, -4}, {1, 0, 0}, {1, 0}},   {7, {1, -2, 4}, {1, 0, 0}, {1, 2}},
        {9, {-1, 2, -4}, {0, 1, 0}, {0, 0}},   {13, {-1, -2, -4}, {-1, 0, 0}, {1, 0}},
        {18, {1, 2, 4}, {0, 0, 1}, {0.5f, 1}}, {23, {1, 2, -4}, {0, 0, -1}, {0.5f, 1}},
    };
    for (const Expect& e : expects) {
        const BlockBoxVertex& v = b[std::size_t(e.vertex)];
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(v.position[i], e.position[i]) << "vertex " << e.vertex;
            EXPECT_EQ(v.normal[i], e.normal[i]) << "vertex " << e.vertex;
        }
        EXPECT_EQ(v.uv[0], e.uv[0]) << "vertex " << e.vertex;
        EXPECT_EQ(v.uv[1], e.uv[1]) << "vertex " << e.vertex;
    }
    // Every triangle turns its face's normal outwards.
    const std::array<uint16_t, 36> indices = blockBoxIndices();
    // Each face takes six indices, so 6 to 11 are the second face, and they use its own vertices 4
    // to 7 only.
    EXPECT_EQ(std::vector<uint16_t>(indices.begin() + 6, indices.begin() + 12),
              (std::vector<uint16_t>{4, 5, 6, 7, 4, 6}));
    for (std::size_t t = 0; t < indices.size(); t += 3) {
        const float* p0 = b[indices[t]].position;
        const float* p1 = b[indices[t + 1]].position;
        const float* p2 = b[indices[t + 2]].position;
        const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        // The cross product of two edges points to the side from which the corners run
        // counter-clockwise. A positive dot product with the stored normal means that this side is
        // the outer one; a flipped triangle would give a negative value.
        const float cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                e1[0] * e2[1] - e1[1] * e2[0]};
        const float* n = b[indices[t]].normal;
        EXPECT_GT(cross[0] * n[0] + cross[1] * n[1] + cross[2] * n[2], 0.0f) << "triangle " << t / 3;
    }
}

TEST(BlockBoxMesh, BlockEntitiesAreCountedAndShareOneMeshPerSize) {
    HeadlessOgreScene scene;
    Ogre::Entity* a = createBlockEntity(scene.sceneManager, Vec3i(4, 4, 4));
    Ogre::Entity* b = createBlockEntity(scene.sceneManager, Vec3i(4, 4, 4));
    Ogre::Entity* c = createBlockEntity(scene.sceneManager, Vec3i(2, 4, 8));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->getName().rfind("Block:", 0), 0u);
    // Skips the six characters of "Block:" and compares the running numbers, which must follow
    // each other whatever the first one is.
    EXPECT_EQ(std::stoi(b->getName().substr(6)), std::stoi(a->getName().substr(6)) + 1);
    // Equal sizes share one mesh, so a change made to it would show on every block entity of that
    // size.
    EXPECT_EQ(a->getMesh(), b->getMesh());
    EXPECT_NE(a->getMesh(), c->getMesh());
    // The engine pads mesh bounds by a factor of the size on every side.
    const float pad = 1 + 2 * Ogre::MeshManager::getSingleton().getBoundsPaddingFactor();
    for (const auto& [entity, size] :
         {std::pair{a, Ogre::Vector3(4, 4, 4)}, std::pair{c, Ogre::Vector3(2, 4, 8)}}) {
        const Ogre::Vector3 bounds = entity->getMesh()->getBounds().getSize();
        for (int i = 0; i < 3; ++i) {
            // The padding is added on both sides, hence the factor 2 in pad: with a factor of
            // 0.01, a side of 4 reads as 4.08.
            EXPECT_NEAR(bounds[i], size[i] * pad, 1e-4) << i;
        }
        EXPECT_EQ(entity->getMesh()->getBounds().getCenter(), Ogre::Vector3::ZERO);
    }
    EXPECT_EQ(a->getSubEntity(0)->getMaterialName(), "BaseWhite");
    scene.sceneManager->destroyAllEntities();
}

TEST(TextureQuality, DivisorsAndBlockMipCounts) {
    // Known values map 0 to 4, 1 to 2 and 2 to 1. Others take the nearest end, so -5 acts as 0 and
    // 3 and 1000 act as 2.
    const int32_t values[] = {0, 1, 2, -5, 3, 1000};
    const int32_t divisors[] = {4, 2, 1, 4, 1, 1};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        EXPECT_EQ(PartTextureArrays::divisorForQuality(&values[i]), divisors[i]) << values[i];
    }
    // A null pointer stands for an absent setting and gives full size.
    EXPECT_EQ(PartTextureArrays::divisorForQuality(nullptr), 1);
    // Each doubling of the divisor takes one mip level away: 3, 2, 1. A divisor that the quality
    // table does not produce, such as 3, gives 0.
    EXPECT_EQ(PartTextureArrays::blockMipCount(1), 3);
    EXPECT_EQ(PartTextureArrays::blockMipCount(2), 2);
    EXPECT_EQ(PartTextureArrays::blockMipCount(4), 1);
    EXPECT_EQ(PartTextureArrays::blockMipCount(3), 0);
}
