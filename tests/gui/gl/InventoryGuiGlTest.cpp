// The inventory window built by the real toolkit on the run tree, with the game's part database:
// its grids, the drops into the quickbar model, the information panel, the build colour field
// and which of the window and the strip shows.
#include "../../character/SoundRecorder.h"
#include "app/tasks/MutexManager.h"
#include "character/Inventory.h"
#include "gui/InventoryGui.h"
#include "gui/renderbox/RenderBoxScene.h"
#include "gui/state/QuickbarDrop.h"
#include "objects/database/ShapeManager.h"
#include "objects/database/ToolItemUuids.h"
#include "render/textures/PartTextureArrays.h"

#include "BrasswickPaths.h"
#include "support/GuiTestRoot.h"
#include <MyGUI_InputManager.h>
#include <OgreEntity.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

class InventoryGuiGl : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startAt(640, 480, GuiArea{0, 60, 640, 360})); }
    // The toolkit in a view of that size, the part database and the window on the 16:9 area.
    void startAt(unsigned width, unsigned height, const GuiArea& area) {
        ASSERT_NO_FATAL_FAILURE(gui.start(std::filesystem::current_path() / "gui_gl_output", width, height));
        shapes.emplace(ShapeManager::Paths::inFolder(std::filesystem::path(BRASSWICK_RUN_DIR) / "Data" /
                                                     "Objects" / "Database"));
        shapes->loadShapeSets();
        inventory = std::make_shared<Inventory>();
        window.initialise(area, static_cast<float>(area.width) / 1920.0f,
                          static_cast<float>(area.height) / 1080.0f);
        window.setInventory(inventory);
    }
    void TearDown() override { window.destroyWidgets(); }

    static ItemUuid uuidAt(MyGUI::ItemBox* grid, size_t index) {
        const auto* data = grid->getItemDataAt<InventoryGui::ItemData>(index, false);
        return data != nullptr ? data->uuid : ItemUuid{};
    }
    ItemUuid slot(int32_t index) { return inventory->getSlot(index)->item; }

    MutexManager locks;
    AudioManager audio;
    GuiTestRoot gui;
    std::optional<ShapeManager> shapes;
    std::shared_ptr<Inventory> inventory;
    InventoryGui window;
};

TEST_F(InventoryGuiGl, TheGridsHoldTheSixToolsEveryPlaceableItemAndTenEmptySlots) {
    MyGUI::ItemBox* tools = window.getToolGrid();
    const std::vector<ItemUuid> toolOrder{liftToolUuid,  sledgehammerUuid, connectToolUuid,
                                          paintToolUuid, weldToolUuid,     handbookUuid};
    ASSERT_EQ(tools->getItemCount(), toolOrder.size());
    for (size_t i = 0; i < toolOrder.size(); ++i) {
        EXPECT_EQ(uuidAt(tools, i), toolOrder[i]) << i;
        EXPECT_EQ(tools->getItemDataAt<InventoryGui::ItemData>(i)->quantity, -1);
    }
    std::vector<ItemUuid> placeable;
    for (const ItemUuid& uuid : shapes->getItemOrder()) {
        if (quickbardrop::isPlaceable(shapes->getItemFlags(uuid))) {
            placeable.push_back(uuid);
        }
    }
    ASSERT_FALSE(placeable.empty());
    MyGUI::ItemBox* items = window.getItemGrid();
    ASSERT_EQ(items->getItemCount(), placeable.size());
    for (size_t i = 0; i < placeable.size(); ++i) {
        EXPECT_EQ(uuidAt(items, i), placeable[i]) << i;
    }
    for (MyGUI::ItemBox* quickbar : {window.getQuickbarGrid(), window.getStripGrid()}) {
        ASSERT_EQ(quickbar->getItemCount(), 10u);
        for (size_t i = 0; i < 10; ++i) {
            EXPECT_TRUE(uuidAt(quickbar, i).is_nil());
        }
    }
    EXPECT_GT(window.getDescriptions().size(), 0u) << "the run tree's description file";
}

