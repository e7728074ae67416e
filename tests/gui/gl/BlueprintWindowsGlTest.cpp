// The blueprint export window and the library on a real engine, toolkit and part database:
// saving the lift's creation as a blueprint folder (and every way a save is refused), the
// library opening with it selected, building the chosen one on an empty lift, the questions
// that Escape closes first, deleting and the empty library, sharing one on the Workshop, and the
// library's two grids scrolling with their bars and the wheel.
#include "BlueprintGlFixture.h"

#include "app/settings/TextFile.h"
#include "gui/BlueprintWindowWidgets.h"
#include "gui/ExportGui.h"
#include "gui/ImportGui.h"
#include "gui/state/HudState.h"
#include "persistence/SteamWorkshopItem.h"
#include "persistence/SteamWorkshopManager.h"
#include "persistence/blueprint/BlueprintWriter.h"
#include "platform/steam/SteamApi.h"
#include "platform/steam/SteamStandIn.h"
#include "platform/steam/WorkshopStore.h"
#include "support/ScopedEnv.h"

#include <OgreImage.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The width and height stored in a PNG file's header (0 when it is not one).
std::pair<uint32_t, uint32_t> pngSize(const fs::path& file) {
    // A PNG starts with 8 signature bytes, then the first chunk's length and type in 8 more, then
    // width and height in 4 bytes each, so 24 bytes hold all that is needed. A shorter file fails
    // the read and gives 0 x 0.
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> head(24);
    if (!in.read(reinterpret_cast<char*>(head.data()), 24) || head[1] != 'P' || head[2] != 'N' ||
        head[3] != 'G') {
        return {0, 0};
    }
    // PNG numbers are stored with the highest byte first: 00 00 00 80 gives 128. Each byte is
    // widened to an unsigned 32-bit value before the shift, since a high byte moved up by 24 bits
    // would not fit a signed int.
    const auto be = [&](size_t at) {
        return (uint32_t(head[at]) << 24) | (uint32_t(head[at + 1]) << 16) | (uint32_t(head[at + 2]) << 8) |
               uint32_t(head[at + 3]);
    };
    return {be(16), be(20)};
}

// Gives each test a lift and the two windows as its own members, without a GUI manager. No manager
// frame updates these windows, so a test that needs a window's update calls it itself.
class BlueprintWindowsGl : public BlueprintGlFixture {
protected:
    void SetUp() override {
        BlueprintGlFixture::SetUp();
        // A fatal assertion in the base SetUp leaves only that function. Without this check the
        // code below would go on with a physics world or object manager that was never made.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NO_FATAL_FAILURE(makeLift());
        // On 640 x 480 the 16:9 box is 640 x 360 with its top at 60, so both scales are a third.
        const GuiArea area = fitGuiArea(640, 480);
        // The lambda reads the fixture's member at each call, so the window sees whichever lift is
        // there at that moment.
        library.setLiftSource([this] { return lift; });
        exporter.setLiftSource([this] { return lift; });
        // The exporter needs the library for a finished save, which opens it with the new
        // blueprint selected.
        exporter.setLibrary(&library);
        library.initialise(area, area.scaleX(), area.scaleY());
        exporter.initialise(area, area.scaleX(), area.scaleY());
        // The HUD state is shared by the whole process; an alert left by an earlier test could
        // otherwise satisfy a check here.
        HudState::shared().reset();
    }
    void TearDown() override {
        // The exporter refers to the library and is shut down first. Both go before the base class
        // drops the lift, the workshop manager and the object manager they work with.
        exporter.shutdown();
        library.shutdown();
        BlueprintGlFixture::TearDown();
    }

    // The blueprint folders in the library folder.
    std::vector<fs::path> blueprintFolders() const {
        // The directory iterator throws when the folder is missing or is a plain file, so this can
        // be used only while the library folder exists.
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(folder.path / "Blueprints")) {
            if (entry.is_directory() && entry.path().filename() != "Temp") {
                out.push_back(entry.path());
            }
        }
        return out;
    }

    // Members are destroyed in reverse order, the exporter before the library it points to, and
    // both before the base class's engine root.
    ImportGui library;
    ExportGui exporter;
};

} // namespace

