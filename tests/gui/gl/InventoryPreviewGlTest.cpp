// The inventory's turning preview draws an item as the world draws it: a textured part in its own
// colour looks the same in the preview as the same part built in the world, drawn by the part
// batches of the game's scene from the same side. Every tool's model shows in its own colour,
// and a model the preview cannot draw leaves it empty instead of stopping the frame.
#include "../../character/SoundRecorder.h"
#include "BrasswickPaths.h"
#include "app/console/GlobalHooks.h"
#include "app/tasks/MutexManager.h"
#include "character/Inventory.h"
#include "gui/InventoryGui.h"
#include "gui/renderbox/RenderBoxScene.h"
#include "objects/client/BodyGraphicsProxy.h"
#include "objects/database/ItemDefinition.h"
#include "objects/database/ShapeManager.h"
#include "objects/database/ToolItemUuids.h"
#include "render/batches/BatchManager.h"
#include "support/GuiTestRoot.h"
#include "tools/ToolBox.h"

#include <Ogre.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The mean colour (0..255 per channel) of the picture's covered pixels and how many there are.
struct Coverage {
    std::array<double, 3> mean{};
    size_t pixels = 0;
};

Coverage coverageOf(const fs::path& picture) {
    Ogre::Image image;
    auto* file = new std::ifstream(picture, std::ios::binary);
    Ogre::DataStreamPtr stream(new Ogre::FileStreamDataStream(file));
    image.load(stream, "png");
    Coverage out;
    std::array<double, 3> sum{};
    for (uint32_t y = 0; y < image.getHeight(); ++y) {
        for (uint32_t x = 0; x < image.getWidth(); ++x) {
            const Ogre::ColourValue c = image.getColourAt(x, y, 0);
            if (c.a < 0.5f && c.r + c.g + c.b < 0.02f) {
                continue; // the cleared background
            }
            sum[0] += c.r * 255.0;
            sum[1] += c.g * 255.0;
            sum[2] += c.b * 255.0;
            ++out.pixels;
        }
    }
    for (size_t i = 0; i < 3 && out.pixels > 0; ++i) {
        out.mean[i] = sum[i] / double(out.pixels);
    }
    return out;
}

class InventoryPreviewGl : public ::testing::Test {
protected:
    void SetUp() override {
        output = fs::current_path() / "gui_gl_output";
        ASSERT_NO_FATAL_FAILURE(gui.start(output, 640, 480));
        shapes.emplace(
            ShapeManager::Paths::inFolder(fs::path(BRASSWICK_RUN_DIR) / "Data" / "Objects" / "Database"));
        shapes->loadShapeSets();
        batches.emplace(gui.engine.sceneManager);
        batches->init();
        const GuiArea area{0, 60, 640, 360};
        window.initialise(area, float(area.width) / 1920.0f, float(area.height) / 1080.0f);
        window.setInventory(std::make_shared<Inventory>());
    }
    void TearDown() override {
        window.destroyWidgets();
        if (batches) {
            batches->shutdown();
            batches.reset();
        }
    }

    // A part drawn from an image of its own (not the first layer) in a colour of its own.
    std::optional<ItemUuid> texturedColouredPart() const {
        for (const ItemUuid& uuid : shapes->getItemOrder()) {
            const ItemDefinition* item = shapes->getItem(uuid);
            if (item == nullptr || item->mesh.empty() || item->materials.empty()) {
                continue;
            }
            bool tinted = true;
            for (const std::string& material : item->materials) {
                tinted = tinted && material == "Materials/Parts/DifAsgNorColor";
            }
            const uint32_t colour = shapes->getDefaultColor(uuid);
            const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
            const bool coloured = std::max({r, g, b}) - std::min({r, g, b}) > 60;
            if (tinted && coloured && (shapes->getPackedTextureIndex(uuid) & 0xFF) != 0) {
                return uuid;
            }
        }
        return std::nullopt;
    }

