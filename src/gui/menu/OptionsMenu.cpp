#include "gui/menu/OptionsMenu.h"

#include "gui/menu/LayoutWidget.h"

#include <MyGUI.h>

namespace {

const MyGUI::Colour selectedTextColour(1.0f, 0.5f, 0.0f, 1.0f);

} // namespace

void OptionsMenu::build(MyGUI::Widget* parent) {
    const MyGUI::VectorWidgetPtr roots =
        MyGUI::LayoutManager::getInstance().loadLayout("OptionsMenu.layout", "", parent);
    panel = findLayoutWidget<MyGUI::Widget>(roots, "OptionsMainPanel");
    placeAtBottom(panel, parent);

    audioTab = findLayoutWidget<MyGUI::TextBox>(roots, "Audio");
    controlsTab = findLayoutWidget<MyGUI::TextBox>(roots, "Controls");
    displayTab = findLayoutWidget<MyGUI::TextBox>(roots, "Display");
    graphicsTab = findLayoutWidget<MyGUI::TextBox>(roots, "Graphics");
    audioTab->eventMouseButtonClick += MyGUI::newDelegate(this, &OptionsMenu::onAudioTab);
    controlsTab->eventMouseButtonClick += MyGUI::newDelegate(this, &OptionsMenu::onControlsTab);
    displayTab->eventMouseButtonClick += MyGUI::newDelegate(this, &OptionsMenu::onDisplayTab);
    graphicsTab->eventMouseButtonClick += MyGUI::newDelegate(this, &OptionsMenu::onGraphicsTab);

    // The pages are built into the frame in this order: audio, controls, graphics, display.
    MyGUI::Widget* frame = findLayoutWidget<MyGUI::Widget>(roots, "OptionsFrame");
    for (int tab : {Audio, Controls, Graphics, Display}) {
        MyGUI::Widget* page = frame->createWidget<MyGUI::Widget>(
            "PanelEmpty", MyGUI::IntCoord(0, 0, frame->getWidth(), frame->getHeight()),
            MyGUI::Align::Stretch);
        page->setVisible(false);
        pages[static_cast<size_t>(tab)] = page;
    }

    backgroundLines = findLayoutWidget<MyGUI::Widget>(roots, "BackgroundLines");
    setVisible(visible);
}

void OptionsMenu::setVisible(bool value) {
    MenuScreen::setVisible(value);
    if (value) {
        selectTab();
    }
}

void OptionsMenu::selectTab() {
    if (panel == nullptr) {
        return;
    }
    for (MyGUI::TextBox* tab : {audioTab, controlsTab, displayTab, graphicsTab}) {
        tab->setTextColour(MyGUI::Colour::White);
    }
    backgroundLines->setVisible(false);
    for (MyGUI::Widget* page : pages) {
        page->setVisible(false);
    }

    MyGUI::TextBox* tab = getTabText(selectedTab);
    if (tab == nullptr) {
        return;
    }
    tab->setTextColour(selectedTextColour);
    // The controls page draws its own rows over the whole frame, without the lines.
    backgroundLines->setVisible(selectedTab != Controls);
    pages[static_cast<size_t>(selectedTab)]->setVisible(true);
}

MyGUI::Widget* OptionsMenu::getPage(int tab) const {
    if (tab < Audio || tab > Display) {
        return nullptr;
    }
    return pages[static_cast<size_t>(tab)];
}

MyGUI::TextBox* OptionsMenu::getTabText(int tab) const {
    switch (tab) {
    case Audio:
        return audioTab;
    case Controls:
        return controlsTab;
    case Graphics:
        return graphicsTab;
    case Display:
        return displayTab;
    default:
        return nullptr;
    }
}

void OptionsMenu::onAudioTab(MyGUI::Widget* sender) {
    (void)sender;
    selectedTab = Audio;
    selectTab();
}

void OptionsMenu::onControlsTab(MyGUI::Widget* sender) {
    (void)sender;
    selectedTab = Controls;
    selectTab();
}

void OptionsMenu::onGraphicsTab(MyGUI::Widget* sender) {
    (void)sender;
    selectedTab = Graphics;
    selectTab();
}

void OptionsMenu::onDisplayTab(MyGUI::Widget* sender) {
    (void)sender;
    selectedTab = Display;
    selectTab();
}
