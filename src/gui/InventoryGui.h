#pragma once

#include "gui/GuiArea.h"
#include "gui/state/ItemDescriptions.h"
#include "objects/database/ItemUuid.h"

#include <MyGUI.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Inventory;
class RenderBoxScene;
class ShapeManager;
class ToolBox;

namespace Ogre {
class Entity;
} // namespace Ogre

// The inventory window and the quickbar strip. The window ("Inventory.layout", bottom centre)
// holds the six tools, every placeable item of the part database and the ten quickbar slots;
// items are dragged from the tool or item grid onto a slot, moved between slots, or dragged off
// the quickbar to remove them (the rules of quickbardrop). Hovering a cell fills the information
// panel from the item descriptions. While the window is closed the strip ("Quickbar.layout")
// shows the same slots with the selected one marked.
//
// The quickbar's content and the open flag belong to the player's Inventory: the window shows
// them and writes drops back through Inventory::setSlot. Main thread only; the widgets exist
// between initialise and destroyWidgets. The toolkit's handlers do nothing while the widgets are
// being destroyed (a tooltip or drag the toolkit ends then).
class InventoryGui {
public:
    static constexpr const char* DescriptionsFile = "../Data/Gui/InventoryItemDescriptions.json";
    // Played when a drag starts, when it ends (dropped or not) and when the information panel
    // shows another item.
    static constexpr const char* ItemClickedSound = "GUI Item clicked";
    static constexpr const char* ItemReleasedSound = "GUI Item released";
    static constexpr const char* HighlightSound = "GUI Inventory highlight";

    // What a grid cell holds.
    struct ItemData {
        ItemUuid uuid{};
        int32_t quantity = 0;
    };

    InventoryGui() = default;
    InventoryGui(const InventoryGui&) = delete;
    InventoryGui& operator=(const InventoryGui&) = delete;

    // Reads the descriptions and builds the window and the strip, both hidden.
    void initialise(const GuiArea& area, float scaleX, float scaleY);
    void recreate(const GuiArea& area, float scaleX, float scaleY);
    void destroyWidgets();

    void setInventory(std::shared_ptr<Inventory> value) { inventory = std::move(value); }
    // The player's tool box, whose preview entities show the tools.
    void setToolBox(std::shared_ptr<ToolBox> value) { toolBox = std::move(value); }
    // Before update: whether the strip may show (the seat's quickbar panel is not open).
    void setQuickbarAllowed(bool allowed) { quickbarAllowed = allowed; }
    // The open flag of this frame, from the inventory.
    void update();
    // Pre-render: the quickbars follow a changed inventory; the window shows while the inventory
    // is open, the strip while it is closed and allowed (last frame), neither when `hidden`.
    void lateUpdate(bool hidden);
    // End of frame: this frame's flags become the previous frame's.
    void endFrame();
    // Whether the window was open last frame (what the GUI manager reads).
    bool wasOpen() const { return openPrev; }

    // The custom build colour from a text: six hexadecimal digits rrggbb, anything else none.
    static uint32_t buildColourOf(const std::string& text);

    MyGUI::Widget* getRoot() const { return root; }
    MyGUI::Widget* getStripRoot() const { return stripRoot; }
    MyGUI::ItemBox* getToolGrid() const { return toolGrid; }
    MyGUI::ItemBox* getItemGrid() const { return itemGrid; }
    MyGUI::ItemBox* getQuickbarGrid() const { return quickbarGrid; }
    MyGUI::ItemBox* getStripGrid() const { return stripGrid; }
    const ItemDescriptions& getDescriptions() const { return descriptions; }
    // The item the information panel shows (nil for none).
    const ItemUuid& getShownItem() const { return shownItem; }
    // The turning 3D view of the shown item, in the "ItemImage" canvas (null without the window).
    const std::shared_ptr<RenderBoxScene>& getPreview() const { return preview; }
    // The entity the preview shows, or null.
    Ogre::Entity* getPreviewEntity() const;
    // Shows the item in the preview: a part entity made in the preview's own scene (so that the
    // next item's frees it), or the tool box's entity for a tool (which stays the tool box's).
    // The nil uuid empties it. An item the preview cannot draw (or whose model the engine fails
    // to make) leaves it empty and is written to the game log.
    void showPreview(const ItemUuid& uuid);

