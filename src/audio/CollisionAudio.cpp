#include "audio/CollisionAudio.h"

CollisionAudio::CollisionAudio() {
    CollisionSoundRing::install(&ring);
}

CollisionAudio::~CollisionAudio() {
    if (CollisionSoundRing::getInstance() == &ring) {
        CollisionSoundRing::install(nullptr);
    }
}
