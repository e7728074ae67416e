#pragma once

#include "objects/physics/CollisionSoundRing.h"

// The collision sounds of a running game: it owns the ring of contact records that the physics
// step's contact callback fills, and installs it for as long as it exists (without it the
// callback makes no records). The World's step hook moves the ring on before every physics
// substep and tells this object the new current index; the buffers that are not current are
// read here. The sounds made from them arrive with the audio work.
//
// Made and destroyed on the main thread while the physics task is not running.
class CollisionAudio {
public:
    CollisionAudio();
    ~CollisionAudio();
    CollisionAudio(const CollisionAudio&) = delete;
    CollisionAudio& operator=(const CollisionAudio&) = delete;

    CollisionSoundRing& getRing() { return ring; }
    // The physics task's step hook: the ring moved on to this buffer.
    void setCurrentIndex(int index) { currentIndex = index; }
    int getCurrentIndex() const { return currentIndex; }

private:
    CollisionSoundRing ring;
    int currentIndex = 0;
};
