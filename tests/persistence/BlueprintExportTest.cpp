// Saving the creation on a lift as a blueprint folder: the three files, and every way the save
// can fail reported as a failure.

#include "net/ReplicationTestSupport.h"
#include "support/TempFolder.h"
#include "support/Unprivileged.h"

#include "app/settings/TextFile.h"
#include "objects/lift/Lift.h"
#include "persistence/BlueprintDescription.h"
#include "persistence/BlueprintExport.h"
#include "persistence/SteamWorkshopItem.h"
#include "persistence/blueprint/BlueprintWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace repltest;

namespace {

constexpr uint64_t Ada = 76561198000000001ull;

bool writePicture(const std::filesystem::path& path) {
    return writeTextFile(path, "PNG");
}

} // namespace

TEST(BlueprintExport, WritesTheThreeFilesOrSaysItFailed) {
    PartDatabase parts;
    Host host;
    GOMBase& registry = host.registry();
    const auto lift = registry.createLift(Ada, btVector3(0.0f, 0.0f, 0.0f), 0);
    const auto body = registry.createStaticBody(btTransform::getIdentity());
    addBlock(registry, body, {0, 0, 0}, {2, 1, 3});
    ASSERT_TRUE(lift);
    lift->attachBody(body);
    TempFolder folder;

    SteamWorkshopItem item;
    item.name = L"Cart";
    item.creatorId = Ada;
    const std::filesystem::path cart = folder.path / "Blueprints" / "Cart";
    ASSERT_TRUE(saveBlueprintFolder(cart, lift, item, writePicture));
    // The whole-file reader gives one more line end after a final one.
    EXPECT_EQ(readTextFile(item.blueprintFile), blueprintJsonText({body}) + "\n");
    EXPECT_EQ(item.iconFile, cart / "icon.png");
    SteamWorkshopItem back;
    back.descriptionFile = item.descriptionFile;
    ASSERT_TRUE(readBlueprintDescription(back));
    EXPECT_EQ(back.name, L"Cart");
    EXPECT_EQ(back.creatorId, Ada);

    // A lift without a creation, a picture that was not made, a folder that cannot be made.
    const auto empty = registry.createLift(Ada + 1, btVector3(8.0f, 0.0f, 0.0f), 0);
    SteamWorkshopItem other;
    EXPECT_FALSE(saveBlueprintFolder(folder.path / "Blueprints" / "Empty", empty, other, writePicture));
    EXPECT_FALSE(saveBlueprintFolder(folder.path / "Blueprints" / "Empty", nullptr, other, writePicture));
    EXPECT_FALSE(saveBlueprintFolder(folder.path / "Blueprints" / "NoIcon", lift, other,
                                     [](const std::filesystem::path&) { return true; }));
    EXPECT_FALSE(saveBlueprintFolder(folder.path / "Blueprints" / "NoIcon", lift, other, nullptr));
    folder.write("Blueprints/file", "x");
    EXPECT_FALSE(
        saveBlueprintFolder(folder.path / "Blueprints" / "file" / "Cart", lift, other, writePicture));
    EXPECT_TRUE(other.folder.empty()) << "a failed save names no folder";

    // A folder without write permission, as a player's program meets it (the super-user would
    // write anyway).
    runUnprivileged({folder.path}, [&] {
        const std::filesystem::path locked = folder.path / "Locked";
        std::filesystem::create_directories(locked);
        ::chmod(locked.c_str(), 0555);
        EXPECT_FALSE(saveBlueprintFolder(locked / "Cart", lift, other, writePicture));
        EXPECT_FALSE(saveBlueprintFolder(locked, lift, other, writePicture));
        EXPECT_TRUE(other.folder.empty()) << "a failed save names no folder";
        ::chmod(locked.c_str(), 0755);
    });
}