// The four drag cases through the handlers the toolkit calls, the model written through
// Inventory::setSlot.
TEST_F(InventoryGuiGl, DropsWriteTheQuickbarModelAndTheWindowsQuickbar) {
    MyGUI::ItemBox* tools = window.getToolGrid();
    MyGUI::ItemBox* quickbar = window.getQuickbarGrid();
    bool start = false;
    takeSounds(audio);
    window.onStartDrag(quickbar, MyGUI::DDItemInfo(quickbar, 4, nullptr, MyGUI::ITEM_NONE), start);
    EXPECT_FALSE(start) << "an empty slot";
    window.onStartDrag(tools, MyGUI::DDItemInfo(tools, 1, nullptr, MyGUI::ITEM_NONE), start);
    EXPECT_TRUE(start);
    EXPECT_EQ(takeSounds(audio), (std::vector<std::string>{"GUI Item clicked", "GUI Item clicked"}))
        << "a refused start clicks too";

    // A tool onto slot 3; the tool grid keeps it.
    bool accept = false;
    window.onRequestDrop(tools, MyGUI::DDItemInfo(tools, 1, quickbar, 3), accept);
    ASSERT_TRUE(accept);
    window.onDropResult(tools, MyGUI::DDItemInfo(tools, 1, quickbar, 3), true);
    EXPECT_EQ(takeSounds(audio), std::vector<std::string>{"GUI Item released"});
    EXPECT_EQ(slot(3), sledgehammerUuid);
    EXPECT_EQ(inventory->getSlot(3)->quantity, Inventory::StackSize);
    EXPECT_EQ(uuidAt(quickbar, 3), sledgehammerUuid);
    EXPECT_EQ(uuidAt(tools, 1), sledgehammerUuid);

    // From slot 3 to slot 5 over an item there: moved, the other gone.
    inventory->setSlot(5, paintToolUuid);
    window.onDropResult(quickbar, MyGUI::DDItemInfo(quickbar, 3, quickbar, 5), true);
    EXPECT_TRUE(slot(3).is_nil());
    EXPECT_EQ(slot(5), sledgehammerUuid);
    EXPECT_TRUE(uuidAt(quickbar, 3).is_nil());

    // Onto its own slot: nothing is written.
    inventory->setChanged(false);
    window.onDropResult(quickbar, MyGUI::DDItemInfo(quickbar, 5, quickbar, 5), true);
    EXPECT_FALSE(inventory->isChanged());
    EXPECT_EQ(slot(5), sledgehammerUuid);

    // Onto the item grid: refused, and the slot empties.
    MyGUI::ItemBox* items = window.getItemGrid();
    window.onRequestDrop(quickbar, MyGUI::DDItemInfo(quickbar, 5, items, 0), accept);
    EXPECT_FALSE(accept);
    takeSounds(audio);
    window.onDropResult(quickbar, MyGUI::DDItemInfo(quickbar, 5, items, 0), false);
    EXPECT_EQ(takeSounds(audio), std::vector<std::string>{"GUI Item released"}) << "a refused drop";
    EXPECT_TRUE(slot(5).is_nil());
    EXPECT_TRUE(uuidAt(quickbar, 5).is_nil());
}

TEST_F(InventoryGuiGl, HoveringFillsThePanelFromTheDescriptionsOnceAndAnEmptyCellClearsIt) {
    MyGUI::ItemBox* tools = window.getToolGrid();
    const auto caption = [&](const char* name) {
        return window.getRoot()->findWidget(name)->castType<MyGUI::TextBox>()->getCaption().asUTF8();
    };
    takeSounds(audio);
    window.onToolTip(tools, MyGUI::ToolTipInfo(MyGUI::ToolTipInfo::Show, 0, {0, 0}));
    EXPECT_EQ(window.getShownItem(), liftToolUuid);
    // Moving over the item already shown does nothing, not even a sound.
    window.onToolTip(tools, MyGUI::ToolTipInfo(MyGUI::ToolTipInfo::Move, 0, {5, 5}));
    EXPECT_EQ(takeSounds(audio), std::vector<std::string>{"GUI Inventory highlight"});
    EXPECT_EQ(caption("ItemName1"), window.getDescriptions().title(liftToolUuidText));
    EXPECT_FALSE(caption("ItemName1").empty());
    EXPECT_TRUE(window.getRoot()->findWidget("ToolTip")->getVisible());

    // A part with a colour tints the marker and both names.
    const ItemUuid part = uuidAt(window.getItemGrid(), 0);
    window.onToolTip(window.getItemGrid(), MyGUI::ToolTipInfo(MyGUI::ToolTipInfo::Move, 0, {0, 0}));
    const uint32_t argb = window.getDescriptions().panel(itemUuidToString(part), "").colour;
    const auto nameColour = [&](const char* name) {
        return window.getRoot()->findWidget(name)->castType<MyGUI::TextBox>()->getTextColour();
    };
    const MyGUI::Colour colour = nameColour("ItemName2");
    EXPECT_NEAR(colour.red, static_cast<float>((argb >> 16) & 0xFF) / 255.0f, 1e-3f);
    EXPECT_NEAR(colour.blue, static_cast<float>(argb & 0xFF) / 255.0f, 1e-3f);

    window.onToolTip(window.getQuickbarGrid(), MyGUI::ToolTipInfo(MyGUI::ToolTipInfo::Move, 2, {0, 0}));
    EXPECT_TRUE(window.getShownItem().is_nil());
    EXPECT_EQ(caption("ItemName1"), "");
    EXPECT_EQ(nameColour("ItemName1"), MyGUI::Colour::White);
    window.onToolTip(tools, MyGUI::ToolTipInfo(MyGUI::ToolTipInfo::Hide));
    EXPECT_FALSE(window.getRoot()->findWidget("ToolTip")->getVisible());
}

