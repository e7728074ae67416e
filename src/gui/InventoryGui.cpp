/*
 * Builds and drives two pieces of GUI over one inventory: a window with tool, item and quickbar
 * grids and an information panel with a turning model, and a separate quickbar strip for when that
 * window is closed. The window is built first because the strip takes its place from the window's
 * quickbar, and the label positions are recorded last. Drops on the quickbar write to the
 * inventory, and a change the inventory reports is copied back to both quickbars late in the
 * frame. The widget pointers are null between teardown and rebuild, so the toolkit's callbacks
 * test them before touching a widget.
 */
#include "gui/InventoryGui.h"

#include "app/console/GlobalHooks.h"
#include "app/settings/ColourParser.h"
#include "audio/AudioManager.h"
#include "character/Inventory.h"
#include "game/world/World.h"
#include "gui/CaptionFit.h"
#include "gui/ScaleWidgetFonts.h"
#include "gui/WidgetTeardown.h"
#include "gui/menu/LayoutWidget.h"
#include "gui/renderbox/RenderBoxScene.h"
#include "gui/state/PanelTextColour.h"
#include "gui/state/QuickbarDrop.h"
#include "objects/database/ShapeManager.h"
#include "objects/database/ToolItemUuids.h"
#include "tools/ToolBox.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <MyGUI_ToolTipManager.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// The tool grid's order.
constexpr std::array<ItemUuid, 6> toolOrder = {liftToolUuid,  sledgehammerUuid, connectToolUuid,
                                               paintToolUuid, weldToolUuid,     handbookUuid};

// Does nothing while the toolkit has no pointer manager.
void setPointer(const char* name) {
    if (MyGUI::PointerManager::getInstancePtr() != nullptr) {
        MyGUI::PointerManager::getInstance().setPointer(name);
    }
}

// Gives 0 without a shape manager, so callers can test flags without checking for the manager
// themselves.
uint32_t itemFlags(const ItemUuid& uuid) {
    const ShapeManager* shapes = ShapeManager::getInstance();
    return shapes != nullptr ? shapes->getItemFlags(uuid) : 0;
}

// The image of an image box from a resource and name, or none when the resource is missing.
void setImage(MyGUI::ImageBox* image, const std::string& resource, const std::string& group,
              const std::string& name) {
    // An empty name also clears the image; setIcon uses this for an empty slot and the quickbar
    // for the background of a dragged cell.
    if (name.empty() || !MyGUI::ResourceManager::getInstance().isExist(resource)) {
        image->setImageTexture("");
        return;
    }
    // The resource is set before the group and name, which are looked up inside it.
    image->setItemResource(resource);
    image->setItemGroup(group);
    image->setItemName(name);
}

// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, and replaces the alpha
// with 1. For example 0x00FF8000 becomes red 1.0, green 128/255 (about 0.5) and blue 0.
MyGUI::Colour colourOf(uint32_t argb) {
    return MyGUI::Colour(static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                         static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
                         static_cast<float>(argb & 0xFF) / 255.0f, 1.0f);
}

} // namespace

void InventoryGui::initialise(const GuiArea& area, float newScaleX, float newScaleY) {
    if (MyGUI::Gui::getInstancePtr() == nullptr) {
        return;
    }
    // The delay belongs to the toolkit's single tooltip manager, so zero applies to the tooltips
    // of other windows as well.
    MyGUI::ToolTipManager::getInstance().setDelayVisible(0.0f);
    // Loaded before the grids are filled, because drawing an item cell asks the descriptions for
    // its marker colour.
    descriptions.load(DescriptionsFile);
    buildAt(area, newScaleX, newScaleY);
}

// The shared path of the first build and of recreate. The scales are stored first, since the grids
// ask for their cell sizes through callbacks that read them.
void InventoryGui::buildAt(const GuiArea& area, float newScaleX, float newScaleY) {
    scaleX = newScaleX;
    scaleY = newScaleY;
    buildWindow(area);
    buildStrip();
    scaleWidgetFonts(root, scaleY);
    scaleWidgetFonts(stripRoot, scaleY);
    // Recorded while the labels still stand where the layout put them, before the first item's
    // text moves any of them.
    keepInformationRows();
}

