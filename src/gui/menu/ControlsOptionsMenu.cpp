/*
 * Shows the key bindings and mouse settings and lets the player change them. build creates the
 * scrolled container and a map from row widgets to their action and two binding slots; setVisible
 * fills them from KeyBindings and GameSettings. A double click on a binding box opens a capture,
 * and the next key, button or wheel input, arriving through a handler or from the InputLogger in
 * update, is bound to that box. Changes reach the bindings or settings at once, while the bindings
 * file is written by a later update. keepState has to run before a rebuild if the scroll position
 * is to survive it.
 */
#include "gui/menu/ControlsOptionsMenu.h"

#include "app/settings/GameSettings.h"
#include "app/console/InputLogger.h"
#include "app/settings/KeyBindings.h"
#include "app/settings/UserFolders.h"
#include "gui/menu/LayoutWidget.h"
#include "gui/menu/OptionsMessageBox.h"
#include "platform/window/KeyCodes.h"

#include <algorithm>
#include <cmath>

namespace {

const MyGUI::Colour normalBoxColour(0.45f, 0.45f, 0.45f, 1.0f);
const MyGUI::Colour captureColour(1.0f, 0.5f, 0.0f, 1.0f);
const char* const invertedYLabels[] = {"Off", "On"};
constexpr int invertedYLabelCount = 2;

// The set flag is what marks a slot as empty: with the other fields at zero it would otherwise
// read as mouse button 0, the left button.
const KeyBindingSlot emptySlot{0, 0, 0, 0, false};

// A float as an unsigned count in 0..max: negative, not-a-number and too large values are
// brought into range before the conversion.
unsigned clampedCount(float value, unsigned max) {
    if (!(value > 0.0f)) {
        return 0;
    }
    if (value >= static_cast<float>(max)) {
        return max;
    }
    return static_cast<unsigned>(value);
}

// A binding box shows its state in its text's colour.
void setBoxColour(MyGUI::Widget* box, const MyGUI::Colour& colour) {
    box->castType<MyGUI::TextBox>()->setTextColour(colour);
}

// A box with a name other than "Key0" counts as the second slot.
int captureSlotOf(MyGUI::Widget* box) {
    return box->getName() == "Key0" ? 0 : 1;
}

// A slot holds one kind of input. Zero means none for the key and the wheel but is a real mouse
// button, so the button can only be the last case. An empty slot would therefore bind button 0,
// and callers must pass only slots that are set.
void bindSlot(KeyBindings& bindings, int action, const KeyBindingSlot& slot) {
    if (slot.key != 0) {
        bindings.bindKey(action, slot.modifiers, slot.key);
    } else if (slot.wheel != 0) {
        bindings.bindMouseScroll(action, slot.modifiers, slot.wheel);
    } else {
        bindings.bindMouseButton(action, slot.modifiers, slot.mouseButton);
    }
}

} // namespace

// The question box is taken down separately; the page's panel is left to its parent.
ControlsOptionsMenu::~ControlsOptionsMenu() {
    destroyOptionsMessageBox(restoreBox);
}

// Puts the modifiers first, in the fixed order Ctrl, Alt, Shift, and then the input's name. Ctrl
// with key 32 reads "Ctrl + Space", and Shift with wheel -1 reads "Shift + Scroll Down".
std::string ControlsOptionsMenu::bindingText(const KeyBindingSlot& slot) {
    std::string text;
    if ((slot.modifiers & InputModifier::Ctrl) != 0) {
        text += "Ctrl + ";
    }
    if ((slot.modifiers & InputModifier::Alt) != 0) {
        text += "Alt + ";
    }
    if ((slot.modifiers & InputModifier::Shift) != 0) {
        text += "Shift + ";
    }
    switch (slot.key) {
    case 0:
        if (slot.wheel > 0) {
            return text + "Scroll Up";
        }
        if (slot.wheel < 0) {
            return text + "Scroll Down";
        }
        // Has to precede the button tests, since an empty slot also has mouseButton 0 and would
        // read "LMB".
        if (!slot.set) {
            return "- Not Set -";
        }
        if (slot.mouseButton == 0) {
            return text + "LMB";
        }
        if (slot.mouseButton == 1) {
            return text + "RMB";
        }
        // Buttons are stored from 0 but shown from 1, so button 2 reads "MB 3".
        return text + "MB " + std::to_string(slot.mouseButton + 1);
    case 9:
        return text + "Tab";
    case 13:
        return text + "Enter";
    case 16:
        return text + "Shift";
    case 17:
        return text + "Ctrl";
    case 27:
        return text + "Esc";
    case 32:
        return text + "Space";
    case 37:
        return text + "Left";
    case 38:
        return text + "Up";
    case 39:
        return text + "Right";
    case 40:
        return text + "Down";
    default:
        break;
    }
    // Only the low byte is used, and of it only 0x21 to 0x7E, the visible ASCII characters; a
    // control character or blank would leave the box looking empty.
    const uint32_t character = keyCharacter(slot.key) & 0xFFu;
    if (character > 0x20u && character < 0x7Fu) {
        return text + static_cast<char>(character);
    }
    // A key that types no printable character (F5, Insert, the keypad's navigation keys) goes by
    // its name.
    std::string name = keyNameText(slot.key);
    if (name.empty()) {
        name = "Key " + std::to_string(slot.key);
    }
    return text + name;
}