// Every hover of another part makes a part entity for the preview: it is made in the preview's
// own scene and the next item's preview frees it, so hovering leaves at most one behind and
// nothing in the game's scene.
TEST_F(InventoryGuiGl, ThePreviewKeepsOnlyTheShownPartsEntity) {
    ShapeManager& database = *shapes;
    database.setEntityFactory([&database](Ogre::SceneManager* sceneManager, const ItemDefinition& item) {
        return PartTextureArrays::createEntity(sceneManager, item, database);
    });
    const std::shared_ptr<RenderBoxScene>& preview = window.getPreview();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->autoRotation);
    EXPECT_FALSE(preview->mouseRotation);
    Ogre::SceneManager* own = preview->getSceneManager();
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own, gui.engine.sceneManager);
    const auto entities = [](Ogre::SceneManager* manager) {
        return manager->getMovableObjects("Entity").size();
    };
    const size_t gameEntities = entities(gui.engine.sceneManager);

    MyGUI::ItemBox* items = window.getItemGrid();
    ASSERT_GE(items->getItemCount(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        window.onToolTip(items, MyGUI::ToolTipInfo(MyGUI::ToolTipInfo::Move, i, {0, 0}));
        Ogre::Entity* entity = window.getPreviewEntity();
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(entity->_getManager(), own);
        EXPECT_EQ(entities(own), 1u);
        // Parts are tilted by 15 degrees about X.
        const Ogre::Quaternion tilt = entity->getParentSceneNode()->getOrientation();
        EXPECT_NEAR(tilt.getPitch().valueDegrees(), 15.0f, 0.01f);
    }
    window.onToolTip(items, MyGUI::ToolTipInfo(MyGUI::ToolTipInfo::Move, MyGUI::ITEM_NONE, {0, 0}));
    EXPECT_EQ(window.getPreviewEntity(), nullptr);
    EXPECT_EQ(entities(own), 0u);
    EXPECT_EQ(entities(gui.engine.sceneManager), gameEntities) << "nothing made in the game's scene";
    database.setEntityFactory({});
}

TEST_F(InventoryGuiGl, SixHexDigitsSetTheBuildColourAndAnyOtherLengthClearsIt) {
    auto* hex = window.getRoot()->findWidget("HexColor")->castType<MyGUI::EditBox>();
    const std::vector<std::pair<std::string, uint32_t>> cases{
        {"ff8000", 0xFF0080FFu}, {"ff800", 0u}, {"ff80000", 0u}, {"00ff00", 0xFF00FF00u}};
    for (const auto& [text, expected] : cases) {
        hex->setOnlyText(text);
        window.onHexColourAccept(hex);
        EXPECT_EQ(shapes->getBuildColour(), expected) << text;
    }
}

// Open: the window shows; closed: the strip, unless the seat's quickbar panel was open last
// frame; the hidden GUI hides both. A changed inventory is copied into both quickbars.
TEST_F(InventoryGuiGl, TheWindowOrTheStripShowsAsTheInventoryAndTheFlagsSay) {
    struct Case {
        bool open;
        bool allowed;
        bool hidden;
        bool window;
        bool strip;
    };
    for (const Case& c : {Case{true, true, false, true, false}, Case{false, true, false, false, true},
                          Case{false, false, false, false, false}, Case{true, true, true, false, false},
                          Case{false, true, true, false, false}}) {
        inventory->setOpen(c.open);
        window.setQuickbarAllowed(c.allowed);
        window.update();
        window.endFrame();
        window.lateUpdate(c.hidden);
        EXPECT_EQ(window.getRoot()->getVisible(), c.window) << c.open << c.allowed << c.hidden;
        EXPECT_EQ(window.getStripRoot()->getVisible(), c.strip) << c.open << c.allowed << c.hidden;
        EXPECT_EQ(window.wasOpen(), c.open);
    }
    inventory->setSlot(7, weldToolUuid);
    window.lateUpdate(false);
    EXPECT_EQ(uuidAt(window.getStripGrid(), 7), weldToolUuid);
    EXPECT_EQ(uuidAt(window.getQuickbarGrid(), 7), weldToolUuid);
    EXPECT_FALSE(inventory->isChanged());
}

