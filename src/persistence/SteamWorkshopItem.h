#pragma once

#include "platform/steam/SteamUgcTypes.h"

#include <cstdint>
#include <filesystem>
#include <string>

// One blueprint folder as the library knows it: a local folder under the player's Blueprints
// folder, or the install folder of a subscribed Workshop item. The Workshop manager owns the
// records in shared pointers; windows, the lift and pending builds hold weak references, so a
// record removed while they look at it is simply gone for them.
class SteamWorkshopItem {
public:
    std::filesystem::path folder;
    // The record's own folder for the copy of its picture, under the manager's temporary
    // Workshop folder; empty until the picture was first copied.
    std::filesystem::path iconCopyFolder;
    std::filesystem::path blueprintFile;
    std::filesystem::path descriptionFile;
    std::filesystem::path iconFile;
    // iconCopyFolder / "icon.png": the picture the library shows.
    std::filesystem::path iconCopyFile;
    std::wstring name;
    std::wstring description;
    bool isLocal = false;
    SteamUGCDetails_t details{};
    uint64_t fileId = 0;
    uint64_t creatorId = 0;
    // From the item's key-value tag "creator_name"; empty until the details were read.
    std::wstring creatorName;

    // Takes the Workshop's record: id, title, description and owner. The paths and the
    // creator's name stay.
    void setDetails(const SteamUGCDetails_t& received);
};
