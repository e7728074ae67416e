#pragma once

#include "gui/panels/ControllerGuiBase.h"

#include <MyGUI.h>

#include <vector>

// The seat's quickbar: while the local player sits in a seat or a steering seat, ten slots
// over the player's own quickbar show the icons of the parts the seat drives, in the seat's slot
// order. It only shows; it asks for nothing, and it touches neither the pointer nor the keys.
// It closes itself once the seat is empty (asked every frame through isVisible).
//
// The area it is created with is the quickbar grid's absolute place; the GUI manager shows its
// root while it holds a seat and the player does not hide the GUI.
class SteeringGui : public ControllerGuiBase {
public:
    // The side of a slot at full scale, in pixels.
    static constexpr int SlotSize = 90;

    SteeringGui();
    void create(const GuiArea& area, float scaleX, float scaleY) override;
    void relayout(const GuiArea& area, float scaleX, float scaleY) override;
    void destroyGui() override;
    bool close() override;
    // Closes first when no seat is held or the seat has no occupant.
    bool isVisible() override;
    // Icons from the seat's slots, every frame while a seat is held.
    void update() override;

    // A seat is held (the panel is open, whether the GUI is hidden or not).
    bool isActive() const { return shown; }
    // The GUI manager's word each frame: the root shows while active and the GUI is shown.
    void setGuiShown(bool value);

    MyGUI::ItemBox* getGrid() const { return grid; }
    const std::vector<MyGUI::Widget*>& getSlotWidgets() const { return slotWidgets; }
    // The slots whose icon shows.
    int countShownIcons() const;

protected:
    void refresh() override;

private:
    void showIcons();
    void onCreateSlot(MyGUI::ItemBox* sender, MyGUI::Widget* item);
    void onSlotCoord(MyGUI::ItemBox* sender, MyGUI::IntCoord& coord, bool drag);
    void onDrawSlot(MyGUI::ItemBox* sender, MyGUI::Widget* item, const MyGUI::IBDrawItemInfo& info);

    float scaleX = 1.0f;
    float scaleY = 1.0f;
    bool shown = false;
    bool guiShown = true;
    std::vector<MyGUI::Widget*> slotWidgets;
    MyGUI::ItemBox* grid = nullptr;
};
