/*
 * Edits a sequence controller's angles in a scrollable table of cells. refresh() loads the
 * controller into the editor, mouse and button handlers change only the editor, and close() writes
 * the result back. Drawing is deferred: handlers set dirty, and afterRelayout() copies the shown
 * values and redraws once. Widget rows are a fixed pool matched to joints through
 * editor.shownRows(), and lateUpdate() hides the unused ones.
 */
#include "gui/panels/TimedJointControllerGui.h"

#include "app/settings/InputActions.h"
#include "audio/AudioManager.h"
#include "gui/ScaleWidgetFonts.h"
#include "gui/menu/LayoutWidget.h"
#include "parts/logic/SequenceController.h"

#include <algorithm>

namespace {

const MyGUI::Colour Orange(1.0f, 0.5f, 0.0f);

// The cast drops the fraction: 1485 at scale 0.5 is 742.5 and becomes 742.
int scaled(float size, float scale) {
    return static_cast<int>(size * scale);
}

} // namespace

TimedJointControllerGui::TimedJointControllerGui() : ControllerGuiBase({ControllerTypeSequence}) {}

void TimedJointControllerGui::build(const GuiArea& area, float newScaleX, float newScaleY) {
    scaleX = newScaleX;
    scaleY = newScaleY;
    buildRoot(area, "Overlapped", "TimedJointController.layout");
    centre(area, "JointControllerPanel");
    joints = findLayoutWidget<MyGUI::Widget>(root, "Joints");
    jointScroll = findLayoutWidget<MyGUI::ScrollBar>(root, "JointScroll");
    frameTimeSlider = findLayoutWidget<MyGUI::ScrollBar>(root, "FrameTimeSlider");
    bounce = findLayoutWidget<MyGUI::Button>(root, "Bounce");
    loop = findLayoutWidget<MyGUI::Button>(root, "Loop");
    noConnections = findLayoutWidget<MyGUI::Widget>(root, "NoConnections");
    // The range goes first, since a position is valid only below the range.
    frameTimeSlider->setScrollRange(SequenceEditor::SliderPositions);
    frameTimeSlider->setScrollPosition(static_cast<size_t>(editor.getSliderPosition()));
    jointScroll->eventScrollChangePosition += MyGUI::newDelegate(this, &TimedJointControllerGui::onScroll);
    frameTimeSlider->eventScrollChangePosition +=
        MyGUI::newDelegate(this, &TimedJointControllerGui::onSlider);
    bounce->eventMouseButtonClick += MyGUI::newDelegate(this, &TimedJointControllerGui::onBounce);
    loop->eventMouseButtonClick += MyGUI::newDelegate(this, &TimedJointControllerGui::onLoop);
    findLayoutWidget<MyGUI::Button>(root, "Button")->eventMouseButtonClick +=
        MyGUI::newDelegate(this, &TimedJointControllerGui::onClose);
    // The wheel handler is bound to this area, the container and the cells, so that scrolling
    // works whichever of them is under the pointer.
    joints->eventMouseWheel += MyGUI::newDelegate(this, &TimedJointControllerGui::onWheel);

    MyGUI::LayoutManager::getInstance().loadLayout("SequenceContainer.layout", "", joints);
    container = findLayoutWidget<MyGUI::Widget>(joints, "SequenceContainer");
    // The height is rounded once and then multiplied, so rows meet without gaps and exactly fill
    // the container.
    const int rowHeight = scaled(SequenceEditor::RowHeight, scaleY);
    container->setSize(scaled(RowWidth, scaleX), rowHeight * SequenceEditor::RowCount);
    container->eventMouseWheel += MyGUI::newDelegate(this, &TimedJointControllerGui::onWheel);
    rows.clear();
    // All rows are made at once, whatever the number of joints, so opening another controller
    // needs no new widgets.
    for (int32_t r = 0; r < SequenceEditor::RowCount; ++r) {
        RowWidgets widgets;
        widgets.row = container->createWidget<MyGUI::Widget>(
            "PanelEmpty", MyGUI::IntCoord(0, r * rowHeight, scaled(RowWidth, scaleX), rowHeight),
            MyGUI::Align::Default);
        MyGUI::LayoutManager::getInstance().loadLayout("SequenceList.layout", "", widgets.row);
        widgets.number = findLayoutWidget<MyGUI::TextBox>(widgets.row, "Number");
        auto* list = findLayoutWidget<MyGUI::Widget>(widgets.row, "SequenceList");
        for (int32_t c = 0; c < SequenceEditor::CellCount; ++c) {
            MyGUI::Widget* cell = list->createWidget<MyGUI::Widget>(
                "PanelEmpty",
                MyGUI::IntCoord(scaled(static_cast<float>(c * CellWidth), scaleX), 0,
                                scaled(CellWidth, scaleX), scaled(CellHeight, scaleY)),
                MyGUI::Align::Default);
            MyGUI::LayoutManager::getInstance().loadLayout("SequenceItem.layout", "", cell);
            cell->eventMouseButtonPressed +=
                MyGUI::newDelegate(this, &TimedJointControllerGui::onCellPressed);
            cell->eventMouseButtonReleased += MyGUI::newDelegate(this, &TimedJointControllerGui::onReleased);
            cell->eventMouseWheel += MyGUI::newDelegate(this, &TimedJointControllerGui::onWheel);
            widgets.cells[static_cast<size_t>(c)] = cell;
        }
        rows.push_back(widgets);
    }
    // Done after the rows and cells exist, so that their text is under the root too.
    scaleWidgetFonts(root, scaleY);
    root->setVisible(false);
}

