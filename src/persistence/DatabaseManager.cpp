#include "persistence/DatabaseManager.h"

#include "app/console/GlobalHooks.h"
#include "app/tasks/TaskManager.h"
#include "app/settings/WorldSettings.h"
#include "character/Character.h"
#include "net/NetObjManager.h"
#include "net/NetObjReceiver.h"
#include "net/ObjectBlockHeader.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/Joint.h"
#include "objects/model/NetObj.h"
#include "objects/model/RigidBody.h"
#include "objects/model/UniqueIdProvider.h"
#include "persistence/SaveFileError.h"
#include "persistence/SaveUpgrader.h"
#include "platform/peer/BitStream.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <limits>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Bytes between a record's header and its object data.
uint32_t parentIdBytes(int32_t kind) {
    if (kind == NetObjKindChildShape) {
        return 4;
    }
    if (kind == NetObjKindJoint) {
        return 8;
    }
    return 0;
}

// Steps over a record by its 16-bit length alone; false (nothing read) when the length cannot
// be read or reaches past the stream.
bool skipRecordByLength(BitStream& stream) {
    const uint32_t start = stream.getReadOffset();
    uint16_t length = 0;
    if (!stream.read(length) || length < 2 ||
        uint64_t(start) + uint64_t(length) * 8u > stream.getNumberOfBitsUsed()) {
        stream.setReadOffset(start);
        return false;
    }
    stream.setReadOffset(start + uint32_t(length) * 8u);
    return true;
}

void report(const std::string& text) {
    consolePrint(text.c_str());
}

std::atomic<uint64_t> oversizedRecords{0};

const char* const settingsUpdates[12] = {
    "UPDATE Game SET seed = ?",
    "UPDATE Game SET flags = ?",
    "UPDATE GameSettings SET players = ?",
    "UPDATE GameSettings SET thrusters = ?",
    "UPDATE GameSettings SET gasengines = ?",
    "UPDATE GameSettings SET electricengines = ?",
    "UPDATE GameSettings SET controllers = ?",
    "UPDATE GameSettings SET seats = ?",
    "UPDATE GameSettings SET suspensions = ?",
    "UPDATE GameSettings SET bearings = ?",
    "UPDATE GameSettings SET bearingsperobject = ?",
    "UPDATE GameSettings SET allobjects = ?",
};

const char* const settingsQueries[12] = {
    "SELECT seed FROM Game",
    "SELECT flags FROM Game",
    "SELECT players FROM GameSettings",
    "SELECT thrusters FROM GameSettings",
    "SELECT gasengines FROM GameSettings",
    "SELECT electricengines FROM GameSettings",
    "SELECT controllers FROM GameSettings",
    "SELECT seats FROM GameSettings",
    "SELECT suspensions FROM GameSettings",
    "SELECT bearings FROM GameSettings",
    "SELECT bearingsperobject FROM GameSettings",
    "SELECT allobjects FROM GameSettings",
};

std::array<int32_t*, 12> settingsFields(WorldSettings& s) {
    return {&s.seed,        &s.flags, &s.players,     &s.thrusters, &s.gasengines,        &s.electricengines,
            &s.controllers, &s.seats, &s.suspensions, &s.bearings,  &s.bearingsperobject, &s.allobjects};
}

} // namespace

DatabaseManager::DatabaseManager()
    : removalOrder{3, 2, 1, 0}, writeOrder{0, 1, 2, 3},
      loadPasses{{0, 2}, {1, 2}, {1, 4}, {0, 4}, {2, 2}, {2, 4}, {3, 2}, {3, 4}}, continuousKinds{0, 2, 3},
      legacyDataFolder("../Data/Objects/Database") {}

DatabaseManager::~DatabaseManager() {
    if (writeInFlight) {
        try {
            writeTask.wait();
        } catch (...) {
        }
        collectFinishedWrite();
    }
    if (roundClaimed) {
        // The registry would keep its rounds for nobody.
        if (NetObjManager* manager = NetObjManager::getInstance()) {
            manager->keepNextRound(false);
            manager->takeKeptRound();
        }
    }
    const size_t unwritten = jobs.size() + (isRecording() ? 1u : 0u);
    if (unwritten != 0) {
        report("World save: " + std::to_string(unwritten) +
               " queued batches of changes were not written before the save was closed.");
    }
    if (database) {
        database->close();
    }
}

void DatabaseManager::createDatabase() {
    database = std::make_shared<Database>();
    Database::configureLibrary();
}

// ---- connection hand-over ----------------------------------------------------------------------

void DatabaseManager::acquireConnection() {
    if (writeInFlight) {
        try {
            writeTask.wait();
        } catch (...) {
        }
    }
    while (busy.fetch_or(1, std::memory_order_acq_rel) & 1) {
        std::this_thread::yield();
    }
    if (writeInFlight) {
        collectFinishedWrite();
    }
}

void DatabaseManager::releaseConnection() {
    busy.store(0, std::memory_order_release);
}

void DatabaseManager::collectFinishedWrite() {
    writeInFlight = false;
    if (currentJob.failed) {
        ++failedWrites;
        ++consecutiveFailures;
        SaveJob again = std::move(currentJob);
        again.failed = false;
        ++again.attempts;
        // Piled jobs the writer did not merge (no memory for it) are still as they were.
        size_t bytes = again.size();
        size_t players = again.players.size();
        for (SaveJob& job : piledJobs) {
            bytes += job.size();
            players += job.players.size();
            ++job.attempts;
        }
        report("World save: writing " + std::to_string(bytes) + " bytes of changes and " +
               std::to_string(players) + " player records failed (" + again.error +
               "); nothing of them was written. They are kept and written again.");
        again.error.clear();
        writeFailing = true;
        writeFailure = again.reason.empty() ? std::string("unknown error") : again.reason;
        again.reason.clear();
        if (piledJobs.empty()) {
            jobs.push_front(std::move(again));
        } else {
            for (auto job = piledJobs.rbegin(); job != piledJobs.rend(); ++job) {
                jobs.push_front(std::move(*job));
            }
            piledJobs.clear();
        }
        retryWait = RetryDelay;
    } else {
        ++committedJobs;
        consecutiveFailures = 0;
        writeFailing = false;
        writeFailure.clear();
        lastSavedTime = writeStartTime;
    }
    currentJob = SaveJob{};
}

