#pragma once

#include "app/tasks/Task.h"
#include "character/CharacterSaveData.h"
#include "net/NetObjManager.h"
#include "persistence/Database.h"
#include "persistence/SaveJob.h"
#include "platform/Concurrency.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

class BitStream;
class NetObj;
class NetObjReceiver;
struct WorldSettings;

// The host's world file kept in step with its authoritative objects, without stalling the frame.
//
// Save record (one object; also what the data columns hold, without the length):
//   offset 0  u16 length of the record in bytes, these two bytes and the padding included
//   offset 2  u8  kind: 0 body, 1 child shape, 2 joint, 3 controller
//   offset 3  u8  network type id of the object's class
//   offset 4  u8  op: 1 write the object, 2 remove it
//   offset 5  u32 object id
//   write records only:
//   offset 9  child shape: its body's id (-1 for none); joint: child shape A's and B's ids (-1
//             for a missing one); body and controller: nothing
//   then      the object's creation data, at once followed by its full update data (the data
//             a joining client gets), then zero bits up to the next byte
// Integers are big-endian; a removal record is 9 bytes.
//
// Per frame, on the main thread (the host drives it):
//   update (dt, false)      reads the object registry's pending lists: removals (controllers,
//                           joints, child shapes, bodies), then creations and changes (bodies,
//                           child shapes, joints, controllers) are queued for records of one job
//                           (whether an object is persistent is asked when its record is made);
//                           every 60 s (or when forced) the objects that changed continuously
//                           and the players' newest records are added; records are made for the
//                           queued objects until the frame's share (setRecordSlice) is used up;
//                           then a write is started when none runs (in the next frame when the
//                           records that finished the job used up the share). A change of
//                           DeferredRoundObjects or more is not looked at in its frame: the
//                           registry keeps that round's lists and states for us (keepNextRound),
//                           and they are queued in the next update, before that frame's own.
//   A large recording (a world of many changed objects) is spread over frames. Later frames'
//   changes join the same job behind it, and the job is queued only once nothing is left to
//   record and no kept round is awaited: an object's record is made from what it is then, a
//   change after that queues it again, so the finished job holds the world as it was in its last
//   frame. A write of a removed object still waiting is dropped (its removal follows). The file
//   never holds part of a job.
//   addChangedObjects ()    in the synchronise phase: collects the objects of the registry's
//                           update list (bodies, joints, controllers for the next flush; a
//                           character's record for its player)
// The writer takes the queued jobs (one or two: the first; three or more: all, merged) and
// writes them on a background task in one transaction, players included. At the end of
// hosting: update (0, true), waitUntilIdle, closeDatabase.
//
// A write that fails is rolled back as a whole; the main thread reports it in the game log and
// puts its changes back at the front of the queue, to be written again after RetryDelay seconds
// (at once while draining). Nothing is dropped: when a drain fails MaxDrainAttempts times, it
// reports that and returns false with the changes still queued (a later drain tries again; the
// destructor reports what is still queued). Until a write succeeds again the manager says that
// writes fail and why (isWriteFailing, getWriteFailure), for the host to tell its player, and
// when the last successful write began (getLastSavedTime): the file holds the world up to then.
//
// Threads: `busy` hands the current job and the connection over. The main thread wins bit 0,
// fills the current job and starts the task; the worker writes, then clears the bit as its last
// step. Everything else (queue, flush set, players, the write task's handle) belongs to the main
// thread. Players' records are kept in memory from the opening on, so loadPlayer never touches
// the connection.
class DatabaseManager final : public Task {
public:
    static constexpr float FlushPeriod = 60.0f;
    static constexpr size_t MergeJobCount = 3;
    static constexpr float RetryDelay = 5.0f;
    static constexpr uint32_t MaxDrainAttempts = 3;
    // The main thread's share of a frame for making records.
    static constexpr std::chrono::microseconds RecordSliceTime{1000};
    // A frame's change of at least this many pending objects is taken from the registry after
    // its creation round, in the next frame.
    static constexpr size_t DeferredRoundObjects = 4096;

