/*
 * Turns scrollbar positions into pitch requests for a horn and plays a preview of each new pitch
 * at the part. Keys go through apply, which sends at once; a drag is noticed by update, which
 * compares the scrollbar's pitch with lastPitch once the mouse button is up. Both paths store
 * lastPitch, so one change is sent once. The preview is shared state: playPreview replaces it,
 * placePreview moves it and close stops it.
 */
#include "gui/panels/HornControllerGui.h"

#include "app/console/GlobalHooks.h"
#include "audio/AudioEventInterface.h"
#include "parts/sound/HornController.h"
#include "parts/PanelRequests.h"

#include <MyGUI.h>

namespace {

AudioEventInterface::Vector toVector(const btVector3& value) {
    return {value.x(), value.y(), value.z()};
}

} // namespace

HornControllerGui::HornControllerGui() : GenericScrollbarBase({ControllerTypeHorn}) {}

HornControllerGui::HornControllerGui(std::vector<int32_t> acceptedTypes)
    : GenericScrollbarBase(std::move(acceptedTypes)) {}

int32_t HornControllerGui::getPositionCount() const {
    return PanelRequests::HornPositions;
}

int32_t HornControllerGui::getShownPosition() const {
    const auto horn = std::dynamic_pointer_cast<HornController>(controller);
    return horn ? PanelRequests::pitchPosition(*horn, getPositionCount()) : 0;
}

float HornControllerGui::currentPitch() const {
    return PanelRequests::pitchAt(getPosition(), getPositionCount());
}

void HornControllerGui::refresh() {
    // The base sets the scrollbar's range and position first; currentPitch below reads both.
    GenericScrollbarBase::refresh();
    const auto horn = std::dynamic_pointer_cast<HornController>(controller);
    soundName = horn ? horn->getSoundName() : std::string();
    // The pitch the scrollbar shows: a horn whose pitch lies between two positions is not asked
    // to move until the player moves the scrollbar.
    lastPitch = currentPitch();
}

void HornControllerGui::requestPitch(float pitch) {
    if (const auto horn = std::dynamic_pointer_cast<HornController>(controller)) {
        horn->setPitch(pitch);
    }
}

void HornControllerGui::apply() {
    if (!controller) {
        return;
    }
    const float pitch = currentPitch();
    requestPitch(pitch);
    // Without this, the next update would take the key step for a finished drag and send it again.
    lastPitch = pitch;
    startPreview(pitch);
}

void HornControllerGui::update() {
    // While the button is held nothing is sent, and a sounding preview is not moved either.
    if (!controller || !isVisible() || !mouseButtonUp()) {
        return;
    }
    const float pitch = currentPitch();
    // Exact comparison works because both values are computed from a position and the same count,
    // so an unmoved scrollbar gives the identical float.
    if (pitch != lastPitch) {
        requestPitch(pitch);
        lastPitch = pitch;
        startPreview(pitch);
    } else {
        // Follows the part, which may move while the preview sounds.
        placePreview();
    }
}

void HornControllerGui::startPreview(float pitch) {
    playPreview(pitch, -1.0f, false);
}

void HornControllerGui::playPreview(float pitch, float volume, bool singleNote) {
    // Comes before the checks below, so the old preview ends even when no new one can be made.
    stopPreview();
    if (soundName.empty()) {
        return;
    }
    preview = createAudioEvent(soundName.c_str());
    if (!preview) {
        return;
    }
    // Placed before start, so the sound does not begin somewhere other than at the part.
    placePreview();
    preview->setParameter("pitch", pitch);
    if (volume >= 0.0f) {
        preview->setVolume(volume);
    }
    preview->start();
    if (singleNote) {
        preview->triggerCue(0, true);
    }
}

void HornControllerGui::placePreview() {
    if (!preview || !controller) {
        return;
    }
    btVector3 position(0.0f, 0.0f, 0.0f);
    btVector3 velocity(0.0f, 0.0f, 0.0f);
    btVector3 forward(0.0f, 0.0f, 1.0f);
    btVector3 up(0.0f, 1.0f, 0.0f);
    controller->getWorldTransform(position, velocity, forward, up);
    preview->set3DAttributes(toVector(position), toVector(velocity), toVector(forward), toVector(up));
}

void HornControllerGui::stopPreview() {
    if (preview) {
        preview->stop(true);
        preview->release();
        preview.reset();
    }
}

bool HornControllerGui::close() {
    stopPreview();
    return GenericScrollbarBase::close();
}

bool HornControllerGui::keyEvent(const KeyEvent& event) {
    return strafeKeyEvent(event);
}