void InventoryGui::buildWindow(const GuiArea& area) {
    MyGUI::Gui& gui = MyGUI::Gui::getInstance();
    const MyGUI::IntSize view = MyGUI::RenderManager::getInstance().getViewSize();
    root = gui.createWidgetT("Widget", "QuickbarPanel",
                             MyGUI::IntCoord(area.left, area.top, area.width, area.height),
                             MyGUI::Align::Bottom | MyGUI::Align::HCenter, "Overlapped", "");
    // Laid out in the 16:9 area as every window is, the panel then stands on the bottom edge of
    // the whole window: in a window of another shape it keeps its proportions, and the quickbar
    // stands as near the window's edge as in a 16:9 one.
    MyGUI::LayoutManager::getInstance().loadLayout("Inventory.layout", "", root);
    root->setCoord(0, 0, view.width, view.height);
    panel = findLayoutWidget<MyGUI::Widget>(root, "InventoryPanel");
    // Centred across and flush with the bottom: in a view of 1600 by 1200 a panel of 1000 by 700
    // goes to left 300, top 500.
    panel->setPosition((view.width - panel->getWidth()) / 2, view.height - panel->getHeight());

    toolGrid = findLayoutWidget<MyGUI::ItemBox>(root, "ToolGrid");
    // The callbacks are bound before items are added, because the toolkit needs them to create,
    // size and draw the cells.
    bindGrid(toolGrid, false, 90, true);
    for (const ItemUuid& tool : toolOrder) {
        // A tool carries -1 where a placeable item carries a stack size. Drawing does not show
        // either number: the count captions are set empty.
        toolGrid->addItem(ItemData{tool, -1});
    }
    itemGrid = findLayoutWidget<MyGUI::ItemBox>(root, "ItemGrid");
    bindGrid(itemGrid, false, 98, true);
    // Keeps the shape manager's order and leaves out what cannot be placed. Without a shape
    // manager the grid stays empty.
    if (const ShapeManager* shapes = ShapeManager::getInstance()) {
        for (const ItemUuid& uuid : shapes->getItemOrder()) {
            if (quickbardrop::isPlaceable(shapes->getItemFlags(uuid))) {
                itemGrid->addItem(ItemData{uuid, Inventory::StackSize});
            }
        }
    }
    quickbarGrid = findLayoutWidget<MyGUI::ItemBox>(root, "QuickbarGrid");
    bindGrid(quickbarGrid, true, 90, true);
    // The slots are added once, without data, so a cell's index is also its inventory slot. Later
    // code changes the data at an index and does not add or remove cells.
    for (int32_t i = 0; i < quickbardrop::Slots; ++i) {
        quickbarGrid->addItem();
    }

    toolTip = findLayoutWidget<MyGUI::Widget>(root, "ToolTip");
    names = {findLayoutWidget<MyGUI::TextBox>(root, "ItemName1"),
             findLayoutWidget<MyGUI::TextBox>(root, "ItemName2")};
    weight = findLayoutWidget<MyGUI::TextBox>(root, "ItemWeight");
    // The layout counts its description labels from 1, so lines[0] is "ItemDescription1".
    for (size_t i = 0; i < lines.size(); ++i) {
        lines[i] = findLayoutWidget<MyGUI::TextBox>(root, "ItemDescription" + std::to_string(i + 1));
    }
    largeType = findLayoutWidget<MyGUI::Widget>(root, "LargeType");
    largeItemCount = findLayoutWidget<MyGUI::TextBox>(root, "LargeItemCount");
    itemProperty = findLayoutWidget<MyGUI::Widget>(root, "ItemProperty");
    findLayoutWidget<MyGUI::Button>(root, "Reload")->eventMouseButtonClick +=
        MyGUI::newDelegate(this, &InventoryGui::onReloadClicked);
    hexColour = findLayoutWidget<MyGUI::EditBox>(root, "HexColor");
    // Both handlers end in the same colour change; the key handler also gives up the keyboard
    // focus.
    hexColour->eventEditSelectAccept += MyGUI::newDelegate(this, &InventoryGui::onHexColourAccept);
    hexColour->eventKeyButtonPressed += MyGUI::newDelegate(this, &InventoryGui::onHexColourKey);
    createPreview();
    // Starts hidden; lateUpdate, or recreate after a rebuild, decides when the window shows.
    root->setVisible(false);
    toolTip->setVisible(false);
}

// Needs buildWindow to have run, since the strip is placed on the absolute coordinates of the
// window's quickbar and so lies exactly over it. It is a top-level widget of its own, which lets
// it show while the window is hidden.
void InventoryGui::buildStrip() {
    const MyGUI::IntCoord at = quickbarGrid->getAbsoluteCoord();
    stripRoot =
        MyGUI::Gui::getInstance().createWidgetT("Widget", "", at, MyGUI::Align::Bottom, "Wallpaper", "");
    MyGUI::LayoutManager::getInstance().loadLayout("Quickbar.layout", "", stripRoot);
    stripGrid = findLayoutWidget<MyGUI::ItemBox>(stripRoot, "QuickbarGrid");
    // The strip takes no drags and shows no tooltips; items are moved on the window's quickbar.
    bindGrid(stripGrid, true, 90, false);
    for (int32_t i = 0; i < quickbardrop::Slots; ++i) {
        stripGrid->addItem();
    }
    stripRoot->setVisible(false);
}

// Gives a grid its handlers. The cell size only selects one: 98 picks the item grid's size
// callback and any other value the slot one, so a new size needs a callback of its own.
void InventoryGui::bindGrid(MyGUI::ItemBox* grid, bool quickbar, int cellSize, bool dragAndDrop) {
    grid->requestCreateWidgetItem = quickbar ? MyGUI::newDelegate(this, &InventoryGui::onCreateQuickbarSlot)
                                             : MyGUI::newDelegate(this, &InventoryGui::onCreateItemSlot);
    grid->requestCoordItem = cellSize == 98 ? MyGUI::newDelegate(this, &InventoryGui::onItemCoord)
                                            : MyGUI::newDelegate(this, &InventoryGui::onSlotCoord);
    grid->requestDrawItem = quickbar ? MyGUI::newDelegate(this, &InventoryGui::onDrawQuickbarItem)
                                     : MyGUI::newDelegate(this, &InventoryGui::onDrawItem);
    // This flag switches the tooltips on too, and with them the information panel.
    if (dragAndDrop) {
        grid->eventStartDrag += MyGUI::newDelegate(this, &InventoryGui::onStartDrag);
        grid->eventRequestDrop += MyGUI::newDelegate(this, &InventoryGui::onRequestDrop);
        grid->eventDropResult += MyGUI::newDelegate(this, &InventoryGui::onDropResult);
        grid->setNeedToolTip(true);
        grid->eventToolTip += MyGUI::newDelegate(this, &InventoryGui::onToolTip);
    }
}

