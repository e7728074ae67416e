#include "SaveTestSupport.h"

#include "app/WorldSettings.h"
#include "character/Character.h"
#include "objects/UniqueIdProvider.h"
#include "persistence/SaveFileError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace savetest;

namespace {

struct SavedSession {
    std::string world;
    CharacterSaveData player;
    // The ids the host would have given next: body, joint, child shape.
    int32_t nextIds[3] = {0, 0, 0};
};

// A host session saved through the writer: the file is created, the creation is built, the
// player's record is collected, and the forced final flush writes it all.
SavedSession saveSampleWorld(const std::filesystem::path& path) {
    SavedSession out;
    SampleWorld world;
    DatabaseManager save;
    save.createDatabase();
    EXPECT_TRUE(save.open(path));
    WorldSettings settings;
    settings.seed = 1234;
    settings.flags = 5;
    settings.players = 8;
    EXPECT_TRUE(save.writeWorldSettings(settings));

    world.build();
    // The character's send timer comes due: it joins the registry's update list.
    world.host.manager.updateNetObj(world.player, 10.0f);
    save.addChangedObjects();
    save.update(0.0f, true);
    world.host.manager.afterCreatesSent();
    world.host.manager.afterStateUpdatesSent();
    EXPECT_TRUE(save.waitUntilIdle());
    save.closeDatabase();
    EXPECT_EQ(save.getFailedWriteCount(), 0u);

    out.world = describeSaved(world.host.registry());
    dynamic_cast<const Character&>(*world.player).fillSaveData(out.player);
    GOMBase& registry = world.host.registry();
    out.nextIds[0] = registry.createStaticBody(at(9.0f, 9.0f, 9.0f))->getId();
    out.nextIds[1] = registry.createRotationalJoint(JointData{bearingUuid, 0u})->getId();
    out.nextIds[2] =
        registry
            .createChildShape({0, 0, 0}, PosX, PosZ, ShapeManager::getInstance()->createShape(logicUuid, 0))
            ->getId();
    return out;
}

TEST(WorldLoadTest, SavedWorldLoadsIntoAFreshRegistryAsItWas) {
    PartDatabase parts;
    TempFolder temp;
    const auto path = temp.path / "World.db";
    const SavedSession saved = saveSampleWorld(path);
    ASSERT_NE(saved.world.find("Cont "), std::string::npos);
    ASSERT_NE(saved.world.find("J "), std::string::npos);

    SampleWorld fresh;
    DatabaseManager load;
    load.createDatabase();
    EXPECT_FALSE(load.open(path));
    EXPECT_EQ(describeSaved(fresh.host.registry()), saved.world);
    EXPECT_EQ(load.getUnloadedRecordCount(), 0u);

    // Players: the record the host collected, and the row is its 200 bytes.
    CharacterSaveData player;
    ASSERT_TRUE(load.loadPlayer(42, player));
    EXPECT_EQ(player, saved.player);
    CharacterSaveData untouched;
    untouched.yaw = 7.0f;
    EXPECT_FALSE(load.loadPlayer(43, untouched));
    EXPECT_EQ(untouched.yaw, 7.0f);
    BitStream row;
    bool found = false;
    ASSERT_TRUE(load.getDatabase()->readPlayer(42, row, found));
    ASSERT_TRUE(found);
    EXPECT_EQ(row.getNumberOfBytesUsed(), 2u + CharacterSaveData::Bytes);

    WorldSettings settings;
    EXPECT_TRUE(load.readWorldSettings(settings));
    EXPECT_EQ(settings.seed, 1234);
    EXPECT_EQ(settings.flags, 5);
    EXPECT_EQ(settings.players, 8);

    // The id counters continue where the host's did.
    GOMBase& registry = fresh.host.registry();
    EXPECT_EQ(registry.createStaticBody(at(9.0f, 9.0f, 9.0f))->getId(), saved.nextIds[0]);
    EXPECT_EQ(registry.createRotationalJoint(JointData{bearingUuid, 0u})->getId(), saved.nextIds[1]);
    EXPECT_EQ(
        registry
            .createChildShape({0, 0, 0}, PosX, PosZ, ShapeManager::getInstance()->createShape(logicUuid, 0))
            ->getId(),
        saved.nextIds[2]);
    load.closeDatabase();
}

TEST(WorldLoadTest, NewWorldStartsCountingAtOneAndLoadsNothing) {
    PartDatabase parts;
    TempFolder temp;
    SampleWorld world;
    world.host.registry().setNextObjectId(IdSpaceBodies, 50);
    DatabaseManager save;
    save.createDatabase();
    EXPECT_TRUE(save.open(temp.path / "New.db"));
    EXPECT_TRUE(world.host.registry().getBodies().empty());
    EXPECT_EQ(world.host.registry().createStaticBody(at(0.0f, 0.0f, 0.0f))->getId(), 1);
    save.closeDatabase();
}

// Rows a damaged or hostile file may hold next to a good world: each is stepped over and
// counted, and everything else loads.
TEST(WorldLoadTest, UnusableRowsAreSkippedAndCountedAndTheRestLoads) {
    PartDatabase parts;
    TempFolder temp;
    const auto path = temp.path / "World.db";
    const SavedSession saved = saveSampleWorld(path);
    int32_t blockId = -1;
    {
        RawFile file(path);
        blockId = int32_t(
            file.queryInt("SELECT MIN(id) FROM ChildShape WHERE id NOT IN (SELECT id FROM Controller)"));
        const auto header = [](uint8_t kind, uint8_t type, int32_t id) {
            BitStream stream;
            stream.write(kind);
            stream.write(type);
            stream.write(uint8_t(1));
            stream.write(id);
            return stream;
        };
        const auto bytes = [](const BitStream& stream) {
            return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
        };
        // Shorter than a record header; between good rows.
        file.insert("INSERT INTO RigidBody (id, data) VALUES (?, ?)", {900}, {0, 1, 1});
        // A body class that does not exist.
        BitStream unknown = header(0, 77, 901);
        unknown.write(uint32_t(901));
        file.insert("INSERT INTO RigidBody (id, data) VALUES (?, ?)", {901}, bytes(unknown));
        // A child shape record in the body table.
        BitStream wrongKind = header(1, 0, 902);
        wrongKind.write(int32_t(-1));
        file.insert("INSERT INTO RigidBody (id, data) VALUES (?, ?)", {902}, bytes(wrongKind));
        // A static body whose record names a far larger id than its row.
        BitStream farId = header(0, NetTypeStaticBody, 5000);
        farId.write(uint32_t(5000));
        farId.write(TransformRecord::fromTransform(at(0.0f, 0.0f, 1.0f)));
        farId.write(int32_t(0));
        file.insert("INSERT INTO RigidBody (id, data) VALUES (?, ?)", {904}, bytes(farId));
        // A child shape of a saved body without its body id.
        file.insert("INSERT INTO ChildShape (id, bodyId, data) VALUES (?, ?, ?)", {903, 1},
                    bytes(header(1, 0, 903)));
        // An interactive part on a plain block, its data cut off.
        file.insert("INSERT INTO Controller (id, data) VALUES (?, ?)", {blockId},
                    bytes(header(3, ControllerNetTypeLogic, blockId)));
        // A player row of the wrong size.
        file.insert("INSERT INTO Player (userId, data) VALUES (?, ?)", {77}, std::vector<uint8_t>(10, 0x11));
    }

    SampleWorld fresh;
    DatabaseManager load;
    load.createDatabase();
    EXPECT_FALSE(load.open(path));
    EXPECT_EQ(load.getUnloadedRecordCount(), 6u);
    GOMBase& registry = fresh.host.registry();
    ASSERT_TRUE(registry.getBody(5000));
    registry.getBodies();
    std::string world = describeSaved(registry);
    const size_t far = world.find("B 5000 ");
    ASSERT_NE(far, std::string::npos);
    world.erase(far, world.find('\n', far) - far + 1);
    EXPECT_EQ(world, saved.world);
    CharacterSaveData player;
    EXPECT_TRUE(load.loadPlayer(42, player));
    EXPECT_FALSE(load.loadPlayer(77, player));
    // No new body may take the id of one that was loaded.
    EXPECT_EQ(registry.createStaticBody(at(0.0f, 0.0f, 0.0f))->getId(), 5001);
    load.closeDatabase();
}

// Files that are not a world the game can load are refused with a message and left exactly as
// they were: never taken for an older world, never moved, never written.
struct RefusedFile {
    const char* name;
    const char* reason; // part of the message
    std::vector<uint8_t> (*make)(const std::filesystem::path& folder);
};

std::vector<uint8_t> emptyFile(const std::filesystem::path&) {
    return {};
}

std::vector<uint8_t> textFile(const std::filesystem::path&) {
    const std::string text = "These are my notes about the world.\nNot a database.\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> sqliteFile(const std::filesystem::path& folder, const std::string& sql) {
    const auto path = folder / "made.db";
    {
        RawFile file(path);
        file.exec(sql);
    }
    std::vector<uint8_t> bytes = fileBytes(path);
    std::filesystem::remove(path);
    return bytes;
}

std::vector<uint8_t> otherSchema(const std::filesystem::path& folder) {
    return sqliteFile(
        folder, "CREATE TABLE Recipe(name TEXT, minutes INTEGER); INSERT INTO Recipe VALUES ('soup', 20);");
}

std::vector<uint8_t> worldWithoutGameRow(const std::filesystem::path& folder) {
    return sqliteFile(folder, std::string(Database::schemaText) +
                                  "INSERT INTO GameSettings VALUES (0,0,0,0,0,0,0,0,0,0);");
}

std::vector<uint8_t> worldOfVersion(const std::filesystem::path& folder, const std::string& version) {
    return sqliteFile(folder, std::string(Database::schemaText) + "INSERT INTO Game VALUES (" + version +
                                  ", 0, 0); INSERT INTO GameSettings VALUES (0,0,0,0,0,0,0,0,0,0);");
}

std::vector<uint8_t> newerWorld(const std::filesystem::path& folder) {
    return worldOfVersion(folder, "12");
}

std::vector<uint8_t> versionZero(const std::filesystem::path& folder) {
    return worldOfVersion(folder, "0");
}

std::vector<uint8_t> versionText(const std::filesystem::path& folder) {
    return worldOfVersion(folder, "'eleven'");
}

std::vector<uint8_t> missingTable(const std::filesystem::path& folder) {
    return sqliteFile(folder, "CREATE TABLE Game(savegameversion INTEGER, flags INTEGER, seed INTEGER);"
                              "INSERT INTO Game VALUES (9, 0, 0);");
}

// A world large enough for many pages, cut off in the middle.
std::vector<uint8_t> truncatedWorld(const std::filesystem::path& folder) {
    std::string sql =
        std::string(Database::schemaText) +
        "INSERT INTO Game VALUES (11, 0, 0); INSERT INTO GameSettings VALUES (0,0,0,0,0,0,0,0,0,0);";
    for (int id = 1; id <= 200; ++id) {
        sql += "INSERT INTO RigidBody VALUES (" + std::to_string(id) + ", randomblob(900));";
    }
    std::vector<uint8_t> bytes = sqliteFile(folder, sql);
    bytes.resize(bytes.size() / 2);
    return bytes;
}

class RefusedFileTest : public ::testing::TestWithParam<RefusedFile> {};

TEST_P(RefusedFileTest, IsRefusedWithAMessageAndLeftByteForByte) {
    PartDatabase parts;
    TempFolder temp;
    const std::filesystem::path saves = temp.path / "Save";
    std::filesystem::create_directories(saves);
    const auto path = saves / "My World.db";
    const std::vector<uint8_t> original = GetParam().make(temp.path);
    writeBytes(path, original);

    SampleWorld world;
    DatabaseManager load;
    load.createDatabase();
    try {
        load.open(path);
        ADD_FAILURE() << "the file was opened";
    } catch (const SaveFileError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("My World.db"), std::string::npos) << text;
        EXPECT_NE(text.find(GetParam().reason), std::string::npos) << text;
    }
    EXPECT_EQ(fileBytes(path), original);
    EXPECT_EQ(folderListing(saves), std::vector<std::string>{"My World.db"});
    EXPECT_FALSE(load.getDatabase()->isOpen());
    EXPECT_TRUE(world.host.registry().getBodies().empty());
    load.closeDatabase();
}

INSTANTIATE_TEST_SUITE_P(
    NotAWorld, RefusedFileTest,
    ::testing::Values(RefusedFile{"EmptyFile", "not a world save file", emptyFile},
                      RefusedFile{"TextFile", "not a world save file", textFile},
                      RefusedFile{"OtherDatabase", "not a world save file", otherSchema},
                      RefusedFile{"MissingTables", "damaged", missingTable},
                      RefusedFile{"NoVersionRow", "save version cannot be read", worldWithoutGameRow},
                      RefusedFile{"VersionZero", "save version cannot be read", versionZero},
                      RefusedFile{"VersionNotANumber", "save version cannot be read", versionText},
                      RefusedFile{"NewerVersion", "newer version", newerWorld},
                      RefusedFile{"TruncatedWorld", "could not be opened", truncatedWorld}),
    [](const ::testing::TestParamInfo<RefusedFile>& info) { return std::string(info.param.name); });

} // namespace
