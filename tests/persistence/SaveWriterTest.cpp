#include "SaveTestSupport.h"

#include "character/CharacterCustomization.h"
#include "objects/database/JointData.h"
#include "platform/peer/BitStream.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/ThreadTestSupport.h"

#include <gtest/gtest.h>

#include "app/settings/WorldSettings.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace repltest;

#if defined(__SANITIZE_ADDRESS__)
#define BRASSWICK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRASSWICK_ASAN 1
#endif
#endif
#ifdef BRASSWICK_ASAN
// Empties AddressSanitizer's quarantine of freed blocks into its allocator's free lists.
extern "C" void __sanitizer_purge_allocator();
#endif
using savetest::RawConnection;
using savetest::SavedWorld;

namespace {

// Holds the writer inside its transaction (a trigger on the body table calls a function of the
// writer's connection that waits here) until the test lets it go.
class HeldWrites {
public:
    void install(Database& database) {
        ASSERT_EQ(sqlite3_create_function(database.getHandle(), "hold_write", 0, SQLITE_UTF8, this, &call,
                                          nullptr, nullptr),
                  SQLITE_OK);
        ASSERT_TRUE(database.execute("CREATE TEMP TRIGGER hold BEFORE INSERT ON RigidBody BEGIN SELECT "
                                     "hold_write(); END"));
    }
    void release() { open.store(true); }
    // Holds the next write again.
    void hold() {
        held.store(0);
        open.store(false);
    }
    // Frames until the writer is inside the held write: a frame whose records use up their share
    // of it (a loaded machine) starts the write only in a later frame.
    bool frameUntilHeld(SavedWorld& world) const {
        return waitUntil([&] {
            if (held.load() == 0) {
                world.frame();
            }
            return held.load() > 0;
        });
    }

private:
    static void call(sqlite3_context* context, int, sqlite3_value**) {
        auto* self = static_cast<HeldWrites*>(sqlite3_user_data(context));
        self->held.fetch_add(1);
        waitUntil([&] { return self->open.load(); });
        sqlite3_result_null(context);
    }

    std::atomic<bool> open{false};
    std::atomic<int> held{0};
};

// Counts, on the writer's own connection, each row the writer inserts.
void countWrites(Database& database) {
    ASSERT_TRUE(database.execute("CREATE TEMP TABLE written(tableName TEXT, id INTEGER)"));
    for (const char* table : {"RigidBody", "ChildShape", "Joint", "Controller"}) {
        const std::string sql = std::string("CREATE TEMP TRIGGER count") + table + " AFTER INSERT ON " +
                                table + " BEGIN INSERT INTO written VALUES ('" + table + "', NEW.id); END";
        ASSERT_TRUE(database.execute(sql.c_str()));
    }
    ASSERT_TRUE(
        database.execute("CREATE TEMP TRIGGER countPlayer AFTER INSERT ON Player BEGIN INSERT INTO written "
                         "VALUES ('Player', NEW.userId); END"));
}

int32_t writesOf(DatabaseManager& writer, const std::string& table, int32_t id) {
    const std::string sql =
        "SELECT COUNT(*) FROM written WHERE tableName='" + table + "' AND id=" + std::to_string(id);
    return writer.getDatabase()->queryInt(sql.c_str());
}

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

std::vector<uint8_t> hexBlob(RawConnection& raw, const std::string& sql) {
    const std::string hex = raw.one(sql);
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// A dynamic body with one block (a body without parts is not kept by the registry).
std::shared_ptr<RigidBody> makeBody(Host& host, float x) {
    auto body = host.registry().createDynamicBody(at(x, 0, 0));
    host.addBlock(body, {0, 0, 0});
    return body;
}

// Every body and child shape of the registry has its row, holding the record the writer makes
// for it now, and the file holds no other.
void expectFileHoldsTheWorld(RawConnection& raw, const GOMBase& registry) {
    std::vector<std::string> bodyIds;
    std::vector<std::string> partIds;
    const auto expectBlob = [&](const std::shared_ptr<NetObj>& object, const std::string& table) {
        BitStream record;
        ASSERT_TRUE(DatabaseManager::serializeObject(SyncStateChanged, object, record));
        const std::vector<uint8_t> bytes(record.getData() + 2,
                                         record.getData() + record.getNumberOfBytesUsed());
        EXPECT_EQ(
            hexBlob(raw, "SELECT hex(data) FROM " + table + " WHERE id=" + std::to_string(object->getId())),
            bytes)
            << table << " " << object->getId();
    };
    for (const auto& [id, body] : registry.getBodies()) {
        bodyIds.push_back(std::to_string(id));
        expectBlob(body, "RigidBody");
    }
    for (const auto& [id, part] : registry.getChildShapes()) {
        partIds.push_back(std::to_string(id));
        expectBlob(part, "ChildShape");
    }
    const auto sorted = [](std::vector<std::string> ids) {
        std::sort(ids.begin(), ids.end(),
                  [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
        return ids;
    };
    EXPECT_EQ(raw.rows("SELECT id FROM RigidBody ORDER BY id"), sorted(bodyIds));
    EXPECT_EQ(raw.rows("SELECT id FROM ChildShape ORDER BY id"), sorted(partIds));
}

class SaveWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world.writer.open(folder.path / "World.db")); }
    void TearDown() override { world.writer.closeDatabase(); }

    std::filesystem::path file() const { return folder.path / "World.db"; }

    PartDatabase parts;
    TempFolder folder;
    SavedWorld world;
};

} // namespace

