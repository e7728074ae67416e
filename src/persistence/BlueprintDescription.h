#pragma once

#include <cstdint>
#include <filesystem>

class SteamWorkshopItem;

// The three files of a blueprint folder and its description file, "description.json": one
// JSON object with "creatorId", "description", "fileId" and "name".

inline constexpr const char* BlueprintFileName = "blueprint.json";
inline constexpr const char* BlueprintDescriptionFileName = "description.json";
inline constexpr const char* BlueprintIconFileName = "icon.png";
// The largest description file read; a larger one reads like a missing one.
inline constexpr std::uintmax_t BlueprintDescriptionMaxBytes = 1024 * 1024;
// The largest picture file copied or shown; a larger one counts as no picture.
inline constexpr std::uintmax_t BlueprintIconMaxBytes = 8u * 1024u * 1024u;

// Fills the record's blueprint, description and icon paths from the folder's own entries
// (names compared exactly, letter case included). A name without an entry keeps its path.
void findBlueprintFiles(const std::filesystem::path& folder, SteamWorkshopItem& item);

// Reads the description file into name, description, file id and creator id. A missing, empty,
// oversized or unparsable file changes nothing; a missing member, or one of another type,
// takes its default ("No name found", "No description found", 0). True when the file was read.
bool readBlueprintDescription(SteamWorkshopItem& item);

// Writes the four values to the description file, replacing it. False when the record has no
// description path or the file could not be written.
bool writeBlueprintDescription(const SteamWorkshopItem& item);
