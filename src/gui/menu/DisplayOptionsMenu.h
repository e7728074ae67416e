#pragma once

#include <string>
#include <vector>

namespace MyGUI {
class Widget;
} // namespace MyGUI

// The "Display" page of the options screen: field of view, window mode, resolution and
// vertical sync of the display settings, "Apply", whose window mode and resolution are undone
// unless kept within 16 seconds, and "Default", which restores the display defaults after a
// yes/no question (at once, without the 16-second question). Field of view and vertical sync
// take effect at once. The countdown runs in update, which the menus call every frame whether
// or not the page shows. A page that goes away (or a program that ends) while the question is
// open undoes the change first, so an unconfirmed mode is never kept. Main thread only.
class DisplayOptionsMenu {
public:
    static constexpr float ConfirmSeconds = 16.0f;

    DisplayOptionsMenu();
    ~DisplayOptionsMenu();
    DisplayOptionsMenu(const DisplayOptionsMenu&) = delete;
    DisplayOptionsMenu& operator=(const DisplayOptionsMenu&) = delete;

    void build(MyGUI::Widget* parent);
    void setVisible(bool visible);
    void update(float seconds);

    // Row buttons; with no widget they only refresh their row.
    void onFovStepButton(MyGUI::Widget* sender);
    void onStepButton(MyGUI::Widget* sender);
    void onResolutionStepButton(MyGUI::Widget* sender);
    void onVSyncStepButton(MyGUI::Widget* sender);
    void onApply(MyGUI::Widget* sender);
    void onAccept(MyGUI::Widget* sender);
    void onRevert(MyGUI::Widget* sender);
    void toggleRestoreBox(MyGUI::Widget* sender);
    void onRestoreDefaults(MyGUI::Widget* sender);

    bool isAwaitingConfirmation() const { return awaitingConfirmation; }
    float getCountdown() const { return countdown; }
    int getFovIndex() const { return fovIndex; }
    float getFov() const { return fovAngles[static_cast<size_t>(fovIndex)]; }
    int getVerticalSync() const { return verticalSync; }
    int getPendingDisplayMode() const { return pendingDisplayMode; }
    int getPendingResolution() const { return pendingResolution; }
    MyGUI::Widget* getMainPanel() const { return mainPanel; }
    MyGUI::Widget* getRestoreBox() const { return restoreBox; }
    MyGUI::Widget* getConfirmBox() const { return confirmBox; }

private:
    // The model back to the values from before "Apply", put into effect. No widget is touched.
    void revertModel();
    // The caption of a resolution index; the model's own size when no mode is listed.
    std::string resolutionName(int index) const;
    void setRowValue(const char* row, const std::string& text);
    // The caption of the row's "Value".
    std::string rowValue(const char* row) const;
    void readIntSettings();

    MyGUI::Widget* mainPanel = nullptr;
    MyGUI::Widget* restoreBox = nullptr;
    MyGUI::Widget* confirmBox = nullptr;
    int fovIndex = 0;
    std::vector<float> fovAngles;
    int verticalSync = 0;
    int pendingResolution = 0;
    int pendingDisplayMode = 0;
    int revertResolution = 0;
    int revertDisplayMode = 0;
    int revertWidth = 0;
    int revertHeight = 0;
    bool awaitingConfirmation = false;
    float countdown = 0.0f;
};