void InventoryGui::destroyWidgets() {
    // A tooltip or a drag the toolkit holds here ends while the window is whole; then the
    // handlers find no widgets while the toolkit takes them down.
    letGoOfWidgets(root);
    letGoOfWidgets(stripRoot);
    // The preview lets go of its canvas here, while the canvas still exists as part of the
    // window's widget tree.
    destroyPreview();
    // The roots are kept in locals because the members must already be null when the trees are
    // destroyed: a callback arriving during the teardown then returns early.
    MyGUI::Widget* window = root;
    MyGUI::Widget* strip = stripRoot;
    stripRoot = root = panel = toolTip = nullptr;
    toolGrid = itemGrid = quickbarGrid = stripGrid = nullptr;
    names = {};
    weight = nullptr;
    lines = {};
    largeType = itemProperty = nullptr;
    // The rows hold raw pointers to labels of the window, so they go together with it.
    informationRows.clear();
    largeItemCount = nullptr;
    hexColour = nullptr;
    destroyWidgetTree(strip);
    destroyWidgetTree(window);
}

void InventoryGui::recreate(const GuiArea& area, float newScaleX, float newScaleY) {
    if (MyGUI::Gui::getInstancePtr() == nullptr) {
        return;
    }
    // What the player had in the window stays: the window or the strip shown, the slot in hand
    // framed on the strip, the colour being typed and the item list scrolled as it was. The
    // information panel shows again once the toolkit finds the item under the pointer at rest
    // (the game points again after a resize); the item shown before comes back without its
    // sound.
    const std::string typedColour = hexColour != nullptr ? hexColour->getOnlyText().asUTF8() : std::string();
    // The visibility and the scroll position are read before destroyWidgets, which clears the
    // pointers they come from.
    const bool windowShown = root != nullptr && root->getVisible();
    const bool stripShown = stripRoot != nullptr && stripRoot->getVisible();
    const double listRows = scrolledRows();
    const int listColumns = itemColumns();
    // Clearing shownItem makes onToolTip fill the new, empty panel even for the same item, while
    // shownBeforeRebuild lets it leave out the sound.
    shownBeforeRebuild = shownItem;
    shownItem = ItemUuid{};
    destroyWidgets();
    buildAt(area, newScaleX, newScaleY);
    hexColour->setOnlyText(typedColour);
    scrollToRows(listRows, listColumns);
    root->setVisible(windowShown);
    stripRoot->setVisible(stripShown);
    // The new quickbar cells are empty and the inventory may have no change to report, so they are
    // filled here and not left to lateUpdate.
    if (inventory) {
        refreshQuickbar(stripGrid);
        refreshQuickbar(quickbarGrid);
        const size_t selected = static_cast<size_t>(inventory->getSelectedSlot());
        stripGrid->setIndexSelected(selected);
        quickbarGrid->setIndexSelected(selected);
    }
}

// At least 1 because scrolledRows divides by it. At a vertical scale of 1.5 a row is 147 pixels
// high.
int InventoryGui::itemCellHeight() const {
    return std::max(1, static_cast<int>(scaleY * 98.0f));
}

// Whole cells that fit across the view: 800 pixels at scale 1 give 800 / 98 = 8. Never below 1,
// since scrollToRows divides by it.
int InventoryGui::itemColumns() const {
    const int cell = std::max(1, static_cast<int>(scaleX * 98.0f));
    return itemGrid != nullptr ? std::max(1, itemGrid->getViewSize().width / cell) : 1;
}

// Measures the scroll in rows, not pixels, so that it keeps its meaning at another cell size: 245
// pixels down with 98-pixel rows is 2.5.
double InventoryGui::scrolledRows() const {
    if (itemGrid == nullptr) {
        return 0.0;
    }
    return static_cast<double>(std::max(0, itemGrid->getViewOffset().top)) / itemCellHeight();
}

// The rows and columns are those measured on the old grid before the teardown, while itemColumns
// and itemCellHeight measure the new one. A list at the top needs no scrolling.
void InventoryGui::scrollToRows(double rows, int columns) {
    if (itemGrid == nullptr || rows <= 0.0) {
        return;
    }
    // The first item of the top row shown stays at the top, as far into its row as it was: the
    // rows may hold another number of items at the new size.
    const double whole = std::floor(rows);
    // With 2.5 rows of 8 columns the first item shown is 2 * 8 = 16. In a grid of 5 columns that
    // item is in row 16 / 5 = 3, so the list goes to 3.5 rows, or 343 pixels at 98 a row. The
    // division is meant to drop the remainder.
    const int first = static_cast<int>(whole) * std::max(1, columns);
    const double shownRows = static_cast<double>(first / itemColumns()) + (rows - whole);
    const int offset = static_cast<int>(std::lround(shownRows * itemCellHeight()));
    // The toolkit keeps the offset (downward, in pixels) within the list's content.
    itemGrid->setViewOffset(MyGUI::IntPoint(0, offset));
}

