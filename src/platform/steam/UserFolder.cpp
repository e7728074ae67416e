#include "platform/steam/UserFolder.h"

#include <cstdlib>

std::optional<std::filesystem::path> resolveUserDataFolder(const char* xdgDataHome, const char* home) {
    if (xdgDataHome != nullptr && *xdgDataHome != '\0') {
        std::filesystem::path folder(xdgDataHome);
        if (folder.is_absolute())
            return folder;
    }
    if (home != nullptr && *home != '\0')
        return std::filesystem::path(home) / ".local" / "share";
    return std::nullopt;
}

std::optional<std::filesystem::path> userDataFolder() {
    return resolveUserDataFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}