    static constexpr uint8_t OpWrite = 1;
    static constexpr uint8_t OpRemove = 2;

    DatabaseManager();
    // Waits for a write still running, then closes the file. Drain the queue first
    // (update (0, true) and waitUntilIdle): what is still queued here is not written.
    ~DatabaseManager();
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    // Makes the empty database and puts the library into multi-thread mode (before the first
    // open of the library's life).
    void createDatabase();

    // ---- opening and loading (main thread, before the first update) ----
    // Opens or creates the world file: the id counters continue after the highest saved ids,
    // an older world is converted (see upgradeWorld; its old file goes to the "Backup" folder),
    // every saved object is created again through the network receiver's creation and update
    // readers, and the players' records are kept for loadPlayer. True when the file was created
    // now. Throws SaveFileError (a std::invalid_argument) with a message for the player for
    // every failure; the file is then closed and left as it was. The world stays held for this
    // host until closeDatabase (another host of it is refused). With `mayCreate` false (a world
    // picked from the load screen) a file that is no longer there is refused, not made anew.
    bool open(const std::filesystem::path& path, bool mayCreate = true);
    // Stores seed, flags and the ten limits in one transaction; false (reported) on failure.
    bool writeWorldSettings(const WorldSettings& settings);
    // Reads them back; a field without a row becomes -1. True when every field was read; false
    // (reported) when a read failed or a row is missing.
    bool readWorldSettings(WorldSettings& settings);
    // Why the last writeWorldSettings or readWorldSettings failed (empty when it worked).
    const std::string& getSettingsError() const { return settingsError; }
    // The player's newest record: what this session captured, else the file's row. False, and
    // `out` untouched, when the world has none for that owner.
    bool loadPlayer(uint64_t owner, CharacterSaveData& out);
    // Reads every object row reachable from a saved body and creates the objects.
    void loadWorld();
    // One pass over one record stream: code 2 creates (and notes each creation's bit count in
    // `creationBits`), any other code skips the creation data and applies the update data.
    // With expectedKind 0 to 3, records of another kind are passed over (and counted).
    void createObjectsFromRecords(int32_t code, BitStream& stream, std::map<int32_t, uint32_t>& creationBits,
                                  int32_t expectedKind = -1);
    // Converts a world file of an older save version (open calls it with the connection open
    // on that file). The rows are read and converted in memory; the converted world is written
    // to a new file beside the old one; only when that worked is the old file copied, byte for
    // byte, into the "Backup" folder beside it (as "<stem>_<date>_<time><extension>", never
    // replacing an earlier backup), and the new file replaces it in one step and is left open.
    // Throws SaveFileError (an unknown legacy id: std::invalid_argument) when any step fails:
    // the old file is then where it was, unchanged, and nothing of the attempt is left behind.
    void upgradeWorld(const std::filesystem::path& path, int32_t version);
    // Where the upgrader finds the part database's JSON files ("../Data/Objects/Database").
    void setLegacyDataFolder(const std::filesystem::path& folder) { legacyDataFolder = folder; }
    // Where the last upgrade put the old file (empty when none was made).
    const std::filesystem::path& getLastBackupPath() const { return lastBackupPath; }

    // ---- the writer ----
    void update(float dt, bool forced);
    void addChangedObjects();
    // How much of a recording one frame's update takes on: records are made until `time` has
    // passed since the update began, and at most `objects` of them (0: no limit). A time of 0
    // records everything in the frame that queued it. By default RecordSliceTime, no count.
    void setRecordSlice(std::chrono::microseconds time, size_t objects = 0);
    // Whether queued objects still wait for their records (the job is not queued yet).
    bool isRecording() const { return recordNext < recordObjects.size() || roundClaimed; }
    // Objects that still wait for their records.
    size_t getRecordBacklog() const { return recordObjects.size() - recordNext; }
    // Hands the queued jobs to the worker when no write runs. True while jobs remain queued or
    // a write runs.
    bool startWrite();
    // Returns when every queued job is written (or the drain gave up) and no write runs; false
    // when changes could not be written.
    bool waitUntilIdle();
    // Closes the world file (after waitUntilIdle) and shuts the library down when no other
    // connection is open.
    void closeDatabase();