void TimedJointControllerGui::create(const GuiArea& area, float newScaleX, float newScaleY) {
    build(area, newScaleX, newScaleY);
}

void TimedJointControllerGui::relayout(const GuiArea& area, float newScaleX, float newScaleY) {
    // Visibility and scroll position are read before destroyGui() clears the widgets that hold
    // them. The edit itself lives in the editor and survives the rebuild.
    const bool visible = isVisible();
    const size_t scroll = jointScroll != nullptr ? jointScroll->getScrollPosition() : 0;
    destroyGui();
    build(area, newScaleX, newScaleY);
    if (controller) {
        noConnections->setVisible(editor.getJointCount() == 0);
        setScrollRange();
        // A new scale can shorten the range, so the old position is held to the last valid one:
        // position 5 with a new range of 4 becomes 3. The subtraction is unsigned and relies on a
        // range of at least 1.
        jointScroll->setScrollPosition(std::min(scroll, jointScroll->getScrollRange() - 1));
        onScroll(jointScroll, jointScroll->getScrollPosition());
        // The new cells carry no values yet, so a redraw is due although the edit has not changed.
        dirty = true;
    }
    root->setVisible(visible);
}

void TimedJointControllerGui::destroyGui() {
    // The pointers are cleared along with the root because other methods test them: lateUpdate()
    // and afterRelayout() check root, onWheel() checks jointScroll.
    destroyRoot();
    rows.clear();
    joints = nullptr;
    container = nullptr;
    jointScroll = nullptr;
    frameTimeSlider = nullptr;
    bounce = nullptr;
    loop = nullptr;
    noConnections = nullptr;
}

void TimedJointControllerGui::setScrollRange() {
    jointScroll->setScrollRange(static_cast<size_t>(SequenceEditor::scrollPositions(
        editor.getJointCount(), scaleY, static_cast<float>(joints->getHeight()))));
}

void TimedJointControllerGui::refresh() {
    const auto sequence = std::dynamic_pointer_cast<SequenceController>(controller);
    if (!sequence) {
        return;
    }
    // Loaded first, because the joint count, the scroll range and the slider position below all
    // come from the editor.
    editor.load(*sequence);
    root->setVisible(true);
    noConnections->setVisible(editor.getJointCount() == 0);
    setScrollRange();
    jointScroll->setScrollPosition(0);
    // Setting the position from code raises no scroll event, so the handler is called directly to
    // move the container back to the top.
    onScroll(jointScroll, 0);
    frameTimeSlider->setScrollPosition(static_cast<size_t>(editor.getSliderPosition()));
    MyGUI::PointerManager::getInstance().setVisible(true);
    dirty = true;
}

