#include "SaveTestSupport.h"

#include "persistence/SaveFileError.h"
#include "platform/peer/BitStream.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using savetest::fileBytes;
using savetest::RawConnection;

namespace {

// The world file's schema as the file must hold it, statement by statement.
const std::array<std::string, 11> schemaStatements = {
    "CREATE TABLE Game(\tsavegameversion INTEGER,\tflags INTEGER,\tseed INTEGER);",
    "CREATE TABLE GameSettings(players INTEGER,thrusters INTEGER,gasengines INTEGER,electricengines "
    "INTEGER,controllers INTEGER,seats INTEGER,suspensions INTEGER,bearings INTEGER,bearingsperobject "
    "INTEGER,allobjects INTEGER);",
    "CREATE TABLE RigidBody(\tid INTEGER PRIMARY KEY,\tdata BLOB);",
    "CREATE VIRTUAL TABLE Bounds USING rtree(\tid,\tminX, maxX,\tminY, maxY);",
    "CREATE TABLE ChildShape(\tid INTEGER PRIMARY KEY,\tbodyId INTEGER,\tdata BLOB,\tFOREIGN KEY(bodyId) "
    "REFERENCES RigidBody(id));",
    "CREATE TABLE Joint(\tid INTEGER PRIMARY KEY,\tchildShapeIdA INTEGER,\tchildShapeIdB INTEGER,\tdata "
    "BLOB,\tFOREIGN KEY(childShapeIdA) REFERENCES ChildShape(id),\tFOREIGN KEY(childShapeIdB) REFERENCES "
    "ChildShape(id));",
    "CREATE TABLE Controller(\tid INTEGER PRIMARY KEY,\tdata BLOB);",
    "CREATE TABLE Player(\tuserId INTEGER PRIMARY KEY,\tdata BLOB);",
    "CREATE INDEX ChildShape_bodyId_idx ON ChildShape(bodyId);",
    "CREATE INDEX Joint_childShapeIdA_idx ON Joint(childShapeIdA);",
    "CREATE INDEX Joint_childShapeIdB_idx ON Joint(childShapeIdB);",
};

std::vector<uint8_t> blob(std::initializer_list<uint8_t> bytes) {
    return std::vector<uint8_t>(bytes);
}

// The records a read appended: (length, blob bytes) pairs.
std::vector<std::vector<uint8_t>> records(BitStream& stream) {
    std::vector<std::vector<uint8_t>> out;
    stream.setReadOffset(0);
    uint16_t length = 0;
    while (stream.read(length)) {
        std::vector<uint8_t> bytes(length >= 2 ? length - 2u : 0u);
        if (!bytes.empty() && !stream.readAlignedBytes(bytes.data(), uint32_t(bytes.size()))) {
            ADD_FAILURE() << "record cut short";
            break;
        }
        out.push_back(bytes);
    }
    return out;
}

class DatabaseTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return folder.path / "World.db"; }
    void openNew() {
        int32_t version = 0;
        ASSERT_TRUE(database.open(file(), version));
        ASSERT_EQ(version, 11);
    }

    TempFolder folder;
    Database database;
};

} // namespace

TEST_F(DatabaseTest, NewFileHoldsTheElevenStatementsAndTheTwoSettingsRows) {
    std::string whole;
    for (const std::string& statement : schemaStatements) {
        whole += statement;
    }
    EXPECT_EQ(std::string(Database::schemaText), whole);

    openNew();
    database.close();
    RawConnection raw(file());
    // The library keeps each statement's text without its ';'; the R*Tree adds shadow tables.
    std::vector<std::string> stored;
    for (const std::string& sql :
         raw.rows("SELECT sql FROM sqlite_master WHERE name NOT LIKE 'Bounds\\_%' ESCAPE "
                  "'\\' ORDER BY rowid")) {
        stored.push_back(sql + ";");
    }
    EXPECT_EQ(stored, std::vector<std::string>(schemaStatements.begin(), schemaStatements.end()));
    EXPECT_EQ(raw.rows("SELECT * FROM Game"), std::vector<std::string>{"11|0|0"});
    EXPECT_EQ(raw.rows("SELECT * FROM GameSettings"), std::vector<std::string>{"0|0|0|0|0|0|0|0|0|0"});
    EXPECT_EQ(raw.one("PRAGMA foreign_keys"), "0");
}

