#pragma once

#include "audio/AudioEventInterface.h"
#include "audio/CollisionAudioData.h"

#include <memory>

// An impact sound that was started and is kept until it has finished playing.
struct OneShotCollision {
    std::shared_ptr<AudioEventInterface> event;
    CollisionAudioData data;
};