// A blueprint's picture may be another player's file: only a PNG within 8 MiB and 2048 x 2048
// pixels' worth is decoded; anything else leaves the box empty.
TEST_F(BlueprintWindowsGl, APictureThatIsNotASmallPngIsNeitherReadNorShown) {
    MyGUI::ImageBox* box = MyGUI::Gui::getInstance().createWidget<MyGUI::ImageBox>(
        "ImageBox", MyGUI::IntCoord(0, 0, 64, 64), MyGUI::Align::Default, "Main");
    const auto write = [&](const std::string& name, const std::string& bytes) {
        const fs::path file = folder.path / name;
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before the path is returned.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    };
    // A real picture made by the engine is the control case, and its bytes are the raw material
    // for two of the refused files.
    Ogre::Image small(Ogre::PF_BYTE_RGBA, 4, 4);
    small.setTo(Ogre::ColourValue::Red);
    const fs::path good = folder.path / "good.png";
    small.save(good.string());
    std::string header = readTextFile(good).substr(0, 24);
    // Bytes 16 to 23 hold the width and height; both become 0x000186a0, which is 100000. The
    // explicit length of 8 is needed because the literal begins with a zero byte and would
    // otherwise end there.
    const std::string huge = header.replace(16, 8, std::string("\x00\x01\x86\xa0\x00\x01\x86\xa0", 8));
    struct Case {
        const char* what;
        fs::path file;
    };
    // Each file isolates one reason for refusal. The huge one is just 88 bytes long, so its pixel
    // size has to be what stops it; the large one starts as a valid 4 x 4 picture and fails on its
    // 9 MiB of added zeros.
    const Case refused[] = {
        {"missing", folder.path / "missing.png"},
        {"empty", write("empty.png", "")},
        {"not a PNG", write("text.png", std::string(64, 'x'))},
        {"100000 x 100000 in its header", write("huge.png", huge + std::string(64, '\0'))},
        {"larger than 8 MiB", write("large.png", readTextFile(good) + std::string(9u << 20, '\0'))},
    };
    for (const Case& one : refused) {
        EXPECT_FALSE(blueprintwidgets::showPictureFile(box, one.file)) << one.what;
        // Textures are looked up by the file's path, so a null result shows that the refused file
        // left no texture behind.
        EXPECT_EQ(MyGUI::RenderManager::getInstance().getTexture(one.file.string()), nullptr) << one.what;
    }
    // The same box accepts the good file, so the refusals above come from the files and not from
    // the widget.
    ASSERT_TRUE(blueprintwidgets::showPictureFile(box, good));
    const MyGUI::ITexture* shown = MyGUI::RenderManager::getInstance().getTexture(good.string());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->getWidth(), 4);
    // The widget belongs to the toolkit and not to the fixture, so the test removes it itself.
    MyGUI::Gui::getInstance().destroyWidget(box);
}