void ControlsOptionsMenu::build(MyGUI::Widget* parent) {
    MyGUI::LayoutManager::getInstance().loadLayout("ControlOptions.layout", "", parent);
    // The map and the capture point at widgets of the previous page, so both are dropped before
    // new rows are entered. An open capture does not survive a rebuild.
    rows.clear();
    captureRow = nullptr;
    // Cleared so that the assertion after addItem proves the callback has run for this build and
    // not an earlier one.
    container = nullptr;
    mainPanel = findLayoutWidget<MyGUI::Widget>(parent, "ControlsMainPanel");
    findLayoutWidget<MyGUI::Widget>(mainPanel, "Default")->eventMouseButtonClick +=
        MyGUI::newDelegate(this, &ControlsOptionsMenu::toggleRestoreBox);
    mainPanel->eventMouseWheel += MyGUI::newDelegate(this, &ControlsOptionsMenu::onRowWheel);
    // Must be known before addItem, because onContainerCoord computes the container's height from
    // it.
    scale = optionsPageScale(parent);

    controlWindow = findLayoutWidget<MyGUI::ItemBox>(mainPanel, "ControlWindow");
    controlWindow->requestCreateWidgetItem =
        MyGUI::newDelegate(this, &ControlsOptionsMenu::onCreateContainer);
    controlWindow->requestCoordItem = MyGUI::newDelegate(this, &ControlsOptionsMenu::onContainerCoord);
    controlWindow->addItem();
    MYGUI_ASSERT(container != nullptr, "ControlWindow made no item");

    containerScroll = findLayoutWidget<MyGUI::ScrollBar>(mainPanel, "ContainerScroll");
    containerScroll->eventScrollChangePosition +=
        MyGUI::newDelegate(this, &ControlsOptionsMenu::onContainerScroll);
    // A container no taller than its window, or a zero scale, still gives one position.
    const float steps = static_cast<float>(container->getHeight() - controlWindow->getHeight()) /
                        (static_cast<float>(RowStep) * scale);
    // The added one counts the resting position: 7.6 steps are cut to 7 and give 8 positions, 0 to
    // 7.
    containerScroll->setScrollRange(clampedCount(steps, 10000) + 1);

    actions.clear();
    if (KeyBindings* bindings = KeyBindings::getInstance()) {
        actions = bindings->getActions();
    }

    invertedYRow = findLayoutWidget<MyGUI::Widget>(container, "InvertedYAxis");
    for (const char* button : {"Increase", "Decrease"}) {
        findLayoutWidget<MyGUI::Widget>(invertedYRow, button)->eventMouseButtonClick +=
            MyGUI::newDelegate(this, &ControlsOptionsMenu::onInvertStepButton);
    }
    invertedYRow->eventMouseWheel += MyGUI::newDelegate(this, &ControlsOptionsMenu::onRowWheel);

    sensitivity = findLayoutWidget<MyGUI::ScrollBar>(container, "Sensitivity");
    sensitivity->eventScrollChangePosition +=
        MyGUI::newDelegate(this, &ControlsOptionsMenu::onSensitivityChanged);
    sensitivity->setScrollRange(SensitivitySteps);
    findLayoutWidget<MyGUI::Widget>(container, "AimSensitivity")->eventMouseWheel +=
        MyGUI::newDelegate(this, &ControlsOptionsMenu::onRowWheel);

    for (const auto& [name, id] : actions) {
        // The layout decides which actions can be edited: an action without a widget of its name
        // gets no row. The widget becomes the map's key and is how later events find the record.
        MyGUI::Widget* row = container->findWidget(name);
        if (row == nullptr) {
            continue;
        }
        row->eventMouseWheel += MyGUI::newDelegate(this, &ControlsOptionsMenu::onRowWheel);
        KeyBindingRow record;
        record.action = id;
        rows[row] = record;
    }
    // Wheel and button events go to the widget under the mouse, so the boxes and the label each
    // need the handlers, for scrolling and so that a capture can be completed over them.
    for (const auto& [row, record] : rows) {
        for (const char* name : {"Key0", "Key1"}) {
            MyGUI::Widget* box = findLayoutWidget<MyGUI::Widget>(row, name);
            box->eventMouseButtonDoubleClick +=
                MyGUI::newDelegate(this, &ControlsOptionsMenu::onKeyBoxDoubleClick);
            box->eventMouseWheel += MyGUI::newDelegate(this, &ControlsOptionsMenu::onRowWheel);
            box->eventMouseButtonPressed += MyGUI::newDelegate(this, &ControlsOptionsMenu::onRowMouseButton);
            box->eventMouseButtonReleased += MyGUI::newDelegate(this, &ControlsOptionsMenu::onRowMouseButton);
            setBoxColour(box, normalBoxColour);
        }
        MyGUI::Widget* label = findLayoutWidget<MyGUI::Widget>(row, "Action");
        label->eventMouseWheel += MyGUI::newDelegate(this, &ControlsOptionsMenu::onRowWheel);
        label->eventMouseButtonPressed += MyGUI::newDelegate(this, &ControlsOptionsMenu::onRowMouseButton);
        label->eventMouseButtonReleased += MyGUI::newDelegate(this, &ControlsOptionsMenu::onRowMouseButton);
    }

    // Read before the old box is destroyed, so that an open question is open again after the
    // rebuild.
    const bool asking = restoreBox != nullptr && restoreBox->getVisible();
    destroyOptionsMessageBox(restoreBox);
    restoreBox = createOptionsMessageBox(parent, "Restore all control settings to default values?");
    findLayoutWidget<MyGUI::Widget>(restoreBox, "No")->eventMouseButtonClick +=
        MyGUI::newDelegate(this, &ControlsOptionsMenu::toggleRestoreBox);
    findLayoutWidget<MyGUI::Widget>(restoreBox, "Yes")->eventMouseButtonClick +=
        MyGUI::newDelegate(this, &ControlsOptionsMenu::onRestoreDefaults);

    mainPanel->setVisible(false);
    restoreBox->setVisible(asking);
    // The position is restored only if the new range still contains it; otherwise the page starts
    // at the top. onContainerScroll is called directly so that the container moves along with the
    // bar.
    if (keptScroll < containerScroll->getScrollRange()) {
        containerScroll->setScrollPosition(keptScroll);
        onContainerScroll(containerScroll, keptScroll);
    }
    // The kept position serves one build. Without a new keepState call, the next build starts at
    // the top.
    keptScroll = 0;
}

