#pragma once

#include "gui/GuiArea.h"

#include <MyGUI.h>

#include <array>
#include <cstdint>

// The paint tool's colour window: a grid of forty fixed colours and a close button. A press and
// release on the same cell accepts its colour, closes the window and tells the paint tool; a
// release elsewhere puts the grid's selection back on the accepted colour. The accepted colour
// is handed to the paint tool as a plain value (PaintTool::setSelectedColour), which its
// World-task code reads; nothing there touches the window.
//
// The GUI manager owns it; main thread only.
class PaintToolGui {
public:
    static constexpr const char* LayoutName = "PaintToolGui.layout";
    static constexpr const char* SlotLayoutName = "PaintToolItemSlot.layout";
    static constexpr int CellPixels = 90;
    // The palette, 0xAARRGGBB, in grid order.
    static const std::array<uint32_t, 40> Palette;

    PaintToolGui() = default;
    ~PaintToolGui();
    PaintToolGui(const PaintToolGui&) = delete;
    PaintToolGui& operator=(const PaintToolGui&) = delete;

    // Builds the window hidden in the area, the accepted colour selected, and hands that colour
    // to the paint tool (the old widgets go first). Nothing without the GUI toolkit.
    void initialise(const GuiArea& area, float scaleX, float scaleY);
    // Builds it again for a new screen size; an open window stays open.
    void recreate(const GuiArea& area, float scaleX, float scaleY);
    void destroyWidgets();

    void setVisible(bool visible);
    bool isVisible() const;
    // Hides the window and hands the paint tool the colour that stays selected (every way of
    // closing it: the button, the rotation keys, Escape).
    void close();

    size_t getSelectedIndex() const { return selectedIndex; }
    // The palette entry as the paint tool's requests carry it (0xAABBGGRR).
    static uint32_t paintColourOf(size_t index);

    MyGUI::Widget* getRoot() const { return root; }
    MyGUI::ItemBox* getGrid() const { return grid; }
    MyGUI::Button* getCloseButton() const { return closeButton; }
    MyGUI::Widget* getPressedItem() const { return pressedItem; }

private:
    void accept();
    void onCloseClick(MyGUI::Widget* sender);
    void createItem(MyGUI::ItemBox* sender, MyGUI::Widget* item);
    void coordItem(MyGUI::ItemBox* sender, MyGUI::IntCoord& coord, bool drag);
    void drawItem(MyGUI::ItemBox* sender, MyGUI::Widget* item, const MyGUI::IBDrawItemInfo& info);
    void onItemPressed(MyGUI::Widget* sender, int left, int top, MyGUI::MouseButton id);
    void onItemReleased(MyGUI::Widget* sender, int left, int top, MyGUI::MouseButton id);

    float scaleX = 0.0f;
    float scaleY = 0.0f;
    MyGUI::Widget* root = nullptr;
    MyGUI::Button* closeButton = nullptr;
    MyGUI::Widget* pressedItem = nullptr;
    size_t selectedIndex = 0;
    MyGUI::ItemBox* grid = nullptr;
};
