// Bodies drawn by the batch manager on a real engine: a body appears where its slot places it,
// moving it writes only its slot (no batch is rebuilt) and moves the picture, and transparent
// blocks are blended over what lies behind them, textures go into the units named for them, and
// the quality setting scales the texture arrays.
#include "plugin/gl/BatchGlScene.h"

#include "BrasswickPaths.h"
#include "app/settings/GameSettings.h"
#include "objects/client/BodyGraphicsProxy.h"
#include "objects/database/ShapeManager.h"
#include "plugin/BoxInstanceBatch.h"
#include "render/PartBatchesSupport.h"
#include "render/batches/BatchManager.h"
#include "render/batches/MaterialTextures.h"
#include "render/textures/PartTextureArrays.h"

#include <OgreTextureManager.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr ItemUuid WoodBlock = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");
constexpr ItemUuid GlassBlock = makeItemUuid("2cdef286-f68d-4f97-8079-5ffbe7d313d8");
constexpr ItemUuid BoxPart = makeItemUuid("b8842fae-bb87-4e00-b49b-1c71a2c084f3");
constexpr ItemUuid ButtonPart = makeItemUuid("eb383a38-f4ad-4449-a111-8659a176a741");

BodyGraphicsProxy::BoxEntry block(const ItemUuid& type, Vec3i size, Vec3i cell, uint32_t colour) {
    BodyGraphicsProxy::BoxEntry entry;
    entry.uuid = type;
    entry.extents = size;
    entry.cell = cell;
    entry.colour = int32_t(colour);
    return entry;
}

btTransform at(float x, float y, float z) {
    return btTransform(btQuaternion::getIdentity(), btVector3(x, y, z));
}