bool TimedJointControllerGui::close() {
    if (const auto sequence = std::dynamic_pointer_cast<SequenceController>(controller)) {
        // A drag still under way is ended at the current mouse position, so that its value is part
        // of the data written next. Both steps need the controller and so come before the base
        // close.
        if (editor.isPressed()) {
            editor.release(mouseX());
        }
        sequence->setSequence(editor.data());
    }
    MyGUI::PointerManager::getInstance().setVisible(false);
    return ControllerGuiBase::close();
}

int32_t TimedJointControllerGui::mouseX() const {
    return MyGUI::InputManager::getInstance().getMousePosition().left;
}

void TimedJointControllerGui::update() {
    if (!controller || !editor.isPressed()) {
        return;
    }
    // The pressed cell's value follows the mouse, so it is redrawn at each update for as long as
    // the press lasts.
    dirty = true;
    const int32_t x = mouseX();
    // Shift is read again during the drag, so the step can change midway. It is set before the
    // change test so that the test uses the current step.
    editor.setFine(MyGUI::InputManager::getInstance().isShiftPressed(), x);
    if (editor.takeShownChange(x)) {
        playChangeSound();
    }
}

void TimedJointControllerGui::lateUpdate(float) {
    if (root == nullptr) {
        return;
    }
    const int32_t count = editor.getJointCount();
    // Five joints or more bring up the scrollbar. onWheel() tests this same visibility, so with
    // four or fewer the wheel does nothing.
    jointScroll->setVisible(count > 4);
    bounce->setTextColour(editor.getPlayMode() == SequenceController::PlayBounce ? Orange
                                                                                 : MyGUI::Colour::White);
    loop->setTextColour(editor.getPlayMode() == SequenceController::PlayLoop ? Orange : MyGUI::Colour::White);
    for (size_t i = 0; i < rows.size(); ++i) {
        // With 3 joints, rows 0 to 2 show and the rest of the pool is hidden.
        rows[i].row->setVisible(static_cast<int32_t>(i) < count);
    }
}

void TimedJointControllerGui::afterRelayout() {
    if (root == nullptr || !controller) {
        return;
    }
    // Copied before redraw(), which reads shownValues for the cells that are not pressed. Without
    // a controller this is not reached, and dirty stays set for later.
    editor.copyShownValues();
    if (dirty) {
        redraw();
        dirty = false;
    }
}

void TimedJointControllerGui::redraw() {
    const std::vector<int32_t> shown = editor.shownRows();
    const int32_t x = mouseX();
    // Widget row i shows joint shown[i], which need not be i; the loop stops at the shorter of the
    // two lists.
    for (size_t i = 0; i < shown.size() && i < rows.size(); ++i) {
        const int32_t index = shown[i];
        const SequenceEditor::Row& row = editor.getRow(index);
        rows[i].number->setCaption(SequenceEditor::rowNumber(index));
        for (int32_t c = 0; c < SequenceEditor::CellCount; ++c) {
            const bool selected = editor.getPressedRow() == index && editor.getPressedCell() == c;
            // The pressed cell shows the value at the current mouse position, before it is
            // released into the edit. Other cells show their copied value, or 0 when the row has
            // fewer values than cells.
            const int32_t value = selected ? editor.liveValue(x)
                                  : static_cast<size_t>(c) < row.shownValues.size()
                                      ? row.shownValues[static_cast<size_t>(c)]
                                      : 0;
            drawCell(rows[i].cells[static_cast<size_t>(c)], value, selected, c == 0);
        }
    }
}

