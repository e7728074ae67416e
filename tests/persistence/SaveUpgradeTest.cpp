/*
 * Checks that world files of versions 7 to 10 are turned into version 11 when opened, and that a
 * refused opening leaves the old file byte for byte as it was. The first half works on real files:
 * a sample world is saved as current records, rewritten in an old layout by LegacyWriter, opened
 * through DatabaseManager and compared with a description taken before saving. The second half
 * feeds single records to SaveUpgrader in memory, in four streams indexed by record kind, and
 * compares the output bytes. Two outcomes are kept apart throughout: an unreadable record is
 * skipped and counted, while a shape or joint with an unknown legacy id stops the whole
 * conversion.
 */
#include "LoadTestSupport.h"

#include "app/settings/WorldSettings.h"
#include "objects/database/ToolItemUuids.h"
#include "persistence/SaveFileError.h"
#include "persistence/SaveUpgrader.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

using namespace savetest;

namespace {

std::vector<uint8_t> bytesOf(const BitStream& stream) {
    return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
}

// One record of the stream format: u16 length, kind, type id, op 1, id, parent ids, data.
void appendRecord(BitStream& stream, uint8_t kind, uint8_t typeId, int32_t id,
                  const std::vector<int32_t>& parents, const std::vector<uint8_t>& data) {
    // The length comes first in a record but is known only once the data is written, so the start
    // offset is kept and writeBlockLength fills the length in at the end. Parents and data must be
    // written between the two calls.
    const uint32_t start = beginObjectBlock(stream, kind, typeId, 1, id);
    for (int32_t parent : parents) {
        stream.write(parent);
    }
    if (!data.empty()) {
        stream.writeAlignedBytes(data.data(), uint32_t(data.size()));
    }
    writeBlockLength(stream, start);
}

// The data of the first record of a stream, after `parents` parent ids.
std::vector<uint8_t> recordData(const BitStream& stream, uint32_t parents) {
    const uint8_t* data = stream.getData();
    // The length is stored high byte first and counts the whole record, its own two bytes
    // included, which is why it also serves as the end offset below.
    const uint16_t length = uint16_t(data[0] << 8 | data[1]);
    // Nine header bytes come before the parents: 2 for the length, 1 each for kind, type id and
    // op, 4 for the id. With one parent the data starts at byte 13.
    return std::vector<uint8_t>(data + 9 + 4 * parents, data + length);
}

// What a test needs after the sample world is gone: `records` is the input for LegacyWriter,
// `expected` the text that a correctly loaded world must give again.
struct OldWorld {
    std::string expected;
    std::vector<uint8_t> records;
};

// The sample world lives only inside this function. Both results are taken out as plain bytes and
// text, so the tests can build a world of their own afterwards and compare against them.
OldWorld sampleRecords() {
    OldWorld out;
    SampleWorld world;
    world.build();
    out.records = world.records();
    out.expected = describeSaved(world.host.registry());
    return out;
}

// The version parameter has a value only in TEST_P tests. The TEST_F tests on this fixture run
// once each and must name their version themselves, since GetParam cannot be called there.
class UpgradeTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        // Part data and saves get separate folders under one temporary folder, so that a listing
        // of the save folder shows just the world file and what an upgrade adds beside it.
        LegacyIds::writeDataFolder(temp, "Data");
        std::filesystem::create_directories(saves);
    }

    // An old world file of the version with the sample world and two players.
    OldWorld writeOldWorld(int32_t version) {
        OldWorld world = sampleRecords();
        LegacyWriter(version).writeWorld(path, world.records);
        RawConnection file(path);
        // The ten quickbar ids cover the cases of the id lookup: six tools (20000 to 20005), a
        // material (1), an id in no table (9999), an empty slot (0) and a part (100).
        insertRow(file, "INSERT INTO Player (userId, data) VALUES (?, ?)", {42},
                  LegacyWriter::player(42, {3.0f, 4.0f, 5.5f}, 0.75f, -0.5f,
                                       {20000, 20001, 20002, 20003, 20004, 20005, 1, 9999, 0, 100}));
        insertRow(file, "INSERT INTO Player (userId, data) VALUES (?, ?)", {7},
                  LegacyWriter::player(7, {1.0f, 2.0f, 3.0f}, 0.0f, 0.0f, {}));
        return world;
    }

    // Opens the old world into a fresh world and gives the message the refusal carries (with a
    // failure when the world was opened); nothing of it reaches the fresh world.
    std::string openingRefusal() {
        // The manager is not handed this world, yet the tests look for what it loads in this
        // world's registry, so the world is declared first and outlives the opening. It is not
        // built, so a body found in it later can only come from the load.
        SampleWorld fresh;
        DatabaseManager load;
        load.setLegacyDataFolder(temp.path / "Data");
        load.createDatabase();
        std::string message;
        try {
            load.open(path);
            // ADD_FAILURE records the failure without leaving the function, so the database is
            // still closed and the caller gets an empty message. An exception of another type is
            // not caught here and fails the test.
            ADD_FAILURE() << "the world was opened";
        } catch (const SaveFileError& error) {
            message = error.what();
        }
        EXPECT_TRUE(fresh.host.registry().getBodies().empty());
        load.closeDatabase();
        return message;
    }

    PartDatabase parts;
    TempFolder temp;
    // Members are initialised in the order they are declared: `saves` needs `temp` and `path`
    // needs `saves`, so these three must stay in this order.
    std::filesystem::path saves = temp.path / "Save";
    std::filesystem::path path = saves / "Old World.db";
};