class BatchManagerGl : public BatchGlScene {
protected:
    void SetUp() override {
        BatchGlScene::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        database = partbatches::loadDatabase(std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data");
        batches = partbatches::startBatches(engine.sceneManager);
    }
    void TearDown() override {
        partbatches::stop(batches, database);
        BatchGlScene::TearDown();
    }

    OgreTestFrame frame(const std::string& name) {
        batches->update(0.0f);
        return render(name);
    }

    bool drawn(const OgreTestFrame& picture, float x, float y) {
        const auto [px, py] = pixelOf(x, y);
        return !background(picture.pixel(px, py));
    }

    std::unique_ptr<ShapeManager> database;
    std::unique_ptr<BatchManager> batches;
};

TEST_F(BatchManagerGl, ABodyIsDrawnWhereItsSlotPlacesIt) {
    ASSERT_TRUE(batches->getTransformTexture());
    EXPECT_EQ(batches->getTransformTexture()->getName(), "TransformTex");
    // One world unit of wood (4 cells a side) at the body's origin, the body at (2, 1).
    auto proxy = std::make_shared<BodyGraphicsProxy>();
    proxy->boxes.push_back(block(WoodBlock, {4, 4, 4}, {0, 0, 0}, 0xFFFFFFFFu));
    batches->addBody(1, at(2, 1, 0), proxy);
    const OgreTestFrame picture = frame("body_at_slot");
    EXPECT_TRUE(drawn(picture, 2.5f, 1.5f));
    EXPECT_TRUE(drawn(picture, 2.05f, 1.95f));
    EXPECT_FALSE(drawn(picture, 1.9f, 1.5f));
    EXPECT_FALSE(drawn(picture, 3.1f, 1.5f));
    EXPECT_FALSE(drawn(picture, 0.5f, 0.5f)) << "drawn at the body's own origin, not its slot's";
    // A body turned a quarter about z: the block now covers x 1..2, y 1..2.
    batches->setBodyTransform(
        1, btTransform(btQuaternion(btVector3(0, 0, 1), SIMD_HALF_PI), btVector3(2, 1, 0)));
    const OgreTestFrame turned = frame("body_turned");
    EXPECT_TRUE(drawn(turned, 1.5f, 1.5f));
    EXPECT_FALSE(drawn(turned, 2.5f, 1.5f));
}

TEST_F(BatchManagerGl, MovingABodyWritesOnlyItsSlot) {
    auto proxy = std::make_shared<BodyGraphicsProxy>();
    proxy->boxes.push_back(block(WoodBlock, {4, 4, 4}, {0, 0, 0}, 0xFFFFFFFFu));
    proxy->boxes.push_back(block(WoodBlock, {4, 4, 4}, {4, 0, 0}, 0xFFFFFFFFu));
    auto part = BodyGraphicsProxy::MeshEntry{};
    part.uuid = BoxPart;
    part.origin[1] = 3.0f;
    part.colour = int32_t(0xFFFFFFFFu);
    proxy->meshes.push_back(part);
    // A posed part (a button) follows through its instance's world matrix.
    part.uuid = ButtonPart;
    part.origin[0] = 3.0f;
    part.origin[1] = 2.0f;
    proxy->meshes.push_back(part);
    batches->addBody(1, at(-4, -3, 0), proxy);
    const OgreTestFrame before = frame("before_move");
    EXPECT_TRUE(drawn(before, -3.5f, -2.5f));
    EXPECT_TRUE(drawn(before, -2.5f, -2.5f));
    EXPECT_FALSE(drawn(before, 3.5f, 2.5f));
    EXPECT_TRUE(drawn(before, -1.0f, -1.0f)) << "the posed part";
    EXPECT_FALSE(drawn(before, 6.0f, 4.0f));

    const std::set<BoxInstanceBatch*> boxBatches = batches->getBoxBatches();
    const int64_t builds = batches->getMeshBuildCount();
    batches->setBodyTransform(1, at(3, 2, 0));
    const OgreTestFrame after = frame("after_move");
    EXPECT_TRUE(drawn(after, 3.5f, 2.5f));
    EXPECT_TRUE(drawn(after, 4.5f, 2.5f));
    EXPECT_FALSE(drawn(after, -3.5f, -2.5f));
    EXPECT_FALSE(drawn(after, -2.5f, -2.5f));
    EXPECT_TRUE(drawn(after, 6.0f, 4.0f)) << "the posed part";
    EXPECT_FALSE(drawn(after, -1.0f, -1.0f));
    // Same batches, no mesh batch built again, and the upload is the used prefix of the table.
    EXPECT_EQ(batches->getBoxBatches(), boxBatches);
    EXPECT_EQ(batches->getMeshBuildCount(), builds);
    EXPECT_EQ(batches->getLastUploadBytes(), size_t(batches->getSlots().getNextSlot()) * 48);
}

TEST_F(BatchManagerGl, TransparentBlocksAreBlendedOverWhatLiesBehind) {
    // Red wood below (x -2..0), green glass above it and beyond (x -1..1), both one unit tall.
    auto back = std::make_shared<BodyGraphicsProxy>();
    back->boxes.push_back(block(WoodBlock, {8, 4, 4}, {-8, 0, 0}, 0xFF0000FFu));
    auto glass = std::make_shared<BodyGraphicsProxy>();
    glass->boxes.push_back(block(GlassBlock, {4, 4, 4}, {-4, 0, 0}, 0xFF00FF00u));
    glass->boxes.push_back(block(GlassBlock, {4, 4, 4}, {0, 0, 0}, 0xFF00FF00u));
    batches->addBody(1, at(0, 0, 0), back);
    // The glass's faces in one vertex buffer, then in buffers of two triangles each (drawn
    // one after the other with the batch's material and transform): the same picture.
    std::vector<std::array<Ogre::uint8, 3>> firstSamples;
    for (const size_t bufferVertices : {BoxInstanceBatch::FaceBufferVertices, size_t(6)}) {
        SCOPED_TRACE(bufferVertices);
        batches->setFaceBufferVertices(bufferVertices);
        batches->addBody(2, at(0, 0, 4), glass);
        const OgreTestFrame picture = frame("glass_blended_" + std::to_string(bufferVertices));
        const auto sample = [&](float x, float y) {
            const auto [px, py] = pixelOf(x, y);
            return picture.pixel(px, py);
        };
        const Ogre::uint8* woodOnly = sample(-1.5f, 0.5f);
        const Ogre::uint8* glassOverWood = sample(-0.5f, 0.5f);
        const Ogre::uint8* glassOverSky = sample(0.5f, 0.5f);
        EXPECT_FALSE(background(woodOnly)) << describe(woodOnly);
        EXPECT_FALSE(background(glassOverSky)) << describe(glassOverSky);
        // Over wood the glass lets the red through and adds green; over the sky, no red.
        EXPECT_GT(glassOverWood[0], 40) << describe(glassOverWood);
        EXPECT_GT(glassOverWood[1], woodOnly[1] + 20)
            << describe(glassOverWood) << " over " << describe(woodOnly);
        EXPECT_LT(glassOverWood[0], woodOnly[0]) << describe(glassOverWood);
        EXPECT_LT(glassOverSky[0], 40) << describe(glassOverSky);
        EXPECT_GT(glassOverSky[2], 30) << "the sky shows through: " << describe(glassOverSky);
        // The two glass blocks are one merged geometry: no face between them.
        ASSERT_EQ(batches->getBoxBatches().size(), 2u);
        size_t buffers = 0;
        for (BoxInstanceBatch* batch : batches->getBoxBatches()) {
            buffers += batch->getOverrideRenderables().size();
        }
        EXPECT_EQ(buffers > 1, bufferVertices == 6);
        std::vector<std::array<Ogre::uint8, 3>> samples;
        for (const float x : {-0.9f, -0.5f, -0.1f, 0.1f, 0.5f, 0.9f}) {
            for (const float y : {0.1f, 0.5f, 0.9f}) {
                const Ogre::uint8* pixel = sample(x, y);
                samples.push_back({pixel[0], pixel[1], pixel[2]});
            }
        }
        if (firstSamples.empty()) {
            firstSamples = samples;
        } else {
            EXPECT_EQ(samples, firstSamples);
        }
        batches->removeBody(2);
        batches->update(0.0f);
    }
}

TEST_F(BatchManagerGl, TexturesGoIntoTheUnitsOfExactlyThatNameAndIntoShadowCasters) {
    Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
    Ogre::MaterialPtr caster = materials.create("Test/Caster", Ogre::RGN_DEFAULT);
    caster->getTechnique(0)->getPass(0)->createTextureUnitState()->setName("TransformTex");
    Ogre::MaterialPtr material = materials.create("Test/Bound", Ogre::RGN_DEFAULT);
    Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
    for (const char* name : {"TransformTex", "TransformTexture", "Other"}) {
        pass->createTextureUnitState()->setName(name);
    }
    material->getTechnique(0)->createPass()->createTextureUnitState()->setName("TransformTex");
    material->getTechnique(0)->setShadowCasterMaterial(caster);
    const Ogre::TexturePtr texture = batches->getTransformTexture();
    ASSERT_TRUE(texture);

    bindTextureToUnits("TransformTex", material, texture);
    for (Ogre::TextureUnitState* unit :
         {pass->getTextureUnitState(0), material->getTechnique(0)->getPass(1)->getTextureUnitState(0),
          caster->getTechnique(0)->getPass(0)->getTextureUnitState(0)}) {
        EXPECT_EQ(unit->getTextureName(), "TransformTex");
        // Unfiltered: nearest texel, no mipmaps.
        EXPECT_EQ(unit->getTextureFiltering(Ogre::FT_MIN), Ogre::FO_POINT);
        EXPECT_EQ(unit->getTextureFiltering(Ogre::FT_MAG), Ogre::FO_POINT);
        EXPECT_EQ(unit->getTextureFiltering(Ogre::FT_MIP), Ogre::FO_NONE);
        EXPECT_EQ(unit->getBindingType(), Ogre::TextureUnitState::BT_VERTEX);
    }
    EXPECT_TRUE(pass->getTextureUnitState(1)->getTextureName().empty());
    EXPECT_TRUE(pass->getTextureUnitState(2)->getTextureName().empty());

    // Setting a texture keeps the unit's filtering and binding.
    pass->getTextureUnitState(2)->setTextureFiltering(Ogre::TFO_TRILINEAR);
    setMaterialTexture("Other", Ogre::TEX_TYPE_1D, material, texture);
    EXPECT_EQ(pass->getTextureUnitState(2)->getTextureName(), "TransformTex");
    EXPECT_EQ(pass->getTextureUnitState(2)->getTextureFiltering(Ogre::FT_MIN), Ogre::FO_LINEAR);
    EXPECT_EQ(pass->getTextureUnitState(2)->getBindingType(), Ogre::TextureUnitState::BT_FRAGMENT);
    materials.remove(material);
    materials.remove(caster);
}

TEST_F(BatchManagerGl, TheQualitySettingScalesTheBlockTextureArrays) {
    // Full size with the manager of the fixture (no setting); a quarter at quality 0.
    ASSERT_NE(batches->getTextureArrays(), nullptr);
    const auto widths = [](const BatchManager& manager) {
        std::map<int32_t, uint32_t> out;
        for (const auto& [size, record] : manager.getTextureArrays()->getBlockArrays().getArrays()) {
            out[size] = record.texture ? uint32_t(record.texture->getWidth()) : 0u;
        }
        return out;
    };
    const std::map<int32_t, uint32_t> full = widths(*batches);
    ASSERT_FALSE(full.empty());
    for (const auto& [size, width] : full) {
        EXPECT_EQ(width, uint32_t(size)) << size;
    }
    batches->shutdown();
    batches.reset();
    GameSettings settings;
    settings.intSetting("TextureQuality") = 0;
    batches = partbatches::startBatches(engine.sceneManager);
    for (const auto& [size, width] : widths(*batches)) {
        EXPECT_EQ(width, uint32_t(size / 4)) << size;
    }
}

} // namespace
