#pragma once

#include "app/Aligned16Base.h"
#include "net/NetObjReceiver.h"
#include "objects/database/ShapeManager.h"
#include "parts/ControllerBase.h"
#include "platform/BitStream.h"

#include <filesystem>
#include <memory>

// What the replication fuzz target and its seed writer share: the game's part database from
// the source tree's data folder, and one class of interactive part (of the logic gate's network
// class) with a byte of data per joint, so that update blocks carry class data in their link
// lists.

class FuzzLogicController : public ControllerBase {
public:
    FuzzLogicController() {
        type = ControllerTypeLogic;
        maxInputs = 4;
    }
    uint8_t getTypeId() const override { return ControllerNetTypeLogic; }
    void writeJointData(const std::shared_ptr<Joint>&, BitStream& stream) override {
        stream.write(uint8_t(0x5A));
    }
    void readJointData(const std::shared_ptr<Joint>&, BitStream& stream) override {
        uint8_t value = 0;
        stream.read(value);
    }
};

// The process-wide part database and class registration while it lives.
class ReplicationClasses {
public:
    ReplicationClasses()
        : database(ShapeManager::Paths::inFolder(std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data" /
                                                 "Objects" / "Database")) {
        database.loadShapeSets();
        NetObjReceiver::registerObjectClass(NetObjKindController, ControllerNetTypeLogic,
                                            [] { return makeAligned<FuzzLogicController>(); });
    }
    ~ReplicationClasses() {
        NetObjReceiver::registerObjectClass(NetObjKindController, ControllerNetTypeLogic, nullptr);
    }
    ReplicationClasses(const ReplicationClasses&) = delete;
    ReplicationClasses& operator=(const ReplicationClasses&) = delete;

    ShapeManager database;
};
