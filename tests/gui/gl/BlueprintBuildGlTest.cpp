// Blueprints built in turn from the library of the GUI manager's windows, the host's own
// handlers serving each request as they come: the lift's creation carries the blueprint it was
// built from, so the export window offers that one, and saving it overwrites that blueprint
// alone.
#include "BlueprintGlFixture.h"

#include "app/settings/TextFile.h"
#include "gui/ExportGui.h"
#include "gui/ImportGui.h"
#include "net/ClientCommunication.h"
#include "persistence/SteamWorkshopItem.h"
#include "tools/BlueprintBuildRequest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class BlueprintBuildGl : public BlueprintGlFixture {
protected:
    void SetUp() override {
        BlueprintGlFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NO_FATAL_FAILURE(makeLift());
        startManager();
        // The player's lift, as the player would give it.
        manager->getImportGui().setLiftSource([this] { return lift; });
        manager->getExportGui().setLiftSource([this] { return lift; });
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
        putBlock(size);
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