TEST_P(UpgradeTest, OldWorldIsConvertedBackedUpAndLoadsAsItWasSaved) {
    const OldWorld old = writeOldWorld(GetParam());
    // Read before the opening, because the opening replaces the file at `path`; afterwards these
    // bytes can be found only in the backup.
    const std::vector<uint8_t> original = fileBytes(path);
    std::filesystem::path backup;
    {
        SampleWorld fresh;
        DatabaseManager load;
        load.setLegacyDataFolder(temp.path / "Data");
        load.createDatabase();
        // False is the result for the converted world here and for the already current one further
        // down. A refusal shows as a SaveFileError instead.
        EXPECT_FALSE(load.open(path));
        EXPECT_EQ(describeSaved(fresh.host.registry()), old.expected);
        EXPECT_EQ(load.getUnloadedRecordCount(), 0u);

        backup = load.getLastBackupPath();
        EXPECT_EQ(backup.parent_path(), saves / "Backup");
        EXPECT_TRUE(std::regex_match(backup.filename().string(),
                                     std::regex(R"(Old World_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.db)")))
            << backup;
        EXPECT_EQ(fileBytes(backup), original);

        WorldSettings settings;
        EXPECT_TRUE(load.readWorldSettings(settings));
        EXPECT_EQ(settings.flags, 3);
        EXPECT_EQ(settings.seed, 777);
        EXPECT_EQ(settings.players, 10);
        EXPECT_EQ(settings.allobjects, 19);

        CharacterSaveData player;
        ASSERT_TRUE(load.loadPlayer(42, player));
        EXPECT_EQ(player.owner, 42u);
        EXPECT_EQ(player.position, (Vec3f{3.0f, 4.0f, 5.5f}));
        EXPECT_EQ(player.velocity, (Vec3f{0.5f, -0.25f, 1.0f}));
        EXPECT_EQ(player.yaw, 0.75f);
        EXPECT_EQ(player.pitch, -0.5f);
        // Tool ids run from 20000 in the order of toolItemUuids, so slot 3 held 20003 and must now
        // hold entry 3.
        for (size_t tool = 0; tool < 6; ++tool) {
            EXPECT_EQ(player.quickbar[tool], toolItemUuids[tool]) << tool;
        }
        EXPECT_EQ(player.quickbar[6], woodUuid);
        // An unknown id in a quickbar only empties the slot, unlike an unknown id of a placed
        // shape, which refuses the whole world.
        EXPECT_EQ(player.quickbar[7], nilItemUuid); // an id no table knows
        EXPECT_EQ(player.quickbar[8], nilItemUuid);
        EXPECT_EQ(player.quickbar[9], logicUuid);
        EXPECT_TRUE(load.loadPlayer(7, player));
        load.closeDatabase();
    }
    {
        // Looks at the file through a separate connection once the manager has closed it, so the
        // version is the one on disk and not one held in memory.
        RawConnection file(path);
        EXPECT_EQ(file.one("SELECT savegameversion FROM Game"), "11");
    }
    // The full listing also proves that the intermediate "Old World.db.upgrading" is gone after a
    // successful upgrade.
    EXPECT_EQ(folderListing(saves),
              (std::vector<std::string>{"Backup", "Backup/" + backup.filename().string(), "Old World.db"}));

    // The next opening finds a current world: nothing more is converted or backed up.
    SampleWorld again;
    DatabaseManager load;
    load.setLegacyDataFolder(temp.path / "Data");
    load.createDatabase();
    EXPECT_FALSE(load.open(path));
    EXPECT_TRUE(load.getLastBackupPath().empty());
    EXPECT_EQ(describeSaved(again.host.registry()), old.expected);
    load.closeDatabase();
    // Still the backup folder, the one backup and the world: the second opening added nothing.
    EXPECT_EQ(folderListing(saves).size(), 3u);
}

