/*
 * Turns a look into bits and back, and clears each entry's unused half in both directions, so
 * whatever sat there neither travels on nor upsets the memberwise comparison.
 */
#include "character/CharacterCustomization.h"

#include "platform/peer/BitStream.h"

#include <algorithm>

void CharacterCustomization::serialize(BitStream& stream) const {
    stream.write(characterIndex);
    const size_t count = std::min(features.size(), MaxFeatures);
    stream.write(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) {
        Feature entry = features[i];
        entry.unused = 0;
        stream.write(entry);
    }
}

bool CharacterCustomization::deserialize(BitStream& stream) {
    features.clear();
    uint8_t count = 0;
    if (!stream.read(characterIndex) || !stream.read(count)) {
        return false;
    }
    // The count has 8 bits, so even a false one reserves at most 255 entries, 2040 bytes.
    features.reserve(count);
    for (uint8_t i = 0; i < count; ++i) {
        Feature entry;
        if (!stream.read(entry)) {
            return false;
        }
        entry.unused = 0;
        features.push_back(entry);
    }
    return true;
}