    // The toolkit's handlers, public so that a test can send the events the toolkit sends.
    void onStartDrag(MyGUI::DDContainer* sender, const MyGUI::DDItemInfo& info, bool& result);
    void onRequestDrop(MyGUI::DDContainer* sender, const MyGUI::DDItemInfo& info, bool& result);
    void onDropResult(MyGUI::DDContainer* sender, const MyGUI::DDItemInfo& info, bool result);
    void onToolTip(MyGUI::Widget* sender, const MyGUI::ToolTipInfo& info);
    void onHexColourAccept(MyGUI::EditBox* sender);

private:
    // Builds the window and the quickbar strip at this scale, their fonts scaled to it.
    void buildAt(const GuiArea& area, float newScaleX, float newScaleY);
    void buildWindow(const GuiArea& area);
    void buildStrip();
    void bindGrid(MyGUI::ItemBox* grid, bool quickbar, int cellSize, bool dragAndDrop);
    void onCreateItemSlot(MyGUI::ItemBox* sender, MyGUI::Widget* item);
    void onCreateQuickbarSlot(MyGUI::ItemBox* sender, MyGUI::Widget* item);
    void onSlotCoord(MyGUI::ItemBox* sender, MyGUI::IntCoord& coord, bool drag);
    void onItemCoord(MyGUI::ItemBox* sender, MyGUI::IntCoord& coord, bool drag);
    void onDrawItem(MyGUI::ItemBox* sender, MyGUI::Widget* item, const MyGUI::IBDrawItemInfo& info);
    void onDrawQuickbarItem(MyGUI::ItemBox* sender, MyGUI::Widget* item, const MyGUI::IBDrawItemInfo& info);
    void onReloadClicked(MyGUI::Widget* sender);
    // Gives the part entity's drawing the item's colour and texture layers, as its batch would.
    static void showAsBuilt(Ogre::Entity& entity, const ItemUuid& uuid);
    // showPreview's steps, which may meet the engine's errors.
    void showPreviewEntity(const ItemUuid& uuid);
    void onHexColourKey(MyGUI::Widget* sender, MyGUI::KeyCode key, MyGUI::Char character);
    void refreshQuickbar(MyGUI::ItemBox* grid);
    void clearPanel();
    // The information panel's text rows as the layout places them, once the fonts are scaled.
    void keepInformationRows();
    // Lays the information panel's rows out for their texts: each at its layout's place or, where
    // the row above it needs more room, right below that row; a text wider than its row is
    // broken between words onto more lines, and the row grows to hold them. In a small window
    // the text keeps the height at which it reads, taller and wider than the layout's rows.
    void layOutInformation();
    // The item list's cells: their height and how many stand in a row.
    int itemCellHeight() const;
    int itemColumns() const;
    // How far the item list is scrolled, in rows of cells (a part of a row as a fraction).
    double scrolledRows() const;
    // Scrolls the item list as far as it was (`rows` of `columns` cells each).
    void scrollToRows(double rows, int columns);
    void createPreview();
    void destroyPreview();
    void setIcon(MyGUI::Widget* cell, const ItemUuid& uuid);
    static ItemData* dataAt(MyGUI::ItemBox* grid, size_t index);
    static void playSound(const char* name);

    std::shared_ptr<Inventory> inventory;
    std::shared_ptr<ToolBox> toolBox;
    std::shared_ptr<RenderBoxScene> preview;
    ItemDescriptions descriptions;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    MyGUI::Widget* root = nullptr;
    MyGUI::Widget* panel = nullptr;
    MyGUI::ItemBox* toolGrid = nullptr;
    MyGUI::ItemBox* itemGrid = nullptr;
    MyGUI::ItemBox* quickbarGrid = nullptr;
    // The information panel's widgets, looked up once when the window is built: its handlers
    // never search the layout.
    MyGUI::Widget* toolTip = nullptr;
    std::array<MyGUI::TextBox*, 2> names{};
    MyGUI::TextBox* weight = nullptr;
    std::array<MyGUI::TextBox*, ItemDescriptions::DescriptionLines> lines{};
    MyGUI::Widget* largeType = nullptr;
    MyGUI::TextBox* largeItemCount = nullptr;
    MyGUI::Widget* itemProperty = nullptr;
    // The text rows of the information panel in reading order (both names, the weight, the
    // description lines) with the places the layout gives them, in the panel's coordinates.
    struct InformationRow {
        MyGUI::TextBox* text = nullptr;
        MyGUI::IntCoord place;
        MyGUI::IntPoint parent; // the row's parent's place in the panel
    };
    std::vector<InformationRow> informationRows;
    MyGUI::EditBox* hexColour = nullptr;
    MyGUI::Widget* stripRoot = nullptr;
    MyGUI::ItemBox* stripGrid = nullptr;
    bool open = false;
    bool openPrev = false;
    bool quickbarAllowed = true;
    bool quickbarAllowedPrev = true;
    ItemUuid shownItem{};
    // The item the information panel showed before the window was built again: shown again
    // for the next tooltip event, without the highlight sound.
    ItemUuid shownBeforeRebuild{};
};
