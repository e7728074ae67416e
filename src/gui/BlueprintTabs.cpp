/*
 * Switches between two panels and keeps their scroll bars tied to what they scroll. bind must come
 * first, since select and followDescriptionWheel use the found widgets unchecked. A bar's movement
 * arrives in onScroll, which moves the grid or the text; followDescriptionWheel carries a position
 * the other way.
 */
#include "gui/BlueprintTabs.h"

#include "gui/BlueprintWindowWidgets.h"
#include "gui/menu/LayoutWidget.h"

void BlueprintTabs::bind(MyGUI::Widget* window, MyGUI::ItemBox* grid, MyGUI::EditBox* box) {
    partsGrid = grid;
    descriptionBox = box;
    partsTab = findLayoutWidget<MyGUI::Button>(window, "Parts");
    descriptionTab = findLayoutWidget<MyGUI::Button>(window, "Description");
    partsPanel = findLayoutWidget<MyGUI::Widget>(window, "PartsPanel");
    descriptionPanel = findLayoutWidget<MyGUI::Widget>(window, "DescriptionPanel");
    // Both bars have the same name, so each is searched for inside its own panel.
    partsSlider = findLayoutWidget<MyGUI::ScrollBar>(partsPanel, "Slider");
    descriptionSlider = findLayoutWidget<MyGUI::ScrollBar>(descriptionPanel, "Slider");
    partsSlider->eventScrollChangePosition += MyGUI::newDelegate(this, &BlueprintTabs::onScroll);
    descriptionSlider->eventScrollChangePosition += MyGUI::newDelegate(this, &BlueprintTabs::onScroll);
}

void BlueprintTabs::unbind() {
    *this = BlueprintTabs();
}

// A button that is neither of the two tabs deselects both and hides both panels.
void BlueprintTabs::select(MyGUI::Button* tab) {
    partsTab->setStateSelected(tab == partsTab);
    descriptionTab->setStateSelected(tab == descriptionTab);
    partsPanel->setVisible(tab == partsTab);
    descriptionPanel->setVisible(tab == descriptionTab);
}

void BlueprintTabs::followDescriptionWheel() {
    descriptionSlider->setScrollPosition(descriptionBox->getVScrollPosition());
}

void BlueprintTabs::onScroll(MyGUI::ScrollBar* sender, size_t position) {
    if (sender == partsSlider) {
        blueprintwidgets::scrollToBar(partsGrid, position);
    } else if (sender == descriptionSlider) {
        descriptionBox->setVScrollPosition(position);
    }
}
