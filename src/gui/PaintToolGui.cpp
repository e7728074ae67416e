/*
 * Shows a grid of palette colours and hands the picked one to the paint tool. initialise builds
 * the widgets hidden and fills the grid, which calls back to create, size and draw its cells. A
 * press and release on the same cell leads to accept, which stores the index, sets the tool's
 * colour and closes the window. The accepted index outlives the widgets, so a rebuilt grid marks
 * the same colour.
 */
#include "gui/PaintToolGui.h"

#include "gui/ScaleWidgetFonts.h"
#include "gui/WidgetTeardown.h"
#include "gui/menu/LayoutWidget.h"
#include "tools/PaintTool.h"

// Entries are 0xAARRGGBB. An entry's position is its cell index in the grid and the value kept in
// selectedIndex, so reordering the table changes which colour a kept index means.
const std::array<uint32_t, 40> PaintToolGui::Palette = {
    0xffeeeeee, 0xfff5f071, 0xffcbf66f, 0xff68ff88, 0xff7eeded, 0xff4c6fe3, 0xffae79f0, 0xffee7bf0,
    0xfff06767, 0xffeeaf5c, 0xff7f7f7f, 0xffe2db13, 0xffa0ea00, 0xff19e753, 0xff2ce6e6, 0xff0a3ee2,
    0xff7514ed, 0xffcf11d2, 0xffd02525, 0xffdf7f00, 0xff4a4a4a, 0xff817c00, 0xff577d07, 0xff0e8031,
    0xff118787, 0xff0f2e91, 0xff500aa6, 0xff720a74, 0xff7c0000, 0xff673b00, 0xff222222, 0xff323000,
    0xff375000, 0xff064023, 0xff0a4444, 0xff0a1d5a, 0xff35086c, 0xff520653, 0xff560202, 0xff472800,
};

namespace {

constexpr const char* SlotImages = "InventorySlots";
constexpr const char* SlotGroup = "Slots";

} // namespace

// The widgets' delegates hold this object, so the widgets have to go before it does.
PaintToolGui::~PaintToolGui() {
    destroyWidgets();
}

// Swaps red and blue to turn a palette entry into the tool's 0xAABBGGRR order: index 5,
// 0xff4c6fe3, becomes 0xffe36f4c. An index past the table gives the first entry.
uint32_t PaintToolGui::paintColourOf(size_t index) {
    const uint32_t argb = Palette[index < Palette.size() ? index : 0];
    const uint32_t a = argb >> 24;
    const uint32_t r = (argb >> 16) & 0xffu;
    const uint32_t g = (argb >> 8) & 0xffu;
    const uint32_t b = argb & 0xffu;
    return (a << 24) | (b << 16) | (g << 8) | r;
}

void PaintToolGui::initialise(const GuiArea& area, float newScaleX, float newScaleY) {
    if (MyGUI::Gui::getInstancePtr() == nullptr) {
        return;
    }
    // Makes a repeated call a rebuild: the earlier tree goes before root is overwritten.
    destroyWidgets();
    // The scales are set before the grid is filled, because coordItem computes the cell size from
    // them.
    scaleX = newScaleX;
    scaleY = newScaleY;
    root = MyGUI::Gui::getInstance().createWidgetT(
        "Widget", "", MyGUI::IntCoord(area.left, area.top, area.width, area.height), MyGUI::Align::Default,
        "Overlapped", "");
    MyGUI::LayoutManager::getInstance().loadLayout(LayoutName, "", root);
    if (MyGUI::Widget* background = findLayoutWidget<MyGUI::Widget>(root, "Background")) {
        // The position is relative to root, which already sits at the area's corner, so left and
        // top are not added: a 600 wide background in a 1000 wide area starts at 200.
        background->setPosition((area.width - background->getWidth()) / 2,
                                (area.height - background->getHeight()) / 2);
    }
    closeButton = findLayoutWidget<MyGUI::Button>(root, "Button");
    if (closeButton != nullptr) {
        closeButton->eventMouseButtonClick += MyGUI::newDelegate(this, &PaintToolGui::onCloseClick);
    }
    grid = findLayoutWidget<MyGUI::ItemBox>(root, "PaintGrid");
    if (grid != nullptr) {
        // The three callbacks are bound before the first addItem, since the box may ask for cells
        // as soon as it has items.
        grid->requestCreateWidgetItem = MyGUI::newDelegate(this, &PaintToolGui::createItem);
        grid->requestCoordItem = MyGUI::newDelegate(this, &PaintToolGui::coordItem);
        grid->requestDrawItem = MyGUI::newDelegate(this, &PaintToolGui::drawItem);
        for (const uint32_t colour : Palette) {
            // The colour itself is the item's data, stored as uint32_t; drawItem must ask for
            // exactly that type to get it back.
            grid->addItem(colour);
        }
        grid->setIndexSelected(selectedIndex);
    }
    // Done outside the grid check, so the tool gets its colour even when the layout has no grid.
    PaintTool::setSelectedColour(paintColourOf(selectedIndex));
    root->setVisible(false);
    scaleWidgetFonts(root, scaleY);
}