TEST_F(DatabaseTest, BodyRowsCarryTheirBoundsRowAndReadBackAsRecords) {
    openNew();
    const auto first = blob({0, 2, 1, 0, 0, 0, 7, 0xAA});
    const auto second = blob({0, 2, 1, 0, 0, 0, 7, 0xBB, 0xCC});
    ASSERT_TRUE(database.writeRigidBody(7, first.data(), int32_t(first.size())));
    ASSERT_TRUE(database.writeRigidBody(7, second.data(), int32_t(second.size())));
    ASSERT_TRUE(database.writeRigidBody(-5, first.data(), int32_t(first.size())));
    {
        RawConnection raw(file());
        EXPECT_EQ(raw.rows("SELECT id, minX, maxX, minY, maxY FROM Bounds ORDER BY id"),
                  (std::vector<std::string>{"-5|-1.0|1.0|-1.0|1.0", "7|-1.0|1.0|-1.0|1.0"}));
        EXPECT_EQ(raw.one("SELECT hex(data) FROM RigidBody WHERE id=7"), "00020100000007BBCC");
    }

    BitStream stream;
    std::vector<int32_t> ids;
    ASSERT_TRUE(database.readRigidBodies(ids, stream));
    EXPECT_EQ(ids, (std::vector<int32_t>{-5, 7}));
    // Each record: the blob's length + 2, big-endian, then the blob.
    ASSERT_EQ(stream.getNumberOfBytesUsed(), 2u + first.size() + 2u + second.size());
    EXPECT_EQ(stream.getData()[0], 0);
    EXPECT_EQ(stream.getData()[1], first.size() + 2);
    EXPECT_EQ(records(stream), (std::vector<std::vector<uint8_t>>{first, second}));

    ASSERT_TRUE(database.deleteRigidBody(7));
    RawConnection raw(file());
    EXPECT_EQ(raw.rows("SELECT id FROM Bounds"), std::vector<std::string>{"-5"});
    EXPECT_EQ(raw.rows("SELECT id FROM RigidBody"), std::vector<std::string>{"-5"});
}

TEST_F(DatabaseTest, ReadsReachOnlyRowsHangingFromASavedBody) {
    openNew();
    const auto data = blob({1, 0, 1});
    ASSERT_TRUE(database.writeRigidBody(1, data.data(), 3));
    ASSERT_TRUE(database.writeRigidBody(2, data.data(), 3));
    ASSERT_TRUE(database.writeChildShape(10, 2, blob({1, 0, 10}).data(), 3));
    ASSERT_TRUE(database.writeChildShape(11, 1, blob({1, 0, 11}).data(), 3));
    ASSERT_TRUE(database.writeChildShape(12, 99, blob({1, 0, 12}).data(), 3)); // body missing
    ASSERT_TRUE(database.writeChildShape(13, -1, blob({1, 0, 13}).data(), 3));
    ASSERT_TRUE(database.writeJoint(20, 10, 11, blob({2, 3, 20}).data(), 3));
    ASSERT_TRUE(database.writeJoint(21, 12, 10, blob({2, 3, 21}).data(), 3)); // A unreachable
    ASSERT_TRUE(database.writeController(11, blob({3, 9, 11}).data(), 3));
    ASSERT_TRUE(database.writeController(12, blob({3, 9, 12}).data(), 3)); // part unreachable

    std::vector<int32_t> bodies;
    std::vector<int32_t> parts;
    std::vector<int32_t> joints;
    BitStream streams[4];
    ASSERT_TRUE(database.readRigidBodies(bodies, streams[0]));
    ASSERT_TRUE(database.readChildShapes(bodies, parts, streams[1]));
    ASSERT_TRUE(database.readJoints(parts, joints, streams[2]));
    ASSERT_TRUE(database.readControllers(parts, streams[3]));
    EXPECT_EQ(parts, (std::vector<int32_t>{11, 10})); // in body order
    EXPECT_EQ(joints, std::vector<int32_t>{20});
    EXPECT_EQ(records(streams[3]), std::vector<std::vector<uint8_t>>{blob({3, 9, 11})});
    EXPECT_EQ(records(streams[1]), (std::vector<std::vector<uint8_t>>{blob({1, 0, 11}), blob({1, 0, 10})}));

    // MAX over an empty table is one NULL row (0); a query without rows is -1.
    EXPECT_EQ(database.queryInt("SELECT MAX(id) FROM Joint"), 21);
    ASSERT_TRUE(database.deleteJoint(20));
    ASSERT_TRUE(database.deleteJoint(21));
    EXPECT_EQ(database.queryInt("SELECT MAX(id) FROM Joint"), 0);
    EXPECT_EQ(database.queryInt("SELECT id FROM Joint"), -1);
}

