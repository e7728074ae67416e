#pragma once

#include "persistence/WorldLock.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

class BitStream;
struct sqlite3;
struct sqlite3_stmt;

// One world's save file: a SQLite 3 database holding one SQLite connection, and the thin SQL
// layer through which the save writer, the loader and the upgrader reach the file.
//
// Schema (save version 11), created from one text of eleven statements run in order:
//   Game(savegameversion, flags, seed)                                   exactly one row
//   GameSettings(players, thrusters, gasengines, electricengines,
//                controllers, seats, suspensions, bearings,
//                bearingsperobject, allobjects)                          exactly one row
//   RigidBody(id PRIMARY KEY, data)                                      one row per body
//   Bounds: rtree(id, minX, maxX, minY, maxY)                            one per body, always
//                                                                        -1, 1, -1, 1
//   ChildShape(id PRIMARY KEY, bodyId -> RigidBody, data)                bodyId -1 for none
//   Joint(id PRIMARY KEY, childShapeIdA, childShapeIdB -> ChildShape, data)
//   Controller(id PRIMARY KEY, data)                                     id = its part's id
//   Player(userId PRIMARY KEY, data)                                     the 200-byte record
//   and the indexes ChildShape(bodyId), Joint(childShapeIdA), Joint(childShapeIdB).
// The foreign keys are declared only: enforcement stays off, so rows naming a missing parent
// are stored as they come (and are never reached by the reads).
//
// A data column holds a save record without its 16-bit length: kind, type id, op, the 32-bit id,
// for a child shape its body id, for a joint its two child shape ids, then the object's creation
// data and its full update data, padded to a byte (see DatabaseManager.h). The reads append one
// record per row to a caller's stream: the length (blob bytes + 2, u16 big-endian), then the
// blob.
//
// Every statement is prepared, bound, stepped and finalized on the spot, and every result code
// is checked: an operation that fails returns false and keeps the library's code and text
// (getLastErrorCode, getLastError) for the caller to report. A failed read appends nothing of
// the row that failed. The reads by key run in one read transaction of their own unless the
// caller has one open (otherwise every key would take and drop the file lock).
//
// Threads: the connection is used by one thread at a time (the library runs in multi-thread
// mode); DatabaseManager hands it between the main thread and its writer.
class Database {
public:
    static constexpr int32_t CurrentVersion = 11;
    // Oldest save version the upgrader converts.
    static constexpr int32_t OldestVersion = 1;
    // Largest blob that still fits a record's 16-bit length.
    static constexpr int32_t MaxBlobBytes = 0xFFFF - 2;
    // How long a statement waits for another program's lock before it fails.
    static constexpr int BusyTimeoutMs = 1000;

    // The eleven statements of the schema, in order, with their tab characters.
    static const char* const schemaText;

    Database();
    ~Database(); // closes the connection
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Puts the library into multi-thread mode; has an effect only before the library is
    // initialised (the first open of the process, or the first after shutdownLibrary).
    static void configureLibrary();
    // Shuts the library down when no connection of this process is open; else nothing.
    static void shutdownLibrary();

    // Opens the world file at `path`, creating it with the schema and the two settings rows
    // (version 11, flags 0, seed 0, ten zero limits) when no file is there. An existing file is
    // checked before anything is written to it: it must be a SQLite database that the library
    // can read and this process can write, pass the library's quick check, hold the eight
    // tables and a Game row whose version is between OldestVersion and 11, and take a write
    // transaction at its path (probeWrite: a full disk, or a name whose journal name is too
    // long for the file system, is refused here). A version 11 file is then compacted
    // ("VACUUM"); an older one is left as it is for the upgrader.
    //
    // The world is held (WorldLock) from before the file is looked at until close: a world
    // another host holds, in this process or another, is refused at once. A journal, WAL or
    // shared-memory file found at the path of a world being created is left over from a world
    // deleted after a crash and is removed before the new file takes the path. With
    // `mayCreate` false a missing file is refused instead of created.
    //
    // Returns true when the file was created now, with `version` the file's save version.
    // Throws SaveFileError with a message for the player when the file is refused; the file is
    // then closed and untouched (a hot journal left by a crash is rolled back by the library,
    // as for any opening).
    bool open(const std::filesystem::path& path, int32_t& version, bool mayCreate = true);
    bool isOpen() const { return connection != nullptr; }
    const std::filesystem::path& getPath() const { return path; }
    // Closes the connection and lets the world go (nothing when none is open). False when the
    // library refused.
    bool close();
    // Hands the world's lock to the caller, who keeps the world held across a close and a
    // later open (the conversion replacing the file); adoptLock gives it back before that open.
    WorldLock detachLock() { return std::move(worldLock); }
    void adoptLock(WorldLock&& lock) { worldLock = std::move(lock); }

