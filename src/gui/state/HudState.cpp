/*
 * Gathers values written during a frame and hands drawing a settled copy of the progress and the
 * alert. That copy has no lock of its own, which is why endFrame and reset belong on the thread
 * that draws. The tool flags are not part of it and are read live.
 */
#include "gui/state/HudState.h"

#include <cmath>

HudState& HudState::shared() {
    static HudState instance;
    return instance;
}

void HudState::showMessage(const std::string& text, float seconds) {
    std::lock_guard<std::mutex> guard(alertLock);
    alertText = text;
    alertSeconds = seconds;
}

std::string HudState::getAlertText() const {
    std::lock_guard<std::mutex> guard(alertLock);
    return alertText;
}

float HudState::getAlertSeconds() const {
    std::lock_guard<std::mutex> guard(alertLock);
    return alertSeconds;
}

void HudState::countDown(float dt) {
    std::lock_guard<std::mutex> guard(alertLock);
    alertSeconds = alertSeconds - dt > 0.0f ? alertSeconds - dt : 0.0f;
}

void HudState::endFrame() {
    // Reading and zeroing in one step means a value stored by another thread is either taken now
    // or kept for the next frame, never wiped unseen.
    shown.progress = progress.exchange(0.0f, std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(alertLock);
    shown.alertText = alertText;
    shown.alertSeconds = alertSeconds;
}

void HudState::reset() {
    progress = 0.0f;
    liftInHand = false;
    liftCarriesCreation = false;
    reverseHint = false;
    {
        std::lock_guard<std::mutex> guard(alertLock);
        alertText.clear();
        alertSeconds = 0.0f;
    }
    shown = Shown{};
}

int HudState::ringFrame(float progress) {
    if (!(progress > 0.0f)) {
        return 0;
    }
    if (progress >= 1.0f) {
        return RingFrames;
    }
    // For example, 0.5 gives floor(179.5) + 1 = 180, and 0.001 gives 1.
    const int frame = static_cast<int>(std::floor(progress * 359.0f)) + 1;
    return frame < 1 ? 1 : (frame > RingFrames ? RingFrames : frame);
}

float HudState::alertAlpha(float seconds) {
    if (!(seconds > 0.0f)) {
        return 0.0f;
    }
    return seconds < 1.0f ? seconds : 1.0f;
}