// ---- the writer ----------------------------------------------------------------------------------

bool DatabaseManager::serializeObject(int32_t code, const std::shared_ptr<NetObj>& object,
                                      BitStream& stream) {
    if (!object || (code != SyncStateCreated && code != SyncStateChanged)) {
        return false;
    }
    const int32_t kind = object->getKind();
    const uint32_t start =
        beginObjectBlock(stream, static_cast<uint8_t>(kind), object->getTypeId(), OpWrite, object->getId());
    if (kind == NetObjKindChildShape) {
        const auto* part = dynamic_cast<const ChildShape*>(object.get());
        const std::shared_ptr<RigidBody> body = part != nullptr ? part->getBody() : nullptr;
        stream.write(static_cast<int32_t>(body ? body->getId() : -1));
    } else if (kind == NetObjKindJoint) {
        const auto* joint = dynamic_cast<const Joint*>(object.get());
        const std::shared_ptr<ChildShape> a = joint != nullptr ? joint->getChildShapeA() : nullptr;
        const std::shared_ptr<ChildShape> b = joint != nullptr ? joint->getChildShapeB() : nullptr;
        stream.write(static_cast<int32_t>(a ? a->getId() : -1));
        stream.write(static_cast<int32_t>(b ? b->getId() : -1));
    }
    object->serializeCreate(0, stream);
    object->serializeUpdate(0, stream, true);
    if (!writeBlockLength(stream, start)) {
        // Too long for a record's length field: taken back out, the rest of the job stays.
        stream.setWriteOffset(start);
        oversizedRecords.fetch_add(1, std::memory_order_relaxed);
        report("World save: object " + std::to_string(object->getId()) + " of kind " + std::to_string(kind) +
               " is too large for a save record and was not saved.");
        return false;
    }
    return true;
}

uint64_t DatabaseManager::getOversizedRecordCount() {
    return oversizedRecords.load(std::memory_order_relaxed);
}

bool DatabaseManager::serializeRemoval(const std::shared_ptr<NetObj>& object, BitStream& stream) {
    if (!object) {
        return false;
    }
    const uint32_t start = beginObjectBlock(stream, static_cast<uint8_t>(object->getKind()),
                                            object->getTypeId(), OpRemove, object->getId());
    return writeBlockLength(stream, start);
}

void DatabaseManager::queueJob(SaveJob job) {
    jobs.push_back(std::move(job));
}

void DatabaseManager::update(float dt, bool forced) {
    const auto start = std::chrono::steady_clock::now();
    saveFlushTimer += dt;
    if (retryWait > 0.0f) {
        retryWait -= dt;
    }
    if (NetObjManager* manager = NetObjManager::getInstance()) {
        // The round the registry kept for us last frame, then this frame's.
        collectKeptRound(*manager);
        collectPending(*manager, forced);
    }

    if (saveFlushTimer > FlushPeriod || forced) {
        for (const std::shared_ptr<NetObj>& object : continuousObjects) {
            if (object->isPersistent() && !isKept(object)) {
                recordObjects.push_back(object);
                recordCodes.push_back(int8_t(SyncStateChanged));
            }
        }
        continuousObjects.clear();
        if (!pendingPlayers.empty()) {
            for (auto& [owner, record] : pendingPlayers) {
                recordJob.players.insert_or_assign(owner, record);
            }
            // The game log tells when the players' places go to the file between the world's
            // opening and its closing.
            if (!forced) {
                report("Players' records taken for the save: " + std::to_string(pendingPlayers.size()));
            }
            pendingPlayers.clear();
            recordWrote = true;
        }
        saveFlushTimer = 0.0f;
    }

    const bool whole = forced || recordSliceTime.count() == 0;
    const size_t queued = jobs.size();
    recordSlice(start, whole);
    // A frame whose records used up its share and finished the job starts its write in the next
    // frame: the start hands the job to a background thread (made anew the first time).
    if (whole || jobs.size() == queued || std::chrono::steady_clock::now() - start < recordSliceTime) {
        startWrite();
    }
}

void DatabaseManager::collectPending(NetObjManager& manager, bool forced) {
    // Each pending object is looked at once: its state, and a reference that keeps it until its
    // record is made. Whether it is saved at all (persistent, not a row kept as loaded) is asked
    // when its record is made, from what it is then.
    size_t count = 0;
    for (int32_t kind : writeOrder) {
        count += manager.getPending(kind).size();
    }
    if (count == 0) {
        return;
    }
    if (count >= DeferredRoundObjects && !forced) {
        // A world that changed whole is a hundred thousand objects, each look a miss in the
        // cache: the registry's creation round looks at them anyway and keeps the lists for the
        // next frame, with no reference of ours to count up.
        manager.keepNextRound(true);
        roundClaimed = true;
        return;
    }
    if (roundClaimed) {
        // No creation round since the round was asked for: it is still these lists, taken now.
        manager.keepNextRound(false);
        roundClaimed = false;
    }
    const size_t first = recordObjects.size();
    reserveRecords(first + count);
    for (int32_t kind : writeOrder) {
        for (const std::shared_ptr<NetObj>& object : manager.getPending(kind)) {
            recordObjects.push_back(object);
            recordCodes.push_back(int8_t(object->getSyncState()));
        }
    }
    sortRound(first);
}

