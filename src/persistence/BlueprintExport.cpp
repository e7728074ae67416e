/*
 * Makes the folder, then writes the blueprint, the description and the icon in that order,
 * stopping at the first failure. The caller's record is changed only after all three succeeded, so
 * a failed save leaves its old paths intact.
 */
#include "persistence/BlueprintExport.h"

#include "persistence/BlueprintDescription.h"
#include "persistence/SteamWorkshopItem.h"
#include "persistence/blueprint/BlueprintWriter.h"

#include <system_error>

bool saveBlueprintFolder(const std::filesystem::path& folder, const std::shared_ptr<Lift>& lift,
                         SteamWorkshopItem& item,
                         const std::function<bool(const std::filesystem::path& iconFile)>& writeIcon) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error)) {
        return false;
    }
    const std::filesystem::path blueprint = folder / BlueprintFileName;
    const std::filesystem::path description = folder / BlueprintDescriptionFileName;
    const std::filesystem::path icon = folder / BlueprintIconFileName;
    if (!writeBlueprintFile(blueprint, lift)) {
        return false;
    }
    // The description writer takes its target from the record, so a copy carries the new path.
    SteamWorkshopItem written = item;
    written.descriptionFile = description;
    if (!writeBlueprintDescription(written)) {
        return false;
    }
    // A true result from the callback is not enough: the icon must also exist as a regular file.
    if (!writeIcon || !writeIcon(icon) || !std::filesystem::is_regular_file(icon, error)) {
        return false;
    }
    item.folder = folder;
    item.blueprintFile = blueprint;
    item.descriptionFile = description;
    item.iconFile = icon;
    return true;
}
