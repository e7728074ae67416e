#pragma once

#include <filesystem>
#include <optional>

// The folder under which the game keeps its per-user data (the folder other systems call the
// application-data folder): $XDG_DATA_HOME when it is set to an absolute path, else
// $HOME/.local/share. The folder is only located here, not created.

// The user's data folder from the environment; empty when neither variable gives one (the
// caller reports that it could not locate the folder).
std::optional<std::filesystem::path> userDataFolder();

// The same rule on given values (null for an unset variable). An XDG_DATA_HOME that is empty or
// relative is ignored, as the XDG base-directory rules ask; HOME must be non-empty.
std::optional<std::filesystem::path> resolveUserDataFolder(const char* xdgDataHome, const char* home);