    // The background write (worker thread).
    void run(float dt) override;
    // One transaction over the job's records and players; false (rolled back) on failure.
    bool writeJob(const SaveJob& job);
    // Writer thread: merges piledJobs into currentJob.
    void mergePiledJobs();

    // Appends a write record for codes 2 (created) and 4 (changed); false for other codes.
    // A record too long for its length field is taken back out, logged and counted
    // (getOversizedRecordCount); false then. The interactive parts' connection limits keep every
    // object a player can build far below that.
    static bool serializeObject(int32_t code, const std::shared_ptr<NetObj>& object, BitStream& stream);
    // Records of any writer that did not fit a length field, since the process started.
    static uint64_t getOversizedRecordCount();
    // Appends a removal record.
    static bool serializeRemoval(const std::shared_ptr<NetObj>& object, BitStream& stream);

    // ---- state (main thread) ----
    const std::shared_ptr<Database>& getDatabase() const { return database; }
    size_t getQueuedJobCount() const { return jobs.size(); }
    const std::deque<SaveJob>& getQueuedJobs() const { return jobs; }
    size_t getContinuousObjectCount() const { return continuousObjects.size(); }
    size_t getPendingPlayerCount() const { return pendingPlayers.size(); }
    bool isWriting() const { return writeInFlight; }
    // Whether the worker still holds the connection (its write has not ended yet).
    bool isWriteRunning() const { return (busy.load(std::memory_order_acquire) & 1) != 0; }
    float getSaveFlushTimer() const { return saveFlushTimer; }
    // True from a failed write until a write succeeds again; getWriteFailure says why, in words
    // for the player.
    bool isWriteFailing() const { return writeFailing; }
    const std::string& getWriteFailure() const { return writeFailure; }
    // When the last successful write began: the file holds every change queued before it. The
    // time of the opening until the first write (the file then held the world as it loaded).
    std::chrono::system_clock::time_point getLastSavedTime() const { return lastSavedTime; }
    // A save time for the player: the local time of day, with the date when it is not today.
    static std::string describeSaveTime(std::chrono::system_clock::time_point time);

    // Transactions committed and failed since the manager was made.
    uint64_t getCommittedJobCount() const { return committedJobs; }
    uint64_t getFailedWriteCount() const { return failedWrites; }
    // Records of the last load that could not be read or applied.
    uint64_t getUnloadedRecordCount() const { return unloadedRecords; }
    // Saved objects the last open could not load (records and rows together); their rows stay
    // in the file as they are.
    uint64_t getNotLoadedCount() const { return notLoadedCount; }
    // Loaded objects whose rows the writer leaves as the file holds them, because something
    // they hold did not load: the body of a part that did not load, a joint to such a part, an
    // interactive part whose links or place lost an object. Neither rewritten nor deleted.
    size_t getKeptRowCount(int32_t kind) const { return kind >= 0 && kind < 4 ? keptRows[kind].size() : 0; }

    const std::vector<int32_t>& getRemovalOrder() const { return removalOrder; }
    const std::vector<int32_t>& getWriteOrder() const { return writeOrder; }
    const std::vector<std::pair<int32_t, int32_t>>& getLoadPasses() const { return loadPasses; }

private:
    // After the passes of loadWorld: marks the loaded objects that loaded degraded (keptRows).
    void keepRowsOfDegradedObjects(BitStream (&streams)[4],
                                   const std::map<int32_t, uint32_t> (&creationBits)[4]);
    bool isKept(const std::shared_ptr<NetObj>& object) const;
    // Makes the records of the queued objects, within the frame's share unless `whole`, and
    // queues the job once none is left.
    void recordSlice(std::chrono::steady_clock::time_point start, bool whole);
    // Queues the registry's pending objects for records (in update); a large change unless
    // `forced` is asked of the registry as a kept round instead.
    void collectPending(NetObjManager& manager, bool forced);
    // Queues the round the registry kept at our asking, once it has it.
    void collectKeptRound(NetObjManager& manager);
    // Moves one kind's objects and states of a kept round to the end of `objects` and `codes`.
    static void appendKept(NetObjManager::KeptRound& round, int32_t kind,
                           std::vector<std::shared_ptr<NetObj>>& objects, std::vector<int8_t>& codes);
    // Puts the round queued from `first` on in record order: its removals first (by kind),
    // then its writes as they came; other states are dropped.
    void sortRound(size_t first);
    // Room for `size` queued objects, the new memory mapped in one call.
    void reserveRecords(size_t size);
    // Takes the result of the finished write (busy held by the main thread).
    void collectFinishedWrite();
    // Spins until bit 0 of busy is won: the connection then belongs to the caller.
    void acquireConnection();
    void releaseConnection();
    void queueJob(SaveJob job);
    void loadSavedPlayers();
    void setIdCounters();
    // Reads the object rows reachable from a saved body into one record stream per kind.
    void readObjectRows(BitStream (&streams)[4]);
    // Raises the id counters past the highest id of each kind that the load created.
    void raiseIdCounters();
    [[noreturn]] void failRead(const char* what);

