// Blueprints built in turn from the library of the GUI manager's windows, the host's own
// handlers serving each request as they come: the lift's creation carries the blueprint it was
// built from, so the export window offers that one, and saving it overwrites that blueprint
// alone.
#include "GuiManagerGlFixture.h"

#include "app/MutexManager.h"
#include "app/TextFile.h"
#include "gui/ExportGui.h"
#include "gui/ImportGui.h"
#include "net/ClientCommunication.h"
#include "objects/client/GameObjectManager.h"
#include "objects/database/ShapeManager.h"
#include "objects/lift/Lift.h"
#include "objects/model/ChildShape.h"
#include "objects/model/NetObjManagerBase.h"
#include "objects/physics/Physics.h"
#include "persistence/SteamWorkshopItem.h"
#include "persistence/SteamWorkshopManager.h"
#include "support/TempFolder.h"
#include "tools/BlueprintBuildRequest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t Ada = 76561198000000001ull;
constexpr ItemUuid WoodBlock = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");

// Makes this process the host: the registry is the authoritative one.
class LocalHost : public NetObjManagerBase {
public:
    void addNetObj(const std::shared_ptr<NetObj>&) override {}
    void updateNetObj(const std::shared_ptr<NetObj>&, float) override {}
};

class BlueprintBuildGl : public GuiManagerGlFixture {
protected:
    void SetUp() override {
        GuiManagerGlFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        shapes.emplace(
            ShapeManager::Paths::inFolder(fs::path(BRASSWICK_RUN_DIR) / "Data" / "Objects" / "Database"));
        shapes->loadShapeSets();
        physics = makeAligned<Physics>();
        physics->initWithWorkers(1);
        objects = std::make_unique<GameObjectManager>(physics);
        objects->initialize();
        objects->setOwnId(Ada);
        SteamWorkshopManager::Setup setup;
        setup.blueprintsFolder = folder.path / "Blueprints";
        setup.tempFolder = folder.path / "Temp";
        setup.steamId = Ada;
        fs::create_directories(setup.blueprintsFolder);
        workshop.emplace(setup);
        lift = objects->createLift(Ada, btVector3(0.0f, 0.0f, 0.0f), 0);
        ASSERT_TRUE(lift);
        // The player's lift, as the player would give it.
        manager->getImportGui().setLiftSource([this] { return lift; });
        manager->getExportGui().setLiftSource([this] { return lift; });
    }
    void TearDown() override {
        GuiManagerGlFixture::TearDown();
        lift.reset();
        workshop.reset();
        objects->shutdown();
        objects.reset();
        physics->shutdown();
    }

    ImportGui& library() { return manager->getImportGui(); }
    ExportGui& exporter() { return manager->getExportGui(); }

    // The host serves the requests the windows queued, then the GUI manager runs a frame.
    void serveAndFrame() {
        ClientRequestQueues& queues = objects->getQueues();
        while (!queues.clearLift.empty()) {
            host.handleClearLift(queues.clearLift.popFront(), Ada);
        }
        while (!queues.blueprint.empty()) {
            host.handleBlueprintOnLift(queues.blueprint.popFront(), Ada);
        }
        manager->update(0.02f);
    }

    // A creation of one block made by hand on the lift, saved under the name, then deleted from
    // the lift through the export window.
    std::shared_ptr<SteamWorkshopItem> saveBlock(const Vec3i& size, const std::string& name,
                                                 const std::string& description) {
        const auto body = objects->createStaticBody(btTransform::getIdentity());
        const auto part = objects->createChildShape(
            {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, ShapeManager::getInstance()->createBoxShape(WoodBlock, 0, size));
        objects->attachChildShape(body, part);
        lift->attachBody(body);
        exporter().setVisible(true);
        exporter().getNameBox()->setOnlyText(name);
        exporter().getDescriptionBox()->setOnlyText(description);
        EXPECT_TRUE(exporter().save());
        library().setVisible(false, false);
        exporter().setVisible(true);
        exporter().removeCreation();
        serveAndFrame();
        EXPECT_TRUE(lift->getBodies().empty());
        return workshop->findLocalItemByName(blueprintwidgets::toWide(name));
    }

    // The library's build of the named blueprint, served by the host.
    void build(const std::shared_ptr<SteamWorkshopItem>& item) {
        library().setVisible(true, false);
        for (size_t i = 0; i < library().getItemCount(); ++i) {
            if (library().getItem(i) == item) {
                library().selectItem(i);
            }
        }
        ASSERT_EQ(library().getSelectedItem(), item);
        library().buildSelected();
        serveAndFrame();
        ASSERT_FALSE(lift->getBodies().empty()) << "the host built it on the lift";
    }

    MutexManager locks;
    LocalHost localHost;
    TempFolder folder;
    std::optional<ShapeManager> shapes;
    std::shared_ptr<Physics> physics;
    std::unique_ptr<GameObjectManager> objects;
    std::optional<SteamWorkshopManager> workshop;
    std::shared_ptr<Lift> lift;
    ClientCommunication host{nullptr};
};

} // namespace

// "Car" built, the lift emptied, "Boat" built: the export window offers each in its turn (the
// first one too), and saving the boat overwrites the boat's blueprint, never the car's.
TEST_F(BlueprintBuildGl, EachBuiltCreationOffersTheBlueprintItWasBuiltFromAndSavesOverIt) {
    const auto car = saveBlock({1, 1, 1}, "Car", "Four wheels.");
    const auto boat = saveBlock({3, 1, 1}, "Boat", "It floats.");
    ASSERT_TRUE(car && boat);
    const std::string carFile = readTextFile(car->blueprintFile);
    const std::string boatFile = readTextFile(boat->blueprintFile);
    ASSERT_NE(carFile, boatFile);

    build(car);
    exporter().setVisible(true);
    EXPECT_EQ(exporter().getNameBox()->getOnlyText(), "Car");
    EXPECT_EQ(exporter().getDescriptionBox()->getOnlyText(), "Four wheels.");
    exporter().removeCreation();
    serveAndFrame();
    ASSERT_TRUE(lift->getBodies().empty());

    build(boat);
    EXPECT_EQ(lift->getLibraryItem().lock(), boat);
    exporter().setVisible(true);
    EXPECT_EQ(exporter().getNameBox()->getOnlyText(), "Boat");
    EXPECT_EQ(exporter().getDescriptionBox()->getOnlyText(), "It floats.");
    exporter().saveClicked();
    ASSERT_TRUE(exporter().getOverwritePrompt()->getVisible()) << "the boat's own name exists";
    ASSERT_TRUE(exporter().save());
    EXPECT_EQ(readTextFile(car->blueprintFile), carFile) << "the car's blueprint is untouched";
    EXPECT_EQ(readTextFile(boat->blueprintFile), boatFile);
    EXPECT_EQ(workshop->getItems().size(), 2u);
}
