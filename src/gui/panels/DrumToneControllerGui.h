#pragma once

#include "gui/panels/ToneControllerGui.h"

// The drum panel: the tone panel with its own layout, for the tones that name
// "ToneGui_Drum.layout".
class DrumToneControllerGui : public ToneControllerGui {
protected:
    const char* getLayoutName() const override { return "ToneGui_Drum.layout"; }
};