// The names given here become part of the test names, for example Versions/UpgradeTest...Version7.
// GoogleTest wants them unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Versions, UpgradeTest, ::testing::Values(7, 8, 9, 10),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return "Version" + std::to_string(info.param);
                         });

TEST_F(UpgradeTest, BackupThatCannotBeMadeLeavesTheFileAsItWas) {
    writeOldWorld(10);
    const std::vector<uint8_t> original = fileBytes(path);
    // A file where the backup folder should go.
    writeBytes(saves / "Backup", {'x'});

    const std::string refusal = openingRefusal();
    EXPECT_NE(refusal.find("backup folder"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("left as it was"), std::string::npos) << refusal;
    EXPECT_EQ(fileBytes(path), original);
    // No "Old World.db.upgrading" may stay behind when the backup fails; the blocking file and the
    // world are all there is.
    EXPECT_EQ(folderListing(saves), (std::vector<std::string>{"Backup", "Old World.db"}));
}

TEST_F(UpgradeTest, ConvertedWorldThatCannotBeWrittenLeavesTheFileAsItWas) {
    writeOldWorld(9);
    const std::vector<uint8_t> original = fileBytes(path);
    // Something of the player's where the converted world would be written first.
    std::filesystem::create_directories(saves / "Old World.db.upgrading" / "keep");

    // The blocking folder is not empty, so it must be reported and kept, not cleared away to make
    // room.
    const std::string refusal = openingRefusal();
    EXPECT_NE(refusal.find("in the way"), std::string::npos) << refusal;
    EXPECT_EQ(fileBytes(path), original);
    // There is no "Backup" entry either: a refusal for this reason leaves no backup behind.
    EXPECT_EQ(folderListing(saves), (std::vector<std::string>{"Old World.db", "Old World.db.upgrading",
                                                              "Old World.db.upgrading/keep"}));
}

TEST_F(UpgradeTest, UnknownLegacyIdStopsBeforeAnythingIsChanged) {
    writeOldWorld(8);
    const std::vector<uint8_t> original = fileBytes(path);
    // A part database that does not know the logic gate's legacy id.
    temp.write("Data/ShapeSets/legacy.json",
               R"({"itemlist": [{"id": 30, "uuid": "69e362c3-32aa-4cd1-adc0-dcfc47b92c0d"},
                                {"id": 31, "uuid": "b0b0ff2b-9cf5-40d4-9a74-b21a1aa037a8"}]})");

    const std::string refusal = openingRefusal();
    // The upgrader's own message must reach the caller of open unchanged, although it arrives as a
    // SaveFileError.
    EXPECT_EQ(refusal, "Failed to upgrade Shape. Missing UUID for Shape ID 100");
    EXPECT_EQ(fileBytes(path), original);
    // With neither a backup nor an intermediate file in the folder, the failed conversion has left
    // no trace on disk.
    EXPECT_EQ(folderListing(saves), std::vector<std::string>{"Old World.db"});
}