void DatabaseManager::collectKeptRound(NetObjManager& manager) {
    if (!roundClaimed || !manager.hasKeptRound()) {
        return;
    }
    roundClaimed = false;
    NetObjManager::KeptRound round = manager.takeKeptRound();
    if (recordNext >= recordObjects.size()) {
        // Nothing waits: the round's longest list becomes the recording as it is, and the
        // others go before and after it in their kinds' order.
        recordObjects.clear();
        recordCodes.clear();
        recordNext = 0;
        size_t longest = 0;
        for (size_t k = 1; k < writeOrder.size(); ++k) {
            if (round.objects[size_t(writeOrder[k])].size() >
                round.objects[size_t(writeOrder[longest])].size()) {
                longest = k;
            }
        }
        const auto kind = size_t(writeOrder[longest]);
        if (round.objects[kind].size() == round.states[kind].size()) {
            recordObjects.swap(round.objects[kind]);
            recordCodes.swap(round.states[kind]);
            std::vector<std::shared_ptr<NetObj>> before;
            std::vector<int8_t> beforeCodes;
            for (size_t k = 0; k < longest; ++k) {
                appendKept(round, writeOrder[k], before, beforeCodes);
            }
            recordObjects.insert(recordObjects.begin(), std::make_move_iterator(before.begin()),
                                 std::make_move_iterator(before.end()));
            recordCodes.insert(recordCodes.begin(), beforeCodes.begin(), beforeCodes.end());
            for (size_t k = longest + 1; k < writeOrder.size(); ++k) {
                appendKept(round, writeOrder[k], recordObjects, recordCodes);
            }
            sortRound(0);
            manager.giveBackRound(std::move(round));
            return;
        }
    }
    const size_t first = recordObjects.size();
    size_t count = 0;
    for (int32_t kind : writeOrder) {
        count += round.objects[size_t(kind)].size();
    }
    reserveRecords(first + count);
    for (int32_t kind : writeOrder) {
        appendKept(round, kind, recordObjects, recordCodes);
    }
    sortRound(first);
    manager.giveBackRound(std::move(round));
}

void DatabaseManager::appendKept(NetObjManager::KeptRound& round, int32_t kind,
                                 std::vector<std::shared_ptr<NetObj>>& objects, std::vector<int8_t>& codes) {
    NetObjManager::ObjectList& from = round.objects[size_t(kind)];
    const std::vector<int8_t>& states = round.states[size_t(kind)];
    const auto count = std::ptrdiff_t(std::min(from.size(), states.size()));
    objects.insert(objects.end(), std::make_move_iterator(from.begin()),
                   std::make_move_iterator(from.begin() + count));
    codes.insert(codes.end(), states.begin(), states.begin() + count);
}

void DatabaseManager::sortRound(size_t first) {
    // Entries queued before the round that are not recorded yet: an object removed now may
    // still wait among them.
    const bool backlog = recordNext < first;
    const bool tracked = !continuousObjects.empty();
    const auto isWrite = [](int32_t code) { return code == SyncStateCreated || code == SyncStateChanged; };
    if (!tracked && std::all_of(recordCodes.begin() + std::ptrdiff_t(first), recordCodes.end(), isWrite)) {
        return; // writes only, in their order already
    }
    // The writes keep their order, the removals are taken out, other states are passed over.
    size_t kept = first;
    for (size_t i = first; i < recordObjects.size(); ++i) {
        const int32_t code = recordCodes[i];
        if (code != SyncStateRemoved && !isWrite(code)) {
            recordObjects[i].reset();
            continue;
        }
        if (tracked) {
            continuousObjects.erase(recordObjects[i]);
        }
        if (code == SyncStateRemoved) {
            if (backlog) {
                removedWhileRecording.insert(recordObjects[i].get());
            }
            collectedRemovals.push_back(std::move(recordObjects[i]));
        } else {
            if (kept != i) {
                recordObjects[kept] = std::move(recordObjects[i]);
                recordCodes[kept] = recordCodes[i];
            }
            ++kept;
        }
    }
    recordObjects.resize(kept);
    recordCodes.resize(kept);
    if (collectedRemovals.empty()) {
        return;
    }
    // Removals go before the round's writes, in their order of kinds (what refers to an object
    // goes before it).
    const auto rank = [&](const std::shared_ptr<NetObj>& object) {
        return std::find(removalOrder.begin(), removalOrder.end(), object->getKind()) - removalOrder.begin();
    };
    std::stable_sort(collectedRemovals.begin(), collectedRemovals.end(),
                     [&](const std::shared_ptr<NetObj>& a, const std::shared_ptr<NetObj>& b) {
                         return rank(a) < rank(b);
                     });
    recordObjects.insert(recordObjects.begin() + std::ptrdiff_t(first),
                         std::make_move_iterator(collectedRemovals.begin()),
                         std::make_move_iterator(collectedRemovals.end()));
    recordCodes.insert(recordCodes.begin() + std::ptrdiff_t(first), collectedRemovals.size(),
                       int8_t(SyncStateRemoved));
    collectedRemovals.clear();
}