    std::shared_ptr<Database> database;
    std::atomic<int32_t> busy{0};
    Concurrency::task<void> writeTask;
    std::vector<int32_t> removalOrder;
    std::vector<int32_t> writeOrder;
    std::vector<std::pair<int32_t, int32_t>> loadPasses;
    std::set<int32_t> continuousKinds;
    std::set<std::shared_ptr<NetObj>> continuousObjects;
    std::map<uint64_t, CharacterSaveData> pendingPlayers;
    std::deque<SaveJob> jobs;
    SaveJob currentJob;
    // Jobs that piled up behind a write (MergeJobCount or more), handed to the writer thread
    // with an empty currentJob: it merges them into currentJob before the write.
    std::vector<SaveJob> piledJobs;

    // The recording (main thread): objects queued for a record and, side by side, the sync
    // state each was queued with (a removal's SyncStateRemoved); the next one to record, and the
    // job their records go into. Side by side, so that a kept round's list becomes the queue as
    // it is.
    std::vector<std::shared_ptr<NetObj>> recordObjects;
    std::vector<int8_t> recordCodes;
    // A round's removals while it is put in order.
    std::vector<std::shared_ptr<NetObj>> collectedRemovals;
    size_t recordNext = 0;
    // The registry keeps its round for us (a large change): collected in the next update.
    bool roundClaimed = false;
    SaveJob recordJob;
    bool recordWrote = false;
    // Objects removed while an earlier write of theirs still waited for its record, until their
    // removal's record is made.
    std::unordered_set<const NetObj*> removedWhileRecording;
    std::chrono::microseconds recordSliceTime = RecordSliceTime;
    size_t recordSliceObjects = 0;

    // Main thread only.
    float saveFlushTimer = 0.0f;
    float retryWait = 0.0f;
    bool draining = false;
    bool writeInFlight = false;
    bool writeFailing = false;
    std::string writeFailure;
    // When the write in flight began, and when the last one that succeeded began.
    std::chrono::system_clock::time_point writeStartTime;
    std::chrono::system_clock::time_point lastSavedTime = std::chrono::system_clock::now();
    uint32_t consecutiveFailures = 0;
    uint64_t committedJobs = 0;
    uint64_t failedWrites = 0;
    uint64_t unloadedRecords = 0;
    // Every player's newest record known to this session: the file's rows, then each record
    // captured for saving.
    std::map<uint64_t, CharacterSaveData> knownPlayers;
    std::filesystem::path legacyDataFolder;
    std::filesystem::path lastBackupPath;
    std::string settingsError;
    uint64_t notLoadedCount = 0;
    // By kind: the ids of loaded objects whose rows stay as the file holds them.
    std::set<int32_t> keptRows[4];
    // The next id of bodies, joints and child shapes as open set them from the file, and the
    // highest id of each object kind that the load created (-1: none).
    int32_t fileIdCounters[3] = {1, 1, 1};
    int32_t highestLoadedIds[4] = {-1, -1, -1, -1};
    std::unique_ptr<NetObjReceiver> loader;
};