void InventoryGui::update() {
    if (inventory) {
        open = inventory->isOpen();
    }
}

// Shows at most one of the window and the strip, and neither while hidden is set.
void InventoryGui::lateUpdate(bool hidden) {
    if (!inventory || root == nullptr) {
        return;
    }
    // The flag is cleared once both quickbars and their selection are up to date, so one change
    // causes one refill.
    if (inventory->isChanged()) {
        refreshQuickbar(stripGrid);
        refreshQuickbar(quickbarGrid);
        const size_t selected = static_cast<size_t>(inventory->getSelectedSlot());
        stripGrid->setIndexSelected(selected);
        quickbarGrid->setIndexSelected(selected);
        inventory->setChanged(false);
    }
    const bool isOpen = inventory->isOpen();
    root->setVisible(isOpen && !hidden);
    // The strip follows the permission stored by endFrame, so a change of quickbarAllowed reaches
    // it only after endFrame has run.
    stripRoot->setVisible(!isOpen && !hidden && quickbarAllowedPrev);
}

// Stores the current values as the previous ones; lateUpdate reads the stored quickbar permission.
void InventoryGui::endFrame() {
    openPrev = open;
    quickbarAllowedPrev = quickbarAllowed;
}

void InventoryGui::refreshQuickbar(MyGUI::ItemBox* grid) {
    if (grid == nullptr || !inventory) {
        return;
    }
    for (int32_t i = 0; i < quickbardrop::Slots; ++i) {
        const InventorySlot* slot = inventory->getSlot(i);
        // A missing slot and a slot with a nil item are treated alike: both leave the cell without
        // data.
        const ItemUuid uuid = slot != nullptr ? slot->item : ItemUuid{};
        if (uuid.is_nil()) {
            // Null data makes dataAt return null, which the draw, drag and tooltip handlers take
            // as an empty slot.
            grid->setItemDataAt(static_cast<size_t>(i), MyGUI::Any::Null);
        } else {
            grid->setItemDataAt(static_cast<size_t>(i), ItemData{uuid, Inventory::StackSize});
        }
    }
}

// The range check also catches ITEM_NONE, the largest index value. The pointer leads into the
// grid's own storage, so it must not be used after that cell's data is replaced.
InventoryGui::ItemData* InventoryGui::dataAt(MyGUI::ItemBox* grid, size_t index) {
    if (grid == nullptr || index >= grid->getItemCount()) {
        return nullptr;
    }
    // The false asks the toolkit for null instead of an exception when the cell has no data.
    return grid->getItemDataAt<ItemData>(index, false);
}

// Loads the child widgets into the cell the toolkit made. The draw handlers find them by name, so
// the names in the layout and in the code must agree.
void InventoryGui::onCreateItemSlot(MyGUI::ItemBox* sender, MyGUI::Widget* item) {
    (void)sender;
    MyGUI::LayoutManager::getInstance().loadLayout("InventoryItemSlot.layout", "", item);
}

void InventoryGui::onCreateQuickbarSlot(MyGUI::ItemBox* sender, MyGUI::Widget* item) {
    (void)sender;
    MyGUI::LayoutManager::getInstance().loadLayout("QuickbarItemSlot.layout", "", item);
}

void InventoryGui::onSlotCoord(MyGUI::ItemBox* sender, MyGUI::IntCoord& coord, bool drag) {
    (void)sender;
    (void)drag;
    // Fractions are cut off: at scale 1.25 a side is 112 pixels, from 112.5. A dragged cell gets
    // the same size.
    coord.set(0, 0, static_cast<int>(scaleX * 90.0f), static_cast<int>(scaleY * 90.0f));
}

void InventoryGui::onItemCoord(MyGUI::ItemBox* sender, MyGUI::IntCoord& coord, bool drag) {
    (void)sender;
    (void)drag;
    // The 98 must stay the same as in itemCellHeight and itemColumns, or a rebuilt list returns to
    // the wrong scroll position.
    coord.set(0, 0, static_cast<int>(scaleX * 98.0f), static_cast<int>(scaleY * 98.0f));
}

// An item that can be placed takes its icon from the item set and any other from the tool set,
// both under the item's uuid as text.
void InventoryGui::setIcon(MyGUI::Widget* cell, const ItemUuid& uuid) {
    auto* icon = findLayoutWidget<MyGUI::ImageBox>(cell, "ItemIcon");
    if (uuid.is_nil()) {
        setImage(icon, "", "", "");
    } else if (quickbardrop::isPlaceable(itemFlags(uuid))) {
        setImage(icon, "ItemIconsSet0", "ItemIcons", itemUuidToString(uuid));
    } else {
        setImage(icon, "ToolIconsSet", "ToolIcons", itemUuidToString(uuid));
    }
}