void DatabaseManager::reserveRecords(size_t size) {
    if (size <= recordObjects.capacity()) {
        return;
    }
    // At least double: a recording over frames takes in every frame's changes behind it.
    const size_t room = std::max(size, 2 * recordObjects.capacity());
    recordObjects.reserve(room);
    recordCodes.reserve(room);
    // Fresh memory of a large list costs a page fault per page at its first write, about a
    // millisecond for a hundred thousand entries: one call maps its whole pages at once.
    constexpr uintptr_t Page = 4096;
    const auto tail = reinterpret_cast<uintptr_t>(recordObjects.data() + recordObjects.size());
    const auto end = reinterpret_cast<uintptr_t>(recordObjects.data() + recordObjects.capacity());
    const uintptr_t from = (tail + Page - 1) & ~(Page - 1);
    const uintptr_t to = end & ~(Page - 1);
    if (to > from) {
        // Only a hint: where the system cannot, the pages are mapped as they are written.
        (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    }
}

void DatabaseManager::setRecordSlice(std::chrono::microseconds time, size_t objects) {
    recordSliceTime = time;
    recordSliceObjects = objects;
}

void DatabaseManager::recordSlice(std::chrono::steady_clock::time_point start, bool whole) {
    if (recordNext >= recordObjects.size() && !recordWrote) {
        recordObjects.clear();
        recordCodes.clear();
        recordNext = 0;
        return;
    }
    // How many records are made between two looks at the clock. At each look the records made
    // since the last one move into the job: the job's fresh memory costs page faults, and they
    // belong to the frame's share like the records.
    constexpr size_t ClockStride = 16;
    BitStream stream;
    const auto moveIntoJob = [&] {
        if (stream.getNumberOfBytesUsed() > 0) {
            recordJob.data.insert(recordJob.data.end(), stream.getData(),
                                  stream.getData() + stream.getNumberOfBytesUsed());
            stream.reset();
        }
    };
    size_t made = 0;
    while (recordNext < recordObjects.size()) {
        if (!whole && made != 0) {
            if (recordSliceObjects != 0 && made >= recordSliceObjects) {
                break;
            }
            if (made % ClockStride == 0) {
                moveIntoJob();
                if (std::chrono::steady_clock::now() - start >= recordSliceTime) {
                    break;
                }
            }
        }
        std::shared_ptr<NetObj>& object = recordObjects[recordNext];
        const int32_t code = recordCodes[recordNext];
        ++recordNext;
        ++made;
        if (code == SyncStateRemoved && !removedWhileRecording.empty()) {
            // Every earlier write of the object lies behind its removal: once the object is
            // freed, its address may be a new object's, whose writes must not be dropped.
            removedWhileRecording.erase(object.get());
        }
        if (isKept(object)) {
            // What loaded degraded leaves its rows as the file holds them.
        } else if (code == SyncStateRemoved) {
            recordWrote = serializeRemoval(object, stream) || recordWrote;
        } else if ((removedWhileRecording.empty() || removedWhileRecording.count(object.get()) == 0) &&
                   object->isPersistent()) {
            // Ghost bodies and what they carry are never saved.
            recordWrote = serializeObject(code, object, stream) || recordWrote;
        }
        // A removed object waited here for its record only.
        object.reset();
    }
    moveIntoJob();
    if (recordNext < recordObjects.size()) {
        // A recording over frames: the job gets room for all of it while it is still small, so
        // that it does not grow later by copying megabytes in one frame.
        const size_t expected = recordJob.data.size() / recordNext * recordObjects.size();
        if (recordJob.data.capacity() < expected && recordJob.data.size() < expected / 4) {
            recordJob.data.reserve(expected + expected / 8);
        }
        return;
    }
    if (roundClaimed) {
        // The registry keeps this frame's round for the next one: it joins the same job.
        return;
    }
    // Every change up to this frame has its record: the job is the world as it is now.
    if (recordObjects.capacity() > 4096) {
        std::vector<std::shared_ptr<NetObj>>().swap(recordObjects);
        std::vector<int8_t>().swap(recordCodes);
    } else {
        recordObjects.clear();
        recordCodes.clear();
    }
    recordNext = 0;
    removedWhileRecording.clear();
    if (recordWrote) {
        queueJob(std::move(recordJob));
    }
    recordJob = SaveJob{};
    recordWrote = false;
}

void DatabaseManager::addChangedObjects() {
    NetObjManager* manager = NetObjManager::getInstance();
    if (manager == nullptr) {
        return;
    }
    for (const std::shared_ptr<NetObj>& object : manager->getUpdateList()) {
        const int32_t kind = object->getKind();
        if (kind == NetObjKindCharacter) {
            if (const auto* character = dynamic_cast<const Character*>(object.get())) {
                CharacterSaveData record;
                character->fillSaveData(record);
                pendingPlayers[record.owner] = record;
                knownPlayers[record.owner] = record;
            }
        } else if (continuousKinds.count(kind) != 0 && object->isPersistent()) {
            continuousObjects.insert(object);
        }
    }
}

bool DatabaseManager::startWrite() {
    if (jobs.empty() && !writeInFlight) {
        return false;
    }
    if (busy.fetch_or(1, std::memory_order_acq_rel) & 1) {
        return true; // a write runs
    }
    if (writeInFlight) {
        collectFinishedWrite();
    }
    if (jobs.empty() || (!draining && retryWait > 0.0f) || !database || !database->isOpen()) {
        releaseConnection();
        return !jobs.empty();
    }

    if (jobs.size() < MergeJobCount) {
        currentJob = std::move(jobs.front());
        jobs.pop_front();
    } else {
        // The writer merges them into one before its transaction: the copy of all their records
        // is no frame's work.
        currentJob = SaveJob{};
        piledJobs.assign(std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
        jobs.clear();
    }
    currentJob.failed = false;
    currentJob.error.clear();
    currentJob.reason.clear();
    writeStartTime = std::chrono::system_clock::now();
    writeInFlight = true;
    writeTask = runTaskInBackground(*this);
    return !jobs.empty();
}

void DatabaseManager::run(float) {
    bool ok = false;
    std::string error;
    std::string reason;
    try {
        if (!database || !database->isOpen()) {
            error = "no world file is open";
        } else {
            mergePiledJobs();
            ok = writeJob(currentJob);
            if (!ok) {
                error = database->getLastError();
                reason = database->getFailureReason();
            }
        }
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown error";
    }
    if (ok) {
        currentJob.data.clear();
        currentJob.data.shrink_to_fit();
        currentJob.players.clear();
    } else {
        currentJob.failed = true;
        currentJob.reason = reason.empty() ? error : reason;
        currentJob.error = std::move(error);
    }
    // Last step: the job and the connection go back to the main thread.
    busy.exchange(0, std::memory_order_acq_rel);
}

void DatabaseManager::mergePiledJobs() {
    // The piled jobs stay as they are until the merge is whole: should it fail (no memory for
    // it), collectFinishedWrite puts them back in the queue.
    if (piledJobs.empty()) {
        return;
    }
    size_t total = 0;
    for (const SaveJob& job : piledJobs) {
        total += job.data.size();
    }
    SaveJob merged;
    merged.data.reserve(total);
    for (const SaveJob& job : piledJobs) {
        merged.data.insert(merged.data.end(), job.data.begin(), job.data.end());
        for (const auto& [owner, record] : job.players) {
            merged.players[owner] = record;
        }
        merged.attempts = std::max(merged.attempts, job.attempts);
    }
    piledJobs.clear();
    currentJob = std::move(merged);
}

bool DatabaseManager::writeJob(const SaveJob& job) {
    Database& db = *database;
    if (!db.execute("BEGIN TRANSACTION")) {
        return false;
    }
    bool ok = true;
    if (!job.data.empty()) {
        BitStream stream(job.data.data(), job.data.size(), false);
        ObjectBlockHeader header;
        while (ok && readObjectBlockHeader(stream, header)) {
            const uint8_t* blob = job.data.data() + header.startBit / 8 + 2;
            const int32_t blobBytes = int32_t(header.length) - 2;
            const uint32_t needed = ObjectBlockHeader::ObjectHeaderBytes + parentIdBytes(header.kind);
            if (header.operation == OpWrite) {
                if (header.length < needed) {
                    stream.setReadOffset(header.endBit());
                    continue;
                }
                int32_t first = -1;
                int32_t second = -1;
                switch (header.kind) {
                case NetObjKindBody:
                    ok = db.writeRigidBody(header.id, blob, blobBytes);
                    break;
                case NetObjKindChildShape:
                    stream.read(first);
                    ok = db.writeChildShape(header.id, first, blob, blobBytes);
                    break;
                case NetObjKindJoint:
                    stream.read(first);
                    stream.read(second);
                    ok = db.writeJoint(header.id, first, second, blob, blobBytes);
                    break;
                case NetObjKindController:
                    ok = db.writeController(header.id, blob, blobBytes);
                    break;
                default:
                    break;
                }
            } else {
                switch (header.kind) {
                case NetObjKindBody:
                    ok = db.deleteRigidBody(header.id);
                    break;
                case NetObjKindChildShape:
                    ok = db.deleteChildShape(header.id);
                    break;
                case NetObjKindJoint:
                    ok = db.deleteJoint(header.id);
                    break;
                case NetObjKindController:
                    ok = db.deleteController(header.id);
                    break;
                default:
                    break;
                }
            }
            stream.setReadOffset(header.endBit());
        }
    }
    for (auto it = job.players.begin(); ok && it != job.players.end(); ++it) {
        BitStream record;
        it->second.serialize(record);
        ok = db.writePlayer(it->first, record.getData(), static_cast<int32_t>(record.getNumberOfBytesUsed()));
    }
    if (ok) {
        ok = db.execute("COMMIT");
    }
    // A rollback that succeeds keeps the first failure's code and text for the report.
    if (!ok && db.inTransaction()) {
        db.execute("ROLLBACK");
    }
    return ok;
}

bool DatabaseManager::waitUntilIdle() {
    // A recording still spread over frames is finished now.
    recordSlice(std::chrono::steady_clock::now(), true);
    draining = true;
    bool complete = true;
    // Failures of this drain only: earlier ones (while playing) do not shorten it.
    const uint64_t failuresBefore = failedWrites;
    for (;;) {
        // Waits for a running write and takes its result (a failed one goes back to the front).
        acquireConnection();
        releaseConnection();
        if (jobs.empty()) {
            break;
        }
        if (failedWrites - failuresBefore >= MaxDrainAttempts || !database || !database->isOpen()) {
            size_t bytes = 0;
            size_t players = 0;
            for (const SaveJob& job : jobs) {
                bytes += job.data.size();
                players += job.players.size();
            }
            report("World save: " + std::to_string(bytes) + " bytes of changes and " +
                   std::to_string(players) +
                   " player records could not be written to the world file; they stay queued.");
            complete = false;
            break;
        }
        startWrite();
        if (!writeInFlight) {
            complete = false;
            break;
        }
    }
    draining = false;
    return complete;
}

std::string DatabaseManager::describeSaveTime(std::chrono::system_clock::time_point time) {
    const std::time_t then = std::chrono::system_clock::to_time_t(time);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    std::tm today{};
    char text[64] = {};
    if (localtime_r(&then, &local) == nullptr || localtime_r(&now, &today) == nullptr) {
        return "an unknown time";
    }
    const bool sameDay = local.tm_year == today.tm_year && local.tm_yday == today.tm_yday;
    if (std::strftime(text, sizeof(text), sameDay ? "%H:%M:%S" : "%Y-%m-%d %H:%M:%S", &local) == 0) {
        return "an unknown time";
    }
    return text;
}

void DatabaseManager::closeDatabase() {
    acquireConnection();
    if (database) {
        database->close();
    }
    releaseConnection();
    Database::shutdownLibrary();
}

// ---- opening and loading -------------------------------------------------------------------------

void DatabaseManager::failRead(const char* what) {
    throw SaveFileError("The world \"" + database->getPath().filename().string() + "\" could not be read (" +
                        what + "): " + database->getLastError() + ".");
}

void DatabaseManager::setIdCounters() {
    GOMBase* registry = GOMBase::getInstance();
    const std::pair<int32_t, const char*> counters[] = {
        {IdSpaceBodies, "SELECT MAX(id) FROM RigidBody"},
        {IdSpaceJoints, "SELECT MAX(id) FROM Joint"},
        {IdSpaceChildShapes, "SELECT MAX(id) FROM ChildShape"}};
    for (const auto& [space, sql] : counters) {
        int32_t highest = 0;
        bool gotRow = false;
        if (!database->queryInt(sql, highest, gotRow)) {
            failRead("highest ids");
        }
        // An empty table gives one NULL row (0): counting starts at 1. The sum is taken in 64
        // bits: a file may hold the largest id there is.
        const int64_t next = gotRow && highest > 0 ? int64_t(highest) + 1 : 1;
        fileIdCounters[space] =
            static_cast<int32_t>(std::min<int64_t>(next, std::numeric_limits<int32_t>::max()));
        if (registry != nullptr) {
            registry->setNextObjectId(space, fileIdCounters[space]);
        }
    }
}

void DatabaseManager::raiseIdCounters() {
    // The ids the objects were created with come from the records' own data, which a damaged
    // file may make larger than its id column: a new object must never be given one of them.
    GOMBase* registry = GOMBase::getInstance();
    const std::pair<int32_t, int32_t> spaces[] = {{IdSpaceBodies, NetObjKindBody},
                                                  {IdSpaceJoints, NetObjKindJoint},
                                                  {IdSpaceChildShapes, NetObjKindChildShape}};
    for (const auto& [space, kind] : spaces) {
        const int64_t next = int64_t(highestLoadedIds[kind]) + 1;
        if (next > fileIdCounters[space]) {
            fileIdCounters[space] =
                static_cast<int32_t>(std::min<int64_t>(next, std::numeric_limits<int32_t>::max()));
            if (registry != nullptr) {
                registry->setNextObjectId(space, fileIdCounters[space]);
            }
        }
    }
}

void DatabaseManager::loadSavedPlayers() {
    BitStream stream;
    if (!database->readPlayers(stream)) {
        failRead("players");
    }
    uint16_t length = 0;
    while (stream.read(length)) {
        const uint32_t blobBytes = length >= 2 ? length - 2u : 0u;
        const uint32_t start = stream.getReadOffset();
        if (uint64_t(blobBytes) * 8u > stream.getNumberOfUnreadBits()) {
            ++unloadedRecords;
            break;
        }
        if (blobBytes == CharacterSaveData::Bytes) {
            BitStream blob(stream.getData() + start / 8, blobBytes, false);
            CharacterSaveData record;
            if (record.deserialize(blob)) {
                knownPlayers[record.owner] = record;
            }
        } else {
            ++unloadedRecords;
        }
        stream.setReadOffset(start + blobBytes * 8);
    }
}

bool DatabaseManager::open(const std::filesystem::path& path, bool mayCreate) {
    const std::string name = path.filename().string();
    try {
        if (!database) {
            createDatabase();
        }
        acquireConnection();
        releaseConnection();
        unloadedRecords = 0;
        notLoadedCount = 0;
        for (std::set<int32_t>& ids : keptRows) {
            ids.clear();
        }
        knownPlayers.clear();
        lastBackupPath.clear();
        std::fill(std::begin(highestLoadedIds), std::end(highestLoadedIds), -1);
        writeFailing = false;
        writeFailure.clear();
        int32_t version = Database::CurrentVersion;
        const bool created = database->open(path, version, mayCreate);
        // The counters come from the file as it is: the conversion keeps every id.
        setIdCounters();
        if (version < Database::CurrentVersion) {
            upgradeWorld(path, version);
        }
        loadSavedPlayers();
        loadWorld();
        raiseIdCounters();
        notLoadedCount = unloadedRecords + database->getSkippedRows();
        if (notLoadedCount > 0) {
            size_t kept = 0;
            for (const std::set<int32_t>& ids : keptRows) {
                kept += ids.size();
            }
            report("World save: " + std::to_string(notLoadedCount) + " saved objects of \"" + name +
                   "\" could not be loaded; they are kept in the file as they are, and the " +
                   std::to_string(kept) + " loaded objects that hold them are not written back.");
        }
        // The file holds the world as it was loaded; the opening proved it takes writes.
        lastSavedTime = std::chrono::system_clock::now();
        return created;
    } catch (const SaveFileError&) {
        if (database) {
            database->close();
        }
        throw;
    } catch (const std::invalid_argument& e) {
        if (database) {
            database->close();
        }
        throw SaveFileError(e.what());
    } catch (const std::exception& e) {
        if (database) {
            database->close();
        }
        throw SaveFileError("The world \"" + name + "\" could not be opened: " + e.what());
    } catch (...) {
        if (database) {
            database->close();
        }
        throw SaveFileError("The world \"" + name + "\" could not be opened.");
    }
}

namespace {

// "<stem>_<local date and time><extension>" in `folder`; an earlier backup of that name is
// never replaced: a number is added instead.
std::filesystem::path backupPathFor(const std::filesystem::path& file, const std::filesystem::path& folder) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[80] = {};
    if (localtime_r(&now, &local) == nullptr ||
        std::strftime(stamp, sizeof(stamp), "%Y-%m-%d_%H-%M-%S", &local) == 0) {
        std::snprintf(stamp, sizeof(stamp), "%lld", static_cast<long long>(now));
    }
    const std::string base = file.stem().string() + "_" + stamp;
    const std::string extension = file.extension().string();
    std::filesystem::path candidate = folder / (base + extension);
    std::error_code error;
    for (int copy = 2;
         std::filesystem::exists(std::filesystem::symlink_status(candidate, error)) && copy < 1000; ++copy) {
        candidate = folder / (base + "_" + std::to_string(copy) + extension);
    }
    return candidate;
}

// Copies `from` to `to`, which must not exist yet, and flushes the copy to the disk; a copy
// that failed half-way is removed again.
bool copyDurably(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) {
    if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, error)) {
        if (!error) {
            error = std::make_error_code(std::errc::file_exists);
        }
        std::error_code ignored;
        if (error != std::errc::file_exists) {
            std::filesystem::remove(to, ignored);
        }
        return false;
    }
    const int descriptor = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0 || ::fsync(descriptor) != 0) {
        error = std::error_code(errno, std::generic_category());
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        std::error_code ignored;
        std::filesystem::remove(to, ignored);
        return false;
    }
    ::close(descriptor);
    return true;
}

} // namespace