TEST(SaveRecordTest, RemovalRecordIsNineBytes) {
    PartDatabase parts;
    Host host;
    auto body = host.registry().createDynamicBody(at(0, 0, 0));
    BitStream stream;
    stream.write(uint8_t(0xEE)); // records start wherever the stream is
    ASSERT_TRUE(DatabaseManager::serializeRemoval(body, stream));
    const std::vector<uint8_t> bytes(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
    const std::vector<uint8_t> expected = {0xEE, 0x00, 0x09, 0x00, 0x02,
                                           0x02, 0x00, 0x00, 0x00, uint8_t(body->getId())};
    EXPECT_EQ(bytes, expected);
    EXPECT_FALSE(DatabaseManager::serializeObject(SyncStateRemoved, body, stream));
    EXPECT_FALSE(DatabaseManager::serializeObject(SyncStatePreUpdate, body, stream));
    EXPECT_EQ(stream.getNumberOfBytesUsed(), 10u);
}

// A creation frame's objects reach the file as rows whose blobs are their records without the
// length: header, parent ids, then the creation and full update data the objects write.
TEST_F(SaveWriterTest, CreatedObjectsBecomeRowsHoldingTheirRecords) {
    GOMBase& registry = world.host.registry();
    auto creation = registry.createStaticBody(at(0.0f, 0.0f, 5.0f));
    auto block = world.host.addBlock(creation, {0, 0, 0}, {2, 1, 1});
    std::shared_ptr<TestLogic> gate;
    auto gatePart = world.host.addLogic(creation, {0, 1, 0}, gate);
    auto wheelBody = registry.createDynamicBody(at(1.5f, 0.25f, 5.0f));
    auto wheel = world.host.addBlock(wheelBody, {0, 0, 0});
    auto bearing = registry.createRotationalJoint(JointData{bearingUuid, 0xFF00FF00u});
    world.host.link(bearing, block, {2, 0, 0}, wheel, {0, 0, 0});
    world.frame();
    ASSERT_TRUE(world.writer.waitUntilIdle());
    EXPECT_EQ(world.writer.getCommittedJobCount(), 1u);

    RawConnection raw(file());
    EXPECT_EQ(
        raw.rows("SELECT id FROM RigidBody ORDER BY id"),
        (std::vector<std::string>{std::to_string(creation->getId()), std::to_string(wheelBody->getId())}));
    EXPECT_EQ(raw.rows("SELECT id FROM Bounds ORDER BY id"),
              raw.rows("SELECT id FROM RigidBody ORDER BY id"));
    EXPECT_EQ(raw.one("SELECT bodyId FROM ChildShape WHERE id=" + std::to_string(wheel->getId())),
              std::to_string(wheelBody->getId()));
    EXPECT_EQ(raw.one("SELECT childShapeIdA || ',' || childShapeIdB FROM Joint"),
              std::to_string(block->getId()) + "," + std::to_string(wheel->getId()));
    EXPECT_EQ(raw.rows("SELECT id FROM Controller"),
              std::vector<std::string>{std::to_string(gatePart->getId())});

    // Each blob is exactly the record the writer makes for the object now, minus its length.
    const auto expectRow = [&](const std::shared_ptr<NetObj>& object, const std::string& table,
                               size_t parentBytes) -> std::vector<uint8_t> {
        SCOPED_TRACE(table);
        BitStream record;
        EXPECT_TRUE(DatabaseManager::serializeObject(SyncStateChanged, object, record));
        const std::vector<uint8_t> bytes(record.getData(), record.getData() + record.getNumberOfBytesUsed());
        if (bytes.size() < 17) {
            ADD_FAILURE() << "record of " << bytes.size() << " bytes";
            return std::vector<uint8_t>(17, 0);
        }
        EXPECT_GE(bytes.size(), 9u + parentBytes);
        EXPECT_EQ(size_t((bytes[0] << 8) | bytes[1]), bytes.size());
        EXPECT_EQ(bytes[2], object->getKind());
        EXPECT_EQ(bytes[3], object->getTypeId());
        EXPECT_EQ(bytes[4], DatabaseManager::OpWrite);
        EXPECT_EQ(int32_t(be32(bytes, 5)), object->getId());
        const auto stored =
            hexBlob(raw, "SELECT hex(data) FROM " + table + " WHERE id=" + std::to_string(object->getId()));
        EXPECT_EQ(stored, std::vector<uint8_t>(bytes.begin() + 2, bytes.end()));
        return bytes;
    };
    expectRow(creation, "RigidBody", 0);
    const auto part = expectRow(wheel, "ChildShape", 4);
    EXPECT_EQ(int32_t(be32(part, 9)), wheelBody->getId());
    const auto joint = expectRow(bearing, "Joint", 8);
    EXPECT_EQ(int32_t(be32(joint, 9)), block->getId());
    EXPECT_EQ(int32_t(be32(joint, 13)), wheel->getId());
    expectRow(gate, "Controller", 0);

    // Removing the wheel deletes its body (with the Bounds row), part and joint rows.
    wheel->removeAllJoints();
    registry.detachChildShape(wheelBody, wheel);
    wheel->setRevision(-1);
    wheelBody->setRevision(-1);
    world.frame();
    ASSERT_TRUE(world.writer.waitUntilIdle());
    EXPECT_EQ(raw.rows("SELECT id FROM RigidBody"),
              std::vector<std::string>{std::to_string(creation->getId())});
    EXPECT_EQ(raw.rows("SELECT id FROM Bounds"), std::vector<std::string>{std::to_string(creation->getId())});
    EXPECT_EQ(raw.one("SELECT COUNT(*) FROM ChildShape WHERE id=" + std::to_string(wheel->getId())), "0");
}

// Objects that change all the time are written once per minute (and at the end), however often
// they were due; a frame without changes queues nothing.
TEST_F(SaveWriterTest, ContinuousChangesWaitForTheMinuteFlush) {
    countWrites(*world.writer.getDatabase());
    auto body = world.host.registry().createDynamicBody(at(0, 0, 0));
    world.host.addBlock(body, {0, 0, 0});
    world.frame();
    ASSERT_TRUE(world.writer.waitUntilIdle());
    ASSERT_EQ(writesOf(world.writer, "RigidBody", body->getId()), 1);

    for (int second = 1; second <= 59; ++second) {
        world.host.manager.updateNetObj(body, 1.0f); // the registry's timer step: the body is due
        world.synchronize();
        world.frame(1.0f);
        EXPECT_EQ(world.writer.getQueuedJobCount(), 0u) << "second " << second;
        EXPECT_EQ(world.writer.getContinuousObjectCount(), 1u);
    }
    ASSERT_TRUE(world.writer.waitUntilIdle());
    EXPECT_EQ(writesOf(world.writer, "RigidBody", body->getId()), 1);
    EXPECT_EQ(world.writer.getCommittedJobCount(), 1u);

    world.frame(1.5f); // past 60 s
    ASSERT_TRUE(world.writer.waitUntilIdle());
    EXPECT_EQ(writesOf(world.writer, "RigidBody", body->getId()), 2);
    EXPECT_EQ(world.writer.getContinuousObjectCount(), 0u);
    EXPECT_FLOAT_EQ(world.writer.getSaveFlushTimer(), 0.0f);

    // Due again, then removed before the flush: its removal goes out, its state never does.
    world.host.manager.updateNetObj(body, 1.0f);
    world.synchronize();
    ASSERT_EQ(world.writer.getContinuousObjectCount(), 1u);
    for (const auto& part : std::vector<std::shared_ptr<ChildShape>>(body->getChildShapes().begin(),
                                                                     body->getChildShapes().end())) {
        world.host.registry().detachChildShape(body, part);
        part->setRevision(-1);
    }
    body->setRevision(-1);
    world.frame();
    EXPECT_EQ(world.writer.getContinuousObjectCount(), 0u);
    ASSERT_TRUE(world.finish());
    EXPECT_EQ(writesOf(world.writer, "RigidBody", body->getId()), 2);
    EXPECT_EQ(world.writer.getDatabase()->queryInt("SELECT COUNT(*) FROM RigidBody"), 0);
}

// The players' newest records are kept from the moment they are captured (loadPlayer answers at
// once, without the file) and written at the flush; two captures in one minute write one row.
TEST_F(SaveWriterTest, PlayersAreWrittenAtTheFlushNewestRecordOnly) {
    countWrites(*world.writer.getDatabase());
    auto player = world.host.registry().createCharacter(42, CharacterCustomization{},
                                                        btVector3(3.0f, 4.0f, 5.5f), 0.5f, 0.1f);
    ASSERT_TRUE(player);
    world.frame();
    world.host.manager.updateNetObj(player, 1.0f);
    world.synchronize();
    CharacterSaveData first;
    ASSERT_TRUE(world.writer.loadPlayer(42, first));
    EXPECT_EQ(first.owner, 42u);
    EXPECT_FALSE(world.writer.loadPlayer(43, first));

    auto* character = dynamic_cast<Character*>(player.get());
    ASSERT_NE(character, nullptr);
    CharacterSaveData moved;
    character->fillSaveData(moved);
    moved.position = Vec3f{7.0f, 8.0f, 9.0f};
    character->loadSaveData(moved);
    world.host.manager.updateNetObj(player, 1.0f);
    world.synchronize();
    EXPECT_EQ(world.writer.getPendingPlayerCount(), 1u);
    CharacterSaveData newest;
    ASSERT_TRUE(world.writer.loadPlayer(42, newest));
    EXPECT_FLOAT_EQ(newest.position.x, 7.0f);
    EXPECT_FLOAT_EQ(newest.position.z, 9.0f);

    ASSERT_TRUE(world.finish());
    EXPECT_EQ(writesOf(world.writer, "Player", 42), 1);
    RawConnection raw(file());
    const auto stored = hexBlob(raw, "SELECT hex(data) FROM Player WHERE userId=42");
    BitStream expected;
    newest.serialize(expected);
    EXPECT_EQ(stored, std::vector<uint8_t>(expected.getData(), expected.getData() + 200));
}

// While a write runs, later frames queue their jobs; three or more are merged into one
// transaction, one or two go one at a time.
TEST_F(SaveWriterTest, JobsPileUpBehindASlowWriteAndMerge) {
    HeldWrites held;
    held.install(*world.writer.getDatabase());
    std::vector<std::shared_ptr<RigidBody>> bodies;
    bodies.push_back(makeBody(world.host, 0));
    ASSERT_TRUE(held.frameUntilHeld(world));
    world.frame(); // nothing changed: no job
    EXPECT_EQ(world.writer.getQueuedJobCount(), 0u);
    for (int i = 1; i <= 3; ++i) {
        bodies.push_back(makeBody(world.host, float(i)));
        world.frame();
        EXPECT_EQ(world.writer.getQueuedJobCount(), size_t(i));
    }
    // loadPlayer never waits for the connection.
    CharacterSaveData none;
    EXPECT_FALSE(world.writer.loadPlayer(7, none));

    held.release();
    ASSERT_TRUE(waitUntil([&] { return !world.writer.isWriteRunning(); }));
    world.frame(); // takes the finished write's result and starts the merged one
    EXPECT_EQ(world.writer.getQueuedJobCount(), 0u);
    ASSERT_TRUE(world.writer.waitUntilIdle());
    EXPECT_EQ(world.writer.getCommittedJobCount(), 2u);
    EXPECT_EQ(world.writer.getDatabase()->queryInt("SELECT COUNT(*) FROM RigidBody"), 4);

    // Two queued: the first goes, the second waits for the next call.
    held.hold();
    bodies.push_back(makeBody(world.host, 10));
    ASSERT_TRUE(held.frameUntilHeld(world));
    bodies.push_back(makeBody(world.host, 11));
    world.frame();
    bodies.push_back(makeBody(world.host, 12));
    world.frame();
    EXPECT_EQ(world.writer.getQueuedJobCount(), 2u);
    held.release();
    ASSERT_TRUE(waitUntil([&] { return !world.writer.isWriteRunning(); }));
    world.frame();
    EXPECT_EQ(world.writer.getQueuedJobCount(), 1u);
    ASSERT_TRUE(world.writer.waitUntilIdle());
    EXPECT_EQ(world.writer.getCommittedJobCount(), 5u);
    EXPECT_EQ(world.writer.getDatabase()->queryInt("SELECT COUNT(*) FROM RigidBody"), 7);
}

// A write that fails is rolled back whole, reported in the game log and kept: it is tried again
// after the retry delay, together with what came after it.
TEST_F(SaveWriterTest, FailedWriteIsRolledBackReportedAndRetried) {
    LogCapture log;
    {
        RawConnection raw(file());
        raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON ChildShape BEGIN SELECT RAISE(ABORT, 'disk says "
                 "no'); END");
    }
    EXPECT_FALSE(world.writer.isWriteFailing());
    const auto openedAt = world.writer.getLastSavedTime();
    auto body = world.host.registry().createStaticBody(at(0, 0, 0));
    auto block = world.host.addBlock(body, {0, 0, 0});
    world.frame();
    ASSERT_TRUE(waitUntil([&] { return !world.writer.isWriteRunning(); }));
    world.frame(1.0f);
    EXPECT_EQ(world.writer.getFailedWriteCount(), 1u);
    EXPECT_EQ(world.writer.getQueuedJobCount(), 1u);
    EXPECT_TRUE(log.contains("disk says no")) << log.all();
    EXPECT_TRUE(log.contains("kept and written again")) << log.all();
    // Until a write succeeds, the host can tell its player that the file stays as it was.
    EXPECT_TRUE(world.writer.isWriteFailing());
    EXPECT_FALSE(world.writer.getWriteFailure().empty());
    EXPECT_EQ(world.writer.getLastSavedTime(), openedAt);
    {
        RawConnection raw(file());
        EXPECT_EQ(raw.one("SELECT COUNT(*) FROM RigidBody"), "0"); // the body row went with the rollback
        raw.exec("DROP TRIGGER refuse");
    }
    auto second = makeBody(world.host, 5);
    for (int i = 0; i < 4; ++i) {
        world.frame(1.0f); // still within the retry delay
        EXPECT_FALSE(world.writer.isWriting());
    }
    EXPECT_EQ(world.writer.getQueuedJobCount(), 2u);
    EXPECT_TRUE(world.writer.isWriteFailing()) << "nothing was written yet";
    const auto retriedAfter = std::chrono::system_clock::now();
    world.frame(1.0f);
    ASSERT_TRUE(world.writer.waitUntilIdle());
    EXPECT_EQ(world.writer.getFailedWriteCount(), 1u);
    EXPECT_FALSE(world.writer.isWriteFailing());
    EXPECT_TRUE(world.writer.getWriteFailure().empty());
    EXPECT_GE(world.writer.getLastSavedTime(), retriedAfter) << "the retry is the last save";
    RawConnection raw(file());
    EXPECT_EQ(raw.one("SELECT COUNT(*) FROM RigidBody"), "2");
    EXPECT_EQ(raw.one("SELECT bodyId FROM ChildShape WHERE id=" + std::to_string(block->getId())),
              std::to_string(body->getId()));
}

// At the end of hosting the drain tries a few times; what still fails stays queued and is
// reported, and a later drain writes it.
TEST_F(SaveWriterTest, FinalDrainThatCannotWriteKeepsAndReportsTheChanges) {
    LogCapture log;
    {
        RawConnection raw(file());
        raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON RigidBody BEGIN SELECT RAISE(ABORT, 'full'); END");
    }
    auto body = makeBody(world.host, 0);
    auto player =
        world.host.registry().createCharacter(9, CharacterCustomization{}, btVector3(0, 0, 0), 0, 0);
    world.frame();
    world.host.manager.updateNetObj(player, 1.0f);
    world.synchronize();
    EXPECT_FALSE(world.finish());
    // The drain tries MaxDrainAttempts times. The frame's own write failed as well; it counts
    // as one of the drain's tries when the drain was the first to take its result.
    EXPECT_GE(world.writer.getFailedWriteCount(), DatabaseManager::MaxDrainAttempts);
    EXPECT_LE(world.writer.getFailedWriteCount(), DatabaseManager::MaxDrainAttempts + 1);
    EXPECT_GE(world.writer.getQueuedJobCount(), 1u);
    EXPECT_TRUE(log.contains("they stay queued")) << log.all();
    {
        RawConnection raw(file());
        raw.exec("DROP TRIGGER refuse");
    }
    EXPECT_TRUE(world.writer.waitUntilIdle());
    RawConnection raw(file());
    EXPECT_EQ(raw.one("SELECT id FROM RigidBody"), std::to_string(body->getId()));
    EXPECT_EQ(raw.one("SELECT userId FROM Player"), "9");
}

// The last frame's changes, the continuous ones and the players are all in the file after the
// forced update and the drain, even when a write was running when hosting ended.
TEST_F(SaveWriterTest, FinalDrainWritesEverythingEvenBehindARunningWrite) {
    HeldWrites held;
    held.install(*world.writer.getDatabase());
    GOMBase& registry = world.host.registry();
    auto moving = makeBody(world.host, 0);
    ASSERT_TRUE(held.frameUntilHeld(world));
    auto player = registry.createCharacter(77, CharacterCustomization{}, btVector3(1, 2, 3), 0, 0);
    world.host.manager.updateNetObj(moving, 1.0f);
    world.frame();
    world.host.manager.updateNetObj(player, 1.0f);
    world.synchronize();
    auto last = registry.createStaticBody(at(9, 0, 0));
    world.host.addBlock(last, {0, 0, 0});
    registry.synchronizedUpdate(0.0f);
    world.writer.update(0.0f, true);
    world.host.manager.afterCreatesSent();
    held.release();
    ASSERT_TRUE(world.writer.waitUntilIdle());
    EXPECT_EQ(world.writer.getQueuedJobCount(), 0u);
    world.writer.closeDatabase();

    RawConnection raw(file());
    EXPECT_EQ(raw.rows("SELECT id FROM RigidBody ORDER BY id"),
              (std::vector<std::string>{std::to_string(moving->getId()), std::to_string(last->getId())}));
    EXPECT_EQ(raw.one("SELECT COUNT(*) FROM ChildShape"), "2");
    EXPECT_EQ(raw.one("SELECT userId FROM Player"), "77");
    EXPECT_EQ(raw.one("PRAGMA integrity_check"), "ok");
}

// The settings rows are written on the main thread; while a write runs, the main thread waits
// for the worker to give the connection back instead of using it at the same time.
TEST_F(SaveWriterTest, SettingsWaitForTheRunningWrite) {
    HeldWrites held;
    held.install(*world.writer.getDatabase());
    makeBody(world.host, 0);
    ASSERT_TRUE(held.frameUntilHeld(world));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        held.release();
    });
    WorldSettings settings;
    settings.seed = 1234;
    settings.flags = 3;
    settings.players = 8;
    settings.allobjects = 5000;
    const bool written = world.writer.writeWorldSettings(settings);
    releaser.join();
    ASSERT_TRUE(written);
    EXPECT_FALSE(world.writer.isWriteRunning());
    WorldSettings back;
    ASSERT_TRUE(world.writer.readWorldSettings(back));
    EXPECT_EQ(back.seed, 1234);
    EXPECT_EQ(back.flags, 3);
    EXPECT_EQ(back.players, 8);
    EXPECT_EQ(back.allobjects, 5000);
    EXPECT_EQ(back.thrusters, -1);
    ASSERT_TRUE(world.writer.waitUntilIdle());
    EXPECT_EQ(world.writer.getCommittedJobCount(), 1u);
}