TEST_F(BlueprintWindowsGl, SavingWritesTheFolderWithItsPictureAndOpensTheLibraryOnIt) {
    const auto body = putBlock({2, 3, 4});
    exporter.setVisible(true);
    ASSERT_TRUE(exporter.isVisible());
    ASSERT_EQ(exporter.getPartsGrid()->getItemCount(), 1u);
    // With false as the second argument a wrong data type gives null instead of an exception,
    // which the next line then reports.
    const auto* part = exporter.getPartsGrid()->getItemDataAt<ExportGui::ShapeData>(0, false);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->uuid, WoodBlock);
    // The block of 2 x 3 x 4 cells is one row in the grid with a count of 24, not one piece.
    EXPECT_EQ(part->count, 24) << "a block counts its cells";
    EXPECT_EQ(exporter.getNameBox()->getOnlyText(), ExportGui::UnnamedTitle);

    exporter.getNameBox()->setOnlyText("Cart");
    // No blueprint is called Cart yet, so the click saves at once without the overwrite question.
    exporter.saveClicked();
    EXPECT_FALSE(exporter.isVisible());
    const std::vector<fs::path> folders = blueprintFolders();
    ASSERT_EQ(folders.size(), 1u);
    // The file holds exactly the writer's text for this body, with one newline at the end.
    EXPECT_EQ(readTextFile(folders[0] / "blueprint.json"), blueprintJsonText({body}) + "\n");
    EXPECT_TRUE(fs::is_regular_file(folders[0] / "description.json"));
    EXPECT_EQ(pngSize(folders[0] / "icon.png"), std::make_pair(128u, 128u));

    // The library opens on it; the lift holds it, so "Build" waits.
    ASSERT_TRUE(library.isVisible());
    const auto selected = library.getSelectedItem();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->name, L"Cart");
    EXPECT_EQ(selected->description, utf8ToWide(ExportGui::Placeholder))
        << "an untouched description is stored";
    EXPECT_EQ(selected->creatorId, Ada);
    // Its cell shows the picture's copy, read from outside the toolkit's folders.
    const MyGUI::ITexture* picture =
        MyGUI::RenderManager::getInstance().getTexture(selected->iconCopyFile.string());
    ASSERT_NE(picture, nullptr) << selected->iconCopyFile;
    EXPECT_EQ(picture->getWidth(), 128);
    EXPECT_EQ(picture->getHeight(), 128);
    EXPECT_FALSE(library.getBuildButton()->getEnabled());
    EXPECT_EQ(library.hoverTextOf("Build"), " THE LIFT IS ALREADY OCCUPIED ");
    EXPECT_EQ(library.hoverTextOf("Share"), " UPLOAD TO WORKSHOP ");
    EXPECT_EQ(library.getShapeGrid()->getItemCount(), 1u);
    // The lift refers to the record weakly, so lock gives null once the record is gone. Saving
    // ties the lift to the blueprint just written.
    EXPECT_EQ(lift->getLibraryItem().lock(), selected);
}

TEST_F(BlueprintWindowsGl, AnOverwriteAsksFirstAndAFailedOrForeignSaveKeepsTheWindow) {
    putBlock({1, 1, 1});
    exporter.setVisible(true);
    exporter.getNameBox()->setOnlyText("Cart");
    // save writes straight away, while saveClicked first asks when the name is taken. The tests
    // use the former where the question is not the subject.
    ASSERT_TRUE(exporter.save());
    // Each successful save opens the library, so it is closed again before the exporter is used
    // for the next step.
    library.setVisible(false, false);

    // The same name in other letters: the question first; Escape's close shuts only it.
    exporter.setVisible(true);
    exporter.getNameBox()->setOnlyText("CART");
    // Names are compared without regard to case, so CART meets the existing Cart and the click
    // stops at the question.
    exporter.saveClicked();
    EXPECT_TRUE(exporter.getOverwritePrompt()->getVisible());
    exporter.setVisible(false);
    EXPECT_FALSE(exporter.getOverwritePrompt()->getVisible());
    EXPECT_TRUE(exporter.isVisible());
    ASSERT_TRUE(exporter.save());
    ASSERT_EQ(blueprintFolders().size(), 1u) << "the old folder was written again";
    ASSERT_EQ(workshop->getItems().size(), 1u);
    EXPECT_EQ(workshop->getItems()[0]->name, L"Cart") << "the overwritten blueprint keeps its name";

    // Another player's blueprint of that name is refused.
    workshop->getItems()[0]->creatorId = Ada + 1;
    // The record now carries an id other than Ada's, so the same name that was overwritten above
    // must be refused, and the window stays open with the player's text.
    exporter.setVisible(true);
    exporter.getNameBox()->setOnlyText("Cart");
    EXPECT_FALSE(exporter.save());
    EXPECT_TRUE(exporter.isVisible());
    EXPECT_EQ(HudState::shared().getAlertText(), ExportGui::NotCreatorAlert);

    // A library folder that cannot hold a new folder: told, the window stays, nothing listed.
    fs::remove_all(folder.path / "Blueprints");
    // A plain file now stands where the folder was, so no subfolder can be created in it.
    folder.write("Blueprints", "not a folder");
    // A new name keeps this case clear of the ownership refusal above; what remains is the failed
    // write, with its own alert.
    exporter.getNameBox()->setOnlyText("Boat");
    EXPECT_FALSE(exporter.save());
    EXPECT_TRUE(exporter.isVisible());
    EXPECT_EQ(HudState::shared().getAlertText(), ExportGui::SaveFailedAlert);
}

