#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

class BitStream;

// How a character looks: the chosen character of the character-feature database and one
// entry per customised feature.
//
// Wire layout: characterIndex (16 bits, big-endian), feature count n (8 bits), then n entries
// of 64 bits, each entry's 8 bytes reversed as one unit: colour (big-endian 32 bits), the 16
// unused bits, featureIndex (big-endian 16 bits).
struct CharacterCustomization {
    // One customised feature, 8 bytes as held in memory and sent.
    struct Feature {
        uint16_t featureIndex = 0; // index in the character's feature list
        uint16_t unused = 0;       // always 0; a reader ignores what arrives here
        uint32_t colour = 0;       // packed 0xAABBGGRR

        bool operator==(const Feature&) const = default;
    };
    static_assert(sizeof(Feature) == 8);
    static_assert(std::is_trivially_copyable_v<Feature>);

    // The count field is 8 bits: a record carries at most this many features.
    static constexpr size_t MaxFeatures = 255;

    uint16_t characterIndex = 0;
    std::vector<Feature> features;

    // Writes the layout above; beyond MaxFeatures only the first MaxFeatures are written, so the
    // count always matches the entries that follow.
    void serialize(BitStream& stream) const;
    // Empties the feature list, then reads the layout above. Reading stops at the first field
    // whose bits are missing (entries read before are kept). Returns whether all was read.
    bool deserialize(BitStream& stream);

    bool operator==(const CharacterCustomization&) const = default;
};