// A recording too large for one frame is spread over frames. Objects changed, removed and made
// between its slices join the same job, which is written in one transaction once every change
// has its record: the file never holds part of it, and afterwards holds the world as it is.
TEST_F(SaveWriterTest, RecordingSpreadOverFramesWritesTheWorldOfItsLastFrame) {
    GOMBase& registry = world.host.registry();
    world.writer.setRecordSlice(std::chrono::hours(1), 3);
    std::vector<std::shared_ptr<RigidBody>> bodies;
    std::vector<std::shared_ptr<ChildShape>> blocks;
    for (int i = 0; i < 6; ++i) {
        bodies.push_back(registry.createStaticBody(at(float(i) * 30.0f, 0.0f, 0.0f)));
        blocks.push_back(world.host.addBlock(bodies.back(), {0, 0, 0}));
    }
    world.frame();
    ASSERT_TRUE(world.writer.isRecording());
    EXPECT_EQ(world.writer.getRecordBacklog(), 9u); // the bodies go first: three made, nine wait
    EXPECT_EQ(world.writer.getQueuedJobCount(), 0u);

    // Between slices: a recorded body gets a second block (it changes after its record); the
    // block of another, still waiting, is absorbed by a new one; a waiting body and its block
    // are removed; a new body is made.
    world.host.addBlock(bodies[0], {4, 0, 0});
    auto absorbing = world.host.addBlock(bodies[1], {0, 0, 1});
    ASSERT_EQ(blocks[1]->getRevision(), -1);
    registry.detachChildShape(bodies[5], blocks[5]);
    blocks[5]->setRevision(-1);
    bodies[5]->setRevision(-1);
    auto late = registry.createStaticBody(at(-30.0f, 0.0f, 0.0f));
    world.host.addBlock(late, {0, 0, 0});
    world.frame();
    EXPECT_TRUE(world.writer.isRecording());

    int frames = 2;
    while (world.writer.isRecording() && frames < 100) {
        EXPECT_EQ(world.writer.getQueuedJobCount(), 0u);
        EXPECT_FALSE(world.writer.isWriting());
        world.frame();
        ++frames;
    }
    ASSERT_FALSE(world.writer.isRecording());
    EXPECT_GT(frames, 4);
    ASSERT_TRUE(world.writer.waitUntilIdle());
    EXPECT_EQ(world.writer.getCommittedJobCount(), 1u);
    EXPECT_EQ(registry.getBodies().count(bodies[5]->getId()), 0u);

    RawConnection raw(file());
    expectFileHoldsTheWorld(raw, registry);
    EXPECT_EQ(raw.one("SELECT bodyId FROM ChildShape WHERE id=" + std::to_string(absorbing->getId())),
              std::to_string(bodies[1]->getId()));
    EXPECT_EQ(raw.one("PRAGMA integrity_check"), "ok");
}