void InventoryGui::onDrawItem(MyGUI::ItemBox* sender, MyGUI::Widget* item,
                              const MyGUI::IBDrawItemInfo& info) {
    // The toolkit can ask for a drawing while the widgets are being taken down, when root is
    // already null.
    if (root == nullptr) {
        return;
    }
    const ItemData* data = dataAt(sender, info.index);
    auto* background = findLayoutWidget<MyGUI::ImageBox>(item, "ItemBackground");
    auto* type = findLayoutWidget<MyGUI::Widget>(item, "ItemType");
    findLayoutWidget<MyGUI::TextBox>(item, "ItemCount")->setCaption("");
    // Cells are reused as the list scrolls, so an empty one must have the icon, id and marker of
    // its last item removed.
    if (data == nullptr) {
        setImage(background, "InventorySlots", "Slots", "Slot0");
        setIcon(item, ItemUuid{});
        findLayoutWidget<MyGUI::TextBox>(item, "ItemId")->setCaption("");
        type->setVisible(false);
        return;
    }
    // The copy that follows the pointer shows the icon without the colour marker.
    if (info.drag) {
        type->setVisible(false);
    } else {
        // Only the panel's colour is used here, so the fallback description is left empty. The
        // tool grid shows no markers.
        type->setColour(colourOf(descriptions.panel(itemUuidToString(data->uuid), "").colour));
        type->setVisible(sender != toolGrid);
    }
    setIcon(item, data->uuid);
}

void InventoryGui::onDrawQuickbarItem(MyGUI::ItemBox* sender, MyGUI::Widget* item,
                                      const MyGUI::IBDrawItemInfo& info) {
    if (root == nullptr) {
        return;
    }
    const ItemData* data = dataAt(sender, info.index);
    auto* background = findLayoutWidget<MyGUI::ImageBox>(item, "ItemBackground");
    findLayoutWidget<MyGUI::TextBox>(item, "ItemCount")->setCaption("");
    findLayoutWidget<MyGUI::TextBox>(item, "ItemId")->setCaption("");
    // Only the strip frames the selected slot. A filled cell dragged from the window's quickbar
    // loses its background, so the icon alone follows the pointer.
    std::string image = "Normal";
    if (sender == stripGrid && info.select) {
        image = "Selected";
    } else if (sender == quickbarGrid && info.drag && data != nullptr) {
        image = "";
    }
    setImage(background, "InventorySlots", "Slots", image);
    setIcon(item, data != nullptr ? data->uuid : ItemUuid{});
}

void InventoryGui::onStartDrag(MyGUI::DDContainer* sender, const MyGUI::DDItemInfo& info, bool& result) {
    playSound(ItemClickedSound);
    const ItemData* data = dataAt(sender->castType<MyGUI::ItemBox>(false), info.sender_index);
    // The result tells the toolkit whether the drag may begin. An empty cell refuses it, and
    // otherwise canStart decides by the item.
    result = data != nullptr && quickbardrop::canStart(data->uuid);
    setPointer("Grab");
}

void InventoryGui::onRequestDrop(MyGUI::DDContainer* sender, const MyGUI::DDItemInfo& info, bool& result) {
    (void)sender;
    // Only the window's quickbar takes drops, and only on a slot: the index is compared with
    // ITEM_NONE before it is narrowed to 32 bits.
    result = quickbarGrid != nullptr && info.receiver != nullptr && info.receiver == quickbarGrid &&
             info.receiver_index != MyGUI::ITEM_NONE &&
             quickbardrop::accepts(quickbardrop::Grid::Quickbar, static_cast<int32_t>(info.receiver_index));
}

// Handles refused drops as well as accepted ones. The rules in quickbardrop turn the drop into
// slot writes, and each write goes to both the grid and the inventory so that the two agree.
void InventoryGui::onDropResult(MyGUI::DDContainer* sender, const MyGUI::DDItemInfo& info, bool result) {
    (void)sender;
    if (quickbarGrid == nullptr) {
        return;
    }
    setPointer("Hand");
    playSound(ItemReleasedSound);
    auto* from = info.sender != nullptr ? info.sender->castType<MyGUI::ItemBox>(false) : nullptr;
    const ItemData* dragged = dataAt(from, info.sender_index);
    if (dragged == nullptr) {
        return;
    }
    // Copied because the writes below can replace the very cell that dragged points into, when the
    // item came from the quickbar.
    const ItemData copy = *dragged;
    const quickbardrop::Grid source = from == quickbarGrid ? quickbardrop::Grid::Quickbar
                                      : from == toolGrid   ? quickbardrop::Grid::Tools
                                                           : quickbardrop::Grid::Items;
    // No receiving cell is passed on as -1, so the toolkit's marker value does not reach the slot
    // rules.
    const int32_t to =
        info.receiver_index == MyGUI::ITEM_NONE ? -1 : static_cast<int32_t>(info.receiver_index);
    // The receiver is checked again because the result alone does not say which grid took the
    // item.
    const bool accepted = result && info.receiver == quickbarGrid;
    for (const quickbardrop::Write& write :
         quickbardrop::writes(source, static_cast<int32_t>(info.sender_index), accepted, to, copy.uuid)) {
        // A nil item in a write means that the slot is emptied.
        if (write.item.is_nil()) {
            quickbarGrid->setItemDataAt(static_cast<size_t>(write.slot), MyGUI::Any::Null);
        } else {
            quickbarGrid->setItemDataAt(static_cast<size_t>(write.slot),
                                        ItemData{write.item, Inventory::StackSize});
        }
        if (inventory) {
            inventory->setSlot(write.slot, write.item);
        }
    }
}