TEST_F(BlueprintWindowsGl, TheLibraryBuildsTheChosenBlueprintOnAnEmptyLiftOnly) {
    const auto body = putBlock({1, 2, 1});
    exporter.setVisible(true);
    exporter.getNameBox()->setOnlyText("Tower");
    ASSERT_TRUE(exporter.save());
    const auto saved = library.getSelectedItem();
    ASSERT_TRUE(saved);
    // Nothing in this test serves the queues, so their sizes show exactly what the window has
    // sent.
    ClientRequestQueues& queues = objects->getQueues();

    // Occupied lift: nothing is sent, the window closes all the same.
    library.setVisible(true, false);
    library.buildSelected();
    EXPECT_FALSE(library.isVisible());
    EXPECT_EQ(queues.blueprint.size(), 0u);

    // The lift is emptied directly, without a request, so the queues stay untouched.
    lift->removeAllBodies();
    ASSERT_TRUE(lift->getBodies().empty());
    library.setVisible(true, false);
    ASSERT_EQ(library.getItemCount(), 1u);
    library.buildSelected();
    EXPECT_FALSE(library.isVisible());
    ASSERT_EQ(queues.blueprint.size(), 1u);
    // The reference points into the queue and stays good because nothing is popped while it is
    // used.
    const BlueprintBuildRequest& request = queues.blueprint.front();
    EXPECT_EQ(request.liftId, lift->getId());
    // The length is that of the text before compression; the content itself travels in the
    // compressed bytes.
    EXPECT_EQ(request.textLength, readTextFile(saved->blueprintFile).size());
    EXPECT_FALSE(request.compressed.empty());
    // The workshop manager remembers, weakly, which record the request came from, as the checked
    // request fields do not name it.
    EXPECT_EQ(workshop->pendingBuildItem.lock(), saved);

    // A file larger than a build request carries is refused with a word to the player.
    std::ofstream(saved->blueprintFile, std::ios::binary | std::ios::app)
        << std::string(BlueprintBuildRequest::MaxTextBytes + 1, ' ');
    // The appended blanks leave the JSON valid, so the size is the reason for the refusal. The
    // stream above was a temporary and has already written them out.
    library.setVisible(true, false);
    library.buildSelected();
    // The one request is still the earlier one; the oversized file added none.
    EXPECT_EQ(queues.blueprint.size(), 1u);
    EXPECT_EQ(HudState::shared().getAlertText(), ImportGui::TooLargeAlert);
}

TEST_F(BlueprintWindowsGl, DeletingAsksFirstAndTheEmptyLibrarySaysSo) {
    putBlock({1, 1, 1});
    exporter.setVisible(true);
    exporter.getNameBox()->setOnlyText("Cart");
    ASSERT_TRUE(exporter.save());
    ASSERT_EQ(library.getItemCount(), 1u);

    library.getDeleteQuestion()->setVisible(true);
    // The second argument marks a close by Escape: with a question open it takes away the question
    // and leaves the library. Passing false closes the whole window.
    library.setVisible(false, true);
    EXPECT_FALSE(library.isQuestionVisible());
    EXPECT_TRUE(library.isVisible()) << "Escape closes only the question";

    // A weak reference is taken because a shared one would itself keep the record alive and defeat
    // the check after the deletion.
    const std::weak_ptr<SteamWorkshopItem> held = library.getSelectedItem();
    library.deleteSelected();
    EXPECT_TRUE(held.expired()) << "no one keeps a deleted record";
    EXPECT_TRUE(blueprintFolders().empty());
    EXPECT_EQ(library.getItemCount(), 0u);
    // With nothing left to select, the title box carries the notice and both text boxes are
    // disabled, so no text can be entered for a blueprint that does not exist.
    EXPECT_EQ(library.getTitleBox()->getOnlyText(), ImportGui::EmptyTitle);
    EXPECT_FALSE(library.getTitleBox()->getEnabled());
    EXPECT_FALSE(library.getDescriptionBox()->getEnabled());
    EXPECT_FALSE(library.getWorkshopButton()->getVisible());
    EXPECT_FALSE(lift->getLibraryItem().lock());

    // The export window's delete empties the lift through message 145.
    exporter.setVisible(true);
    exporter.getDeletePrompt()->setVisible(true);
    exporter.removeCreation();
    EXPECT_FALSE(exporter.isVisible());
    ASSERT_EQ(objects->getQueues().clearLift.size(), 1u);
    // The request names the lift by its id, which the queue holds as an unsigned 32-bit number.
    // The block stays on the lift here, since no host serves the queue.
    EXPECT_EQ(objects->getQueues().clearLift.front(), uint32_t(lift->getId()));
}

