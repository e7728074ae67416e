// Object blocks and save records carry their length in 16 bits. Every object a player can
// build fits one by far; one that ever does not is left out, counted and logged by both
// writers.

#include "SaveTestSupport.h"

#include "net/ObjectBlockHeader.h"
#include "objects/database/JointData.h"
#include "objects/model/Joint.h"
#include "parts/ControllerBase.h"
#include "parts/FunctionalPartData.h"
#include "parts/logic/TimerController.h"
#include "platform/peer/BitStream.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace repltest;

namespace {

// The longest of the blocks the network and the save write for the object: its create block,
// its full update block, and its save record.
uint32_t longestBlock(const std::shared_ptr<NetObj>& object) {
    uint32_t longest = 0;
    for (const int32_t updateKind : {int32_t(SyncStateCreated), int32_t(SyncStateChanged)}) {
        BitStream stream;
        EXPECT_TRUE(NetObjManager::writeObjectBlock(stream, *object, updateKind, 1, true));
        longest = std::max(longest, stream.getNumberOfBytesUsed());
    }
    BitStream record;
    EXPECT_TRUE(DatabaseManager::serializeObject(SyncStateChanged, object, record));
    return std::max(longest, record.getNumberOfBytesUsed());
}

// Every interactive part of the game, connected as far as its own limits let a player connect
// it: outputs to parts of every type it feeds and joints of every kind it drives until it has
// no room left, a timer's line full of noise. Its blocks all fit a length field with room to
// spare, and neither writer had to leave a block out.
TEST(ObjectBlockLimitTest, TheMostConnectedPartsAPlayerCanBuildFitABlock) {
    PartDatabase parts;
    Host host;
    GOMBase& registry = host.registry();
    const uint64_t blocksBefore = NetObjManager::getOversizedBlockCount();
    const uint64_t recordsBefore = DatabaseManager::getOversizedRecordCount();

    // One class per controller type, by the network class id of its replica.
    std::map<int32_t, uint8_t> classOfType;
    for (int netType = 0; netType < 256; ++netType) {
        if (const auto controller = FunctionalPartData::createReplica(uint8_t(netType))) {
            classOfType[controller->getType()] = uint8_t(netType);
        }
    }
    ASSERT_GE(classOfType.size(), 14u);

    int32_t nextId = 1;
    const auto make = [&](uint8_t netType) {
        std::shared_ptr<ControllerBase> controller = FunctionalPartData::createReplica(netType);
        controller->setAuthoritative(true);
        controller->setChildShapeId(nextId++);
        controller->init(controller);
        return controller;
    };
    std::mt19937 noise(7);
    uint32_t worst = 0;
    for (const auto& [type, netType] : classOfType) {
        SCOPED_TRACE("controller type " + std::to_string(type));
        std::shared_ptr<ControllerBase> source = make(netType);
        std::vector<std::shared_ptr<NetObj>> kept;
        for (const auto& [targetType, targetClass] : classOfType) {
            for (int guard = 0; guard < 1000 && source->outputRoom(targetType) > 0; ++guard) {
                std::shared_ptr<ControllerBase> target = make(targetClass);
                kept.push_back(target);
                ASSERT_TRUE(source->connectOutput(target));
            }
            EXPECT_EQ(source->outputRoom(targetType), 0);
        }
        for (const int32_t jointKind : {Joint::KindBearing, Joint::KindSpring}) {
            for (int guard = 0; guard < 1000 && source->jointRoom(jointKind) > 0; ++guard) {
                std::shared_ptr<Joint> joint =
                    jointKind == Joint::KindBearing
                        ? registry.createRotationalJoint(JointData{bearingUuid, 1u})
                        : registry.createSpringJoint(JointData{springUuid, 1u});
                ASSERT_TRUE(joint);
                kept.push_back(joint);
                ASSERT_TRUE(source->connectJoint(joint));
            }
            EXPECT_EQ(source->jointRoom(jointKind), 0);
        }
        if (auto* timer = dynamic_cast<TimerController*>(source.get())) {
            std::vector<uint8_t> line(TimerController::LineBytes);
            for (uint8_t& byte : line) {
                byte = uint8_t(noise());
            }
            ASSERT_TRUE(timer->setLineBytes(line));
        }
        const uint32_t longest = longestBlock(source);
        EXPECT_LT(longest, ObjectBlockHeader::MaxBlockBytes / 4);
        worst = std::max(worst, longest);
        // The links hold both ends: let go of them as a removal does.
        source->disconnectAllOutputs();
        source->disconnectAllJoints();
    }
    RecordProperty("LongestBlockBytes", int(worst));
    EXPECT_EQ(NetObjManager::getOversizedBlockCount(), blocksBefore);
    EXPECT_EQ(DatabaseManager::getOversizedRecordCount(), recordsBefore);
}

// An object whose data outgrows a length field (none the game builds) is left out whole by the
// network's writer and by the save's, each counting it and writing one line to the game log.
TEST(ObjectBlockLimitTest, ABlockTooLongIsLeftOutCountedAndLogged) {
    class Oversized : public NetObj {
    public:
        int32_t getId() const override { return 77; }
        int32_t getKind() const override { return NetObjKindBody; }
        uint8_t getTypeId() const override { return 1; }
        int32_t getSyncState() const override { return SyncStateChanged; }
        void markSynced() override {}
        void serializeCreate(uint64_t, BitStream& stream) override { stream.write(int32_t(77)); }
        void serializeUpdate(uint64_t, BitStream& stream, bool) override {
            const std::vector<uint8_t> data(70000, 0x5A);
            stream.writeAlignedBytes(data.data(), uint32_t(data.size()));
        }
    };
    const auto object = std::make_shared<Oversized>();

    struct Writer {
        const char* name;
        std::function<bool(BitStream&)> write;
        std::function<uint64_t()> count;
        const char* logged;
    };
    const std::vector<Writer> writers = {
        {"network",
         [&](BitStream& stream) {
             return NetObjManager::writeObjectBlock(stream, *object, SyncStateChanged, 1, true);
         },
         [] { return NetObjManager::getOversizedBlockCount(); }, "Object block too long, not sent: "},
        {"save",
         [&](BitStream& stream) {
             return DatabaseManager::serializeObject(SyncStateChanged, object, stream);
         },
         [] { return DatabaseManager::getOversizedRecordCount(); }, "is too large for a save record"},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        LogCapture log;
        BitStream stream;
        stream.write(uint8_t(0xAB));
        const uint64_t before = writer.count();
        EXPECT_FALSE(writer.write(stream));
        EXPECT_EQ(writer.count(), before + 1);
        // Taken back out: what was written before it stays, nothing of it.
        EXPECT_EQ(stream.getNumberOfBytesUsed(), 1u);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find(writer.logged), std::string::npos) << log.lines[0];
        EXPECT_NE(log.lines[0].find("77"), std::string::npos) << log.lines[0];
    }
}

} // namespace