void InventoryGui::clearPanel() {
    // A nil shownItem means the panel is empty already, so repeated tooltip events over empty
    // cells do not reset the preview again.
    if (shownItem.is_nil() || toolTip == nullptr) {
        return;
    }
    for (MyGUI::TextBox* name : names) {
        name->setCaption("");
        name->setTextColour(MyGUI::Colour::White);
    }
    weight->setCaption("");
    for (MyGUI::TextBox* line : lines) {
        line->setCaption("");
    }
    largeType->setColour(MyGUI::Colour::White);
    largeItemCount->setCaption("");
    // With every caption empty this puts the labels back in their recorded places.
    layOutInformation();
    showPreview(ItemUuid{});
    shownItem = ItemUuid{};
}

// Records each label's place relative to the tooltip panel, although the labels may have different
// parents. A label at top 5 in a parent 40 below the panel's top is kept as 45, and the 40 is
// stored to convert it back. It must run before layOutInformation has moved anything.
void InventoryGui::keepInformationRows() {
    informationRows.clear();
    const MyGUI::IntPoint origin = toolTip->getAbsolutePosition();
    // The order matters: layOutInformation goes through the rows in it, and a row can only push
    // down those after it.
    std::vector<MyGUI::TextBox*> texts{names[0], names[1], weight};
    texts.insert(texts.end(), lines.begin(), lines.end());
    for (MyGUI::TextBox* text : texts) {
        const MyGUI::IntPoint parent = text->getParent()->getAbsolutePosition() - origin;
        informationRows.push_back({text, text->getCoord() + parent, parent});
    }
}

namespace {

// The caption broken between words where a line would be wider than `width` (a word wider than
// that stands on a line of its own).
std::string wrapped(MyGUI::TextBox* text, const std::string& caption, int width) {
    // Measures by setting trial captions on the label itself, so the label is left with a trial
    // text and the caller must set the returned one. If "alpha beta" fits and "alpha beta gamma"
    // does not, the result is "alpha beta", a line break, then "gamma".
    std::string result;
    std::string line;
    size_t at = 0;
    while (at < caption.size()) {
        const size_t space = caption.find(' ', at);
        const std::string word =
            caption.substr(at, space == std::string::npos ? std::string::npos : space - at);
        at = space == std::string::npos ? caption.size() : space + 1;
        const std::string longer = line.empty() ? word : line + " " + word;
        text->setCaption(longer);
        // The first word of a line is accepted whatever its width; without the empty test an
        // overlong word would put a blank line before itself.
        if (!line.empty() && text->getTextSize().width > width) {
            result += line + "\n";
            line = word;
        } else {
            line = longer;
        }
    }
    return result + line;
}

} // namespace

// Wraps the labels and pushes down those that would be overlapped. If a label at top 10 grows to
// 48 high, it ends at 58: a next label at 35 moves to 58, while one at 90 stays. Each call starts
// from the recorded places, so shifts do not add up from item to item.
void InventoryGui::layOutInformation() {
    int below = 0;
    for (const InformationRow& row : informationRows) {
        MyGUI::IntCoord place = row.place;
        const std::string caption = row.text->getCaption().asUTF8();
        // An empty label takes no room, so it does not push the ones after it.
        if (!caption.empty()) {
            place.top = std::max(place.top, below);
            row.text->setCaption(wrapped(row.text, caption, place.width));
            place.height = std::max(place.height, row.text->getTextSize().height);
            below = place.bottom();
        }
        // The place is relative to the panel, but a widget's coordinates are relative to its
        // parent, so the parent's offset is taken off again.
        row.text->setCoord(place - row.parent);
    }
}