TEST_F(UpgradeTest, EarlierBackupOfTheSameNameIsKept) {
    writeOldWorld(10);
    const std::vector<uint8_t> original = fileBytes(path);
    // Backups named for every second around now are there already.
    std::filesystem::create_directories(saves / "Backup");
    std::vector<std::filesystem::path> earlier;
    const std::time_t now = std::time(nullptr);
    // Seven names, from one second ago to five seconds ahead, so the backup's own stamp meets a
    // taken name even if the clock ticks on before the opening.
    for (std::time_t second = now - 1; second <= now + 5; ++second) {
        std::tm local{};
        localtime_r(&second, &local);
        char stamp[80];
        // Must give the same pattern as the backup names checked in the conversion test, in local
        // time, or the prepared files would not collide with the new backup.
        std::strftime(stamp, sizeof(stamp), "%Y-%m-%d_%H-%M-%S", &local);
        earlier.push_back(saves / "Backup" / ("Old World_" + std::string(stamp) + ".db"));
        writeBytes(earlier.back(), {'e', 'a', 'r', 'l', 'i', 'e', 'r'});
    }

    SampleWorld fresh;
    DatabaseManager load;
    load.setLegacyDataFolder(temp.path / "Data");
    load.createDatabase();
    EXPECT_FALSE(load.open(path));
    load.closeDatabase();
    const std::filesystem::path backup = load.getLastBackupPath();
    EXPECT_EQ(backup.parent_path(), saves / "Backup");
    EXPECT_EQ(fileBytes(backup), original);
    for (const auto& file : earlier) {
        // Both halves matter: the new backup must have found another name, and the earlier files
        // must still hold their own bytes.
        EXPECT_NE(file, backup);
        EXPECT_EQ(fileBytes(file), (std::vector<uint8_t>{'e', 'a', 'r', 'l', 'i', 'e', 'r'})) << file;
    }
}

// ---- the record conversions ----------------------------------------------------------------

class UpgraderTest : public ::testing::Test {
protected:
    // These tests call SaveUpgrader directly and open no world file; the folder is needed because
    // the upgrader reads its legacy ids from it.
    void SetUp() override { LegacyIds::writeDataFolder(temp, "Data"); }

    // The current data of the sample world's first record of that kind and type.
    static std::vector<uint8_t> currentData(const std::vector<uint8_t>& records, uint8_t kind, bool block) {
        BitStream stream(records.data(), records.size(), false);
        ObjectBlockHeader header;
        while (readObjectBlockHeader(stream, header)) {
            // A child shape (kind 1) has one parent id of 4 bytes after the 9 header bytes; for
            // the other kinds no parents are skipped. The tests ask for kinds 0 and 1 only.
            const uint32_t start = header.startBit / 8 + 9 + (kind == 1 ? 4 : 0);
            const std::vector<uint8_t> data(records.data() + start, records.data() + header.endBit() / 8);
            // Blocks and parts are told apart by size, since a block's current data is 52 bytes
            // and a part's 41. `block` has no effect for other kinds.
            if (header.kind == kind && (kind != 1 || (data.size() == 52) == block)) {
                return data;
            }
            // Jumps to the end given by the record's length, because reading the header leaves the
            // stream in front of data that would otherwise be taken for the next header.
            stream.setReadOffset(header.endBit());
        }
        return {};
    }

    PartDatabase parts;
    TempFolder temp;
};

TEST_F(UpgraderTest, LegacyIdTableTakesToolsMaterialsAndShapeSets) {
    SaveUpgrader upgrader(10, temp.path / "Data");
    const auto& ids = upgrader.getLegacyIds();
    for (int32_t tool = 0; tool < 6; ++tool) {
        EXPECT_EQ(ids.at(20000 + tool), toolItemUuids[size_t(tool)]);
    }
    EXPECT_EQ(ids.at(1), woodUuid); // the material's legacy_id 2, stored one lower, kept over the part's 1
    EXPECT_EQ(ids.at(100), logicUuid);
    EXPECT_EQ(ids.at(30), bearingUuid); // "id" without "legacy_id", not lowered for shape sets
    // Six tools and four other entries. The material and the part that both claim id 1 count once.
    EXPECT_EQ(ids.size(), 6u + 4u);
    // Version 11 is the current one, so no table is loaded although the data folder is there.
    EXPECT_TRUE(SaveUpgrader(11, temp.path / "Data").getLegacyIds().empty());
}

