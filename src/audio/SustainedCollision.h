#pragma once

#include "audio/AudioEventInterface.h"
#include "audio/SustainedContactData.h"
#include "audio/SustainedContactSide.h"

#include <memory>

// One ongoing rolling or sliding contact: a loop for each side, kept while contacts keep
// arriving. Side A is the side that was primary when the record was made; later contacts match
// it in either orientation.
struct SustainedCollision {
    std::shared_ptr<AudioEventInterface> eventA;
    std::shared_ptr<AudioEventInterface> eventB;
    SustainedContactSide sideA;
    SustainedContactSide sideB;
    // Seconds of updates without a new contact.
    float age = 0.0f;
    // A contact refreshed the record in the current update.
    bool refreshed = false;

    // Same body id and exactly the same material, positions less than 1 unit apart.
    static bool sideMatches(const SustainedContactSide& side, const SustainedContactSide& data);
    // The data's primary side matches side A and its secondary side matches side B.
    bool matchesSameOrientation(const SustainedContactData& data) const;
    // Either orientation matches.
    bool matches(const SustainedContactData& data) const;
};