void InventoryGui::onToolTip(MyGUI::Widget* sender, const MyGUI::ToolTipInfo& info) {
    if (toolTip == nullptr) {
        return;
    }
    // Taken and cleared by the first tooltip event after a rebuild, so the sound is held back at
    // most once.
    const ItemUuid reshown = std::exchange(shownBeforeRebuild, ItemUuid{});
    toolTip->setVisible(info.type != MyGUI::ToolTipInfo::Hide);
    const ItemData* data = info.index != MyGUI::ITEM_NONE
                               ? dataAt(sender->castType<MyGUI::ItemBox>(false), info.index)
                               : nullptr;
    if (data == nullptr || data->uuid.is_nil()) {
        clearPanel();
        return;
    }
    // Events repeat while the pointer stays on an item; returning here keeps the sound from
    // replaying and the model from being made again.
    if (data->uuid == shownItem) {
        return;
    }
    if (data->uuid != reshown) {
        playSound(HighlightSound);
    }
    const std::string text = itemUuidToString(data->uuid);
    const ShapeManager* shapes = ShapeManager::getInstance();
    // The shape manager is asked for a description only when the descriptions file has no entry
    // for the item.
    const ItemDescriptions::Panel shown = descriptions.panel(
        text, shapes != nullptr && !descriptions.has(text) ? shapes->describeItem(data->uuid) : "");
    // A '#' in a caption starts a colour tag in the toolkit; toTagsString escapes it so that the
    // text shows as written.
    names[0]->setCaption(MyGUI::TextIterator::toTagsString(shown.name1));
    names[1]->setCaption(MyGUI::TextIterator::toTagsString(shown.name2));
    weight->setCaption(MyGUI::TextIterator::toTagsString(shown.weight));
    for (size_t i = 0; i < lines.size(); ++i) {
        lines[i]->setCaption(MyGUI::TextIterator::toTagsString(shown.lines[i]));
    }
    // Without a value the widget keeps the visibility it had.
    if (shown.propertyVisible.has_value()) {
        itemProperty->setVisible(*shown.propertyVisible);
    }
    // The marker shows the item's own colour; the name lines a colour that reads on the panel.
    largeType->setColour(colourOf(shown.colour));
    for (MyGUI::TextBox* name : names) {
        name->setTextColour(colourOf(paneltext::readableOnPanel(shown.colour)));
    }
    largeItemCount->setCaption("");
    // Runs after the new captions are set, because the wrapping and the heights are worked out
    // from them.
    layOutInformation();
    requestCaptionCheck();
    showPreview(data->uuid);
    shownItem = data->uuid;
}

void InventoryGui::createPreview() {
    auto* canvas = root->findWidget("ItemImage") != nullptr
                       ? root->findWidget("ItemImage")->castType<MyGUI::Canvas>(false)
                       : nullptr;
    // Without a canvas or a running engine the preview stays null, and the rest of the window
    // works without the picture.
    if (canvas == nullptr || Ogre::Root::getSingletonPtr() == nullptr) {
        return;
    }
    preview = std::make_shared<RenderBoxScene>("Inventory");
    preview->mouseRotation = false;
    preview->autoRotation = true;
    preview->setBackgroundColour(Ogre::ColourValue(0.0f, 0.0f, 0.0f, 0.0f));
    preview->attachCanvas(canvas);
    preview->setFrameUpdates(true);
}

void InventoryGui::destroyPreview() {
    if (!preview) {
        return;
    }
    // Rotation and frame updates stop before the canvas is let go, so the scene has nothing left
    // to draw into when it is released.
    preview->autoRotation = false;
    preview->setFrameUpdates(false);
    preview->detachCanvas();
    preview.reset();
}

Ogre::Entity* InventoryGui::getPreviewEntity() const {
    return preview ? preview->shownEntity : nullptr;
}

void InventoryGui::showPreview(const ItemUuid& uuid) {
    if (!preview || preview->getSceneManager() == nullptr || preview->getSceneNode() == nullptr) {
        return;
    }
    // An item the preview cannot draw leaves the picture empty, and the information panel
    // shows without it: an engine error from one item's model must not end the game.
    try {
        showPreviewEntity(uuid);
    } catch (const Ogre::Exception& error) {
        consolePrint(
            ("Inventory preview: " + itemUuidToString(uuid) + ": " + error.getDescription() + "\n").c_str());
        // The error may come halfway, with a node or entity already in the scene. The pointer is
        // cleared and the scene emptied so that no half-built picture remains.
        preview->shownEntity = nullptr;
        preview->resetScene();
    }
}

void InventoryGui::showPreviewEntity(const ItemUuid& uuid) {
    // Part entities are made in the preview's own scene, which this reset empties: the last
    // item's entity goes with it. A tool's entity lives in the game's scene and belongs to the
    // tool box; the reset only takes it off its node.
    preview->resetScene();
    Ogre::Entity* entity = nullptr;
    if (!uuid.is_nil()) {
        if (const ShapeManager* shapes = ShapeManager::getInstance()) {
            entity = shapes->createEntity(preview->getSceneManager(), uuid);
        }
        // The tool box is asked only when the shape manager made no entity.
        if (entity == nullptr && toolBox) {
            const World* world = World::getInstance();
            entity = toolBox->getPreviewEntity(world != nullptr ? world->getSceneManager() : nullptr, uuid);
            // The engine refuses to attach an object that already has a parent, so a tool's entity
            // still held by another node is taken off it first.
            if (entity != nullptr && entity->isAttached()) {
                entity->detachFromParent();
            }
        }
    }
    if (entity != nullptr) {
        // A non-empty text is the reason the entity cannot be drawn. It goes to the console and
        // the picture stays empty.
        if (const std::string problem = preview->drawProblem(*entity); !problem.empty()) {
            consolePrint(("Inventory preview: " + itemUuidToString(uuid) + ": " + problem + "\n").c_str());
            entity = nullptr;
        }
    }
    Ogre::SceneNode* content = preview->getSceneNode();
    Ogre::Vector3 cameraOffset = Ogre::Vector3::ZERO;
    if (entity != nullptr) {
        showAsBuilt(*entity, uuid);
        // These three tools are shown without tilt; the rest lean by PI / 12, which is 15 degrees,
        // about the X axis.
        const bool upright = uuid == connectToolUuid || uuid == paintToolUuid || uuid == weldToolUuid;
        const Ogre::Quaternion orientation =
            upright ? Ogre::Quaternion::IDENTITY
                    : Ogre::Quaternion(Ogre::Radian(Ogre::Math::PI / 12.0f), Ogre::Vector3::UNIT_X);
        const ItemDescriptions::Framing framing = descriptions.framing(itemUuidToString(uuid));
        // The node moves against the scaled centre of the bounding box, since the scale acts on
        // the entity before the position does. A centre of (0, 2, 0) at scale 0.5 gives (0, -1,
        // 0), which brings an upright entity's centre to the origin of its parent.
        const Ogre::Vector3 position = -entity->getBoundingBox().getCenter() * framing.scale;
        Ogre::SceneNode* node = content->createChildSceneNode(position, orientation);
        node->setScale(framing.scale, framing.scale, framing.scale);
        node->attachObject(entity);
        preview->shownEntity = entity;
        cameraOffset = Ogre::Vector3(framing.cameraX, framing.cameraY, framing.cameraZ);
    }
    // Fitted once the entity is attached, so that it can be taken into account, and before the
    // item's own offset, which is measured from the fitted place.
    preview->fitCamera();
    // The camera's own offset from where the fit put it, in its own frame.
    if (preview->getCameraNode() != nullptr) {
        preview->getCameraNode()->translate(cameraOffset, Ogre::Node::TS_LOCAL);
    }
    if (uuid == sledgehammerUuid) {
        // The quarter turn comes after the fit, so the camera is placed for the unturned model.
        content->yaw(Ogre::Degree(-90.0f));
    }
}