TEST_F(UpgraderTest, UnreadableUuidInThePartDatabaseNamesItsFile) {
    const auto file =
        temp.write("Data/basicmaterials.json", R"({"basicMaterialList": [{"id": 4, "uuid": "wood"}]})");
    try {
        SaveUpgrader upgrader(9, temp.path / "Data");
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
        // The constructor itself must throw, before any record is seen, and the path in the
        // message must be spelled exactly as the test built it.
        EXPECT_EQ(std::string(error.what()), "Missing UUID for shape in " + file.string());
    }
}

// `oldBytes` is the size of the child shape's data in the old version. It checks what LegacyWriter
// produced, so that a wrong input is not mistaken for a wrong conversion.
struct ChildShapeCase {
    int32_t version;
    bool block;
    uint32_t oldBytes;
};

// UpgraderTest is a plain fixture, so the parameter comes from WithParamInterface. This way the
// TEST_F tests on UpgraderTest stay unparameterised.
class ChildShapeConversionTest : public UpgraderTest, public ::testing::WithParamInterface<ChildShapeCase> {};

// A round trip: current data is rewritten in the old layout, converted, and must come back as the
// same bytes.
TEST_P(ChildShapeConversionTest, OldLayoutBecomesTheCurrentOne) {
    const ChildShapeCase c = GetParam();
    std::vector<uint8_t> records;
    {
        SampleWorld world;
        world.build();
        records = world.records();
    }
    const std::vector<uint8_t> current = currentData(records, 1, c.block);
    ASSERT_EQ(current.size(), c.block ? 52u : 41u);
    const std::vector<uint8_t> old = LegacyWriter(c.version).childShape(current);
    ASSERT_EQ(old.size(), c.oldBytes);

    // One stream for each record kind: 0 bodies, 1 child shapes, 2 joints, 3 interactive parts.
    // The index must match the kind written into the records.
    BitStream input[4];
    BitStream output[4];
    appendRecord(input[1], 1, 0, 17, {5}, old);
    SaveUpgrader upgrader(c.version, temp.path / "Data");
    // The call returns the version the records have afterwards, which is 11 whatever version they
    // came from.
    EXPECT_EQ(upgrader.upgradeLegacyShapeIds(input, output), 11);
    EXPECT_EQ(upgrader.getSkippedRecords(), 0u);
    // 13 is the 9-byte header and one parent id, so a part's record is 13 + 41 = 54 bytes and a
    // block's 13 + 52 = 65.
    ASSERT_EQ(output[1].getNumberOfBytesUsed(), 13u + current.size()); // the length follows
    const std::vector<uint8_t> out = bytesOf(output[1]);
    // Byte 1 is the low byte of the length. It is the whole value here because the longest record,
    // 65 bytes, is below 256.
    EXPECT_EQ(out[1], 13u + current.size());
    EXPECT_EQ(recordData(output[1], 1), current);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 9, out.begin() + 13), (std::vector<uint8_t>{0, 0, 0, 5}));
}

// Data changes size in both directions: a version 7 part shrinks from 68 bytes to 41, a version 10
// part grows from 33 to 41. The record length therefore has to be written anew.
INSTANTIATE_TEST_SUITE_P(Layouts, ChildShapeConversionTest,
                         ::testing::Values(ChildShapeCase{7, false, 68}, ChildShapeCase{7, true, 96},
                                           ChildShapeCase{8, false, 34}, ChildShapeCase{9, true, 50},
                                           ChildShapeCase{10, false, 33}, ChildShapeCase{10, true, 48}),
                         [](const ::testing::TestParamInfo<ChildShapeCase>& info) {
                             return "Version" + std::to_string(info.param.version) +
                                    (info.param.block ? "Block" : "Part");
                         });

// Expected bytes of an interactive part's data, written field by field.
struct ControllerCase {
    const char* name;
    uint8_t typeId;
    int32_t version;
    // Functions rather than bytes, so one builder can serve as both input and expectation where a
    // version must pass unchanged.
    std::vector<uint8_t> (*input)();
    // An empty result means that the record must be left out and counted as skipped.
    std::vector<uint8_t> (*expected)();
};

// Writes the values in argument order, and the type of each one picks its width: 5u takes four
// bytes, uint8_t(5) one. The suffixes and casts in the builders below are thus part of the layout.
template <class... Values>
std::vector<uint8_t> fields(Values... values) {
    BitStream stream;
    (stream.write(values), ...);
    return bytesOf(stream);
}