// The end of hosting does not wait for frames: the final drain makes the records still waiting
// and writes them.
TEST_F(SaveWriterTest, FinalDrainFinishesARecordingSpreadOverFrames) {
    GOMBase& registry = world.host.registry();
    world.writer.setRecordSlice(std::chrono::hours(1), 2);
    for (int i = 0; i < 5; ++i) {
        world.host.addBlock(registry.createStaticBody(at(float(i) * 30.0f, 0.0f, 0.0f)), {0, 0, 0});
    }
    world.frame();
    ASSERT_TRUE(world.writer.isRecording());
    ASSERT_TRUE(world.finish());
    EXPECT_FALSE(world.writer.isRecording());
    RawConnection raw(file());
    expectFileHoldsTheWorld(raw, registry);
}

// A change of thousands of objects is not looked at in its frame: the registry keeps that round
// for the save, which takes it in the next frame. Here such a change comes behind a recording
// still under way: new blocks, and bodies removed with their blocks, some of them still waiting
// for their first record. The file ends up holding the world as it is, in one job.
TEST_F(SaveWriterTest, AChangeOfThousandsOfObjectsWithRemovalsBehindARecordingSavesTheWorld) {
    GOMBase& registry = world.host.registry();
    world.writer.setRecordSlice(std::chrono::hours(1), 1000);
    // A body and a block each: every round below is a kept one.
    const int count = int(DatabaseManager::DeferredRoundObjects) / 2 + 1;
    std::vector<std::shared_ptr<RigidBody>> bodies;
    std::vector<std::shared_ptr<ChildShape>> blocks;
    for (int i = 0; i < count; ++i) {
        bodies.push_back(registry.createStaticBody(at(float(i) * 30.0f, 0.0f, 0.0f)));
        blocks.push_back(world.host.addBlock(bodies.back(), {0, 0, 0}));
    }
    world.frame();
    ASSERT_TRUE(world.writer.isRecording());
    EXPECT_EQ(world.writer.getRecordBacklog(), 0u); // kept by the registry
    ASSERT_TRUE(world.host.manager.hasKeptRound());
    world.frame();
    EXPECT_FALSE(world.host.manager.hasKeptRound());
    EXPECT_EQ(world.writer.getRecordBacklog(), size_t(2 * count) - 1000);

    size_t removed = 0;
    for (int i = 0; i < count; ++i) {
        if (i % 5 == 2) {
            ++removed;
            registry.detachChildShape(bodies[size_t(i)], blocks[size_t(i)]);
            blocks[size_t(i)]->setRevision(-1);
            bodies[size_t(i)]->setRevision(-1);
        } else {
            world.host.addBlock(bodies[size_t(i)], {2, 0, 0});
        }
    }
    int frames = 2;
    while ((world.writer.isRecording() || frames == 2) && frames < 1000) {
        EXPECT_EQ(world.writer.getQueuedJobCount(), 0u);
        world.frame();
        ++frames;
    }
    ASSERT_FALSE(world.writer.isRecording());
    ASSERT_TRUE(world.writer.waitUntilIdle());
    EXPECT_EQ(world.writer.getCommittedJobCount(), 1u);
    ASSERT_EQ(registry.getBodies().size(), size_t(count) - removed);

    RawConnection raw(file());
    expectFileHoldsTheWorld(raw, registry);
    EXPECT_EQ(raw.one("PRAGMA integrity_check"), "ok");
}