void InventoryGui::showAsBuilt(Ogre::Entity& entity, const ItemUuid& uuid) {
    // In the world a part's colour and texture layers come with its batch's vertices; drawn on
    // its own, the part materials' technique "F" takes them as program constants.
    const ShapeManager* shapes = ShapeManager::getInstance();
    // Without a shape manager both values are 0.
    const uint32_t colour = shapes != nullptr ? shapes->getDefaultColor(uuid) : 0u;
    const int32_t layers = shapes != nullptr ? shapes->getPackedTextureIndex(uuid) : 0;
    // Each sub-entity can have its own material, so each is looked at. The constants are set on
    // the material's own pass, not on a copy, and are therefore written anew for every item shown.
    for (size_t i = 0; i < entity.getNumSubEntities(); ++i) {
        const Ogre::MaterialPtr& material = entity.getSubEntity(i)->getMaterial();
        Ogre::Technique* technique = material ? material->getTechnique("F") : nullptr;
        Ogre::Pass* pass =
            technique != nullptr && technique->getNumPasses() > 0 ? technique->getPass(0) : nullptr;
        if (pass == nullptr || !pass->hasVertexProgram()) {
            continue;
        }
        const Ogre::GpuProgramParametersSharedPtr parameters = pass->getVertexProgramParameters();
        // The engine can raise an error for a constant the program does not have, so each name is
        // looked up before it is set.
        if (parameters->_findNamedConstantDefinition("colour") != nullptr) {
            // Packed as the batches pack it: red in the low byte, alpha in the high one.
            parameters->setNamedConstant("colour", Ogre::ColourValue(float(colour & 0xFFu) / 255.0f,
                                                                     float((colour >> 8) & 0xFFu) / 255.0f,
                                                                     float((colour >> 16) & 0xFFu) / 255.0f,
                                                                     float((colour >> 24) & 0xFFu) / 255.0f));
        }
        if (parameters->_findNamedConstantDefinition("texIdx") != nullptr) {
            parameters->setNamedConstant("texIdx", float(layers));
        }
    }
}

// Silent when there is no audio manager.
void InventoryGui::playSound(const char* name) {
    if (AudioManager* audio = AudioManager::getInstance()) {
        audio->playSound(name);
    }
}

void InventoryGui::onReloadClicked(MyGUI::Widget* sender) {
    (void)sender;
    // A panel already on show keeps its old text until another item or an empty cell is pointed
    // at, because onToolTip skips the item it already shows.
    descriptions.load(DescriptionsFile);
}

// Only a text of exactly six characters is parsed: "FF8000" is, while "FF80" and an empty box give
// 0.
uint32_t InventoryGui::buildColourOf(const std::string& text) {
    return text.size() == 6 ? hexToColour(text) : 0;
}

void InventoryGui::onHexColourAccept(MyGUI::EditBox* sender) {
    // After destroyWidgets the member is null, so a late event from the old box is ignored.
    if (hexColour == nullptr || sender != hexColour) {
        return;
    }
    if (ShapeManager* shapes = ShapeManager::getInstance()) {
        shapes->setBuildColour(buildColourOf(sender->getOnlyText()));
    }
}

void InventoryGui::onHexColourKey(MyGUI::Widget* sender, MyGUI::KeyCode key, MyGUI::Char character) {
    (void)character;
    // The colour is applied first; then the box loses the keyboard focus, so the keys that follow
    // are no longer typed into it.
    if (key == MyGUI::KeyCode::Return) {
        onHexColourAccept(sender->castType<MyGUI::EditBox>(false));
        MyGUI::InputManager::getInstance().resetKeyFocusWidget();
    }
}
