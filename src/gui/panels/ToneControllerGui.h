#pragma once

#include "gui/panels/HornControllerGui.h"

#include <cstddef>
#include <string>

namespace MyGUI {
class ScrollBar;
} // namespace MyGUI

// The tone panel: the horn panel's pitch scrollbar (25 positions, a semitone apart) and a
// volume scrollbar whose position is the volume in percent. Each request carries the pitch and
// the volume shown together; the preview is a single note at that volume. A tone part names
// the panel that edits it (its panel layout): this one takes the tones that name
// "ToneGui.layout".
class ToneControllerGui : public HornControllerGui {
public:
    ToneControllerGui();
    void create(const GuiArea& area, float scaleX, float scaleY) override;
    void relayout(const GuiArea& area, float scaleX, float scaleY) override;
    bool open(const std::shared_ptr<ControllerBase>& controller) override;
    void update() override;

    MyGUI::ScrollBar* getVolumeBar() const { return volumeBar; }

protected:
    const char* getLayoutName() const override { return "ToneGui.layout"; }
    int32_t getPositionCount() const override;
    void refresh() override;
    void requestPitch(float pitch) override;
    void startPreview(float pitch) override;

private:
    int32_t volumePosition() const;

    MyGUI::ScrollBar* volumeBar = nullptr;
    // The volume last asked for in this opening (-1 none).
    int32_t requestedVolume = -1;
};