TEST_F(BlueprintWindowsGl, ABlueprintFolderWithoutItsFileLeavesTheListButStays) {
    putBlock({1, 1, 1});
    exporter.setVisible(true);
    exporter.getNameBox()->setOnlyText("Cart");
    ASSERT_TRUE(exporter.save());
    const std::vector<fs::path> folders = blueprintFolders();
    ASSERT_EQ(folders.size(), 1u);
    // Only the blueprint file is taken away. The refresh must drop the entry from the list without
    // treating the rest of the folder as its own to delete.
    fs::remove(folders[0] / "blueprint.json");
    library.refreshList();
    EXPECT_EQ(library.getItemCount(), 0u);
    EXPECT_TRUE(fs::is_regular_file(folders[0] / "description.json")) << "the folder and its content stay";
}

TEST_F(BlueprintWindowsGl, SharingUploadsTheBlueprintWithItsPictureAndShowsTheProgress) {
    ScopedEnv store("BRASSWICK_WORKSHOP_DIR", (folder.path / "Workshop").c_str());
    ScopedEnv networking("BRASSWICK_STEAM_NETWORKING", "0");
    ScopedEnv steamId("BRASSWICK_STEAM_ID", std::to_string(Ada).c_str());
    ScopedEnv persona("BRASSWICK_PERSONA", "Ada Tinker");
    ScopedEnv fail("BRASSWICK_STEAM_FAIL", nullptr);
    // The environment is prepared before this call so that it is in place when Steam starts; the
    // scoped variables end with the test.
    ASSERT_TRUE(SteamAPI_Init());
    // The fixture's workshop manager was set up without a Steam context, so it is replaced by one
    // that has it, on the same folders and for the same player.
    SteamWorkshopManager::Setup setup;
    setup.blueprintsFolder = folder.path / "Blueprints";
    setup.tempFolder = folder.path / "Temp";
    setup.steamId = Ada;
    setup.personaName = "Ada Tinker";
    setup.steam = SteamUserContext::process();
    workshop.reset();
    workshop.emplace(setup);

    putBlock({1, 2, 1});
    exporter.setVisible(true);
    exporter.getNameBox()->setOnlyText("Cart");
    ASSERT_TRUE(exporter.save());
    ASSERT_TRUE(library.isVisible());
    const auto cart = library.getSelectedItem();
    ASSERT_TRUE(cart);
    // An id of 0 means the blueprint has not been published yet.
    ASSERT_EQ(cart->fileId, 0u);

    // The new item's id arrives with the callbacks; the upload starts then.
    library.shareSelected();
    // No id has arrived, so there is no upload to show and the panel stays hidden.
    EXPECT_FALSE(library.getLoadingPanel()->getVisible());
    SteamAPI_RunCallbacks();
    ASSERT_NE(cart->fileId, 0u);
    EXPECT_TRUE(library.getLoadingPanel()->getVisible());
    EXPECT_FALSE(library.getButtonPanel()->getVisible());
    // An update alone does not finish the upload; it takes another run of the callbacks, further
    // below.
    library.update();
    EXPECT_TRUE(library.getLoadingPanel()->getVisible()) << "uploading until the callbacks run";
    EXPECT_GT(library.getProgressBar()->getProgressRange(), 0u) << "the upload's bytes";
    EXPECT_TRUE(SteamStandIn::instance()->overlayWebPages().empty());

    // The second run completes the upload and the update after it lets the window react: the
    // buttons return, sharing becomes updating, and the item's page opens once.
    SteamAPI_RunCallbacks();
    library.update();
    EXPECT_FALSE(library.getLoadingPanel()->getVisible());
    EXPECT_TRUE(library.getButtonPanel()->getVisible());
    EXPECT_TRUE(library.getWorkshopButton()->getVisible());
    EXPECT_EQ(library.getShareButton()->getCaption(), "UPDATE");
    ASSERT_EQ(SteamStandIn::instance()->overlayWebPages().size(), 1u);
    EXPECT_NE(SteamStandIn::instance()->overlayWebPages()[0].find("/sharedfiles/filedetails/?id=" +
                                                                  std::to_string(cart->fileId)),
              std::string::npos);

    // The store holds the blueprint, a JPEG picture and its creator's name.
    WorkshopStore workshopStore(folder.path / "Workshop");
    // A separate store object reads the item back from the folder, so the checks see what was
    // really written and not what the window remembers.
    const auto record = workshopStore.readItem(cart->fileId);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->owner, Ada);
    EXPECT_EQ(record->title, "Cart");
    EXPECT_EQ(record->tags, std::vector<std::string>{"Blueprint"});
    EXPECT_EQ(record->keyValueTags,
              (std::vector<std::pair<std::string, std::string>>{{"creator_name", "Ada Tinker"}}));
    EXPECT_EQ(readTextFile(workshopStore.contentFolder(cart->fileId) / "blueprint.json"),
              readTextFile(cart->blueprintFile));
    std::ifstream picture(workshopStore.previewFile(cart->fileId), std::ios::binary);
    unsigned char head[2] = {};
    ASSERT_TRUE(picture.read(reinterpret_cast<char*>(head), 2));
    // A JPEG file begins with the bytes FF D8. The blueprint's own icon is a PNG, so the picture
    // was converted for the upload.
    EXPECT_EQ(head[0], 0xFF);
    EXPECT_EQ(head[1], 0xD8);

    library.setVisible(false, false);
    // The workshop manager holds the Steam context and has to go before Steam is shut down. The
    // base TearDown then resets an empty optional, which does nothing.
    workshop.reset();
    SteamAPI_Shutdown();
}

