#pragma once

#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

#include <filesystem>

#include <sys/stat.h>

// The Steam stand-in's folders for one test: a fresh folder holding "data" (XDG_DATA_HOME) and a
// private "runtime" (XDG_RUNTIME_DIR, mode 0700 as the system makes it), both set for the life
// of the object.
class SteamTestFolders {
public:
    TempFolder folder;

    std::filesystem::path runtimePath() const { return folder.path / "runtime"; }

private:
    static std::filesystem::path made(const std::filesystem::path& path, bool privateToUser) {
        std::filesystem::create_directories(path);
        if (privateToUser) {
            ::chmod(path.c_str(), 0700);
        }
        return path;
    }

    ScopedEnv data{"XDG_DATA_HOME", made(folder.path / "data", false).c_str()};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", made(folder.path / "runtime", true).c_str()};
};