// Reads the old scroll bar, so it must be called while that widget still exists.
void ControlsOptionsMenu::keepState() {
    keptScroll = containerScroll != nullptr ? containerScroll->getScrollPosition() : 0;
}

// Runs inside build's addItem call and supplies the container in which build then looks up the
// rows and the mouse settings.
void ControlsOptionsMenu::onCreateContainer(MyGUI::ItemBox* sender, MyGUI::Widget* item) {
    (void)sender;
    MyGUI::LayoutManager::getInstance().loadLayout("ControlOptionsContainer.layout", "", item);
    container = item;
    MyGUI::Widget* panel = findLayoutWidget<MyGUI::Widget>(item, "MainPanel");
    item->setCoord(panel->getCoord());
    panel->eventMouseWheel += MyGUI::newDelegate(this, &ControlsOptionsMenu::onRowWheel);
}

void ControlsOptionsMenu::onContainerCoord(MyGUI::ItemBox* sender, MyGUI::IntCoord& coord, bool drag) {
    (void)sender;
    (void)drag;
    // The content is 1320 units high, so a scale of 0.5 gives 660 pixels.
    coord = MyGUI::IntCoord(0, 0, controlWindow->getWidth(), static_cast<int>(scale * 1320.0f));
}

MyGUI::Widget* ControlsOptionsMenu::getRow(const std::string& action) const {
    // A row's widget carries its action's name, because build found it by that name. The map is
    // ordered by widget and not by name, hence the linear search.
    for (const auto& [row, record] : rows) {
        if (row->getName() == action) {
            return row;
        }
    }
    return nullptr;
}