void DatabaseManager::upgradeWorld(const std::filesystem::path& path, int32_t version) {
    const std::string name = path.filename().string();
    const auto fail = [&name, version](const std::string& reason) {
        return SaveFileError("The world \"" + name + "\" (save version " + std::to_string(version) +
                             ") could not be converted: " + reason + " The file was left as it was.");
    };

    // 1. Everything is read and converted in memory; an unknown legacy id ends it here.
    BitStream objects[4];
    readObjectRows(objects);
    BitStream players;
    if (!database->readPlayers(players)) {
        failRead("players");
    }
    SaveUpgrader upgrader(version, legacyDataFolder);
    BitStream converted[4];
    BitStream convertedPlayers;
    upgrader.upgradeLegacyShapeIds(objects, converted);
    upgrader.upgradePlayers(players, convertedPlayers);
    // Rows the old file's reads passed over count with the records the conversion left out.
    unloadedRecords += upgrader.getSkippedRecords() + database->getSkippedRows();
    WorldSettings settings;
    if (!readWorldSettings(settings)) {
        throw fail("its world settings cannot be read (" + settingsError + ").");
    }
    // The world stays held through the conversion, until it is opened again at its path.
    WorldLock held = database->detachLock();
    database->close();

    // 2. The converted world goes into a new file beside the old one.
    std::filesystem::path fresh = path;
    fresh += ".upgrading";
    std::error_code error;
    std::filesystem::remove(fresh, error);
    if (error) {
        throw fail("the file \"" + fresh.filename().string() + "\" is in the way (" + error.message() + ").");
    }
    // A journal of an earlier conversion that crashed would be rolled into the new file.
    Database::removeCompanionFiles(fresh);
    const auto discardFresh = [&] {
        jobs.clear();
        database->close();
        std::error_code ignored;
        std::filesystem::remove(fresh, ignored);
        Database::removeCompanionFiles(fresh);
    };
    try {
        int32_t freshVersion = 0;
        database->open(fresh, freshVersion);
        if (!writeWorldSettings(settings)) {
            throw fail("the converted world could not be written (" + database->getLastError() + ").");
        }
        for (int32_t kind : writeOrder) {
            if (converted[kind].getNumberOfBytesUsed() > 0) {
                SaveJob job;
                job.data.assign(converted[kind].getData(),
                                converted[kind].getData() + converted[kind].getNumberOfBytesUsed());
                queueJob(std::move(job));
            }
        }
        SaveJob playerJob;
        uint16_t length = 0;
        while (convertedPlayers.read(length)) {
            const uint32_t start = convertedPlayers.getReadOffset();
            CharacterSaveData record;
            if (record.deserialize(convertedPlayers)) {
                playerJob.players[record.owner] = record;
            }
            convertedPlayers.setReadOffset(start + (length >= 2 ? length - 2u : 0u) * 8u);
        }
        if (!playerJob.players.empty()) {
            queueJob(std::move(playerJob));
        }
        if (!waitUntilIdle()) {
            throw fail("the converted world could not be written (" + database->getLastError() + ").");
        }
        if (!database->close()) {
            throw fail("the converted world could not be closed (" + database->getLastError() + ").");
        }
    } catch (...) {
        discardFresh();
        throw;
    }

    // 3. Only now is the old file copied into the backup folder; the new one then replaces it in
    //    one step, so at no moment is there no world at the path.
    const std::filesystem::path folder = path.parent_path() / "Backup";
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder)) {
        discardFresh();
        throw fail("the backup folder \"" + folder.string() + "\" cannot be made (" +
                   (error ? error.message() : std::string("a file of that name is in the way")) + ").");
    }
    const std::filesystem::path backup = backupPathFor(path, folder);
    if (!copyDurably(path, backup, error)) {
        discardFresh();
        throw fail("it cannot be copied into the backup folder (" + error.message() + ").");
    }
    std::filesystem::rename(fresh, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(backup, ignored);
        discardFresh();
        throw fail("the converted world cannot take its place (" + error.message() + ").");
    }
    lastBackupPath = backup;
    report("World save: \"" + name + "\" was converted from save version " + std::to_string(version) +
           "; the old file is kept as \"" + backup.string() + "\".");

    int32_t newVersion = 0;
    database->adoptLock(std::move(held));
    database->open(path, newVersion, false);
}

