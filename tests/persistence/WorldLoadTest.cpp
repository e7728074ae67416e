#include "LoadTestSupport.h"
#include "objects/model/RotationalJoint.h"
#include "support/LogCapture.h"

#include "app/settings/WorldSettings.h"
#include "character/Character.h"
#include "objects/model/UniqueIdProvider.h"
#include "persistence/SaveFileError.h"

#include <gtest/gtest.h>

#include <functional>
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
SavedSession saveSampleWorld(const std::filesystem::path& path,
                             const std::function<void(GOMBase&)>& edit = nullptr) {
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
    if (edit) {
        edit(world.host.registry());
    }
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
        RawConnection file(path);
        blockId = int32_t(std::stoll(
            file.one("SELECT MIN(id) FROM ChildShape WHERE id NOT IN (SELECT id FROM Controller)")));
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
        insertRow(file, "INSERT INTO RigidBody (id, data) VALUES (?, ?)", {900}, {0, 1, 1});
        // A body class that does not exist.
        BitStream unknown = header(0, 77, 901);
        unknown.write(uint32_t(901));
        insertRow(file, "INSERT INTO RigidBody (id, data) VALUES (?, ?)", {901}, bytes(unknown));
        // A child shape record in the body table.
        BitStream wrongKind = header(1, 0, 902);
        wrongKind.write(int32_t(-1));
        insertRow(file, "INSERT INTO RigidBody (id, data) VALUES (?, ?)", {902}, bytes(wrongKind));
        // A static body whose record names a far larger id than its row.
        BitStream farId = header(0, NetTypeStaticBody, 5000);
        farId.write(uint32_t(5000));
        farId.write(TransformRecord::fromTransform(at(0.0f, 0.0f, 1.0f)));
        farId.write(int32_t(0));
        insertRow(file, "INSERT INTO RigidBody (id, data) VALUES (?, ?)", {904}, bytes(farId));
        // A child shape of a saved body without its body id.
        insertRow(file, "INSERT INTO ChildShape (id, bodyId, data) VALUES (?, ?, ?)", {903, 1},
                  bytes(header(1, 0, 903)));
        // An interactive part on a plain block, its data cut off.
        insertRow(file, "INSERT INTO Controller (id, data) VALUES (?, ?)", {blockId},
                  bytes(header(3, ControllerNetTypeLogic, blockId)));
        // A player row of the wrong size.
        insertRow(file, "INSERT INTO Player (userId, data) VALUES (?, ?)", {77},
                  std::vector<uint8_t>(10, 0x11));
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

// An interactive part whose reader fails with an exception of its own.
class ThrowingPart : public TestLogic {
public:
    uint8_t getTypeId() const override { return ControllerNetTypeTimer; }
    void deserializeCreate(BitStream&, bool) override { throw std::runtime_error("timer data unreadable"); }
};

TEST(WorldLoadTest, AnyExceptionWhileLoadingReachesTheCallerAsAMessage) {
    PartDatabase parts;
    TempFolder temp;
    const auto path = temp.path / "World.db";
    saveSampleWorld(path);
    {
        RawConnection file(path);
        const int64_t blockId = std::stoll(
            file.one("SELECT MIN(id) FROM ChildShape WHERE id NOT IN (SELECT id FROM Controller)"));
        BitStream record;
        record.write(uint8_t(3));
        record.write(uint8_t(ControllerNetTypeTimer));
        record.write(uint8_t(1));
        record.write(int32_t(blockId));
        record.write(uint32_t(blockId));
        insertRow(file, "INSERT INTO Controller (id, data) VALUES (?, ?)", {blockId},
                  std::vector<uint8_t>(record.getData(), record.getData() + record.getNumberOfBytesUsed()));
    }
    struct Registration {
        Registration() {
            NetObjReceiver::registerObjectClass(NetObjKindController, ControllerNetTypeTimer,
                                                [] { return makeAligned<ThrowingPart>(); });
        }
        ~Registration() {
            NetObjReceiver::registerObjectClass(NetObjKindController, ControllerNetTypeTimer, nullptr);
        }
    } registration;
    SampleWorld fresh;
    DatabaseManager load;
    load.createDatabase();
    try {
        load.open(path);
        ADD_FAILURE() << "the world was opened";
    } catch (const SaveFileError& error) {
        EXPECT_STREQ(error.what(), "The world \"World.db\" could not be opened: timer data unreadable");
    }
    EXPECT_FALSE(load.getDatabase()->isOpen());
    load.closeDatabase();
}

// Two copies of the game hosting one world would hand out the same ids and overwrite each
// other's rows: while one hosts it, a second host is refused at once with a message naming the
// world, deleting it is refused, and the first host's world is saved and reloads as it played.
TEST(WorldLoadTest, ASecondHostOfAHostedWorldIsRefusedAndTheFirstKeepsItsWorld) {
    PartDatabase parts;
    TempFolder temp;
    const auto path = temp.path / "World.db";
    saveSampleWorld(path);

    std::string played;
    {
        SampleWorld first;
        DatabaseManager firstHost;
        firstHost.createDatabase();
        ASSERT_FALSE(firstHost.open(path));
        {
            SampleWorld second;
            DatabaseManager secondHost;
            secondHost.createDatabase();
            try {
                secondHost.open(path, false);
                ADD_FAILURE() << "a second host opened the world";
            } catch (const SaveFileError& error) {
                EXPECT_NE(std::string(error.what()).find("\"World.db\""), std::string::npos) << error.what();
                EXPECT_NE(std::string(error.what()).find("hosted by another copy of the game"),
                          std::string::npos)
                    << error.what();
            }
            EXPECT_FALSE(secondHost.getDatabase()->isOpen());
            EXPECT_TRUE(second.host.registry().getBodies().empty());
            // A bare connection of the save layer is refused the same way.
            Database bare;
            int32_t version = 0;
            EXPECT_THROW(bare.open(path, version), SaveFileError);
            secondHost.closeDatabase();
        }
        std::string reason;
        EXPECT_FALSE(Database::removeWorld(path, reason));
        EXPECT_NE(reason.find("hosted"), std::string::npos) << reason;
        EXPECT_TRUE(std::filesystem::is_regular_file(path));

        // The first host plays on after the refusals: a new creation is saved with its ids.
        GOMBase& registry = first.host.registry();
        auto body = registry.createStaticBody(at(20.0f, 0.0f, 5.0f));
        first.host.addBlock(body, {0, 0, 0});
        registry.synchronizedUpdate(0.0f);
        firstHost.addChangedObjects();
        firstHost.update(0.0f, true);
        first.host.manager.afterCreatesSent();
        first.host.manager.afterStateUpdatesSent();
        ASSERT_TRUE(firstHost.waitUntilIdle());
        firstHost.closeDatabase();
        EXPECT_EQ(firstHost.getFailedWriteCount(), 0u);
        played = describeSaved(registry);
    }

    // Once the first host ended, the world is free again and holds what it played.
    SampleWorld fresh;
    DatabaseManager load;
    load.createDatabase();
    EXPECT_FALSE(load.open(path, false));
    EXPECT_EQ(describeSaved(fresh.host.registry()), played);
    EXPECT_EQ(load.getUnloadedRecordCount(), 0u);
    load.closeDatabase();
    RawConnection file(path);
    EXPECT_EQ(file.one("PRAGMA integrity_check"), "ok");
}

// A world picked from the load screen that another program deleted since is not made again,
// empty, under its name.
TEST(WorldLoadTest, AMissingWorldIsNotCreatedWhenOnlyAnExistingOneMayOpen) {
    PartDatabase parts;
    TempFolder temp;
    const auto path = temp.path / "Gone.db";
    DatabaseManager load;
    load.createDatabase();
    try {
        load.open(path, false);
        ADD_FAILURE() << "a missing world was opened";
    } catch (const SaveFileError& error) {
        EXPECT_NE(
            std::string(error.what()).find("\"Gone.db\" could not be opened: its file is no longer there"),
            std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(load.getDatabase()->isOpen());
    EXPECT_EQ(folderListing(temp.path), std::vector<std::string>{}) << "nothing is left behind";
    load.closeDatabase();
}

std::vector<uint8_t> blobOf(RawConnection& file, const std::string& table, int64_t id) {
    std::vector<uint8_t> out;
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "SELECT data FROM " + table + " WHERE id=?";
    if (sqlite3_prepare_v2(file.handle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql;
        return out;
    }
    sqlite3_bind_int64(statement, 1, id);
    if (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 0));
        out.assign(data, data + sqlite3_column_bytes(statement, 0));
    }
    sqlite3_finalize(statement);
    return out;
}

void setBlob(RawConnection& file, const std::string& table, int64_t id, const std::vector<uint8_t>& blob) {
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "UPDATE " + table + " SET data=? WHERE id=?";
    ASSERT_EQ(sqlite3_prepare_v2(file.handle, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
    sqlite3_bind_blob(statement, 1, blob.data(), int(blob.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 2, id);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
}

// The part's item in its record, swapped for another (in whichever byte order the record holds it).
std::vector<uint8_t> withItem(std::vector<uint8_t> blob, const ItemUuid& from, const ItemUuid& to) {
    for (const bool reversed : {false, true}) {
        std::vector<uint8_t> find(from.begin(), from.end());
        std::vector<uint8_t> put(to.begin(), to.end());
        if (reversed) {
            std::reverse(find.begin(), find.end());
            std::reverse(put.begin(), put.end());
        }
        const auto at = std::search(blob.begin(), blob.end(), find.begin(), find.end());
        if (at != blob.end()) {
            std::copy(put.begin(), put.end(), at);
            return blob;
        }
    }
    ADD_FAILURE() << "the record does not hold the item";
    return blob;
}

// A hand-edited world whose interactive parts hold links a player's connect request would be
// refused: the driven gate also drives the bearing the driving gate drives (a joint has one
// driver), and the spring (a kind the gate does not drive). What a request would get loads, the
// rest is left out and named in the game log.
TEST(WorldLoadTest, LinksAConnectRequestWouldBeRefusedAreLeftOutAndLogged) {
    PartDatabase parts;
    TempFolder temp;
    const auto path = temp.path / "World.db";
    const SavedSession saved = saveSampleWorld(path);
    int32_t driverId = -1;
    int32_t drivenId = -1;
    int32_t bearingId = -1;
    int32_t springId = -1;
    {
        RawConnection file(path);
        driverId = int32_t(std::stoll(file.one("SELECT MIN(id) FROM Controller")));
        drivenId = int32_t(std::stoll(file.one("SELECT MAX(id) FROM Controller")));
        bearingId = int32_t(std::stoll(file.one("SELECT MIN(id) FROM Joint")));
        springId = int32_t(std::stoll(file.one("SELECT MAX(id) FROM Joint")));
    }
    // The same world written with the driven gate driving the bearing and the spring instead: its
    // row goes into the first file.
    const auto otherPath = temp.path / "Other.db";
    saveSampleWorld(otherPath, [&](GOMBase& registry) {
        const auto driver = std::dynamic_pointer_cast<ControllerBase>(registry.getController(driverId));
        const auto driven = std::dynamic_pointer_cast<ControllerBase>(registry.getController(drivenId));
        const auto bearing = std::dynamic_pointer_cast<Joint>(registry.getJoint(bearingId));
        const auto spring = std::dynamic_pointer_cast<Joint>(registry.getJoint(springId));
        ASSERT_TRUE(driver && driven && bearing && spring);
        ASSERT_TRUE(driver->disconnectJoint(bearing));
        ASSERT_TRUE(driven->connectJoint(bearing));
        ASSERT_TRUE(driven->connectJoint(spring));
    });
    {
        RawConnection other(otherPath);
        const std::vector<uint8_t> record = blobOf(other, "Controller", drivenId);
        RawConnection file(path);
        setBlob(file, "Controller", drivenId, record);
    }

    LogCapture log;
    SampleWorld fresh;
    DatabaseManager load;
    load.createDatabase();
    EXPECT_FALSE(load.open(path));
    GOMBase& registry = fresh.host.registry();
    const auto driver = std::dynamic_pointer_cast<ControllerBase>(registry.getController(driverId));
    const auto driven = std::dynamic_pointer_cast<ControllerBase>(registry.getController(drivenId));
    const auto bearing = std::dynamic_pointer_cast<Joint>(registry.getJoint(bearingId));
    const auto spring = std::dynamic_pointer_cast<Joint>(registry.getJoint(springId));
    ASSERT_TRUE(driver) << driverId << "\n" << describeSaved(registry);
    ASSERT_TRUE(driven) << drivenId << "\n" << describeSaved(registry) << log.all();
    ASSERT_TRUE(bearing) << bearingId;
    ASSERT_TRUE(spring) << springId;
    EXPECT_EQ(bearing->getController(), driver);
    EXPECT_EQ(spring->getController(), nullptr);
    EXPECT_TRUE(driven->getJoints().empty());
    EXPECT_EQ(describeSaved(registry), saved.world) << "everything else loads as it was saved";
    for (const int32_t joint : {bearingId, springId}) {
        EXPECT_TRUE(log.contains("World load: interactive part " + std::to_string(drivenId) +
                                 " cannot take the joint " + std::to_string(joint)))
            << log.all();
    }
    load.closeDatabase();
}

// A world holding parts the running game does not know (a newer game's or a removed mod's) is
// played and saved: what did not load stays in the file with what holds it, so that the world
// is whole again once the parts are known.
TEST(WorldLoadTest, ObjectsThatDidNotLoadAreKeptThroughPlayAndSave) {
    PartDatabase parts;
    TempFolder temp;
    const auto path = temp.path / "World.db";
    const SavedSession saved = saveSampleWorld(path);
    const ItemUuid unknownUuid = makeItemUuid("5f1e0a9c-3b7d-4e21-9c4a-7d2b8e6f1a03");

    // The wheel (its body's only part, held by the bearing and the spring) and the driven gate
    // (the driving gate's output) become parts of that unknown item.
    int64_t wheelId = 0;
    int64_t drivenId = 0;
    std::vector<uint8_t> wheelRecord;
    std::vector<uint8_t> drivenRecord;
    std::vector<std::string> rowsBefore;
    const auto allRows = [](RawConnection& file) {
        std::vector<std::string> rows;
        for (const char* sql : {"SELECT id, hex(data) FROM RigidBody ORDER BY id",
                                "SELECT id, bodyId, hex(data) FROM ChildShape ORDER BY id",
                                "SELECT id, childShapeIdA, childShapeIdB, hex(data) FROM Joint ORDER BY id",
                                "SELECT id, hex(data) FROM Controller ORDER BY id"}) {
            for (const std::string& row : file.rows(sql)) {
                rows.push_back(row);
            }
        }
        return rows;
    };
    {
        RawConnection file(path);
        wheelId =
            std::stoll(file.one("SELECT id FROM ChildShape WHERE bodyId IN (SELECT bodyId FROM ChildShape "
                                "GROUP BY bodyId HAVING COUNT(*) = 1)"));
        drivenId = std::stoll(file.one("SELECT MAX(id) FROM Controller"));
        wheelRecord = blobOf(file, "ChildShape", wheelId);
        drivenRecord = blobOf(file, "ChildShape", drivenId);
        setBlob(file, "ChildShape", wheelId, withItem(wheelRecord, woodUuid, unknownUuid));
        setBlob(file, "ChildShape", drivenId, withItem(drivenRecord, logicUuid, unknownUuid));
        rowsBefore = allRows(file);
    }

    {
        SampleWorld played;
        DatabaseManager save;
        save.createDatabase();
        EXPECT_FALSE(save.open(path));
        EXPECT_EQ(save.getNotLoadedCount(), 3u) << "the wheel, the driven gate and its interactive part";
        EXPECT_EQ(played.host.registry().getChildShapes().size(), 2u) << "the block and the driving gate";
        EXPECT_EQ(save.getKeptRowCount(NetObjKindBody), 2u) << "the wheel's body and the gates' body";
        EXPECT_EQ(save.getKeptRowCount(NetObjKindJoint), 2u) << "the bearing and the spring";
        EXPECT_EQ(save.getKeptRowCount(NetObjKindController), 1u) << "the driving gate";

        // A few frames of the host, then the save at the end of hosting.
        for (int frame = 0; frame < 5; ++frame) {
            played.host.registry().synchronizedUpdate(0.025f);
            save.addChangedObjects();
            save.update(0.025f, false);
            played.host.manager.afterCreatesSent();
            played.host.manager.afterStateUpdatesSent();
        }
        save.update(0.0f, true);
        EXPECT_TRUE(save.waitUntilIdle());
        save.closeDatabase();
        EXPECT_EQ(save.getFailedWriteCount(), 0u);
    }

    // Every row is as it was; with the items known again the world loads as it was saved.
    {
        RawConnection file(path);
        EXPECT_EQ(allRows(file), rowsBefore);
        setBlob(file, "ChildShape", wheelId, wheelRecord);
        setBlob(file, "ChildShape", drivenId, drivenRecord);
    }
    SampleWorld fresh;
    DatabaseManager load;
    load.createDatabase();
    EXPECT_FALSE(load.open(path));
    EXPECT_EQ(load.getNotLoadedCount(), 0u);
    EXPECT_EQ(describeSaved(fresh.host.registry()), saved.world);
    load.closeDatabase();
}

} // namespace
