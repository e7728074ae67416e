#pragma once

#include <MyGUI.h>

#include <cstddef>

// The parts and description tabs of the blueprint export window and the library: the two tab
// buttons ("Parts", "Description"), their panels ("PartsPanel", "DescriptionPanel") with a
// scroll bar ("Slider") each, and the parts grid and description box those bars move. The
// window owns it and binds it to its layout. Main thread only.
class BlueprintTabs {
public:
    // Finds the tabs, panels and bars in the window and lets the bars move the grid and the box.
    void bind(MyGUI::Widget* window, MyGUI::ItemBox* grid, MyGUI::EditBox* box);
    // Lets go of the widgets (the window destroys them).
    void unbind();

    // Marks the tab selected and shows its panel only.
    void select(MyGUI::Button* tab);
    bool isTab(const MyGUI::Widget* widget) const {
        return widget != nullptr && (widget == partsTab || widget == descriptionTab);
    }
    // After a wheel turn over the description box: its bar moves to where the box now stands.
    void followDescriptionWheel();

    MyGUI::Button* getPartsTab() const { return partsTab; }
    MyGUI::Button* getDescriptionTab() const { return descriptionTab; }
    MyGUI::ScrollBar* getPartsSlider() const { return partsSlider; }
    MyGUI::ScrollBar* getDescriptionSlider() const { return descriptionSlider; }

private:
    void onScroll(MyGUI::ScrollBar* sender, size_t position);

    MyGUI::ItemBox* partsGrid = nullptr;
    MyGUI::EditBox* descriptionBox = nullptr;
    MyGUI::Button* partsTab = nullptr;
    MyGUI::Button* descriptionTab = nullptr;
    MyGUI::Widget* partsPanel = nullptr;
    MyGUI::Widget* descriptionPanel = nullptr;
    MyGUI::ScrollBar* partsSlider = nullptr;
    MyGUI::ScrollBar* descriptionSlider = nullptr;
};