bool DatabaseManager::writeWorldSettings(const WorldSettings& settings) {
    WorldSettings copy = settings;
    const auto fields = settingsFields(copy);
    acquireConnection();
    bool ok = database && database->execute("BEGIN TRANSACTION");
    for (size_t i = 0; ok && i < fields.size(); ++i) {
        ok = database->executeWithInt(settingsUpdates[i], *fields[i]);
    }
    ok = ok && database->execute("COMMIT");
    settingsError.clear();
    if (!ok) {
        settingsError = database ? database->getLastError() : std::string("no world file");
        if (database && database->inTransaction()) {
            database->execute("ROLLBACK");
        }
        report("World save: the world settings could not be written (" + settingsError + ").");
    }
    releaseConnection();
    return ok;
}

bool DatabaseManager::readWorldSettings(WorldSettings& settings) {
    const auto fields = settingsFields(settings);
    acquireConnection();
    settingsError.clear();
    for (size_t i = 0; i < fields.size(); ++i) {
        int32_t value = -1;
        bool gotRow = false;
        if (!database || !database->queryInt(settingsQueries[i], value, gotRow)) {
            if (settingsError.empty()) {
                settingsError = database ? database->getLastError() : std::string("no world file");
            }
            gotRow = false;
        } else if (!gotRow && settingsError.empty()) {
            settingsError = std::string("the file has no row for \"") + settingsQueries[i] + "\"";
        }
        *fields[i] = gotRow ? value : -1;
    }
    if (!settingsError.empty()) {
        report("World save: the world settings could not be read (" + settingsError + ").");
    }
    releaseConnection();
    return settingsError.empty();
}

