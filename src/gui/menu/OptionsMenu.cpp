/*
 * Shows four option pages one at a time under a row of tabs. A tab handler stores its number in
 * selectedTab and calls selectTab, which hides all pages and then shows the chosen one.
 * setVisible(true) takes the same path, so the screen opens on the tab last used, even after a
 * rebuild. update passes time on to the display page, updates the controls page and writes a
 * console line when what is open changes. build must come before update or any showing that is to
 * reach the pages.
 */
#include "gui/menu/OptionsMenu.h"

#include "app/console/GlobalHooks.h"
#include "gui/CaptionFit.h"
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
    audio.build(frame);
    controls.build(frame);
    graphics.build(frame);
    display.build(frame);

    backgroundLines = findLayoutWidget<MyGUI::Widget>(roots, "BackgroundLines");
    // Puts the flag from before a rebuild onto the new widgets, and if it is set, selects the
    // stored tab in them.
    setVisible(visible);
}

void OptionsMenu::setVisible(bool value) {
    MenuScreen::setVisible(value);
    // Hiding leaves the pages as they are; the next showing goes through selectTab and sets them
    // all again.
    if (value) {
        selectTab();
    }
}

void OptionsMenu::keepState() {
    // Only the controls page is asked to keep anything here; the chosen tab survives as a plain
    // member.
    controls.keepState();
}

void OptionsMenu::selectTab() {
    if (panel == nullptr) {
        return;
    }
    requestCaptionCheck();
    // All tabs and pages are reset first, so the method need not know which one was open before.
    for (MyGUI::TextBox* tab : {audioTab, controlsTab, displayTab, graphicsTab}) {
        tab->setTextColour(MyGUI::Colour::White);
    }
    backgroundLines->setVisible(false);
    audio.setVisible(false);
    controls.setVisible(false);
    graphics.getMainPanel()->setVisible(false);
    display.setVisible(false);

    MyGUI::TextBox* tab = getTabText(selectedTab);
    // A number outside the four tabs ends here, with all pages hidden and no tab coloured.
    if (tab == nullptr) {
        return;
    }
    tab->setTextColour(selectedTextColour);
    // The controls page draws its own rows over the whole frame, without the lines.
    backgroundLines->setVisible(selectedTab != Controls);
    switch (selectedTab) {
    case Audio:
        audio.setVisible(true);
        break;
    case Controls:
        controls.setVisible(true);
        break;
    case Graphics:
        graphics.getMainPanel()->setVisible(true);
        graphics.refresh();
        break;
    // Only Display can arrive here, as getTabText has already turned away other numbers.
    default:
        display.setVisible(true);
        break;
    }
}

void OptionsMenu::update(float dt) {
    // Both pages are updated whether or not the screen is showing.
    display.update(dt);
    controls.update();
    std::string open = "none";
    // Takes the parents into account too, so a shown panel inside a hidden parent still counts as
    // "none".
    if (panel != nullptr && panel->getInheritedVisible()) {
        // Indexed by the tab number, so the names must keep the order of the tab constants; the
        // range check below guards the index.
        static const char* const pageNames[] = {"audio page", "controls page", "graphics page",
                                                "display page"};
        open = selectedTab >= Audio && selectedTab <= Display ? pageNames[selectedTab] : "no page";
        bool asked = false;
        for (MyGUI::Widget* box : {audio.getRestoreBox(), controls.getRestoreBox(), graphics.getRestoreBox(),
                                   display.getRestoreBox(), display.getConfirmBox()}) {
            // One visible box is enough, and a page that has no box yet is skipped.
            asked = asked || (box != nullptr && box->getVisible());
        }
        if (asked) {
            open += ", question";
        }
    }
    // Compared with the last line written, so a call without a change prints nothing. A restore
    // question on the graphics page gives "Options open: graphics page, question".
    if (open != loggedOpen) {
        loggedOpen = open;
        consolePrint(("Options open: " + open).c_str());
    }
}

MyGUI::Widget* OptionsMenu::getPage(int tab) const {
    switch (tab) {
    case Audio:
        return audio.getMainPanel();
    case Controls:
        return controls.getMainPanel();
    case Graphics:
        return graphics.getMainPanel();
    case Display:
        return display.getMainPanel();
    default:
        return nullptr;
    }
}

// Null for an unknown number is what selectTab relies on to show no page.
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
    // Stored before the call, because selectTab takes the tab from this member; the other three
    // handlers work the same way.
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