// A blueprint folder without a picture gets icon.png of its own from "make new thumbnail",
// which the library's cell then shows.
TEST_F(BlueprintWindowsGl, ANewThumbnailForAFolderWithoutAPictureWritesItsIconPng) {
    putBlock({1, 2, 1});
    exporter.setVisible(true);
    exporter.getNameBox()->setOnlyText("Cart");
    ASSERT_TRUE(exporter.save());
    const auto cart = library.getSelectedItem();
    ASSERT_TRUE(cart);
    fs::remove(cart->folder / "icon.png");
    // Deleting the file is not enough, as the record still knows its path; clearing it makes the
    // record look like one from a folder that had no picture.
    cart->iconFile.clear();
    // Saving may have set an alert; a clean state makes the check below speak for the thumbnail
    // alone.
    HudState::shared().reset();

    library.makeThumbnail();
    EXPECT_EQ(cart->iconFile, cart->folder / "icon.png");
    EXPECT_EQ(pngSize(cart->folder / "icon.png"), std::make_pair(128u, 128u));
    EXPECT_NE(HudState::shared().getAlertText(), ImportGui::UnreadableAlert);
    EXPECT_EQ(pngSize(cart->iconCopyFile), std::make_pair(128u, 128u)) << "the cell's copy";
}

// Blueprints the library refuses (too large for a build, a cell beyond the lift's reach, a
// malformed part id) say so, cannot be built or pictured, and no request leaves; the next good
// one builds again.
TEST_F(BlueprintWindowsGl, ARefusedBlueprintShowsAsSuchAndIsNeverSentToTheLift) {
    // One wood block of a single cell, in the form the writer uses. The refused texts are made
    // from it by one change each, so each has one reason to fail.
    const std::string good =
        R"({"bodies":[{"childs":[{"bounds":{"x":1,"y":1,"z":1},"color":"7eddde","pos":{"x":0,"y":0,"z":0},)"
        R"("shapeId":"a6c6ce30-dd47-4587-b475-085d55c6a3b4","xaxis":1,"zaxis":3}]}],"version":1})";
    std::string farAway = good;
    // The first "x":0 in the text is the position, since the bounds come earlier but have an x of
    // 1. The five characters replaced are the key, the colon and the 0.
    farAway.replace(farAway.find(R"("x":0)"), 5, R"("x":99999999)");
    std::string badId = good;
    // Eight characters replace eight, so the id keeps its length and its dashes and fails just
    // because z is not a hexadecimal digit.
    badId.replace(badId.find("a6c6ce30"), 8, "zzzzzzzz");
    // The blanks alone reach the limit, so the text exceeds it by the length of the good
    // blueprint.
    const std::string tooLarge = good + std::string(BlueprintBuildRequest::MaxTextBytes, ' ');
    struct Case {
        const char* what;
        std::string text;
    };
    const Case refused[] = {
        {"beyond the lift's reach", farAway}, {"a malformed id", badId}, {"too large", tooLarge}};
    ClientRequestQueues& queues = objects->getQueues();
    for (const Case& one : refused) {
        // The folder of the case before is removed so that the library lists one blueprint. The
        // paths come from a finished vector, so deleting does not disturb a running directory
        // walk.
        for (const fs::path& old : blueprintFolders()) {
            fs::remove_all(old);
        }
        folder.write("Blueprints/Refused/blueprint.json", one.text);
        folder.write("Blueprints/Refused/description.json", R"({"name":"Refused","description":"Mine."})");
        workshop->refreshSubscribedItems();
        library.setVisible(true, false);
        ASSERT_EQ(library.getItemCount(), 1u) << one.what;
        EXPECT_TRUE(library.isSelectedRefused()) << one.what;
        // The description on disk is "Mine."; the box shows the refusal in its place.
        EXPECT_EQ(library.getDescriptionBox()->getOnlyText(), ImportGui::UnreadableAlert) << one.what;
        EXPECT_FALSE(library.getBuildButton()->getEnabled()) << one.what;
        EXPECT_EQ(library.hoverTextOf("Build"), " THIS BLUEPRINT CANNOT BE READ ") << one.what;
        EXPECT_EQ(library.getShapeGrid()->getItemCount(), 0u) << one.what;
        // Called directly, past the disabled button: the build itself has to refuse as well.
        library.buildSelected();
        EXPECT_EQ(queues.blueprint.size(), 0u) << one.what;
        library.setVisible(false, false);
        // The record is taken out of the manager too, so that the next case does not meet the old
        // one.
        workshop->removeItem(workshop->getItems()[0]);
    }

    folder.write("Blueprints/Good/blueprint.json", good);
    workshop->refreshSubscribedItems();
    library.setVisible(true, false);
    ASSERT_EQ(library.getItemCount(), 1u);
    EXPECT_FALSE(library.isSelectedRefused());
    // The lift holds no body in this test, so a readable blueprint is all the button needs.
    EXPECT_TRUE(library.getBuildButton()->getEnabled());
    library.buildSelected();
    EXPECT_EQ(queues.blueprint.size(), 1u);
}

