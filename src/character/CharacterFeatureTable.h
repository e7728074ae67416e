#pragma once

#include "character/CharacterCustomization.h"

#include <json/value.h>

#include <cstdint>
#include <filesystem>
#include <vector>

// What the feature database allows a look to hold: the characters it lists and, for each, the
// body part of every feature. The host checks each player's look against it on arrival, so a
// look from a client with another database (or a hostile one) never reaches the other players.
class CharacterFeatureTable {
public:
    // Indices travel as 16 bits: entries beyond these counts can never be chosen.
    static constexpr size_t MaxCharacters = 65536;
    static constexpr size_t MaxFeatures = 65536;

    // Reads the database ("characterList", each with its "featureList" of features with a
    // "part"). False (table empty) when the file is missing or does not parse; with report the
    // data-file reader says why.
    bool load(const std::filesystem::path& database, bool report);
    // Takes the lists from a parsed database. Members of the wrong type count as absent; a
    // feature without a string "part" can never be worn.
    void assign(const Json::Value& database);

    // The look names a listed character, every entry one of its features, and no body part twice.
    bool accepts(const CharacterCustomization& look) const;

    size_t characterCount() const { return characters.size(); }

private:
    static constexpr uint32_t NoPart = UINT32_MAX;
    // Per character, per feature: the part's number (equal names, equal numbers), or NoPart.
    std::vector<std::vector<uint32_t>> characters;
};