std::vector<uint8_t> oldThruster() {
    return fields(1u, 2u, 3u, 4u, 5u, 6u, 7u);
}
// The values 4 and 5 of the old layout do not come back. In their place stand a byte 7 and seven
// pairs of floats, each 1.5 times the pair before (5000 and 133.333, then 7500 and 200). The old 6
// and 7 follow, then a new byte.
std::vector<uint8_t> newThruster() {
    return fields(1u, 2u, 3u, uint8_t(7), 2222.22f, 59.2592f, 3333.33f, 88.8889f, 5000.0f, 133.333f, 7500.0f,
                  200.0f, 11250.0f, 300.0f, 16875.0f, 450.0f, 25312.5f, 675.0f, 6u, 7u, uint8_t(3));
}
std::vector<uint8_t> oldSensor() {
    return fields(11u, 22u, 3u, 100u, 200u, 300u, 44u, true);
}
// The second value, 22, is dropped, and the count 3 with its three values moves up. After 44 come
// a byte 10 and three flags where there was one.
std::vector<uint8_t> newSensor() {
    return fields(11u, 3u, 100u, 200u, 300u, 44u, uint8_t(10), true, true, true);
}
std::vector<uint8_t> oldTone() {
    return fields(1u, 2u, 3u, uint8_t(4), 5u);
}
std::vector<uint8_t> newTone() {
    return fields(1u, 2u, 3u, uint8_t(4), 5u, uint8_t(50));
}
// Ends after 12 bytes, before the single byte and the last value that oldTone has.
std::vector<uint8_t> shortTone() {
    return fields(1u, 2u, 3u);
}
// A sensor announcing more values than it holds.
std::vector<uint8_t> lyingSensor() {
    // The count is chosen so that four bytes per value make 2^32, which wraps to 0 in 32-bit
    // arithmetic. A length check computed that way would accept the record.
    return fields(11u, 22u, 0x40000000u, 100u, 44u, true);
}
std::vector<uint8_t> nothing() {
    return {};
}

class ControllerConversionTest : public UpgraderTest, public ::testing::WithParamInterface<ControllerCase> {};

TEST_P(ControllerConversionTest, DataBecomesTheNewLayout) {
    const ControllerCase c = GetParam();
    BitStream input[4];
    BitStream output[4];
    appendRecord(input[3], 3, c.typeId, 9, {}, c.input());
    SaveUpgrader upgrader(c.version, temp.path / "Data");
    upgrader.upgradeLegacyShapeIds(input, output);
    const std::vector<uint8_t> expected = c.expected();
    // With nothing expected, the output stream must be completely empty, with no header left from
    // a record that was given up halfway.
    if (expected.empty()) {
        EXPECT_EQ(output[3].getNumberOfBitsUsed(), 0u);
        EXPECT_EQ(upgrader.getSkippedRecords(), 1u);
    } else {
        EXPECT_EQ(recordData(output[3], 0), expected);
        EXPECT_EQ(upgrader.getSkippedRecords(), 0u);
    }
}

// The cases sit on both sides of each limit: type 13 changes below version 7, types 12 and 16
// below version 9. Type 20 is copied as it is even from version 3.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ControllerConversionTest,
    ::testing::Values(ControllerCase{"ThrusterBelow7", 13, 6, oldThruster, newThruster},
                      ControllerCase{"ThrusterFrom7", 13, 7, oldThruster, oldThruster},
                      ControllerCase{"SensorBelow9", 12, 8, oldSensor, newSensor},
                      ControllerCase{"SensorFrom9", 12, 9, oldSensor, oldSensor},
                      ControllerCase{"SensorCountBeyondItsData", 12, 8, lyingSensor, nothing},
                      ControllerCase{"ToneBelow9", 16, 8, oldTone, newTone},
                      ControllerCase{"ToneCutShort", 16, 8, shortTone, nothing},
                      ControllerCase{"OtherPartUnchanged", 20, 3, oldTone, oldTone}),
    [](const ::testing::TestParamInfo<ControllerCase>& info) { return std::string(info.param.name); });