// Both of the library's grids follow their scroll bars through the toolkit's own input: pressing
// a bar's lower arrow shows the grid further down by the bar's position, and a wheel turn over a
// cell scrolls the grid and brings its bar to where the grid now stands.
TEST_F(BlueprintWindowsGl, TheLibrarysGridsScrollWithTheirBarsAndTheWheel) {
    // One blueprint holding every part the database can place, in a list of many copies of it.
    const auto body = objects->createStaticBody(btTransform::getIdentity());
    int x = 0;
    for (const ItemUuid& uuid : shapes->getItemOrder()) {
        // A block takes its size from the caller, while other parts have a fixed shape. A part
        // that cannot be made gives null; it is skipped and uses up no place in the row.
        std::shared_ptr<Shape> shape =
            shapes->isBlock(uuid) ? shapes->createBoxShape(uuid, 0, {1, 1, 1}) : shapes->createShape(uuid, 0);
        if (shape) {
            objects->attachChildShape(body,
                                      objects->createChildShape({x, 0, 0}, {1, 0, 0}, {0, 0, 1}, shape));
            x += 4;
        }
    }
    lift->attachBody(body);
    exporter.setVisible(true);
    exporter.getNameBox()->setOnlyText("Every part");
    ASSERT_TRUE(exporter.save());
    const std::vector<fs::path> saved = blueprintFolders();
    ASSERT_EQ(saved.size(), 1u);
    // The copies are made behind the manager's back, so the list changes only after the scan
    // below: the saved blueprint and 40 copies make 41.
    for (int copy = 0; copy < 40; ++copy) {
        fs::copy(saved[0], folder.path / "Blueprints" / ("Copy" + std::to_string(copy)),
                 fs::copy_options::recursive);
    }
    workshop->scanLocalBlueprints();
    library.setVisible(true, false);
    ASSERT_EQ(library.getItemCount(), 41u);
    library.selectItem(0);
    MyGUI::Widget* partsTab = library.getRoot()->findWidget("Parts");
    ASSERT_NE(partsTab, nullptr);
    MyGUI::InputManager& input = MyGUI::InputManager::getInstance();
    // The toolkit sends a press to the widget under the pointer, so the move has to come first.
    // Press and release at one spot make a click.
    const auto click = [&](const MyGUI::IntPoint& at) {
        input.injectMouseMove(at.left, at.top, 0);
        input.injectMousePress(at.left, at.top, MyGUI::MouseButton::Left);
        input.injectMouseRelease(at.left, at.top, MyGUI::MouseButton::Left);
    };
    const MyGUI::IntCoord tab = partsTab->getAbsoluteCoord();
    click({tab.left + tab.width / 2, tab.top + tab.height / 2});
    // The parts grid has to be on show before the loop, since a grid on a hidden tab gets no mouse
    // input.
    ASSERT_TRUE(library.getShapeGrid()->getInheritedVisible());

    struct Case {
        const char* what;
        MyGUI::ItemBox* grid;
        MyGUI::ScrollBar* bar;
    };
    const Case cases[] = {
        {"library list", library.getObjectGrid(),
         library.getRoot()->findWidget("ObjectGridSlider")->castType<MyGUI::ScrollBar>()},
        {"parts list", library.getShapeGrid(),
         library.getRoot()->findWidget("PartsPanel")->findWidget("Slider")->castType<MyGUI::ScrollBar>()},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.what);
        ASSERT_GT(one.bar->getScrollRange(), 1u) << "the list overflows";
        // Both grids start at the top, so after the click the offset can be compared with the
        // bar's position directly.
        ASSERT_EQ(one.grid->getViewOffset().top, 0);
        const MyGUI::IntCoord bar = one.bar->getAbsoluteCoord();
        // Two pixels above the bar's lower edge lies inside its lower arrow, whatever the bar's
        // length.
        click({bar.left + bar.width / 2, bar.bottom() - 2});
        ASSERT_GT(one.bar->getScrollPosition(), 0u) << "the lower arrow moves the bar";
        // The bar counts in the pixels of the grid's offset, one to one, so the two numbers must
        // agree without any scaling.
        EXPECT_EQ(one.grid->getViewOffset().top, static_cast<int>(one.bar->getScrollPosition()));

        // The wheel turned up over a cell in the grid's middle row (the pointer's wheel stands at
        // 0 until then).
        const MyGUI::IntCoord view = one.grid->getClientWidget()->getAbsoluteCoord();
        // The click has already moved the grid down, which leaves room for the upward wheel turn
        // to show an effect.
        const int before = one.grid->getViewOffset().top;
        input.injectMouseMove(view.left + 4, view.top + view.height / 2, 120);
        // One update of the library lets the bar follow, as the wheel moved the grid and not the
        // bar.
        library.update();
        EXPECT_NE(one.grid->getViewOffset().top, before) << "the wheel scrolls the grid";
        EXPECT_EQ(static_cast<int>(one.bar->getScrollPosition()), one.grid->getViewOffset().top);
    }
}
