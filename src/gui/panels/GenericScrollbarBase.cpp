#include "gui/panels/GenericScrollbarBase.h"

#include "app/settings/InputActions.h"
#include "gui/ScaleWidgetFonts.h"
#include "gui/menu/LayoutWidget.h"

#include <MyGUI.h>

#include <algorithm>

void GenericScrollbarBase::build(const GuiArea& area, float scaleX, float scaleY) {
    buildRoot(area, "Overlapped", getLayoutName());
    try {
        centre(area, "Background");
        scrollbar = findLayoutWidget<MyGUI::ScrollBar>(root, "Handle");
        scrollbar->eventScrollChangePosition +=
            MyGUI::newDelegate(this, &GenericScrollbarBase::onScrollChange);
        scrollbar->setTrackSize(static_cast<int>(static_cast<float>(scrollbar->getTrackSize()) * scaleX));
        title = findLayoutWidget<MyGUI::TextBox>(root, "Title");
        closeButton = findLayoutWidget<MyGUI::Button>(root, "Button");
    } catch (const MyGUI::Exception&) {
        // A layout without one of the panel's widgets is broken data: the toolkit's error,
        // which names the widget, goes on, and the panel keeps no widget of the half-built
        // layout.
        destroyGui();
        throw;
    }
    closeButton->eventMouseButtonClick += MyGUI::newDelegate(this, &GenericScrollbarBase::onClose);
    root->setVisible(false);
    scaleWidgetFonts(root, scaleY);
}

void GenericScrollbarBase::create(const GuiArea& area, float scaleX, float scaleY) {
    build(area, scaleX, scaleY);
}

void GenericScrollbarBase::relayout(const GuiArea& area, float scaleX, float scaleY) {
    const bool visible = isVisible();
    const size_t position = scrollbar != nullptr ? scrollbar->getScrollPosition() : 0;
    const size_t range = scrollbar != nullptr ? scrollbar->getScrollRange() : 0;
    // The title the panel was opened with (the engine's kind) stays: the layout's own is the
    // panel's name before any part is shown.
    const MyGUI::UString shownTitle = title != nullptr ? title->getCaption() : MyGUI::UString();
    // The widgets go with the old root: from here on the panel uses only those that the new
    // layout gives (a layout that lacks one fails with the toolkit's error naming it).
    destroyGui();
    build(area, scaleX, scaleY);
    if (range > 0) {
        scrollbar->setScrollRange(range);
        scrollbar->setScrollPosition(position);
    }
    if (controller && title != nullptr) {
        title->setCaption(shownTitle);
    }
    root->setVisible(visible);
}

void GenericScrollbarBase::destroyGui() {
    destroyRoot();
    scrollbar = nullptr;
    title = nullptr;
    closeButton = nullptr;
}

bool GenericScrollbarBase::driveKeyEvent(const KeyEvent& event) {
    if (event.state != InputEventState::Pressed) {
        return false;
    }
    switch (keyAction(event)) {
    case InputAction::Use:
        close();
        return true;
    case InputAction::Forward:
    case InputAction::LiftUp:
        stepDown();
        return true;
    case InputAction::Backward:
    case InputAction::LiftDown:
        stepUp();
        return true;
    default:
        return false;
    }
}

bool GenericScrollbarBase::strafeKeyEvent(const KeyEvent& event) {
    if (event.state != InputEventState::Pressed) {
        return false;
    }
    const int action = keyAction(event);
    if (action == InputAction::Use) {
        close();
        return true;
    }
    if (action == InputAction::StrafeLeft || event.keyCode == LeftArrowKey) {
        stepDown();
        return true;
    }
    if (action == InputAction::StrafeRight || event.keyCode == RightArrowKey) {
        stepUp();
        return true;
    }
    return false;
}

bool GenericScrollbarBase::close() {
    MyGUI::PointerManager::getInstance().setVisible(false);
    return ControllerGuiBase::close();
}

void GenericScrollbarBase::refresh() {
    scrollbar->setScrollRange(static_cast<size_t>(std::max(getPositionCount(), 1)));
    setPosition(getShownPosition());
    root->setVisible(true);
    MyGUI::PointerManager::getInstance().setVisible(true);
}

int32_t GenericScrollbarBase::getPosition() const {
    return scrollbar != nullptr ? static_cast<int32_t>(scrollbar->getScrollPosition()) : 0;
}

void GenericScrollbarBase::setPosition(int32_t position) {
    if (scrollbar != nullptr) {
        const auto last = static_cast<int32_t>(scrollbar->getScrollRange()) - 1;
        scrollbar->setScrollPosition(static_cast<size_t>(std::clamp(position, 0, std::max(last, 0))));
    }
}

void GenericScrollbarBase::stepDown() {
    if (getPosition() > 0) {
        setPosition(getPosition() - 1);
    }
    apply();
}

void GenericScrollbarBase::stepUp() {
    setPosition(getPosition() + 1);
    apply();
}

void GenericScrollbarBase::onScrollChange(MyGUI::ScrollBar*, size_t) {
    onScroll();
}

void GenericScrollbarBase::onClose(MyGUI::Widget*) {
    close();
}
