#pragma once

#include "gui/panels/GenericScrollbarBase.h"

// The sensor panel: the range (1..20) on the scrollbar, and the mode ("Button" / "Switch") and
// sound ("On" / "Off") groups, each with two buttons that flip the setting. A drag asks for the
// range once the mouse button is up; the arrow keys (or strafing) step it at once.
class SensorControllerGui : public GenericScrollbarBase {
public:
    SensorControllerGui();
    void create(const GuiArea& area, float scaleX, float scaleY) override;
    void relayout(const GuiArea& area, float scaleX, float scaleY) override;
    void update() override;
    bool keyEvent(const KeyEvent& event) override;

    MyGUI::TextBox* getModeText() const { return modeText; }
    MyGUI::TextBox* getSoundText() const { return soundText; }
    MyGUI::Widget* getModeGroup() const { return modeGroup; }
    MyGUI::Widget* getSoundGroup() const { return soundGroup; }

protected:
    void refresh() override;
    const char* getLayoutName() const override { return "SensorGui.layout"; }
    int32_t getPositionCount() const override;
    int32_t getShownPosition() const override;
    void apply() override;

private:
    void bindGroups();
    void onMode(MyGUI::Widget* sender);
    void onSound(MyGUI::Widget* sender);

    MyGUI::Widget* modeGroup = nullptr;
    MyGUI::Widget* soundGroup = nullptr;
    MyGUI::TextBox* modeText = nullptr;
    MyGUI::TextBox* soundText = nullptr;
};
