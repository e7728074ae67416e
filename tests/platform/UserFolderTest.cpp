#include "platform/steam/UserFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(UserFolder, ResolvesFromTheEnvironment) {
    using std::filesystem::path;
    struct {
        const char* xdgDataHome;
        const char* home;
        std::optional<path> expected;
    } cases[] = {
        {"/data/me", "/home/me", path("/data/me")},
        {nullptr, "/home/me", path("/home/me/.local/share")},
        {"", "/home/me", path("/home/me/.local/share")},
        {"relative/data", "/home/me", path("/home/me/.local/share")}, // not absolute: ignored
        {"/data/me", nullptr, path("/data/me")},
        {nullptr, nullptr, std::nullopt},
        {nullptr, "", std::nullopt},
        {"relative", nullptr, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveUserDataFolder(c.xdgDataHome, c.home), c.expected)
            << (c.xdgDataHome ? c.xdgDataHome : "(unset)") << " / " << (c.home ? c.home : "(unset)");
}

TEST(UserFolder, ReadsTheProcessEnvironment) {
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    std::string savedXdg = oldXdg ? oldXdg : "";
    const char* oldHome = std::getenv("HOME");
    std::string savedHome = oldHome ? oldHome : "";

    setenv("XDG_DATA_HOME", "/tmp/brasswick-xdg", 1);
    EXPECT_EQ(userDataFolder(), std::filesystem::path("/tmp/brasswick-xdg"));
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/tmp/brasswick-home", 1);
    EXPECT_EQ(userDataFolder(), std::filesystem::path("/tmp/brasswick-home/.local/share"));
    unsetenv("HOME");
    EXPECT_FALSE(userDataFolder().has_value());

    if (oldXdg)
        setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    if (oldHome)
        setenv("HOME", savedHome.c_str(), 1);
}