// A Player row holds the 200-byte record as its serializer writes it, starting with the same
// 64-bit id as the row's key.
TEST_F(DatabaseTest, PlayerRowHoldsThe200ByteRecord) {
    openNew();
    CharacterSaveData record;
    record.owner = 0x8123456789ABCDEFull;
    record.position = Vec3f{1.0f, 2.0f, 3.0f};
    record.velocity = Vec3f{-1.0f, 0.0f, 0.5f};
    record.yaw = 1.5f;
    record.pitch = -0.25f;
    record.quickbar[0] = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");
    BitStream bytes;
    record.serialize(bytes);
    ASSERT_EQ(bytes.getNumberOfBytesUsed(), 200u);
    ASSERT_TRUE(database.writePlayer(record.owner, bytes.getData(), 200));

    RawConnection raw(file());
    const std::string hex = raw.one("SELECT hex(data) FROM Player");
    ASSERT_EQ(hex.size(), 400u);
    EXPECT_EQ(raw.one("SELECT userId FROM Player"), std::to_string(int64_t(record.owner)));
    EXPECT_EQ(hex.substr(0, 16), "8123456789ABCDEF");
    // Position z, y, x and velocity z, y, x, each a big-endian float; then yaw and pitch.
    EXPECT_EQ(hex.substr(16, 24), "40400000400000003F800000");
    EXPECT_EQ(hex.substr(40, 24), "3F00000000000000BF800000");
    EXPECT_EQ(hex.substr(64, 16), "3FC00000BE800000");
    // The first quickbar uuid, last byte first.
    EXPECT_EQ(hex.substr(80, 32), "B4A3C6555D0875B4874547DD30CEC6A6");

    BitStream stream;
    bool found = false;
    ASSERT_TRUE(database.readPlayer(record.owner, stream, found));
    ASSERT_TRUE(found);
    uint16_t length = 0;
    ASSERT_TRUE(stream.read(length));
    EXPECT_EQ(length, 202);
    CharacterSaveData back;
    ASSERT_TRUE(back.deserialize(stream));
    EXPECT_EQ(back, record);
    BitStream none;
    ASSERT_TRUE(database.readPlayer(5, none, found));
    EXPECT_FALSE(found);
    EXPECT_EQ(none.getNumberOfBytesUsed(), 0u);
}

// A failed statement is reported with the library's text and leaves nothing behind.
TEST_F(DatabaseTest, FailedStatementsAreReportedNotIgnored) {
    openNew();
    {
        RawConnection raw(file());
        raw.exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON Controller BEGIN SELECT RAISE(ABORT, 'no controllers'); "
            "END;");
    }
    const auto data = blob({3, 9, 1});
    EXPECT_FALSE(database.writeController(1, data.data(), 3));
    EXPECT_NE(database.getLastError().find("no controllers"), std::string::npos) << database.getLastError();
    EXPECT_FALSE(database.execute("SELECT * FROM Nowhere"));
    EXPECT_NE(database.getLastError().find("Nowhere"), std::string::npos);
    int32_t value = 0;
    bool gotRow = true;
    EXPECT_FALSE(database.queryInt("SELECT nothing FROM Game", value, gotRow));
    EXPECT_FALSE(gotRow);
    EXPECT_EQ(database.queryInt("SELECT COUNT(*) FROM Controller"), 0);
}

// ---- files that are refused -------------------------------------------------------------------

