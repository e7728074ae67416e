#pragma once

#include "app/settings/DataPaths.h"
#include "character/CharacterCustomization.h"

#include <json/value.h>

#include <filesystem>
#include <string>

// The three forms of a character's look: the record that travels and lives in every character,
// the player's own choice in the user file "character.json" (keyed by names), and the model
// description built from the feature database ("character_features.json"). Names are the
// stable keys; the record's indices are positions in the database's lists.
//
// Every message goes to the game log and standard error; none of these throws. Main thread.

// Builds the record from the user file and the database: the index of the character the user
// file names, then one entry per body part of that character in ascending part-name order (the
// feature the user file names for that part with its colour or the feature's default colour;
// feature 0 with colour 0 when the part is not named). False when either file is missing or
// does not parse, when the character is not listed or a member has the wrong type; the record
// may then be half filled. A user file that does not parse is kept aside first, so the next
// save does not lose it, and the message names both files.
bool loadCharacterCustomization(CharacterCustomization& customization, const std::filesystem::path& userFile,
                                const std::filesystem::path& database = characterFeaturesPath);

// Writes the record to the user file by names ("character"."name", and for each entry naming a
// listed feature "features".part = {"name", "color"}; a later entry of a part replaces an
// earlier one), replacing the file whole. False when the database cannot be read, the index is
// not listed, or the file could not be written.
bool saveCharacterCustomization(const CharacterCustomization& customization,
                                const std::filesystem::path& userFile,
                                const std::filesystem::path& database = characterFeaturesPath);

// Fills description."character" with "skeleton", "ragdoll" and "featureList" (one element per
// entry naming a listed feature, in record order: "mesh", the optional "mat", "dif", "nor",
// "asg", and "color"). Entries beyond the character's feature list are skipped. False when the
// database cannot be read or the index is not listed.
bool applyCharacterCustomization(const CharacterCustomization& customization, Json::Value& description,
                                 const std::filesystem::path& database = characterFeaturesPath);

// The user file's text for a record, as save writes it (three-space indentation, members in
// key order, a line break at the end). False when the record's index is not listed.
bool characterCustomizationText(const CharacterCustomization& customization, const Json::Value& database,
                                std::string& text);
