#pragma once

#include "gui/BlueprintWindowWidgets.h"
#include "gui/state/ItemDescriptions.h"
#include "persistence/blueprint/BlueprintPreviewReader.h"

#include <MyGUI.h>

#include <cstddef>
#include <functional>
#include <string>

// The parts list of the blueprint export window and the library: an item box of one cell per
// kind of part (kind colour, icon and count), in the order blueprintwidgets::orderedParts gives.
// The window owns it and binds it to its layout's item box. Main thread only.
class BlueprintPartsGrid {
public:
    using ShapeData = blueprintwidgets::ShapeData;

    static constexpr const char* CellLayoutName = "ImportShapeItem.layout";
    static constexpr int CellWidth = 102;
    static constexpr int CellHeight = 130;

    // Draws its cells in the item box, scaled; a wheel turn over a cell calls onCellWheel.
    void bind(MyGUI::ItemBox* box, float scaleX, float scaleY, std::function<void()> onCellWheel);
    // Lets go of the item box (the window destroys the widgets).
    void unbind();

    void clear();
    // Empties the list and fills it with the counts.
    void show(const BlueprintPartCounts& counts);
    // The hover text of the cell at the index; empty past the end.
    std::string hoverText(const ItemDescriptions& descriptions, size_t index) const;

    MyGUI::ItemBox* getBox() const { return box; }

private:
    void createCell(MyGUI::ItemBox* sender, MyGUI::Widget* item);
    void coordCell(MyGUI::ItemBox* sender, MyGUI::IntCoord& coord, bool drag);
    void drawCell(MyGUI::ItemBox* sender, MyGUI::Widget* item, const MyGUI::IBDrawItemInfo& info);
    void onWheel(MyGUI::Widget* sender, int relative);

    MyGUI::ItemBox* box = nullptr;
    float scaleX = 0.0f;
    float scaleY = 0.0f;
    std::function<void()> cellWheel;
};