    // The preview with the given tool box, held still and drawn into an offscreen target of its
    // own.
    void holdThePreviewStill(const std::shared_ptr<ToolBox>& tools) {
        window.setToolBox(tools);
        const std::shared_ptr<RenderBoxScene>& preview = window.getPreview();
        ASSERT_TRUE(preview);
        preview->autoRotation = false;
        preview->setFrameUpdates(false);
        preview->addOffscreenTarget(160, 160);
    }

    // Shows the weld tool; returns what the game log was told meanwhile.
    std::string showTheWeldTool() {
        std::string logged;
        consolePrintHook = [&](const char* text) { logged += text; };
        window.showPreview(weldToolUuid);
        resetGlobalHooks();
        return logged;
    }

    // The preview has no model, and its picture (saved under `pictureName`) is empty.
    void expectAnEmptyPreview(const std::string& pictureName) {
        EXPECT_EQ(window.getPreviewEntity(), nullptr);
        const fs::path picture = output / pictureName;
        ASSERT_TRUE(window.getPreview()->saveOffscreenTarget(0, picture.string()));
        EXPECT_EQ(coverageOf(picture).pixels, 0u);
    }

    MutexManager locks;
    AudioManager audio;
    fs::path output;
    GuiTestRoot gui;
    std::optional<ShapeManager> shapes;
    std::optional<BatchManager> batches;
    InventoryGui window;
};

} // namespace

TEST_F(InventoryPreviewGl, APartLooksInThePreviewAsItDoesBuiltInTheWorld) {
    const std::optional<ItemUuid> part = texturedColouredPart();
    ASSERT_TRUE(part) << "the part database has no textured, coloured part";

    // The preview, held still: the part tilted by 15 degrees, seen from -y.
    const std::shared_ptr<RenderBoxScene>& preview = window.getPreview();
    ASSERT_TRUE(preview);
    preview->autoRotation = false;
    preview->setFrameUpdates(false);
    preview->addOffscreenTarget(160, 160);
    window.showPreview(*part);
    ASSERT_NE(window.getPreviewEntity(), nullptr);
    const fs::path previewPicture = output / "inventory-preview-part.png";
    ASSERT_TRUE(preview->saveOffscreenTarget(0, previewPicture.string()));

    // The same part built in the world: a body of the game's batches, turned the same way,
    // seen from -y by a camera of the game's scene.
    Ogre::SceneManager* scene = gui.engine.sceneManager;
    auto body = std::make_shared<BodyGraphicsProxy>();
    BodyGraphicsProxy::MeshEntry entry;
    entry.uuid = *part;
    entry.colour = int32_t(shapes->getDefaultColor(*part));
    body->meshes.push_back(entry);
    const btQuaternion tilt(btVector3(1, 0, 0), float(Ogre::Math::PI / 12.0));
    batches->addBody(1, btTransform(tilt, btVector3(0, 0, 0)), body);
    batches->update(0.0f);
    const Ogre::Vector3 centre = window.getPreviewEntity()->getBoundingBox().getCenter() * 0.25f;
    Ogre::Camera* camera = scene->createCamera("InventoryPreviewWorldCamera");
    Ogre::SceneNode* eye = scene->getRootSceneNode()->createChildSceneNode();
    eye->attachObject(camera);
    camera->setNearClipDistance(0.05f);
    camera->setFOVy(Ogre::Degree(30.0f));
    eye->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
    eye->setPosition(Ogre::Vector3(centre.x, centre.y - 6.0f, centre.z));
    eye->lookAt(Ogre::Vector3(centre.x, centre.y, centre.z), Ogre::Node::TS_WORLD);
    Ogre::TexturePtr target = Ogre::TextureManager::getSingleton().createManual(
        "InventoryPreviewWorld", Ogre::RGN_DEFAULT, Ogre::TEX_TYPE_2D, 160, 160, 0, Ogre::PF_BYTE_RGBA,
        Ogre::TU_RENDERTARGET);
    Ogre::RenderTarget* world = target->getBuffer()->getRenderTarget();
    Ogre::Viewport* view = world->addViewport(camera);
    view->setBackgroundColour(Ogre::ColourValue(0, 0, 0, 0));
    view->setOverlaysEnabled(false);
    camera->setAspectRatio(1.0f);
    world->update();
    const fs::path worldPicture = output / "inventory-world-part.png";
    world->writeContentsToFile(worldPicture.string());

    const Coverage shown = coverageOf(previewPicture);
    const Coverage built = coverageOf(worldPicture);
    ASSERT_GT(shown.pixels, 100u) << "the preview drew nothing";
    ASSERT_GT(built.pixels, 100u) << "the world drew nothing";
    // The same image in the same colour: the shares of red, green and blue agree (the two views
    // light the part from their own sides, so the brightness may differ).
    const double shownSum = shown.mean[0] + shown.mean[1] + shown.mean[2];
    const double builtSum = built.mean[0] + built.mean[1] + built.mean[2];
    ASSERT_GT(shownSum, 30.0) << "the preview's part is black";
    ASSERT_GT(builtSum, 30.0);
    EXPECT_NEAR(shownSum / builtSum, 1.0, 0.6);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(shown.mean[i] / shownSum, built.mean[i] / builtSum, 0.02)
            << "channel " << i << ": preview " << shown.mean[0] << " " << shown.mean[1] << " "
            << shown.mean[2] << ", world " << built.mean[0] << " " << built.mean[1] << " " << built.mean[2];
    }

    world->removeAllViewports();
    Ogre::TextureManager::getSingleton().remove(target);
    scene->destroySceneNode(eye);
    scene->destroyCamera(camera);
    batches->removeBody(1);
}