void ControlsOptionsMenu::setVisible(bool visible) {
    if (mainPanel == nullptr) {
        return;
    }
    mainPanel->setVisible(visible);
    // A single position leaves nothing to scroll.
    if (containerScroll->getScrollRange() < 2) {
        containerScroll->setVisible(false);
    }
    if (!visible) {
        return;
    }
    savePending = false;
    reloadBindings();
    refreshControlSettings();
}

void ControlsOptionsMenu::refreshControlSettings() {
    GameSettings* settings = GameSettings::getInstance();
    if (settings == nullptr) {
        return;
    }
    int value = 0;
    if (settings->getInt("InvYAxisState", value)) {
        // The value is used as an index into invertedYLabels, so one out of range in the settings
        // is brought back to 0 or 1. Without the setting, the current state stays.
        invertedY = std::clamp(value, 0, invertedYLabelCount - 1);
    }
    findLayoutWidget<MyGUI::TextBox>(invertedYRow, "Value")->setCaption(invertedYLabels[invertedY]);
    float speed = 0.5f;
    settings->getFloat("MouseSpeed", speed);
    // The reverse of onSensitivityChanged: speed 0.5, also used when the setting is missing, gives
    // position 40. Speeds of 0.1 and below land on position 0, and large ones on the last step.
    sensitivity->setScrollPosition(clampedCount((speed - 0.1f) * 100.0f, SensitivitySteps - 1));
}

void ControlsOptionsMenu::reloadBindings() {
    KeyBindings* bindings = KeyBindings::getInstance();
    for (auto& [row, record] : rows) {
        for (int n = 0; n < 2; ++n) {
            KeyBindingSlot& slot = record.slots[static_cast<size_t>(n)];
            // Stays in place when no lookup succeeds, so the box then reads "- Not Set -".
            slot = emptySlot;
            if (bindings == nullptr) {
                continue;
            }
            // The n-th binding, counting the keys first, then the buttons, then the wheel.
            int counter = 0;
            int modifiers = 0;
            int code = 0;
            // The same counter goes through all three lookups, which lets n run on from one kind
            // of input to the next. modifiers and code are zeroed before each further lookup, so
            // that nothing from a failed one can end up in the slot.
            if (bindings->getKeyBinding(record.action, modifiers, code, counter, n)) {
                slot = KeyBindingSlot{modifiers, code, 0, 0, true};
            } else if (modifiers = 0, code = 0;
                       bindings->getMouseButtonBinding(record.action, modifiers, code, counter, n)) {
                slot = KeyBindingSlot{modifiers, 0, code, 0, true};
            } else if (modifiers = 0, code = 0;
                       bindings->getMouseScrollBinding(record.action, modifiers, code, counter, n)) {
                // Only the direction is kept, as in onMouseWheel, so that a loaded slot and a
                // captured wheel input can compare equal.
                slot = KeyBindingSlot{modifiers, 0, 0, code > 0 ? 1 : -1, true};
            }
        }
        updateRowCaptions(row);
    }
}

void ControlsOptionsMenu::updateRowCaptions(MyGUI::Widget* row) {
    auto found = rows.find(row);
    if (found == rows.end()) {
        return;
    }
    findLayoutWidget<MyGUI::TextBox>(row, "Key0")->setCaption(bindingText(found->second.slots[0]));
    findLayoutWidget<MyGUI::TextBox>(row, "Key1")->setCaption(bindingText(found->second.slots[1]));
}

// The page must also be visible: a capture left open on a hidden page takes no input away from the
// rest of the program.
bool ControlsOptionsMenu::captureOpen() const {
    return MyGUI::Gui::getInstancePtr() != nullptr && mainPanel != nullptr && mainPanel->getVisible() &&
           captureRow != nullptr;
}

void ControlsOptionsMenu::onKeyBoxDoubleClick(MyGUI::Widget* sender) {
    setBoxColour(sender, captureColour);
    // The box has to sit directly in its row, since bindCapturedInput looks this parent up in
    // rows. If it is not found there, the capture closes without binding.
    captureRow = sender->getParent();
    captureSlot = captureSlotOf(sender);
    // Only keys that go down from here on count: what the logger holds is older.
    if (InputLogger* logger = InputLogger::getInstance()) {
        lastKeyEvent = logger->keyEvent;
        captureFrom = logger->keyEventCount;
        seenKeyEvents = logger->keyEventCount;
    }
    // With a zero key code, onKeyEvent ignores the release of a key that was already held when the
    // capture opened.
    lastKeyEvent.keyCode = 0;
}