namespace {

struct BadFile {
    const char* name;
    // Makes the file at the path; may return a guard that must live while the file is opened.
    std::function<std::shared_ptr<void>(const std::filesystem::path&)> make;
    const char* message;
};

std::filesystem::path makeWorld(const std::filesystem::path& path, int bodies) {
    Database world;
    int32_t version = 0;
    world.open(path, version);
    std::vector<uint8_t> data(300, 0x5A);
    world.execute("BEGIN TRANSACTION");
    for (int id = 1; id <= bodies; ++id) {
        world.writeRigidBody(id, data.data(), int32_t(data.size()));
    }
    world.execute("COMMIT");
    world.close();
    return path;
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::shared_ptr<void> changeWorld(const std::filesystem::path& path, const std::string& sql) {
    makeWorld(path, 3);
    RawConnection raw(path);
    raw.exec(sql);
    return nullptr;
}

const BadFile badFiles[] = {
    {"EmptyFile",
     [](const auto& path) {
         writeText(path, "");
         return nullptr;
     },
     "not a world save file"},
    {"TextFile",
     [](const auto& path) {
         writeText(path, std::string("These are my notes about the world, not a world.\n") +
                             std::string(2000, 'x'));
         return nullptr;
     },
     "not a world save file"},
    {"TruncatedWorld",
     [](const auto& path) {
         makeWorld(path, 200);
         std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
         return nullptr;
     },
     "damaged"},
    {"TableMissing", [](const auto& path) { return changeWorld(path, "DROP TABLE Player"); },
     "the table Player is missing"},
    {"OtherSchema",
     [](const auto& path) {
         RawConnection raw(path);
         raw.exec("CREATE TABLE Customers(id INTEGER PRIMARY KEY, name TEXT); INSERT INTO Customers VALUES "
                  "(1, 'A')");
         return nullptr;
     },
     "not a world save file"},
    {"NoVersionRow", [](const auto& path) { return changeWorld(path, "DELETE FROM Game"); },
     "save version cannot be read"},
    {"VersionNotANumber",
     [](const auto& path) { return changeWorld(path, "UPDATE Game SET savegameversion = 'eleven'"); },
     "save version cannot be read"},
    {"VersionMinusOne",
     [](const auto& path) { return changeWorld(path, "UPDATE Game SET savegameversion = -1"); },
     "save version cannot be read"},
    {"NewerVersion",
     [](const auto& path) { return changeWorld(path, "UPDATE Game SET savegameversion = 12"); },
     "newer version of the game"},
    {"ReadOnlyFile",
     [](const auto& path) {
         makeWorld(path, 3);
         std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                                std::filesystem::perms::group_read |
                                                std::filesystem::perms::others_read);
         return nullptr;
     },
     "read-only"},
    {"LockedFile",
     [](const auto& path) -> std::shared_ptr<void> {
         makeWorld(path, 3);
         auto raw = std::make_shared<RawConnection>(path);
         raw->exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE Game SET seed = seed;");
         return raw;
     },
     "in use by another program"},
};

class BadFileTest : public ::testing::TestWithParam<BadFile> {};

} // namespace

// Every refusal names the file, says why, and leaves the file exactly as it was: nothing is
// compacted, converted or created over it.
TEST_P(BadFileTest, IsRefusedWithAMessageAndLeftByteForByte) {
    TempFolder folder;
    const std::filesystem::path path = folder.path / "My World.db";
    std::shared_ptr<void> guard = GetParam().make(path);
    const std::vector<uint8_t> before = fileBytes(path);

    DatabaseManager manager;
    manager.createDatabase();
    try {
        manager.open(path);
        ADD_FAILURE() << "the file was opened";
    } catch (const SaveFileError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("\"My World.db\""), std::string::npos) << text;
        EXPECT_NE(text.find(GetParam().message), std::string::npos) << text;
    }
    EXPECT_FALSE(manager.getDatabase()->isOpen());
    guard.reset();
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(folder.path / "Backup"));
}

INSTANTIATE_TEST_SUITE_P(DatabaseTest, BadFileTest, ::testing::ValuesIn(badFiles),
                         [](const ::testing::TestParamInfo<BadFile>& info) {
                             return std::string(info.param.name);
                         });

// A real world of an older save version is handed on with its version, as it is (the
// conversion needs the original bytes); only a current world is compacted.
TEST_F(DatabaseTest, OlderWorldOpensWithItsVersionUntouched) {
    makeWorld(file(), 20);
    {
        RawConnection raw(file());
        raw.exec("UPDATE Game SET savegameversion = 10");
    }
    const std::vector<uint8_t> before = fileBytes(file());
    int32_t version = 0;
    EXPECT_FALSE(database.open(file(), version));
    EXPECT_EQ(version, 10);
    database.close();
    EXPECT_EQ(fileBytes(file()), before);

    {
        RawConnection raw(file());
        raw.exec("UPDATE Game SET savegameversion = 11; DELETE FROM RigidBody");
    }
    EXPECT_FALSE(database.open(file(), version));
    EXPECT_EQ(version, 11);
    database.close();
    EXPECT_LT(std::filesystem::file_size(file()), before.size()); // compacted
}

