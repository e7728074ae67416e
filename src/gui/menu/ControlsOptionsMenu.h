#pragma once

#include "app/InputTarget.h"
#include "gui/menu/KeyBindingRow.h"

#include <MyGUI.h>

#include <map>
#include <string>
#include <unordered_map>

// The "Controls" page of the options screen: one row per bindable action with two binding
// boxes, the inverted-Y switch, the mouse sensitivity and "Default" (restores the control
// defaults after a yes/no question). A double click on a box captures the next input: a key
// (the one pressed last before the first release, with one modifier: Shift before Ctrl before
// Alt), a mouse button or a wheel turn. An input bound here is taken away from any other row.
// Bindings go to the key bindings at once and their file is written on the next frame; the
// two control settings are saved with all settings at exit. Main thread only.
class ControlsOptionsMenu {
public:
    static constexpr int RowStep = 40;
    static constexpr int SensitivitySteps = 190;

    ControlsOptionsMenu() = default;
    ~ControlsOptionsMenu();
    ControlsOptionsMenu(const ControlsOptionsMenu&) = delete;
    ControlsOptionsMenu& operator=(const ControlsOptionsMenu&) = delete;

    // Builds the page; a rebuild keeps its "Default" question open and its rows where they were
    // scrolled (keepState first).
    void build(MyGUI::Widget* parent);
    void setVisible(bool visible);
    // Before the page's widgets go for a rebuild: how far its rows are scrolled.
    void keepState();
    // Once per frame: hands a key event that the GUI consumed to an open capture, and writes
    // the key-bindings file when a change waits for it and no capture is open.
    void update();

    // True while a capture is open and the page shows: the event belongs to the capture.
    bool onKeyEvent(const KeyEvent& event);
    bool onMouseButton(const MouseButtonEvent& event);
    bool onMouseWheel(const MouseWheelEvent& event);

    void onKeyBoxDoubleClick(MyGUI::Widget* sender);
    void onRowMouseButton(MyGUI::Widget* sender, int left, int top, MyGUI::MouseButton id);
    void onRowWheel(MyGUI::Widget* sender, int delta);
    void onContainerScroll(MyGUI::ScrollBar* sender, size_t position);
    void onCreateContainer(MyGUI::ItemBox* sender, MyGUI::Widget* item);
    void onContainerCoord(MyGUI::ItemBox* sender, MyGUI::IntCoord& coord, bool drag);
    void onInvertStepButton(MyGUI::Widget* sender);
    void onSensitivityChanged(MyGUI::ScrollBar* sender, size_t position);
    void toggleRestoreBox(MyGUI::Widget* sender);
    void onRestoreDefaults(MyGUI::Widget* sender);

    // The text of a binding box: "Ctrl + Q", "MB 3", "Scroll Down", "- Not Set -", ...
    static std::string bindingText(const KeyBindingSlot& slot);

    MyGUI::Widget* getMainPanel() const { return mainPanel; }
    MyGUI::Widget* getContainer() const { return container; }
    MyGUI::ScrollBar* getContainerScroll() const { return containerScroll; }
    MyGUI::ScrollBar* getSensitivityBar() const { return sensitivity; }
    MyGUI::Widget* getRestoreBox() const { return restoreBox; }
    MyGUI::Widget* getCaptureRow() const { return captureRow; }
    bool isSavePending() const { return savePending; }
    // The row widget of an action name; null when the layout has none.
    MyGUI::Widget* getRow(const std::string& action) const;
    const std::map<MyGUI::Widget*, KeyBindingRow>& getRows() const { return rows; }

private:
    void reloadBindings();
    void updateRowCaptions(MyGUI::Widget* row);
    void bindCapturedInput(KeyBindingSlot input);
    void refreshControlSettings();
    bool captureOpen() const;

    float scale = 0.0f;
    MyGUI::Widget* mainPanel = nullptr;
    MyGUI::ItemBox* controlWindow = nullptr;
    MyGUI::Widget* container = nullptr;
    MyGUI::ScrollBar* containerScroll = nullptr;
    MyGUI::Widget* restoreBox = nullptr;
    // The scroll position kept for the next build.
    size_t keptScroll = 0;
    bool savePending = false;
    MyGUI::Widget* captureRow = nullptr;
    int captureSlot = 0;
    KeyEvent lastKeyEvent;
    // The logger's key event count when the capture opened, and when the page last read it.
    uint32_t captureFrom = 0;
    uint32_t seenKeyEvents = 0;
    MyGUI::Widget* invertedYRow = nullptr;
    int invertedY = 0;
    MyGUI::ScrollBar* sensitivity = nullptr;
    std::unordered_map<std::string, int> actions;
    std::map<MyGUI::Widget*, KeyBindingRow> rows;
};