namespace {

// A tool item and the flat colour its preview model shows (the pass colour of its material), if
// one colour is what it shows.
struct ToolCase {
    const char* name;
    const ItemUuid* item;
    std::optional<std::array<double, 3>> colour;
};

void PrintTo(const ToolCase& tool, std::ostream* out) {
    *out << tool.name;
}

const ToolCase toolCases[] = {
    {"ConnectTool", &connectToolUuid, std::array{0.2, 0.4, 0.9}},
    {"Sledgehammer", &sledgehammerUuid, std::array{0.45, 0.3, 0.2}},
    {"Lift", &liftToolUuid, std::array{0.9, 0.6, 0.1}},
    // Seen end on, the paint tool's pale brush head (a second, translucent material) covers
    // most of its handle.
    {"PaintTool", &paintToolUuid, std::nullopt},
    {"WeldTool", &weldToolUuid, std::array{0.3, 0.3, 0.35}},
    {"Handbook", &handbookUuid, std::array{0.6, 0.1, 0.1}},
};

class ToolPreviewGl : public InventoryPreviewGl, public ::testing::WithParamInterface<ToolCase> {
protected:
    // The tool box's preview entities live in the game's scene, as in the running game.
    void showTool(const ItemUuid& item) {
        tools = std::make_shared<ToolBox>();
        ASSERT_NE(tools->getPreviewEntity(gui.engine.sceneManager, item), nullptr);
        ASSERT_NO_FATAL_FAILURE(holdThePreviewStill(tools));
        window.showPreview(item);
    }

    std::shared_ptr<ToolBox> tools;
};

} // namespace

