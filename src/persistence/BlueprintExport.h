#pragma once

#include <filesystem>
#include <functional>
#include <memory>

class Lift;
class SteamWorkshopItem;

// Saves the creation on a lift as a blueprint folder: "blueprint.json" from the lift,
// "description.json" from the record's name, description and ids, and "icon.png" from the
// picture writer (the export window renders its preview into the path it is given). The
// folder is made when missing. True only when all three files were written; otherwise the
// window tells the player and stays open, and what was written stays for a second attempt.
// On success the record's folder and file paths name the three files.
bool saveBlueprintFolder(const std::filesystem::path& folder, const std::shared_ptr<Lift>& lift,
                         SteamWorkshopItem& item,
                         const std::function<bool(const std::filesystem::path& iconFile)>& writeIcon);