bool DatabaseManager::loadPlayer(uint64_t owner, CharacterSaveData& out) {
    const auto it = knownPlayers.find(owner);
    if (it == knownPlayers.end()) {
        return false;
    }
    out = it->second;
    return true;
}

void DatabaseManager::readObjectRows(BitStream (&streams)[4]) {
    std::vector<int32_t> bodyIds;
    std::vector<int32_t> childShapeIds;
    std::vector<int32_t> jointIds;
    const bool read = database->readRigidBodies(bodyIds, streams[0]) &&
                      database->readChildShapes(bodyIds, childShapeIds, streams[1]) &&
                      database->readJoints(childShapeIds, jointIds, streams[2]) &&
                      database->readControllers(childShapeIds, streams[3]);
    if (!read) {
        failRead("objects");
    }
}

void DatabaseManager::loadWorld() {
    BitStream streams[4];
    readObjectRows(streams);
    if (!loader) {
        loader = std::make_unique<NetObjReceiver>();
    }
    std::map<int32_t, uint32_t> creationBits[4];
    for (const auto& [kind, code] : loadPasses) {
        streams[kind].setReadOffset(0);
        createObjectsFromRecords(code, streams[kind], creationBits[kind], kind);
    }
    keepRowsOfDegradedObjects(streams, creationBits);
}

namespace {

// Calls `visit` with each record's header, the read offset at its parent ids; records whose
// header cannot be read are stepped over by their length.
template <class Visit>
void forEachRecord(BitStream& stream, Visit visit) {
    stream.setReadOffset(0);
    ObjectBlockHeader header;
    for (;;) {
        if (!readObjectBlockHeader(stream, header)) {
            if (!skipRecordByLength(stream)) {
                return;
            }
            continue;
        }
        visit(header);
        stream.setReadOffset(header.endBit());
    }
}

} // namespace