// The tool's model, drawn by the preview (the frame is drawn: an engine error would end the
// test), covers part of the picture, in the tool's colour where it has one.
TEST_P(ToolPreviewGl, ShowsTheToolInItsColour) {
    const ToolCase& tool = GetParam();
    ASSERT_NO_FATAL_FAILURE(showTool(*tool.item));
    EXPECT_NE(window.getPreviewEntity(), nullptr) << "the preview refused the tool's model";
    const fs::path picture = output / (std::string("inventory-preview-") + tool.name + ".png");
    ASSERT_TRUE(window.getPreview()->saveOffscreenTarget(0, picture.string()));
    const Coverage shown = coverageOf(picture);
    ASSERT_GT(shown.pixels, 300u) << "the preview drew nothing of the tool";
    const double shownSum = shown.mean[0] + shown.mean[1] + shown.mean[2];
    ASSERT_GT(shownSum, 30.0) << "the preview's tool is black";
    if (!tool.colour) {
        return;
    }
    const std::array<double, 3>& colour = *tool.colour;
    const double toolSum = colour[0] + colour[1] + colour[2];
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(shown.mean[i] / shownSum, colour[i] / toolSum, 0.03)
            << "channel " << i << ": " << shown.mean[0] << " " << shown.mean[1] << " " << shown.mean[2];
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolPreviewGl, ::testing::ValuesIn(toolCases),
                         [](const ::testing::TestParamInfo<ToolCase>& info) { return info.param.name; });

// A model whose material has no programs for the preview's scheme (one fixed-function pass, which
// this render system cannot draw) is refused: the preview stays empty, the game log says why,
// and the frame draws.
TEST_F(InventoryPreviewGl, AModelThePreviewCannotDrawLeavesItEmpty) {
    auto tools = std::make_shared<ToolBox>();
    Ogre::Entity* entity = tools->getPreviewEntity(gui.engine.sceneManager, weldToolUuid);
    ASSERT_NE(entity, nullptr);
    Ogre::MaterialManager::getSingleton().create("InventoryPreviewFixedFunction", Ogre::RGN_DEFAULT);
    entity->setMaterialName("InventoryPreviewFixedFunction");
    ASSERT_NO_FATAL_FAILURE(holdThePreviewStill(tools));
    EXPECT_NE(window.getPreview()->drawProblem(*entity), "");
    const std::string logged = showTheWeldTool();
    expectAnEmptyPreview("inventory-preview-undrawable.png");
    EXPECT_NE(logged.find(std::string("Inventory preview: ") + weldToolUuidText +
                          ": the material 'InventoryPreviewFixedFunction'"),
              std::string::npos)
        << logged;
}

// A model whose material fails to load while the preview checks it (its pass names a fragment
// program where the vertex program goes, as a mistaken material file may): the preview stays
// empty and the game log says why, and the engine's material scheme is the one it was, not the
// preview's, for whatever asks for a material's technique next.
TEST_F(InventoryPreviewGl, AModelWhoseMaterialFailsToLoadLeavesItEmptyAndTheSchemeAsItWas) {
    auto tools = std::make_shared<ToolBox>();
    Ogre::Entity* entity = tools->getPreviewEntity(gui.engine.sceneManager, weldToolUuid);
    ASSERT_NE(entity, nullptr);
    Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
    const Ogre::MaterialPtr material = materials.create("InventoryPreviewUnloadable", Ogre::RGN_DEFAULT);
    entity->setMaterial(material);
    // Unloaded, it loads again when next asked, and then loads its programs.
    material->unload();
    const Ogre::HighLevelGpuProgramPtr program =
        Ogre::HighLevelGpuProgramManager::getSingleton().createProgram(
            "InventoryPreviewFragment", Ogre::RGN_DEFAULT, "glsl", Ogre::GPT_FRAGMENT_PROGRAM);
    program->setSource("#version 330\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n");
    material->getTechnique(0)->getPass(0)->setVertexProgram("InventoryPreviewFragment", false);
    ASSERT_NO_FATAL_FAILURE(holdThePreviewStill(tools));
    const std::string scheme = materials.getActiveScheme();
    const std::string logged = showTheWeldTool();
    // Before anything draws the preview's target again, which sets its scheme for its drawing.
    EXPECT_EQ(materials.getActiveScheme(), scheme);
    expectAnEmptyPreview("inventory-preview-unloadable.png");
    EXPECT_NE(logged.find(std::string("Inventory preview: ") + weldToolUuidText +
                          ": InventoryPreviewFragment is a fragment program"),
              std::string::npos)
        << logged;
}