// A press and release on a cell of each grid of the open window, as the player's drag begins
// and ends: no widget keeps the keyboard, so the inventory's key and the chat's still reach the
// game afterwards.
TEST_F(InventoryGuiGl, ClickingTheGridsLeavesTheKeyboardToTheGame) {
    inventory->setOpen(true);
    window.update();
    window.endFrame();
    window.lateUpdate(false);
    ASSERT_TRUE(window.getRoot()->getVisible());
    MyGUI::InputManager& input = MyGUI::InputManager::getInstance();
    for (MyGUI::ItemBox* grid : {window.getToolGrid(), window.getItemGrid(), window.getQuickbarGrid()}) {
        SCOPED_TRACE(grid->getName());
        const MyGUI::IntCoord cell = grid->getWidgetByIndex(0)->getAbsoluteCoord();
        const int x = cell.left + cell.width / 2;
        const int y = cell.top + cell.height / 2;
        input.injectMouseMove(x, y, 0);
        input.injectMousePress(x, y, MyGUI::MouseButton::Left);
        input.injectMouseRelease(x, y, MyGUI::MouseButton::Left);
        EXPECT_FALSE(input.isFocusKey()) << input.getKeyFocusWidget()->getName();
        EXPECT_FALSE(input.injectKeyPress(MyGUI::KeyCode::I, 'i'));
        input.injectKeyRelease(MyGUI::KeyCode::I);
    }
}

// A 1280x720 window: the strip shown while the inventory is closed lies in the middle of the
// screen's width at its bottom, its ten cells in one row, as the window's quickbar it covers.
class InventoryGuiGlWide : public InventoryGuiGl {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startAt(1280, 720, GuiArea{0, 0, 1280, 720})); }
};

TEST_F(InventoryGuiGlWide, TheClosedStripIsCentredAtTheBottomWithItsTenCellsInOneRow) {
    window.update();
    window.endFrame();
    window.lateUpdate(false);
    ASSERT_TRUE(window.getStripRoot()->getVisible());
    const MyGUI::IntCoord strip = window.getStripRoot()->getAbsoluteCoord();
    EXPECT_EQ(strip, window.getQuickbarGrid()->getAbsoluteCoord());
    EXPECT_NEAR(strip.left + strip.width / 2, 640, 1) << strip.print();
    EXPECT_GT(strip.top, 720 / 2) << strip.print();
    EXPECT_LE(strip.bottom(), 720) << strip.print();

    MyGUI::ItemBox* grid = window.getStripGrid();
    ASSERT_EQ(grid->getItemCount(), 10u);
    const MyGUI::IntCoord first = grid->getWidgetByIndex(0)->getAbsoluteCoord();
    const MyGUI::IntCoord last = grid->getWidgetByIndex(9)->getAbsoluteCoord();
    EXPECT_EQ(first.width, 60);
    EXPECT_EQ(last.top, first.top) << "the ten cells in one row";
    EXPECT_GE(first.left, strip.left);
    EXPECT_LE(last.right(), strip.right());
    // The row's own middle is off the screen's by less than a cell's fifth.
    EXPECT_NEAR((first.left + last.right()) / 2, 640, 12) << first.print() << " " << last.print();
}

} // namespace

namespace {

// The item list scrolled down stays scrolled when a size change builds the window again at
// another scale: the same row of items stands at its top, as far into it as before.
TEST_F(InventoryGuiGl, ARebuildKeepsTheItemListScrolled) {
    gui.renderFrames();
    MyGUI::ItemBox* items = window.getItemGrid();
    const int cell = static_cast<int>(360.0f / 1080.0f * 98.0f);
    ASSERT_GT(items->getItemCount(), 30u);
    // Scrolled to its end (the toolkit stops it there).
    items->setViewOffset(MyGUI::IntPoint(0, 100000));
    const int offset = items->getViewOffset().top;
    ASSERT_GT(offset, 0) << "the list does not scroll in this view";
    // Built again at 1.5 times the scale: the cells and the offset grow alike.
    window.recreate(GuiArea{0, 0, 960, 540}, 960.0f / 1920.0f, 540.0f / 1080.0f);
    const int bigger = static_cast<int>(540.0f / 1080.0f * 98.0f);
    EXPECT_NEAR(window.getItemGrid()->getViewOffset().top, offset * bigger / cell, 2);
    // And back: the offset it had.
    window.recreate(GuiArea{0, 60, 640, 360}, 640.0f / 1920.0f, 360.0f / 1080.0f);
    EXPECT_NEAR(window.getItemGrid()->getViewOffset().top, offset, 1);
}

} // namespace