// Binds on release, using the press stored just before it. For Ctrl and S, the press of S, which
// carries the Ctrl modifier, replaces the press of Ctrl, and the first release then binds Ctrl
// with S. While a capture is open the result is true for presses as well, which marks the event as
// taken.
bool ControlsOptionsMenu::onKeyEvent(const KeyEvent& event) {
    if (!captureOpen()) {
        return false;
    }
    if (event.state == InputEventState::Released && lastKeyEvent.keyCode != 0 &&
        lastKeyEvent.state == InputEventState::Pressed) {
        bindCapturedInput(KeyBindingSlot{lastKeyEvent.modifiers, lastKeyEvent.keyCode, 0, 0, true});
    }
    lastKeyEvent = event;
    return true;
}

bool ControlsOptionsMenu::onMouseButton(const MouseButtonEvent& event) {
    if (!captureOpen()) {
        return false;
    }
    // A button binds at once, without waiting for a release as keys do.
    bindCapturedInput(KeyBindingSlot{event.modifiers, 0, event.button, 0, true});
    return true;
}

bool ControlsOptionsMenu::onMouseWheel(const MouseWheelEvent& event) {
    if (!captureOpen()) {
        return false;
    }
    bindCapturedInput(KeyBindingSlot{event.modifiers, 0, 0, event.delta > 0 ? 1 : -1, true});
    return true;
}

void ControlsOptionsMenu::onRowMouseButton(MyGUI::Widget* sender, int left, int top, MyGUI::MouseButton id) {
    (void)sender;
    (void)left;
    (void)top;
    (void)id;
    // The toolkit's arguments carry no modifiers, so the logger's latest button event is used.
    // Without an open capture, onMouseButton ignores it.
    if (InputLogger* logger = InputLogger::getInstance()) {
        onMouseButton(logger->mouseButtonEvent);
    }
}

void ControlsOptionsMenu::update() {
    if (captureRow != nullptr) {
        // Keys the toolkit took reach the page only through the logger. A key that went down
        // after the capture opened and is up again binds, also when both happened within one
        // frame.
        InputLogger* logger = InputLogger::getInstance();
        // The count shows whether something new was logged since the last look, so one logged
        // event is not handled twice.
        if (logger != nullptr && logger->keyEventCount != seenKeyEvents) {
            seenKeyEvents = logger->keyEventCount;
            // With captureFrom at 10, a keyPressCount of 11 means that the press came after the
            // capture opened; it is put in lastKeyEvent so that the release passed on below binds
            // it. A count of 9 is an older press and is left out.
            if (logger->keyEvent.state == InputEventState::Released && logger->keyPressCount > captureFrom) {
                lastKeyEvent = logger->keyPress;
            }
            onKeyEvent(logger->keyEvent);
        }
        // Saving waits until the capture is closed.
        return;
    }
    if (savePending) {
        // Several changes between two updates share this one flag and so cause a single write.
        savePending = false;
        if (KeyBindings* bindings = KeyBindings::getInstance()) {
            bindings->save(userPaths().keyBindingsFile);
        }
    }
}