void DatabaseManager::keepRowsOfDegradedObjects(BitStream (&streams)[4],
                                                const std::map<int32_t, uint32_t> (&creationBits)[4]) {
    for (std::set<int32_t>& ids : keptRows) {
        ids.clear();
    }
    if (unloadedRecords == 0 && database->getSkippedRows() == 0) {
        return;
    }
    const auto loaded = [&](int32_t kind, int32_t id) { return creationBits[kind].count(id) > 0; };
    const auto readParentId = [](BitStream& stream, const ObjectBlockHeader& header, uint32_t index) {
        int32_t id = -1;
        const uint32_t end = ObjectBlockHeader::ObjectHeaderBytes + 4u * (index + 1);
        if (uint32_t(header.length) >= end) {
            stream.setReadOffset(header.startBit + (end - 4u) * 8u);
            stream.read(id);
        }
        return id;
    };
    // A part that did not load: its body lost it (a body left without parts removes itself),
    // and its interactive part (the same id) lost its place.
    std::set<int32_t> missingParts;
    forEachRecord(streams[NetObjKindChildShape], [&](const ObjectBlockHeader& header) {
        if (header.kind != NetObjKindChildShape || loaded(NetObjKindChildShape, header.id)) {
            return;
        }
        missingParts.insert(header.id);
        const int32_t body = readParentId(streams[NetObjKindChildShape], header, 0);
        if (body >= 0) {
            keptRows[NetObjKindBody].insert(body);
        }
        keptRows[NetObjKindController].insert(header.id);
    });
    // A joint whose part did not load would be saved without it.
    forEachRecord(streams[NetObjKindJoint], [&](const ObjectBlockHeader& header) {
        if (header.kind != NetObjKindJoint || !loaded(NetObjKindJoint, header.id)) {
            return;
        }
        BitStream& stream = streams[NetObjKindJoint];
        const int32_t a = readParentId(stream, header, 0);
        const int32_t b = readParentId(stream, header, 1);
        if ((a >= 0 && !loaded(NetObjKindChildShape, a)) || (b >= 0 && !loaded(NetObjKindChildShape, b))) {
            keptRows[NetObjKindJoint].insert(header.id);
        }
    });
    // An interactive part drops the links to objects that did not load: what it would save now
    // differs from its record.
    forEachRecord(streams[NetObjKindController], [&](const ObjectBlockHeader& header) {
        if (header.kind != NetObjKindController || !loaded(NetObjKindController, header.id) ||
            keptRows[NetObjKindController].count(header.id) > 0) {
            return;
        }
        const std::shared_ptr<NetObj> object = loader->findNetObj(NetObjKindController, header.id);
        const uint32_t dataStart = header.startBit + ObjectBlockHeader::ObjectHeaderBytes * 8u;
        if (!object || dataStart > header.endBit()) {
            return;
        }
        BitStream now;
        object->serializeCreate(0, now);
        object->serializeUpdate(0, now, true);
        const uint8_t* saved = streams[NetObjKindController].getData() + dataStart / 8;
        const uint32_t savedBytes = (header.endBit() - dataStart) / 8;
        if (now.getNumberOfBytesUsed() != savedBytes ||
            !std::equal(saved, saved + savedBytes, now.getData())) {
            keptRows[NetObjKindController].insert(header.id);
        }
    });
    // Only ids of objects that loaded matter to the writer.
    for (int32_t kind = 0; kind < 4; ++kind) {
        for (auto it = keptRows[kind].begin(); it != keptRows[kind].end();) {
            it = loaded(kind, *it) ? std::next(it) : keptRows[kind].erase(it);
        }
    }
}

bool DatabaseManager::isKept(const std::shared_ptr<NetObj>& object) const {
    const int32_t kind = object->getKind();
    return kind >= 0 && kind < 4 && keptRows[kind].count(object->getId()) > 0;
}

void DatabaseManager::createObjectsFromRecords(int32_t code, BitStream& stream,
                                               std::map<int32_t, uint32_t>& creationBits,
                                               int32_t expectedKind) {
    if (!loader) {
        loader = std::make_unique<NetObjReceiver>();
    }
    ObjectBlockHeader header;
    for (;;) {
        if (!readObjectBlockHeader(stream, header)) {
            // One row is one record: a record whose header is cut short (a blob of a few bytes) is
            // stepped over by its length, and the rows after it still load.
            if (!skipRecordByLength(stream)) {
                break;
            }
            if (code == SyncStateCreated) {
                ++unloadedRecords;
            }
            continue;
        }
        const uint32_t dataStart =
            header.startBit + (ObjectBlockHeader::ObjectHeaderBytes + parentIdBytes(header.kind)) * 8u;
        const bool usable = dataStart <= header.endBit() && (expectedKind < 0 || header.kind == expectedKind);
        if (usable) {
            // Each object reads only its own record.
            BitStream data(stream.getData() + dataStart / 8, (header.endBit() - dataStart) / 8, false);
            if (code == SyncStateCreated) {
                if (loader->createNetObj(header.kind, header.typeId, header.id, data, true)) {
                    creationBits[header.id] = data.getReadOffset();
                    if (header.kind < 4) {
                        highestLoadedIds[header.kind] = std::max(highestLoadedIds[header.kind], header.id);
                    }
                } else {
                    ++unloadedRecords;
                }
            } else {
                const auto it = creationBits.find(header.id);
                if (it != creationBits.end()) {
                    data.ignoreBits(it->second);
                }
                if (!loader->updateNetObj(header.kind, header.id, data) && it != creationBits.end()) {
                    ++unloadedRecords;
                }
            }
        } else if (code == SyncStateCreated) {
            ++unloadedRecords;
        }
        stream.setReadOffset(header.endBit());
    }
    if (code == SyncStateCreated && stream.getNumberOfUnreadBits() > 0) {
        // A length that reaches past the rows read: nothing after it can be found.
        ++unloadedRecords;
    }
}