void PaintToolGui::recreate(const GuiArea& area, float newScaleX, float newScaleY) {
    // Read first, because initialise destroys the old root and leaves the new one hidden.
    const bool shown = isVisible();
    initialise(area, newScaleX, newScaleY);
    setVisible(shown);
}

void PaintToolGui::destroyWidgets() {
    // The cells go with the root: a press remembered on one of them must not outlive it. A
    // button still held on a cell comes up while the grid is whole, as a release elsewhere (the
    // accepted colour stays selected).
    pressedItem = nullptr;
    // With pressedItem already null, a release arriving here cannot match its cell, so
    // onItemReleased takes its last branch and accepts nothing. That branch needs the grid, hence
    // the call before the pointers are cleared.
    letGoOfWidgets(root);
    MyGUI::Widget* gone = root;
    root = nullptr;
    closeButton = nullptr;
    grid = nullptr;
    destroyWidgetTree(gone);
}

void PaintToolGui::setVisible(bool visible) {
    if (root != nullptr) {
        root->setVisible(visible);
    }
}

bool PaintToolGui::isVisible() const {
    return root != nullptr && root->getVisible();
}

// Reached from the close button as well as from accept, so the tool is told onColourPicked even
// when the colour did not change.
void PaintToolGui::close() {
    setVisible(false);
    if (PaintTool* tool = PaintTool::getInstance()) {
        tool->onColourPicked();
    }
}

void PaintToolGui::onCloseClick(MyGUI::Widget*) {
    close();
}

void PaintToolGui::createItem(MyGUI::ItemBox*, MyGUI::Widget* item) {
    MyGUI::LayoutManager::getInstance().loadLayout(SlotLayoutName, "", item);
    item->eventMouseButtonPressed += MyGUI::newDelegate(this, &PaintToolGui::onItemPressed);
    item->eventMouseButtonReleased += MyGUI::newDelegate(this, &PaintToolGui::onItemReleased);
}

void PaintToolGui::coordItem(MyGUI::ItemBox*, MyGUI::IntCoord& coord, bool) {
    // The casts drop the fraction: a scaled size of 50.6 gives a cell of 50 pixels.
    coord.set(0, 0, static_cast<int>(scaleX * static_cast<float>(CellPixels)),
              static_cast<int>(scaleY * static_cast<float>(CellPixels)));
}

void PaintToolGui::drawItem(MyGUI::ItemBox* sender, MyGUI::Widget* item, const MyGUI::IBDrawItemInfo& info) {
    // The false argument asks for null instead of an exception when the stored type differs.
    const uint32_t* argb = sender->getItemDataAt<uint32_t>(info.index, false);
    if (argb == nullptr) {
        return;
    }
    if (auto* background = item->findWidget("ItemBackground")) {
        if (auto* image = background->castType<MyGUI::ImageBox>(false)) {
            // Without the slot images the background stays as it is, and the colour below is still
            // drawn.
            if (MyGUI::ResourceManager::getInstance().isExist(SlotImages)) {
                image->setItemResource(SlotImages);
                image->setItemGroup(SlotGroup);
                image->setItemName(info.select ? "Selected" : "None");
            }
        }
    }
    if (MyGUI::Widget* colour = item->findWidget("Colour")) {
        // Takes the channels straight from the palette order, without paintColourOf's swap, and
        // scales each to 0..1: 0x7f becomes 127 / 255, about 0.498. The entry's alpha is ignored
        // in favour of 1.
        colour->setColour(MyGUI::Colour(static_cast<float>((*argb >> 16) & 0xffu) / 255.0f,
                                        static_cast<float>((*argb >> 8) & 0xffu) / 255.0f,
                                        static_cast<float>(*argb & 0xffu) / 255.0f, 1.0f));
    }
}

void PaintToolGui::onItemPressed(MyGUI::Widget* sender, int, int, MyGUI::MouseButton) {
    pressedItem = sender;
}

void PaintToolGui::onItemReleased(MyGUI::Widget* sender, int left, int top, MyGUI::MouseButton) {
    if (grid == nullptr) {
        return;
    }
    // The toolkit sends the release to the cell that took the press: it counts only when the
    // pointer is still over that cell.
    const bool sameCell =
        sender == pressedItem && sender->getAbsoluteCoord().inside(MyGUI::IntPoint(left, top));
    if (sameCell && grid->getIndexSelected() != MyGUI::ITEM_NONE) {
        // The press is used up before accept runs, so nothing that closing sets off finds it still
        // pending.
        pressedItem = nullptr;
        accept();
        return;
    }
    pressedItem = nullptr;
    // The press may have moved the grid's mark already, so a release elsewhere puts it back: with
    // 3 accepted, pressing cell 7 and letting go outside it marks 3 again.
    grid->setIndexSelected(selectedIndex);
}

void PaintToolGui::accept() {
    // Relies on onItemReleased having checked that the grid exists and has a selection. The colour
    // is set before close, so the tool already has it when onColourPicked is called.
    selectedIndex = grid->getIndexSelected();
    PaintTool::setSelectedColour(paintColourOf(selectedIndex));
    close();
}