void TimedJointControllerGui::drawCell(MyGUI::Widget* cell, int32_t value, bool selected, bool start) {
    const std::string text = SequenceEditor::valueText(value);
    auto* rotation = findLayoutWidget<MyGUI::ImageBox>(cell, "Rotation");
    if (MyGUI::ResourceManager::getInstance().isExist(RotationImages)) {
        rotation->setItemResource(RotationImages);
        // The value's text doubles as the picture's name, while the group depends on whether the
        // cell is selected, is the start angle, and on the value.
        rotation->setItemGroup(SequenceEditor::rotationGroup(selected, start, value));
        rotation->setItemName(text);
    }
    auto* debugText = findLayoutWidget<MyGUI::TextBox>(cell, "DebugText");
    debugText->setCaption(text);
    debugText->setTextColour(selected ? MyGUI::Colour::Black : MyGUI::Colour::White);
    findLayoutWidget<MyGUI::Widget>(cell, "Selection")->setVisible(selected);
}

void TimedJointControllerGui::onCellPressed(MyGUI::Widget* sender, int left, int, MyGUI::MouseButton id) {
    if (id != MyGUI::MouseButton::Left) {
        return;
    }
    const std::vector<int32_t> shown = editor.shownRows();
    for (size_t i = 0; i < shown.size() && i < rows.size(); ++i) {
        const auto& cells = rows[i].cells;
        // The sender is only a widget, so its place is found by search: a match in the fourth cell
        // gives column 3, and shown[i] gives the joint.
        const auto it = std::find(cells.begin(), cells.end(), sender);
        if (it != cells.end()) {
            // The mouse position at the press goes along as the point from which the sideways drag
            // is measured.
            editor.press(shown[i], static_cast<int32_t>(it - cells.begin()), left,
                         MyGUI::InputManager::getInstance().isShiftPressed());
            dirty = true;
            return;
        }
    }
}

void TimedJointControllerGui::onReleased(MyGUI::Widget*, int left, int, MyGUI::MouseButton) {
    if (editor.release(left)) {
        dirty = true;
    }
}

void TimedJointControllerGui::onWheel(MyGUI::Widget*, int rel) {
    if (jointScroll == nullptr || !jointScroll->getVisible()) {
        return;
    }
    const size_t position = jointScroll->getScrollPosition();
    const size_t last = jointScroll->getScrollRange() - 1;
    // A positive turn scrolls up. Zero is tested before subtracting because the position is
    // unsigned and would wrap; at the other end, position 6 in a range of 7 gives min(7, 6) and
    // stays at 6.
    const size_t next = rel > 0 ? (position > 0 ? position - 1 : 0) : std::min(position + 1, last);
    jointScroll->setScrollPosition(next);
    onScroll(jointScroll, next);
}

void TimedJointControllerGui::onScroll(MyGUI::ScrollBar*, size_t position) {
    // The container moves up by whole rows behind the joints area, hence the negative offset.
    container->setPosition(0, -scaled(static_cast<float>(position) * SequenceEditor::RowHeight, scaleY));
}

void TimedJointControllerGui::onSlider(MyGUI::ScrollBar*, size_t position) {
    editor.setSliderPosition(static_cast<int32_t>(position));
}

void TimedJointControllerGui::onBounce(MyGUI::Widget*) {
    // The button's colour is not set here; lateUpdate() takes it from the play mode.
    editor.toggleBounce();
}

void TimedJointControllerGui::onLoop(MyGUI::Widget*) {
    editor.toggleLoop();
}

void TimedJointControllerGui::onClose(MyGUI::Widget*) {
    close();
}

void TimedJointControllerGui::playChangeSound() const {
    // There may be no audio manager, and then the change stays silent.
    if (AudioManager* audio = AudioManager::getInstance()) {
        audio->playSound(ChangeSoundName);
    }
}

bool TimedJointControllerGui::keyEvent(const KeyEvent& event) {
    // Only the press of the Use key closes the panel and counts as handled; its release and other
    // keys return false.
    if (event.state == InputEventState::Pressed && keyAction(event) == InputAction::Use) {
        close();
        return true;
    }
    return false;
}
