#pragma once

#include "gui/panels/GenericScrollbarBase.h"

// The thruster panel: the level on a scrollbar running from high to low, asked for at every
// move and on closing. A thruster without levels asks for nothing.
class ThrusterGui : public GenericScrollbarBase {
public:
    ThrusterGui();
    bool close() override;
    bool keyEvent(const KeyEvent& event) override;

protected:
    void refresh() override;
    const char* getLayoutName() const override { return "ThrusterGui.layout"; }
    int32_t getPositionCount() const override;
    int32_t getShownPosition() const override;
    void apply() override;
    void onScroll() override { apply(); }
};
