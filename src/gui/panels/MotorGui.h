#pragma once

#include "gui/panels/GenericScrollbarBase.h"

// The engine panel: the gear on a scrollbar running from high to low; every move asks the host
// for that gear at once, and closing asks for the gear shown. Edits petrol (2) and electric (1)
// engines. An engine without gears shows one position and asks for nothing.
class MotorGui : public GenericScrollbarBase {
public:
    MotorGui();
    bool close() override;
    bool keyEvent(const KeyEvent& event) override;

protected:
    void refresh() override;
    const char* getLayoutName() const override { return "MotorGui.layout"; }
    int32_t getPositionCount() const override;
    int32_t getShownPosition() const override;
    void apply() override;
    void onScroll() override { apply(); }
};
