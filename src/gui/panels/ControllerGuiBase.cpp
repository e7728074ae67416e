/*
 * Gives the panels their shared life around two members, the held controller and the root widget.
 * open stores an accepted controller and lets refresh fill the widgets; close releases it and
 * hides the root, which stays built for the next opening. Derived panels call buildRoot before
 * centre, because centre searches the root.
 */
#include "gui/panels/ControllerGuiBase.h"

#include "app/console/InputLogger.h"
#include "app/settings/KeyBindings.h"
#include "gui/WidgetTeardown.h"
#include "parts/ControllerBase.h"

#include <MyGUI.h>

#include <algorithm>

ControllerGuiBase::ControllerGuiBase(std::vector<int32_t> types) : acceptedTypes(std::move(types)) {}

ControllerGuiBase::~ControllerGuiBase() = default;

void ControllerGuiBase::destroyGui() {
    if (root != nullptr) {
        root->setVisible(false);
    }
    destroyRoot();
}

void ControllerGuiBase::destroyRoot() {
    // The member is cleared before the teardown, so code that runs during it finds no root.
    MyGUI::Widget* gone = root;
    root = nullptr;
    destroyWidgetTree(gone);
}

bool ControllerGuiBase::accepts(int32_t type) const {
    return std::find(acceptedTypes.begin(), acceptedTypes.end(), type) != acceptedTypes.end();
}

bool ControllerGuiBase::open(const std::shared_ptr<ControllerBase>& candidate) {
    // A panel that holds a controller refuses even that same one until it is closed.
    if (controller || !candidate || !accepts(candidate->getType())) {
        return false;
    }
    // Stored first because refresh overrides read the held controller.
    controller = candidate;
    refresh();
    return true;
}

bool ControllerGuiBase::close() {
    controller.reset();
    if (root != nullptr) {
        root->setVisible(false);
    }
    return true;
}

bool ControllerGuiBase::closeIfShowing(const std::shared_ptr<ControllerBase>& candidate) {
    return isShowing(candidate) ? close() : false;
}

bool ControllerGuiBase::isVisible() {
    return root != nullptr && root->getVisible();
}

bool ControllerGuiBase::isShowing(const std::shared_ptr<ControllerBase>& candidate) const {
    // The first test keeps a null candidate from matching a closed panel.
    return controller && controller == candidate;
}

void ControllerGuiBase::buildRoot(const GuiArea& area, const char* layer, const char* layout) {
    root = MyGUI::Gui::getInstance().createWidgetT(
        "Widget", "PanelEmpty", MyGUI::IntCoord(area.left, area.top, area.width, area.height),
        MyGUI::Align::Default, layer, "");
    MyGUI::LayoutManager::getInstance().loadLayout(layout, "", root);
}

void ControllerGuiBase::centre(const GuiArea& area, const char* name) {
    MyGUI::Widget* widget = root->findWidget(name);
    if (widget != nullptr) {
        // Relative to the root, which already sits at the area's left and top: an area 1920 wide
        // and a widget 600 wide give left 660.
        widget->setPosition((area.width - widget->getWidth()) / 2, (area.height - widget->getHeight()) / 2);
    }
}

int ControllerGuiBase::keyAction(const KeyEvent& event) {
    const KeyBindings* bindings = KeyBindings::getInstance();
    return bindings != nullptr ? bindings->getKeyAction(event.keyCode, event.modifiers) : 0;
}

bool ControllerGuiBase::mouseButtonUp() {
    const InputLogger* logger = InputLogger::getInstance();
    return logger == nullptr || logger->mouseButtonEvent.state == InputEventState::Released;
}
