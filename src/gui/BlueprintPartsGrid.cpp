/*
 * Fills a MyGUI item box with one cell per kind of part. bind hands the box three delegates, show
 * then adds the ordered parts as item data, and the box calls back to create, size and draw its
 * cells from that data. hoverText reads the same data by index. Until bind, and again after
 * unbind, the box pointer is null and clear, show and hoverText do nothing.
 */
#include "gui/BlueprintPartsGrid.h"

#include "gui/ScaleWidgetFonts.h"

#include <utility>

void BlueprintPartsGrid::bind(MyGUI::ItemBox* newBox, float newScaleX, float newScaleY,
                              std::function<void()> onCellWheel) {
    box = newBox;
    scaleX = newScaleX;
    scaleY = newScaleY;
    cellWheel = std::move(onCellWheel);
    // The delegates hold this object's address, so the grid must stay where it is for as long as
    // the box can ask for cells.
    box->requestCreateWidgetItem = MyGUI::newDelegate(this, &BlueprintPartsGrid::createCell);
    box->requestCoordItem = MyGUI::newDelegate(this, &BlueprintPartsGrid::coordCell);
    box->requestDrawItem = MyGUI::newDelegate(this, &BlueprintPartsGrid::drawCell);
}

void BlueprintPartsGrid::unbind() {
    box = nullptr;
}

void BlueprintPartsGrid::clear() {
    if (box != nullptr) {
        box->removeAllItems();
    }
}

void BlueprintPartsGrid::show(const BlueprintPartCounts& counts) {
    if (box == nullptr) {
        return;
    }
    box->removeAllItems();
    for (const ShapeData& part : blueprintwidgets::orderedParts(counts)) {
        box->addItem(part);
    }
}

std::string BlueprintPartsGrid::hoverText(const ItemDescriptions& descriptions, size_t index) const {
    if (box == nullptr || index >= box->getItemCount()) {
        return {};
    }
    // With false, a data type mismatch gives null instead of an exception, and the text is then
    // empty.
    if (const ShapeData* data = box->getItemDataAt<ShapeData>(index, false)) {
        return blueprintwidgets::partHoverText(descriptions, data->uuid);
    }
    return {};
}

void BlueprintPartsGrid::createCell(MyGUI::ItemBox*, MyGUI::Widget* item) {
    MyGUI::LayoutManager::getInstance().loadLayout(CellLayoutName, "", item);
    // The wheel event goes to the cell under the mouse, so each new cell passes it on.
    item->eventMouseWheel += MyGUI::newDelegate(this, &BlueprintPartsGrid::onWheel);
    scaleWidgetFonts(item, scaleY);
}

void BlueprintPartsGrid::coordCell(MyGUI::ItemBox*, MyGUI::IntCoord& coord, bool) {
    // Fractions are cut off: at a scale of 1.25 a cell is 127 by 162, from 127.5 by 162.5.
    coord.set(0, 0, static_cast<int>(static_cast<float>(CellWidth) * scaleX),
              static_cast<int>(static_cast<float>(CellHeight) * scaleY));
}

void BlueprintPartsGrid::drawCell(MyGUI::ItemBox* sender, MyGUI::Widget* item,
                                  const MyGUI::IBDrawItemInfo& info) {
    if (const ShapeData* data = sender->getItemDataAt<ShapeData>(info.index, false)) {
        blueprintwidgets::drawPartCell(item, *data);
    }
}

void BlueprintPartsGrid::onWheel(MyGUI::Widget*, int) {
    if (cellWheel) {
        cellWheel();
    }
}