TEST_F(UpgraderTest, BodiesJointsAndRecordsThatCannotBeRead) {
    std::vector<uint8_t> records;
    {
        SampleWorld world;
        world.build();
        records = world.records();
    }
    const std::vector<uint8_t> body = currentData(records, 0, false);
    BitStream input[4];
    BitStream output[4];
    // A static body is carried over whatever the version.
    appendRecord(input[0], 0, NetTypeStaticBody, 1, {}, body);
    // Records the conversion cannot use, each counted, with good ones after them.
    appendRecord(input[1], 1, 0, 2, {1}, std::vector<uint8_t>(20, 0)); // too short for its layout
    appendRecord(input[1], 2, 3, 3, {1, 2}, {});                       // a joint among child shapes
    // A length of 5 agrees with the bytes that follow it (2 + 1 + 1 + 1) but ends before the
    // 4-byte id, so the header cannot be read.
    input[1].write(uint16_t(5));                                       // shorter than a header
    input[1].write(uint8_t(1));
    input[1].write(uint8_t(0));
    input[1].write(uint8_t(1));
    appendRecord(input[2], 2, NetTypeRotationalJoint, 4, {1, 2}, std::vector<uint8_t>(30, 0)); // cut short
    // Claims 400 bytes where only 6 are left, counting the length itself.
    input[2].write(uint16_t(400)); // reaches past the end
    input[2].write(uint32_t(0));

    SaveUpgrader upgrader(10, temp.path / "Data");
    upgrader.upgradeLegacyShapeIds(input, output);
    EXPECT_EQ(recordData(output[0], 0), body);
    EXPECT_EQ(output[1].getNumberOfBitsUsed(), 0u);
    EXPECT_EQ(output[2].getNumberOfBitsUsed(), 0u);
    // Three from the child shape stream (too short, wrong kind, no full header) and two from the
    // joint stream (cut short, past the end).
    EXPECT_EQ(upgrader.getSkippedRecords(), 5u);
    EXPECT_EQ(upgrader.getConvertedRecords(), 1u);

    // A joint whose legacy id is unknown stops the conversion with the player's message.
    BitStream jointInput[4];
    BitStream jointOutput[4];
    BitStream data;
    data.write(4u);
    data.write(555u);
    // Fills the data up to 4 + 4 + 104 = 112 bytes, so that the joint gets as far as the lookup of
    // id 555 instead of being skipped like the 30-byte one above.
    for (int i = 0; i < 104; ++i) {
        data.write(uint8_t(i));
    }
    appendRecord(jointInput[2], 2, NetTypeRotationalJoint, 4, {1, 2}, bytesOf(data));
    try {
        upgrader.upgradeLegacyShapeIds(jointInput, jointOutput);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Failed to upgrade RotationalJoint. Missing UUID for Shape ID 555");
    }
}

TEST_F(UpgraderTest, PlayersOfTheWrongSizeAreLeftOut) {
    BitStream input;
    const std::vector<uint8_t> good = LegacyWriter::player(5, {1.0f, 2.0f, 3.0f}, 0.5f, 0.25f, {20004});
    // A player entry starts with a 16-bit length that includes itself: 12 is 2 + 10 bytes, and the
    // good one below is 2 + 64 = 66.
    input.write(uint16_t(12));
    input.writeAlignedBytes(std::vector<uint8_t>(10, 0xEE).data(), 10);
    input.write(uint16_t(66));
    input.writeAlignedBytes(good.data(), 64);
    input.write(uint16_t(9000)); // reaches past the end
    BitStream output;
    SaveUpgrader upgrader(10, temp.path / "Data");
    upgrader.upgradePlayers(input, output);
    EXPECT_EQ(upgrader.getSkippedRecords(), 2u);
    // Just the good player is written, 2 length bytes and 200 of data. The entry of the wrong size
    // in front of it must not keep it from being read.
    ASSERT_EQ(output.getNumberOfBytesUsed(), 202u);
    uint16_t length = 0;
    // Moves the read position past the length, because deserialize expects to start at the
    // player's data.
    output.read(length);
    EXPECT_EQ(length, 202u);
    CharacterSaveData player;
    ASSERT_TRUE(player.deserialize(output));
    EXPECT_EQ(player.owner, 5u);
    EXPECT_EQ(player.quickbar[0], weldToolUuid);
    // Only the first slot was given an id, so the ones after it must come out as nil.
    EXPECT_EQ(player.quickbar[1], nilItemUuid);
}

} // namespace