// The end of hosting right after a large change was asked of the registry: the final drain takes
// it from the pending lists, and the registry keeps no round for a save that no longer waits.
TEST_F(SaveWriterTest, TheFinalDrainTakesALargeChangeThatWaitsForItsRound) {
    GOMBase& registry = world.host.registry();
    const int count = int(DatabaseManager::DeferredRoundObjects);
    for (int i = 0; i < count; ++i) {
        world.host.addBlock(registry.createStaticBody(at(float(i) * 30.0f, 0.0f, 0.0f)), {0, 0, 0});
    }
    registry.synchronizedUpdate(0.0f);
    world.writer.update(0.016f, false);
    ASSERT_TRUE(world.writer.isRecording());
    ASSERT_TRUE(world.finish());
    EXPECT_FALSE(world.host.manager.hasKeptRound());
    EXPECT_FALSE(world.writer.isRecording());
    EXPECT_EQ(world.writer.getCommittedJobCount(), 1u);
    RawConnection raw(file());
    expectFileHoldsTheWorld(raw, registry);
}

// A part removed while its write still waits is passed over until its removal's record is made.
// After that its memory may hold a new part, made in the same long recording: that one is saved.
TEST_F(SaveWriterTest, ANewPartWhereARemovedOneWasIsSavedInTheSameRecording) {
    GOMBase& registry = world.host.registry();
    world.writer.setRecordSlice(std::chrono::hours(1), 1);
    auto body = registry.createStaticBody(at(0.0f, 0.0f, 0.0f));
    for (int x = 0; x < 3; ++x) {
        world.host.addBlock(body, {2 * x, 0, 0});
    }
    auto removed = world.host.addBlock(body, {6, 0, 0});
    world.frame(); // the body's record; the four parts wait
    registry.detachChildShape(body, removed);
    removed->setRevision(-1);
    // Three parts, the removed one passed over, then its removal: after that the writer lets go
    // of it, and this test holds it last.
    int frames = 0;
    while (removed.use_count() > 1 && frames++ < 20) {
        world.frame();
    }
    ASSERT_EQ(removed.use_count(), 1) << "the writer still holds the removed part";
    ASSERT_TRUE(world.writer.isRecording());
    // The new part gets the removed one's memory. Its shape is made first, so that nothing is
    // allocated between the free and the part (AddressSanitizer's quarantine is emptied). Parts
    // are allocated aligned, which the allocator may serve from elsewhere while the freed block
    // waits in its bins: parts are made until one lands there, and the others are taken out of
    // the registry before the writer sees them.
    auto shape = ShapeManager::getInstance()->createBoxShape(woodUuid, 0, {1, 1, 1});
    const NetObj* const freed = removed.get();
    removed.reset();
#ifdef BRASSWICK_ASAN
    __sanitizer_purge_allocator();
#endif
    std::vector<std::shared_ptr<ChildShape>> elsewhere;
    auto made = registry.createChildShape({0, 0, 2}, PosX, PosZ, shape);
    while (made && made.get() != freed && elsewhere.size() < 64) {
        elsewhere.push_back(made);
        made = registry.createChildShape({0, 0, 2}, PosX, PosZ, shape);
    }
    for (const auto& other : elsewhere) {
        ASSERT_TRUE(registry.removeChildShape(other));
    }
    elsewhere.clear();
    ASSERT_TRUE(made);
    ASSERT_EQ(made.get(), freed) << "no new part got the removed one's memory";
    registry.attachChildShape(body, made);
    frames = 0;
    while (world.writer.isRecording() && frames++ < 100) {
        world.frame();
    }
    ASSERT_TRUE(world.writer.waitUntilIdle());
    EXPECT_EQ(world.writer.getCommittedJobCount(), 1u);
    RawConnection raw(file());
    expectFileHoldsTheWorld(raw, registry);
}
