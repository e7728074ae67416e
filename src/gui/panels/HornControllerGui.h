#pragma once

#include "gui/panels/GenericScrollbarBase.h"

#include <memory>
#include <string>

class AudioEventInterface;

// The horn panel: the pitch (0..1) on a scrollbar running from low to high. A drag asks the
// host for the pitch once the mouse button is up; the side keys step it at once. Each new pitch
// plays a preview of the horn's sound at the horn, which keeps sounding until the next preview
// or the panel closes.
class HornControllerGui : public GenericScrollbarBase {
public:
    HornControllerGui();
    bool close() override;
    void update() override;
    bool keyEvent(const KeyEvent& event) override;

    // The pitch last asked for (or shown at opening).
    float getLastPitch() const { return lastPitch; }
    const std::shared_ptr<AudioEventInterface>& getPreview() const { return preview; }

protected:
    explicit HornControllerGui(std::vector<int32_t> acceptedTypes);
    void refresh() override;
    const char* getLayoutName() const override { return "HornGui.layout"; }
    int32_t getPositionCount() const override;
    int32_t getShownPosition() const override;
    void apply() override;
    // Asks the host for the pitch (the horn's own request; the tone adds its volume).
    virtual void requestPitch(float pitch);
    // Plays the sound at the pitch at the part, replacing the last preview; a volume below 0
    // leaves the event's own, a single note ends at once (the note plays out).
    void playPreview(float pitch, float volume, bool singleNote);
    void placePreview();
    void stopPreview();
    virtual void startPreview(float pitch);
    float currentPitch() const;

    std::string soundName;
    std::shared_ptr<AudioEventInterface> preview;
    float lastPitch = 0.0f;
};
