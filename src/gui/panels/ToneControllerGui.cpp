/*
 * Adds a volume scrollbar to the base class's pitch panel and sends pitch and volume as one
 * request. refresh loads the tone's volume into the bar and forgets the last request; from then on
 * update compares bar, tone and last request, and calls requestPitch when the volume shown is new.
 * create and relayout each look the bar up by name.
 */
#include "gui/panels/ToneControllerGui.h"

#include "gui/menu/LayoutWidget.h"
#include "parts/PanelRequests.h"
#include "parts/sound/ToneController.h"

#include <MyGUI.h>

#include <algorithm>

ToneControllerGui::ToneControllerGui() : HornControllerGui({ControllerTypeTone}) {}

void ToneControllerGui::create(const GuiArea& area, float scaleX, float scaleY) {
    HornControllerGui::create(area, scaleX, scaleY);
    volumeBar = findLayoutWidget<MyGUI::ScrollBar>(root, "Volume");
}

void ToneControllerGui::relayout(const GuiArea& area, float scaleX, float scaleY) {
    // Read before the base call, since the bar is looked up anew after it and gets this position
    // back.
    const size_t volume = volumeBar != nullptr ? volumeBar->getScrollPosition() : 0;
    HornControllerGui::relayout(area, scaleX, scaleY);
    volumeBar = findLayoutWidget<MyGUI::ScrollBar>(root, "Volume");
    volumeBar->setScrollPosition(volume);
}

bool ToneControllerGui::open(const std::shared_ptr<ControllerBase>& candidate) {
    const auto tone = std::dynamic_pointer_cast<ToneController>(candidate);
    if (!tone || tone->getPanelLayout() != getLayoutName()) {
        return false;
    }
    return HornControllerGui::open(candidate);
}

int32_t ToneControllerGui::getPositionCount() const {
    return PanelRequests::TonePositions;
}

int32_t ToneControllerGui::volumePosition() const {
    return volumeBar != nullptr ? static_cast<int32_t>(volumeBar->getScrollPosition()) : 0;
}

void ToneControllerGui::refresh() {
    const auto tone = std::dynamic_pointer_cast<ToneController>(controller);
    if (volumeBar != nullptr) {
        const auto last = static_cast<int32_t>(volumeBar->getScrollRange()) - 1;
        // With a range of 101 a volume of 130 becomes 100; a range of 0 gives last = -1, raised to
        // 0 so that clamp's bounds stay in order.
        volumeBar->setScrollPosition(
            static_cast<size_t>(std::clamp<int32_t>(tone ? tone->getVolume() : 0, 0, std::max(last, 0))));
    }
    requestedVolume = -1;
    HornControllerGui::refresh();
}

void ToneControllerGui::requestPitch(float) {
    if (const auto tone = std::dynamic_pointer_cast<ToneController>(controller)) {
        PanelRequests::requestTone(*tone, getPosition(), volumePosition());
        // Keeps update from repeating the request while the tone still has its old volume: with
        // tone 40 and bar 70 one request goes out, then 70 matches.
        requestedVolume = volumePosition();
    }
}

void ToneControllerGui::update() {
    HornControllerGui::update();
    const auto tone = std::dynamic_pointer_cast<ToneController>(controller);
    if (!tone || !isVisible() || !mouseButtonUp()) {
        return;
    }
    // A volume moved away from the tone's, and not asked for yet, goes with the pitch shown.
    const int32_t volume = volumePosition();
    if (volume != tone->getVolume() && volume != requestedVolume) {
        requestPitch(currentPitch());
    }
}

void ToneControllerGui::startPreview(float pitch) {
    playPreview(pitch, static_cast<float>(volumePosition()) * 0.01f, true);
}