    // Deletes a world that no host holds: the file, then what belongs to it (its journal, WAL
    // and shared-memory files, a conversion's or a creation's file left beside it with their
    // journals). False, with `reason` for the player and nothing removed, when the world is
    // hosted or the file cannot be removed.
    static bool removeWorld(const std::filesystem::path& world, std::string& reason);
    // The files that belong to a world file: "-journal", "-wal", "-shm".
    static std::vector<std::filesystem::path> companionFiles(const std::filesystem::path& world);
    // Removes the companion files of a world file that the library left (regular files only:
    // whatever else stands at those names is not ours to delete); failures are passed over.
    static void removeCompanionFiles(const std::filesystem::path& world);

    // Runs the eleven statements of the schema one by one; stops at the first failure.
    bool createSchema();
    // One statement without parameters or result rows ("BEGIN TRANSACTION", "COMMIT", ...).
    bool execute(const char* sql);
    // The first column of the last row as a 32-bit integer (a NULL reads as 0); -1 when the
    // query gives no row or fails.
    int32_t queryInt(const char* sql);
    // The same with the outcome kept apart: false on failure, `gotRow` false when no row came.
    bool queryInt(const char* sql, int32_t& value, bool& gotRow);
    // "UPDATE <table> SET <column> = ?" style statement with one integer parameter.
    bool executeWithInt(const char* sql, int64_t value);
    // Whether a transaction is open on the connection.
    bool inTransaction() const;

    // ---- object rows ----
    bool writeRigidBody(int32_t id, const uint8_t* bytes, int32_t length);
    bool writeChildShape(int32_t id, int32_t bodyId, const uint8_t* bytes, int32_t length);
    bool writeJoint(int32_t id, int32_t childShapeIdA, int32_t childShapeIdB, const uint8_t* bytes,
                    int32_t length);
    bool writeController(int32_t id, const uint8_t* bytes, int32_t length);
    bool deleteRigidBody(int32_t id);
    bool deleteChildShape(int32_t id);
    bool deleteJoint(int32_t id);
    bool deleteController(int32_t id);

    // Every body row: the id appended to `bodyIds`, the record to the stream.
    bool readRigidBodies(std::vector<int32_t>& bodyIds, BitStream& stream);
    // The child shapes of each body in list order (ids to `childShapeIds`).
    bool readChildShapes(const std::vector<int32_t>& bodyIds, std::vector<int32_t>& childShapeIds,
                         BitStream& stream);
    // The joints whose child shape A is one of the list, in list order.
    bool readJoints(const std::vector<int32_t>& childShapeIds, std::vector<int32_t>& jointIds,
                    BitStream& stream);
    // The controllers of the child shapes of the list, in list order.
    bool readControllers(const std::vector<int32_t>& childShapeIds, BitStream& stream);

    // ---- players ----
    bool writePlayer(uint64_t userId, const uint8_t* bytes, int32_t length);
    // Every player record.
    bool readPlayers(BitStream& stream);
    // The record of one player; `found` false when the world has none.
    bool readPlayer(uint64_t userId, BitStream& stream, bool& found);

    // Rows passed over by the reads since the connection opened: a blob too long for a
    // record's length field, or a row whose id or data column has the wrong type.
    uint64_t getSkippedRows() const { return skippedRows; }

    // The library's code and text of the last failure ("" and 0 before any).
    int getLastErrorCode() const { return lastErrorCode; }
    const std::string& getLastError() const { return lastError; }
    // The last failure in words for the player: the system's reason when a file could not be
    // made, read or written ("No space left on device", "File too large", "File name too
    // long"), else the library's text for its code.
    std::string getFailureReason() const;

    sqlite3* getHandle() const { return connection; }

private:
    class Statement;

    bool prepare(const char* sql, Statement& statement);
    bool fail(int code, const char* what);
    enum class Step { Row, Done, Failed };
    // Steps the statement once; a failure is recorded as fail does.
    Step step(Statement& statement, const char* what);
    // Steps a statement that returns no rows to its end.
    bool runToEnd(Statement& statement, const char* what);
    // Steps a statement whose rows are (id, data) or (data); appends each row.
    bool appendRows(Statement& statement, bool withId, std::vector<int32_t>* ids, BitStream& stream,
                    const char* what);
    bool writeBlobRow(const char* sql, const int64_t* keys, int keyCount, const uint8_t* bytes,
                      int32_t length);
    bool deleteRow(const char* sql, int32_t id);
    bool readByKeys(const char* sql, const std::vector<int32_t>& keys, bool withId, std::vector<int32_t>* ids,
                    BitStream& stream);

    bool createNew();
    // Closes the connection only; the world stays held.
    bool closeConnection();
    void checkExisting(int32_t& version);
    // A write transaction on the file at its own path, rolled back before anything reaches the
    // file: its journal is made and written beside it. False when that fails.
    bool probeWrite();
    [[noreturn]] void refuse(const std::string& reason);

    sqlite3* connection = nullptr;
    WorldLock worldLock;
    std::filesystem::path path;
    int lastErrorCode = 0;
    std::string lastError;
    // The system's error number of the last failure that reached a file (0: none).
    int lastSystemError = 0;
    uint64_t skippedRows = 0;
};