void ControlsOptionsMenu::bindCapturedInput(KeyBindingSlot input) {
    // Reduces the modifiers to one, Shift before Ctrl before Alt: Ctrl and Shift held with a key
    // bind as Shift alone. This has to happen before the input is compared with the slots.
    if ((input.modifiers & InputModifier::Shift) != 0) {
        input.modifiers = InputModifier::Shift;
    } else if ((input.modifiers & InputModifier::Ctrl) != 0) {
        input.modifiers = InputModifier::Ctrl;
    } else if ((input.modifiers & InputModifier::Alt) != 0) {
        input.modifiers = InputModifier::Alt;
    }
    input.set = true;

    // An input belongs to one slot on the page, so a slot that already shows it is emptied first.
    // The break leaves only the current row; the other rows are still checked. This pass changes
    // the display records, and the bindings follow below.
    for (auto& [row, record] : rows) {
        for (KeyBindingSlot& slot : record.slots) {
            if (slot == input) {
                slot = emptySlot;
                updateRowCaptions(row);
                break;
            }
        }
    }

    auto found = rows.find(captureRow);
    KeyBindings* bindings = KeyBindings::getInstance();
    if (found != rows.end()) {
        KeyBindingSlot& slot = found->second.slots[static_cast<size_t>(captureSlot)];
        // The replaced input is bound to action 0 before the new one goes to the row's action.
        // Empty slots are skipped, because bindSlot would take one for mouse button 0. That
        // includes a slot emptied just above because the same input was chosen again.
        if (bindings != nullptr && slot.set) {
            bindSlot(*bindings, 0, slot);
        }
        slot = input;
        if (bindings != nullptr) {
            bindSlot(*bindings, found->second.action, slot);
        }
        updateRowCaptions(captureRow);
        for (const char* name : {"Key0", "Key1"}) {
            setBoxColour(findLayoutWidget<MyGUI::Widget>(captureRow, name), normalBoxColour);
        }
    }
    // Ends the capture even when the row was not found; otherwise captureOpen would go on taking
    // input.
    captureRow = nullptr;
    savePending = true;
}

void ControlsOptionsMenu::onRowWheel(MyGUI::Widget* sender, int delta) {
    (void)sender;
    if (InputLogger* logger = InputLogger::getInstance()) {
        // An open capture comes first: the wheel movement is then bound and does not scroll the
        // page.
        if (onMouseWheel(logger->mouseWheelEvent)) {
            return;
        }
    }
    size_t position = containerScroll->getScrollPosition();
    const size_t range = containerScroll->getScrollRange();
    // The position is unsigned, so it must not be lowered at 0. Comparing position + 1 with the
    // range avoids a subtraction that would wrap for an empty range.
    if (delta > 0 && position > 0) {
        --position;
    } else if (delta < 0 && position + 1 < range) {
        ++position;
    }
    containerScroll->setScrollPosition(position);
    onContainerScroll(containerScroll, position);
}

void ControlsOptionsMenu::onContainerScroll(MyGUI::ScrollBar* sender, size_t position) {
    (void)sender;
    if (container != nullptr) {
        // The offset is computed from the position each time and not added up, so cutting it to
        // whole pixels builds up no error over many steps. It is negative because the content
        // moves up as the position grows.
        container->setPosition(container->getLeft(), -static_cast<int>(static_cast<float>(RowStep) * scale *
                                                                       static_cast<float>(position)));
    }
}

void ControlsOptionsMenu::onInvertStepButton(MyGUI::Widget* sender) {
    if (sender != nullptr && sender->getName() == "Decrease") {
        // The state stops at both ends and does not wrap round, which keeps it a valid index into
        // invertedYLabels.
        if (invertedY >= 1) {
            --invertedY;
        }
    } else if (sender != nullptr && sender->getName() == "Increase") {
        if (invertedY < invertedYLabelCount - 1) {
            ++invertedY;
        }
    }
    findLayoutWidget<MyGUI::TextBox>(invertedYRow, "Value")->setCaption(invertedYLabels[invertedY]);
    if (GameSettings* settings = GameSettings::getInstance()) {
        settings->intSetting("InvYAxisState") = invertedY;
    }
    savePending = true;
}

void ControlsOptionsMenu::onSensitivityChanged(MyGUI::ScrollBar* sender, size_t position) {
    (void)sender;
    if (GameSettings* settings = GameSettings::getInstance()) {
        // Position 0 stands for the lowest speed, 0.1, and each step adds 0.01, so position 40
        // gives 0.5.
        settings->floatSetting("MouseSpeed") = static_cast<float>(position) * 0.01f + 0.1f;
    }
    savePending = true;
}

void ControlsOptionsMenu::toggleRestoreBox(MyGUI::Widget* sender) {
    (void)sender;
    if (restoreBox != nullptr) {
        restoreBox->setVisible(!restoreBox->getVisible());
    }
}

void ControlsOptionsMenu::onRestoreDefaults(MyGUI::Widget* sender) {
    (void)sender;
    restoreBox->setVisible(false);
    if (KeyBindings* bindings = KeyBindings::getInstance()) {
        bindings->setDefaults();
    }
    if (GameSettings* settings = GameSettings::getInstance()) {
        settings->setDefaults(1);
    }
    // The defaults must be in place before this point, since both calls refill the page from the
    // bindings and the settings.
    reloadBindings();
    refreshControlSettings();
    savePending = true;
}