// A new world is built beside its place and moved there complete; what a crash left of an
// earlier attempt does not matter, and nothing is left behind.
TEST_F(DatabaseTest, NewWorldAppearsOnlyComplete) {
    const std::string stale = file().string() + ".creating";
    std::ofstream(stale, std::ios::binary) << "half a world";
    std::ofstream(stale + "-journal", std::ios::binary) << "its journal";
    openNew();
    EXPECT_EQ(database.queryInt("SELECT savegameversion FROM Game"), 11);
    database.close();
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_FALSE(std::filesystem::exists(stale + "-journal"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"World.db"});

    int32_t version = 0;
    try {
        database.open(folder.path / "Missing" / "World.db", version);
        ADD_FAILURE() << "a world was created in a missing folder";
    } catch (const SaveFileError& e) {
        EXPECT_NE(std::string(e.what()).find("could not be created"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path / "Missing"));
}

// ---- worlds the game cannot write to ------------------------------------------------------------

namespace {

// The text of the manager's refusal to open the world; empty when it opened.
std::string refusalOf(const std::filesystem::path& path) {
    DatabaseManager manager;
    manager.createDatabase();
    try {
        manager.open(path);
    } catch (const SaveFileError& e) {
        return e.what();
    }
    manager.closeDatabase();
    return std::string();
}

// The same in a child process whose files cannot grow past `limit` bytes (as on a full disk,
// where no file can take more), the growth failing with an error rather than the signal; the
// text comes back through a pipe.
std::string refusalUnderFileSizeLimit(const std::filesystem::path& path, rlim_t limit) {
    int channel[2];
    if (::pipe(channel) != 0) {
        ADD_FAILURE() << "no pipe";
        return std::string();
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit size{};
        ::getrlimit(RLIMIT_FSIZE, &size);
        size.rlim_cur = limit;
        const std::string text = ::setrlimit(RLIMIT_FSIZE, &size) == 0 ? refusalOf(path) : "no limit";
        const ssize_t written = ::write(channel[1], text.data(), text.size());
        ::_exit(written == ssize_t(text.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string text;
    char chunk[512];
    for (ssize_t got; (got = ::read(channel[0], chunk, sizeof chunk)) > 0;) {
        text.append(chunk, size_t(got));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with " << status;
    return text;
}

struct UnwritableWorld {
    const char* name;
    // The world file's name (the file is made under a short name and renamed to it, as a world
    // copied in from elsewhere would be).
    std::string fileName;
    // 0: no limit.
    rlim_t fileSizeLimit;
    const char* reason;
};

class UnwritableWorldTest : public ::testing::TestWithParam<UnwritableWorld> {};

// A world whose journal cannot be made or written beside it: every change of the session
// would fail, so it is refused when it is opened, saying why, and left byte for byte.
const UnwritableWorld unwritableWorlds[] = {
    // 248 bytes: its lock file's name fits a name of at most 255 bytes, its journal's does not.
    {"JournalNameTooLong", std::string(245, 'W') + ".db", 0, "File name too long"},
    // No room for the journal's first page.
    {"DiskFull", "World.db", 1024, "File too large"},
};

} // namespace

TEST_P(UnwritableWorldTest, IsRefusedAtOpenWithTheReasonAndLeftByteForByte) {
    TempFolder folder;
    const std::filesystem::path path = folder.path / GetParam().fileName;
    std::filesystem::rename(makeWorld(folder.path / "Short.db", 20), path);
    const std::vector<uint8_t> before = fileBytes(path);

    const std::string text = GetParam().fileSizeLimit > 0
                                 ? refusalUnderFileSizeLimit(path, GetParam().fileSizeLimit)
                                 : refusalOf(path);
    EXPECT_NE(text.find("\"" + GetParam().fileName + "\" could not be opened: the game cannot write to it (" +
                        GetParam().reason + ")."),
              std::string::npos)
        << text;
    EXPECT_EQ(fileBytes(path), before);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{GetParam().fileName}) << "no journal or lock left behind";

    if (GetParam().fileSizeLimit > 0) {
        EXPECT_EQ(refusalOf(path), "") << "the same world opens where it can be written";
    }
}

INSTANTIATE_TEST_SUITE_P(DatabaseTest, UnwritableWorldTest, ::testing::ValuesIn(unwritableWorlds),
                         [](const ::testing::TestParamInfo<UnwritableWorld>& info) {
                             return std::string(info.param.name);
                         });
