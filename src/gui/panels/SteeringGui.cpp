/*
 * Mirrors the parts a seat drives as icons in a grid that takes no input. create() adds a fixed
 * number of items, onCreateSlot collects their widgets in slotWidgets, and showIcons() pairs
 * widget i with seat slot i. The root is visible only while both shown (a seat is held) and
 * guiShown (the GUI is not hidden) are true. isVisible() also acts: it closes the panel when the
 * seat or its occupant is gone.
 */
#include "gui/panels/SteeringGui.h"

#include "gui/menu/LayoutWidget.h"
#include "objects/model/ChildShape.h"
#include "objects/shapes/Shape.h"
#include "parts/driving/SeatController.h"

#include <MyGUI.h>

namespace {

constexpr const char* IconResource = "ItemIconsSet0";
constexpr const char* IconGroup = "ItemIcons";
// The slot frames the player's quickbar shows too.
constexpr const char* SlotResource = "InventorySlots";

// The icon's item name: the text form of the uuid of the part the controller belongs to (empty
// when the part is not known).
std::string iconName(const ControllerBase& controller) {
    // Each link of the chain from part to shape to uuid may be null, and a break at any of them
    // gives the empty name.
    const std::shared_ptr<ChildShape> part = controller.getShape();
    const std::shared_ptr<Shape> shape = part ? part->getShape() : nullptr;
    const ItemUuid* uuid = shape ? shape->getUuid() : nullptr;
    return uuid != nullptr ? itemUuidToString(*uuid) : std::string();
}

} // namespace

SteeringGui::SteeringGui() : ControllerGuiBase({ControllerTypeSeat, ControllerTypeSteering}) {}

void SteeringGui::create(const GuiArea& area, float newScaleX, float newScaleY) {
    scaleX = newScaleX;
    scaleY = newScaleY;
    // Cleared before items are added, since onCreateSlot appends; leftover entries would shift the
    // match between widget index and seat slot.
    slotWidgets.clear();
    root = MyGUI::Gui::getInstance().createWidgetT(
        "Widget", "PanelEmpty", MyGUI::IntCoord(area.left, area.top, area.width, area.height),
        MyGUI::Align::Bottom, "Wallpaper", "");
    MyGUI::LayoutManager::getInstance().loadLayout("Quickbar.layout", "", root);
    grid = findLayoutWidget<MyGUI::ItemBox>(root, "QuickbarGrid");
    // The delegates are set before the first addItem, because the item box calls them to make and
    // size its cells.
    grid->requestCreateWidgetItem = MyGUI::newDelegate(this, &SteeringGui::onCreateSlot);
    grid->requestCoordItem = MyGUI::newDelegate(this, &SteeringGui::onSlotCoord);
    grid->requestDrawItem = MyGUI::newDelegate(this, &SteeringGui::onDrawSlot);
    for (int32_t i = 0; i < SeatController::SlotCount; ++i) {
        grid->addItem();
    }
    root->setVisible(false);
}

void SteeringGui::relayout(const GuiArea& area, float newScaleX, float newScaleY) {
    // The widgets are built anew at the new scale. create() leaves the root hidden and the icons
    // unset, so both are restored below when a controller is held.
    destroyGui();
    create(area, newScaleX, newScaleY);
    if (controller) {
        showIcons();
        root->setVisible(shown && guiShown);
    }
}

void SteeringGui::destroyGui() {
    destroyRoot();
    // The grid and the cells live under the root, so these pointers must not outlast it.
    grid = nullptr;
    slotWidgets.clear();
}

void SteeringGui::onCreateSlot(MyGUI::ItemBox*, MyGUI::Widget* item) {
    MyGUI::LayoutManager::getInstance().loadLayout("QuickbarItemSlot.layout", "", item);
    slotWidgets.push_back(item);
    auto* background = findLayoutWidget<MyGUI::ImageBox>(item, "ItemBackground");
    // A missing image set is skipped, which leaves the cell without that picture.
    if (MyGUI::ResourceManager::getInstance().isExist(SlotResource)) {
        background->setItemResource(SlotResource);
        background->setItemGroup("Slots");
        background->setItemName("Normal");
    }
    auto* icon = findLayoutWidget<MyGUI::ImageBox>(item, "ItemIcon");
    if (MyGUI::ResourceManager::getInstance().isExist(IconResource)) {
        icon->setItemResource(IconResource);
        icon->setItemGroup(IconGroup);
    }
    icon->setVisible(false);
}

void SteeringGui::onSlotCoord(MyGUI::ItemBox*, MyGUI::IntCoord& coord, bool) {
    // The cast drops the fraction: 90 pixels at scale 0.75 give 67.5, so the cell is 67 wide.
    coord.set(0, 0, static_cast<int>(static_cast<float>(SlotSize) * scaleX),
              static_cast<int>(static_cast<float>(SlotSize) * scaleY));
}

// Nothing is left to draw here: onCreateSlot sets the background and showIcons() the icon.
void SteeringGui::onDrawSlot(MyGUI::ItemBox*, MyGUI::Widget*, const MyGUI::IBDrawItemInfo&) {}

void SteeringGui::showIcons() {
    const auto seat = std::dynamic_pointer_cast<SeatController>(controller);
    if (!seat) {
        return;
    }
    const std::vector<std::shared_ptr<ControllerBase>>& slots = seat->getSlots();
    const bool haveIcons = MyGUI::ResourceManager::getInstance().isExist(IconResource);
    for (size_t i = 0; i < slotWidgets.size(); ++i) {
        auto* icon = findLayoutWidget<MyGUI::ImageBox>(slotWidgets[i], "ItemIcon");
        // The seat may have fewer slots than there are cells; the size test comes first so that a
        // cell past the end counts as unused.
        const bool used = i < slots.size() && slots[i];
        if (used && haveIcons) {
            // A part without an icon of its own leaves the cell blank but shown.
            const std::string name = iconName(*slots[i]);
            icon->setItemName(name);
        }
        icon->setVisible(used);
    }
}

void SteeringGui::refresh() {
    showIcons();
    shown = true;
    root->setVisible(guiShown);
}

void SteeringGui::update() {
    if (controller) {
        // The slots are read again at each update, so a part connected or removed while seated
        // shows up without a notice from the seat.
        showIcons();
        grid->redrawAllItems();
    }
}

void SteeringGui::setGuiShown(bool value) {
    guiShown = value;
    // The flag is kept even when there is no root yet; refresh() and relayout() apply it later.
    if (root != nullptr) {
        root->setVisible(shown && guiShown);
    }
}

bool SteeringGui::close() {
    controller.reset();
    if (root != nullptr) {
        root->setVisible(false);
    }
    shown = false;
    return true;
}

bool SteeringGui::isVisible() {
    const auto seat = std::dynamic_pointer_cast<SeatController>(controller);
    if (!seat || !seat->getSeatedCharacter()) {
        close();
    }
    return root != nullptr && root->getVisible();
}

int SteeringGui::countShownIcons() const {
    int count = 0;
    for (MyGUI::Widget* slot : slotWidgets) {
        // This reads the icon's own flag, so icons count even while the root is hidden.
        if (slot->findWidget("ItemIcon")->getVisible()) {
            ++count;
        }
    }
    return count;
}
