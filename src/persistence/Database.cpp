/*
 * Opens, creates, checks and removes SQLite world files, and stores and loads their object rows as
 * blobs. Opening takes the world lock first, then either builds a new file beside the path and
 * renames it into place or checks the existing one; the row methods need the connection this
 * leaves behind. Failed statements return false and leave their cause in the shared error fields,
 * while a failed open closes everything and throws SaveFileError. Loaded rows are appended to a
 * BitStream as a length followed by the bytes.
 */
#include "persistence/Database.h"

#include "persistence/SaveFileError.h"
#include "platform/peer/BitStream.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <stdio.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

namespace {

// Connections of this process that are open right now (the library may only be shut down when
// there are none).
std::atomic<int> openConnections{0};

// An existing file must have each of these tables to be opened. The list has to agree with
// schemaText: a name listed here but not created there would make a new world fail its next
// opening.
const std::array<const char*, 8> worldTables = {"Game",       "GameSettings", "RigidBody",  "Bounds",
                                                "ChildShape", "Joint",        "Controller", "Player"};

// What a library code means for the player.
std::string reasonFor(int code, const char* message) {
    // The low byte of an extended result code is its primary code: SQLITE_IOERR_READ is 266, and
    // 266 & 0xFF gives 10, SQLITE_IOERR. Each text ends with a full stop because refuse adds
    // another sentence after it.
    switch (code & 0xFF) {
    case SQLITE_NOTADB:
        return "it is not a world save file.";
    case SQLITE_CORRUPT:
        return "the file is damaged.";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "the file is in use by another program.";
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return "the file is read-only.";
    case SQLITE_CANTOPEN:
        return "the file cannot be opened.";
    case SQLITE_IOERR:
        return "the file could not be read.";
    case SQLITE_NOMEM:
        return "there is not enough memory.";
    default:
        return std::string("the save library reported: ") + (message != nullptr ? message : "unknown error") +
               ".";
    }
}

} // namespace

// createSchema runs this one statement at a time, so a table must come before the indexes that
// name it. Bounds needs a library built with the R-tree module. The indexes on bodyId and
// childShapeIdA serve the lookups in readChildShapes and readJoints.
const char* const Database::schemaText =
    "CREATE TABLE Game(\tsavegameversion INTEGER,\tflags INTEGER,\tseed INTEGER);"
    "CREATE TABLE GameSettings(players INTEGER,thrusters INTEGER,gasengines INTEGER,electricengines "
    "INTEGER,controllers INTEGER,seats INTEGER,suspensions INTEGER,bearings INTEGER,bearingsperobject "
    "INTEGER,allobjects INTEGER);"
    "CREATE TABLE RigidBody(\tid INTEGER PRIMARY KEY,\tdata BLOB);"
    "CREATE VIRTUAL TABLE Bounds USING rtree(\tid,\tminX, maxX,\tminY, maxY);"
    "CREATE TABLE ChildShape(\tid INTEGER PRIMARY KEY,\tbodyId INTEGER,\tdata BLOB,\tFOREIGN KEY(bodyId) "
    "REFERENCES RigidBody(id));"
    "CREATE TABLE Joint(\tid INTEGER PRIMARY KEY,\tchildShapeIdA INTEGER,\tchildShapeIdB INTEGER,\tdata "
    "BLOB,\tFOREIGN KEY(childShapeIdA) REFERENCES ChildShape(id),\tFOREIGN KEY(childShapeIdB) REFERENCES "
    "ChildShape(id));"
    "CREATE TABLE Controller(\tid INTEGER PRIMARY KEY,\tdata BLOB);"
    "CREATE TABLE Player(\tuserId INTEGER PRIMARY KEY,\tdata BLOB);"
    "CREATE INDEX ChildShape_bodyId_idx ON ChildShape(bodyId);"
    "CREATE INDEX Joint_childShapeIdA_idx ON Joint(childShapeIdA);"
    "CREATE INDEX Joint_childShapeIdB_idx ON Joint(childShapeIdB);";

// A prepared statement, finalized when it goes out of scope.
class Database::Statement {
public:
    Statement() = default;
    // Finalizing a null handle does nothing, so a statement that was never prepared can be
    // destroyed too. Copying is deleted because two owners would finalize the same handle twice.
    ~Statement() { sqlite3_finalize(handle); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* handle = nullptr;
    // Points into the SQL text given to prepare, just after the statement that was compiled, so
    // that text must outlive its use.
    const char* tail = nullptr;
};

Database::Database() = default;

Database::~Database() {
    close();
}

void Database::configureLibrary() {
    // Refused (SQLITE_MISUSE) once the library runs; it then keeps the mode it runs in, which is
    // at least as safe for a connection used by one thread at a time.
    sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
}

void Database::shutdownLibrary() {
    if (openConnections.load() == 0) {
        sqlite3_shutdown();
    }
}

bool Database::close() {
    // The connection goes before the lock, so another game cannot take the world while this one is
    // still closing it. The lock is released even when closing reports a failure.
    const bool closed = closeConnection();
    worldLock.release();
    return closed;
}

// Leaves the world lock alone, which createNew depends on: it closes the finished file and opens
// it again under the final name while still holding the world.
bool Database::closeConnection() {
    if (connection == nullptr) {
        return true;
    }
    const int rc = sqlite3_close(connection);
    if (rc != SQLITE_OK) {
        // Only unfinalized statements keep a connection open, and every statement here is
        // finalized on the spot; let the library close it once they are gone.
        fail(rc, "close");
        sqlite3_close_v2(connection);
    }
    connection = nullptr;
    openConnections.fetch_sub(1);
    return rc == SQLITE_OK;
}

// Records the failure and returns false, so callers can write "return fail(...)". It must run
// before any other call on the connection, because the library's message and system error number
// describe the latest call.
bool Database::fail(int code, const char* what) {
    lastErrorCode = code;
    const int primary = code & 0xFF;
    // The library keeps the system's error number for these codes only.
    lastSystemError = connection != nullptr && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN)
                          ? sqlite3_system_errno(connection)
                          : 0;
    const char* message = connection != nullptr ? sqlite3_errmsg(connection) : sqlite3_errstr(code);
    lastError = std::string(what) + ": " + (message != nullptr ? message : sqlite3_errstr(code));
    return false;
}

std::string Database::getFailureReason() const {
    // The system's own text is the most specific, so it wins over the library's. The texts here
    // have no full stop, unlike those of reasonFor, because the caller puts them in parentheses.
    if (lastSystemError != 0) {
        return std::strerror(lastSystemError);
    }
    switch (lastErrorCode & 0xFF) {
    case SQLITE_FULL:
        return "the disk is full";
    case SQLITE_IOERR:
        return "the file could not be written";
    default:
        break;
    }
    const char* text = sqlite3_errstr(lastErrorCode);
    return text != nullptr ? text : "unknown error";
}

bool Database::prepare(const char* sql, Statement& statement) {
    if (connection == nullptr) {
        lastErrorCode = SQLITE_MISUSE;
        lastError = std::string(sql) + ": no world file is open";
        return false;
    }
    const int rc = sqlite3_prepare_v2(connection, sql, -1, &statement.handle, &statement.tail);
    // Text holding only blanks or comments compiles without an error but gives a null handle. It
    // is turned into SQLITE_ERROR so that callers can rely on a usable statement after true.
    if (rc != SQLITE_OK || statement.handle == nullptr) {
        return fail(rc == SQLITE_OK ? SQLITE_ERROR : rc, sql);
    }
    return true;
}

Database::Step Database::step(Statement& statement, const char* what) {
    const int rc = sqlite3_step(statement.handle);
    if (rc == SQLITE_ROW) {
        return Step::Row;
    }
    if (rc == SQLITE_DONE) {
        return Step::Done;
    }
    fail(rc, what);
    return Step::Failed;
}

// Rows are stepped over and dropped, so this suits statements run for their effect. The change of
// a statement outside a transaction is complete only once it has reached Done.
bool Database::runToEnd(Statement& statement, const char* what) {
    for (;;) {
        if (const Step result = step(statement, what); result != Step::Row) {
            return result == Step::Done;
        }
    }
}

// Runs just the first statement of the text; anything after its semicolon is ignored. That is why
// the schema has a loop of its own.
bool Database::execute(const char* sql) {
    Statement statement;
    return prepare(sql, statement) && runToEnd(statement, sql);
}

bool Database::executeWithInt(const char* sql, int64_t value) {
    Statement statement;
    if (!prepare(sql, statement)) {
        return false;
    }
    const int rc = sqlite3_bind_int64(statement.handle, 1, value);
    if (rc != SQLITE_OK) {
        return fail(rc, sql);
    }
    return runToEnd(statement, sql);
}

// Steps through all rows, so value ends up with the last one, and with no rows it keeps what the
// caller put in. An error after a row clears gotRow again, so a failed query does not look
// answered even though value may have changed.
bool Database::queryInt(const char* sql, int32_t& value, bool& gotRow) {
    gotRow = false;
    Statement statement;
    if (!prepare(sql, statement)) {
        return false;
    }
    for (;;) {
        const int rc = sqlite3_step(statement.handle);
        if (rc == SQLITE_DONE) {
            return true;
        }
        if (rc != SQLITE_ROW) {
            gotRow = false;
            return fail(rc, sql);
        }
        value = sqlite3_column_int(statement.handle, 0);
        gotRow = true;
    }
}

// Gives -1 for a failure, for no row and for a stored -1 alike. Use the other overload where these
// must be told apart.
int32_t Database::queryInt(const char* sql) {
    int32_t value = -1;
    bool gotRow = false;
    if (!queryInt(sql, value, gotRow) || !gotRow) {
        return -1;
    }
    return value;
}

bool Database::inTransaction() const {
    // Autocommit is off from BEGIN until COMMIT or ROLLBACK. The library may also roll back by
    // itself after some errors, so this asks it instead of keeping a flag.
    return connection != nullptr && sqlite3_get_autocommit(connection) == 0;
}

bool Database::createSchema() {
    // Each pass compiles one statement and continues at its tail: for "A;B;" the first pass leaves
    // "B;" and the second the terminating zero, which ends the loop. Blanks after the last
    // semicolon would be prepared as an empty statement and fail.
    const char* next = schemaText;
    while (next != nullptr && *next != '\0') {
        Statement statement;
        if (!prepare(next, statement)) {
            return false;
        }
        if (!runToEnd(statement, "schema")) {
            return false;
        }
        // A tail that did not advance would run the same statement forever.
        if (statement.tail == nullptr || statement.tail <= next) {
            break;
        }
        next = statement.tail;
    }
    return true;
}

std::vector<std::filesystem::path> Database::companionFiles(const std::filesystem::path& world) {
    std::vector<std::filesystem::path> files;
    // The suffix goes after the whole name and does not replace the extension: "a.db" gives
    // "a.db-journal", "a.db-wal" and "a.db-shm".
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        files.push_back(world.string() + suffix);
    }
    return files;
}

namespace {

// Removes a file the library or a conversion left; anything that is not a regular file stays.
void removeLeftFile(const std::filesystem::path& file) {
    std::error_code error;
    // symlink_status looks at the entry itself and not at its target, so a symbolic link is left
    // alone. A missing file fails the test as well, and errors are ignored because this is only
    // tidying up.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error))) {
        std::filesystem::remove(file, error);
    }
}

} // namespace

void Database::removeCompanionFiles(const std::filesystem::path& world) {
    for (const std::filesystem::path& file : companionFiles(world)) {
        removeLeftFile(file);
    }
}

bool Database::removeWorld(const std::filesystem::path& world, std::string& reason) {
    // Taken before the first removal, so a world that is hosted elsewhere is refused with its
    // files untouched.
    WorldLock lock;
    std::string lockReason;
    switch (lock.acquire(world, lockReason)) {
    case WorldLock::Result::Taken:
        break;
    case WorldLock::Result::HeldElsewhere:
        reason = "it is being hosted right now. Leave that game first.";
        return false;
    case WorldLock::Result::Failed:
        reason = lockReason;
        return false;
    }
    std::error_code error;
    // A world file that is already gone is not an error for remove, so its leftovers are still
    // cleaned up in that case.
    std::filesystem::remove(world, error);
    if (error) {
        reason = "the file cannot be removed (" + error.message() + ").";
        return false;
    }
    // The world file goes first: what stays after a failure here is only a leftover, which the
    // next world made under the name removes.
    removeCompanionFiles(world);
    for (const char* beside : {".upgrading", ".creating"}) {
        const std::filesystem::path other = world.string() + beside;
        removeLeftFile(other);
        removeCompanionFiles(other);
    }
    return true;
}

// ---- opening ---------------------------------------------------------------------------------

void Database::refuse(const std::string& reason) {
    // This function does not return, so the checks that call it need no else branch. The reason
    // must be a complete sentence end, since the closing remark follows directly. Closing before
    // the throw keeps a refused world from staying locked.
    const std::string name = path.filename().string();
    close();
    throw SaveFileError("The world \"" + name + "\" could not be opened: " + reason +
                        " The file was left as it was.");
}

// True means a new world was made and false means an existing one was opened; failure is an
// exception, not false. For an existing world, version receives the stored number, which may be
// older than CurrentVersion and then needs the upgrader.
bool Database::open(const std::filesystem::path& filePath, int32_t& version, bool mayCreate) {
    // A lock handed back with adoptLock for this very path is kept across the close.
    WorldLock kept = worldLock.holds(filePath) ? std::move(worldLock) : WorldLock();
    close();
    worldLock = std::move(kept);
    path = filePath;
    lastErrorCode = 0;
    lastError.clear();
    lastSystemError = 0;
    skippedRows = 0;

    if (!worldLock.holds(path)) {
        std::string reason;
        switch (worldLock.acquire(path, reason)) {
        case WorldLock::Result::Taken:
            break;
        case WorldLock::Result::HeldElsewhere:
            refuse("it is being hosted by another copy of the game right now. Only one game at a time can "
                   "host a world.");
        case WorldLock::Result::Failed:
            // With no file at the path the message speaks of creating, because the one from refuse
            // would claim that a file was left as it was.
            if (!std::filesystem::exists(path)) {
                const std::string name = path.filename().string();
                close();
                throw SaveFileError("The world \"" + name + "\" could not be created: " + reason);
            }
            refuse(reason);
        }
    }

    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // A missing file is a normal case, handled by the two branches below. Any other error leaves
    // it unknown whether a world exists, so nothing may be created there.
    if (error && error != std::errc::no_such_file_or_directory) {
        refuse("the file cannot be reached (" + error.message() + ").");
    }
    if (!std::filesystem::exists(status) && !mayCreate) {
        const std::string name = path.filename().string();
        close();
        throw SaveFileError("The world \"" + name +
                            "\" could not be opened: its file is no longer there (it was moved or deleted "
                            "since the list was read). No new world was made in its place.");
    }
    if (!std::filesystem::exists(status)) {
        if (!createNew()) {
            // Copied first, because closing can record an error of its own over lastError.
            const std::string reason = lastError;
            close();
            throw SaveFileError("The world \"" + path.filename().string() +
                                "\" could not be created: " + reason + ".");
        }
        version = CurrentVersion;
        return true;
    }
    if (!std::filesystem::is_regular_file(status)) {
        refuse("it is not a file.");
    }
    // A file nobody may write is one the player protected; the library would open it
    // read-only, and as the super-user it might even write to it.
    using std::filesystem::perms;
    // One write bit for anybody is enough to pass: mode 0444 leaves no bit and is refused, while
    // 0644 leaves 0200 and goes on. Whether this user can really write is settled later by
    // probeWrite.
    if ((status.permissions() & (perms::owner_write | perms::group_write | perms::others_write)) ==
        perms::none) {
        refuse("the file is read-only.");
    }
    checkExisting(version);
    return false;
}

bool Database::createNew() {
    // The new world is built beside its place and moved there complete: a crash while it is
    // being built leaves no half-made world under the player's name.
    const std::filesystem::path building = path.string() + ".creating";
    std::error_code ignored;
    // A file left by an earlier crash would be opened instead of a fresh one, and creating its
    // tables again would fail. Its journal must go too, or the library could apply it to the new
    // file.
    std::filesystem::remove(building, ignored);
    std::filesystem::remove(building.string() + "-journal", ignored);

    const int rc = sqlite3_open_v2(building.string().c_str(), &connection,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The library usually hands back a handle even when opening failed, and that one has to be
    // closed as well. The counter therefore follows the handle and not the result code.
    if (connection != nullptr) {
        openConnections.fetch_add(1);
    }
    if (rc != SQLITE_OK) {
        fail(rc, "create");
        closeConnection();
        std::filesystem::remove(building, ignored);
        return false;
    }
    sqlite3_busy_timeout(connection, BusyTimeoutMs);
    Statement game;
    // The && chain stops at the first failure, and tables and first rows share one transaction.
    // The version is bound from CurrentVersion, so the number is not repeated in the SQL text.
    bool ok = execute("BEGIN TRANSACTION") && createSchema() &&
              prepare("INSERT INTO Game VALUES (?, 0, 0)", game) &&
              (sqlite3_bind_int(game.handle, 1, CurrentVersion) == SQLITE_OK || fail(SQLITE_ERROR, "bind")) &&
              runToEnd(game, "INSERT INTO Game") &&
              execute("INSERT INTO GameSettings VALUES (0, 0, 0, 0, 0, 0, 0, 0, 0, 0)") && execute("COMMIT");
    // The connection is closed before this statement goes out of scope, and a live statement would
    // make that close fail. Setting the handle to null keeps the destructor from finalizing it a
    // second time.
    sqlite3_finalize(game.handle);
    game.handle = nullptr;
    // The rollback may overwrite these fields, so they are kept to report the statement that
    // failed first.
    const int code = lastErrorCode;
    const std::string text = lastError;
    if (!ok && inTransaction()) {
        execute("ROLLBACK");
    }
    if (!closeConnection()) {
        ok = false;
    }
    if (ok) {
        // The world holds the path, so no file at it can be in use: a journal (or WAL) there
        // was left by a crash of a world deleted since, and the library would roll it into the
        // new file on its first read.
        removeCompanionFiles(path);
    }
    // RENAME_NOREPLACE makes the test for an existing name and the move a single step. A separate
    // test would leave a gap in which another program's file could appear and be overwritten.
    if (ok && ::renameat2(AT_FDCWD, building.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        // Another program made a file of that name meanwhile: it is not replaced.
        lastErrorCode = SQLITE_CANTOPEN;
        lastError = std::string("the new file could not be put in place (") + std::strerror(errno) + ")";
        ok = false;
    } else if (!ok) {
        lastErrorCode = code;
        lastError = text;
    }
    if (!ok) {
        std::filesystem::remove(building, ignored);
        return false;
    }
    // The library derives the journal's name from the path given at opening, so the world needs a
    // new connection under its final name. Without the create flag, a file that vanished meanwhile
    // is an error and not an empty database.
    const int reopened = sqlite3_open_v2(path.string().c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr);
    if (connection != nullptr) {
        openConnections.fetch_add(1);
    }
    if (reopened != SQLITE_OK) {
        fail(reopened, "open");
        closeConnection();
        return false;
    }
    sqlite3_busy_timeout(connection, BusyTimeoutMs);
    return true;
}

// Returns with the connection open and version set, or throws through refuse. The reading checks
// come first and the write probe and compaction last, so nothing is deliberately written to a file
// that has not passed them.
void Database::checkExisting(int32_t& version) {
    const int rc = sqlite3_open_v2(path.string().c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr);
    if (connection != nullptr) {
        openConnections.fetch_add(1);
    }
    if (rc != SQLITE_OK) {
        fail(rc, "open");
        refuse(reasonFor(rc, sqlite3_errstr(rc)));
    }
    sqlite3_busy_timeout(connection, BusyTimeoutMs);
    // When the system denies writing, the library can fall back to a read-only connection and
    // still report success, so the result code above does not show it.
    if (sqlite3_db_readonly(connection, "main") == 1) {
        refuse("the file is read-only.");
    }

    // The whole file must be readable and consistent before anything is written to it.
    {
        Statement check;
        // Opening does not read the content yet, so a file that is no database is first noticed
        // here, as SQLITE_NOTADB.
        if (!prepare("PRAGMA quick_check", check)) {
            refuse(reasonFor(lastErrorCode, sqlite3_errmsg(connection)));
        }
        const int step = sqlite3_step(check.handle);
        if (step != SQLITE_ROW) {
            fail(step, "quick_check");
            refuse(reasonFor(step, sqlite3_errmsg(connection)));
        }
        const unsigned char* text = sqlite3_column_text(check.handle, 0);
        // A sound file gives the single row "ok"; otherwise the rows describe problems, so the
        // first row decides.
        if (text == nullptr || std::string(reinterpret_cast<const char*>(text)) != "ok") {
            refuse("the file is damaged.");
        }
    }

    std::set<std::string> tables;
    {
        Statement list;
        if (!prepare("SELECT name FROM sqlite_master WHERE type='table'", list)) {
            refuse(reasonFor(lastErrorCode, sqlite3_errmsg(connection)));
        }
        for (;;) {
            const int step = sqlite3_step(list.handle);
            if (step == SQLITE_DONE) {
                break;
            }
            if (step != SQLITE_ROW) {
                fail(step, "sqlite_master");
                refuse(reasonFor(step, sqlite3_errmsg(connection)));
            }
            if (const unsigned char* name = sqlite3_column_text(list.handle, 0)) {
                tables.insert(reinterpret_cast<const char*>(name));
            }
        }
    }
    // Tested apart from the other tables to choose the message: a database without Game is
    // something else entirely, while one that has Game but lacks Joint is reported as a damaged
    // world.
    if (tables.count("Game") == 0) {
        refuse("it is not a world save file.");
    }
    for (const char* table : worldTables) {
        if (tables.count(table) == 0) {
            refuse(std::string("the file is damaged (the table ") + table + " is missing).");
        }
    }

    {
        // This statement stops on its first row and would stay active. The enclosing block
        // finalizes it before the write probe and VACUUM, which fails while another statement is
        // active.
        Statement query;
        if (!prepare("SELECT savegameversion FROM Game", query)) {
            refuse(reasonFor(lastErrorCode, sqlite3_errmsg(connection)));
        }
        const int step = sqlite3_step(query.handle);
        if (step != SQLITE_ROW) {
            // Done without a row means that Game is empty. That is not a library error, so only
            // the other codes go through fail.
            if (step != SQLITE_DONE) {
                fail(step, "savegameversion");
                refuse(reasonFor(step, sqlite3_errmsg(connection)));
            }
            refuse("its save version cannot be read.");
        }
        // SQLite does not enforce the declared column type, and a text such as "abc" would be
        // converted to 0 without an error. probeWrite also relies on the value being an integer
        // when it adds 1.
        if (sqlite3_column_type(query.handle, 0) != SQLITE_INTEGER) {
            refuse("its save version cannot be read.");
        }
        // Compared as 64 bits before narrowing: 4294967297 would turn into 1 as an int32_t and
        // could pass for a valid version.
        const int64_t stored = sqlite3_column_int64(query.handle, 0);
        if (stored > CurrentVersion) {
            refuse("it was saved by a newer version of the game (save version " + std::to_string(stored) +
                   ").");
        }
        if (stored < OldestVersion) {
            refuse("its save version cannot be read.");
        }
        version = static_cast<int32_t>(stored);
    }

    // A world the game cannot write to would take every change of the session and keep none.
    if (!probeWrite()) {
        // Locked and read-only files have fitting texts in reasonFor. Other causes go through
        // getFailureReason, which can name a full disk or the system's error.
        const int code = lastErrorCode & 0xFF;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_READONLY) {
            refuse(reasonFor(code, nullptr));
        }
        refuse("the game cannot write to it (" + getFailureReason() + ").");
    }

    // Only a current file is compacted: an older one goes to the upgrader as it is, and the
    // backup it makes holds the player's file byte for byte.
    if (version == CurrentVersion && !execute("VACUUM")) {
        const int code = lastErrorCode & 0xFF;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_READONLY) {
            refuse(reasonFor(code, nullptr));
        }
        // Compacting needs room for a second copy; the world is usable without it.
    }
}

bool Database::probeWrite() {
    // The changed version (checked to be an integer just before) dirties its page, so the
    // library makes the journal at "<file>-journal" and writes the page's old content there
    // (where a full disk or a name too long for the file system fails); the rollback takes it
    // back before the file itself is written.
    const bool wrote =
        execute("BEGIN IMMEDIATE") && execute("UPDATE Game SET savegameversion = savegameversion + 1");
    const int code = lastErrorCode;
    const int systemError = lastSystemError;
    const std::string text = lastError;
    // If BEGIN failed, or the library has already rolled back by itself, no transaction is open
    // and a ROLLBACK would be an error of its own.
    const bool rolledBack = !inTransaction() || execute("ROLLBACK");
    if (!wrote) {
        // The reason is the write's, not the rollback's.
        lastErrorCode = code;
        lastSystemError = systemError;
        lastError = text;
    }
    // A failed rollback fails the probe even after a good write; the error fields then hold the
    // rollback's error.
    return wrote && rolledBack;
}

// ---- object rows -----------------------------------------------------------------------------

bool Database::writeBlobRow(const char* sql, const int64_t* keys, int keyCount, const uint8_t* bytes,
                            int32_t length) {
    // A null pointer is accepted with length 0, which stands for an empty record.
    if (length < 0 || (length > 0 && bytes == nullptr)) {
        lastErrorCode = SQLITE_MISUSE;
        lastError = std::string(sql) + ": bad blob";
        return false;
    }
    Statement statement;
    if (!prepare(sql, statement)) {
        return false;
    }
    for (int i = 0; i < keyCount; ++i) {
        // Placeholders count from 1 and the blob takes the one after the keys: for ChildShape, id
        // is 1, bodyId is 2 and data is 3. The column order in the SQL text must match the order
        // of the keys.
        const int rc = sqlite3_bind_int64(statement.handle, i + 1, keys[i]);
        if (rc != SQLITE_OK) {
            return fail(rc, sql);
        }
    }
    // An empty record is stored as an empty blob, not as NULL.
    static const uint8_t none = 0;
    // A null pointer would be bound as NULL, so length 0 points at a byte that is not read.
    // SQLITE_TRANSIENT makes the library take its own copy of the bytes.
    const int rc = sqlite3_bind_blob(statement.handle, keyCount + 1, length > 0 ? bytes : &none, length,
                                     SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) {
        return fail(rc, sql);
    }
    return runToEnd(statement, sql);
}

// Writes a row in RigidBody and one in Bounds under the same id. No transaction is started here,
// so the two succeed or fail together only inside one held by the caller.
bool Database::writeRigidBody(int32_t id, const uint8_t* bytes, int32_t length) {
    const int64_t keys[] = {id};
    if (!writeBlobRow("INSERT OR REPLACE INTO RigidBody (id, data) VALUES (?, ?)", keys, 1, bytes, length)) {
        return false;
    }
    const char* bounds = "INSERT OR REPLACE INTO Bounds (id, minX, maxX, minY, maxY) VALUES(?, ?, ?, ?, ?)";
    Statement statement;
    if (!prepare(bounds, statement)) {
        return false;
    }
    int rc = sqlite3_bind_int64(statement.handle, 1, id);
    // Every body gets the same box from -1 to 1 on both axes, in the order minX, maxX, minY, maxY.
    // They fill placeholders 2 to 5, after the id, and the R-tree requires each minimum not to
    // exceed its maximum.
    const double values[] = {-1.0, 1.0, -1.0, 1.0};
    for (int i = 0; i < 4 && rc == SQLITE_OK; ++i) {
        rc = sqlite3_bind_double(statement.handle, i + 2, values[i]);
    }
    if (rc != SQLITE_OK) {
        return fail(rc, bounds);
    }
    return runToEnd(statement, bounds);
}

bool Database::writeChildShape(int32_t id, int32_t bodyId, const uint8_t* bytes, int32_t length) {
    const int64_t keys[] = {id, bodyId};
    return writeBlobRow("INSERT OR REPLACE INTO ChildShape (id, bodyId, data) VALUES(?, ?, ?)", keys, 2,
                        bytes, length);
}

bool Database::writeJoint(int32_t id, int32_t childShapeIdA, int32_t childShapeIdB, const uint8_t* bytes,
                          int32_t length) {
    const int64_t keys[] = {id, childShapeIdA, childShapeIdB};
    return writeBlobRow(
        "INSERT OR REPLACE INTO Joint (id, childShapeIdA, childShapeIdB, data) VALUES(?, ?, ?, ?)", keys, 3,
        bytes, length);
}

bool Database::writeController(int32_t id, const uint8_t* bytes, int32_t length) {
    const int64_t keys[] = {id};
    return writeBlobRow("INSERT OR REPLACE INTO Controller (id, data) VALUES(?, ?)", keys, 1, bytes, length);
}

bool Database::deleteRow(const char* sql, int32_t id) {
    return executeWithInt(sql, id);
}

bool Database::deleteRigidBody(int32_t id) {
    // Removes the same pair of rows that writeRigidBody makes. An id without a row still counts as
    // success, because a DELETE that matches nothing finishes normally. Child shapes of the body
    // have to be deleted with their own calls.
    return deleteRow("DELETE FROM RigidBody WHERE id=?", id) &&
           deleteRow("DELETE FROM Bounds WHERE id=?", id);
}

bool Database::deleteChildShape(int32_t id) {
    return deleteRow("DELETE FROM ChildShape WHERE id=?", id);
}

bool Database::deleteJoint(int32_t id) {
    return deleteRow("DELETE FROM Joint WHERE id=?", id);
}

bool Database::deleteController(int32_t id) {
    return deleteRow("DELETE FROM Controller WHERE id=?", id);
}

// ---- reads -----------------------------------------------------------------------------------

bool Database::appendRows(Statement& statement, bool withId, std::vector<int32_t>* ids, BitStream& stream,
                          const char* what) {
    // The SQL text must select "id, data" when withId is set and data alone otherwise.
    const int dataColumn = withId ? 1 : 0;
    for (;;) {
        if (const Step result = step(statement, what); result != Step::Row) {
            return result == Step::Done;
        }
        const int type = sqlite3_column_type(statement.handle, dataColumn);
        // A row of the wrong type is counted and passed over, so one bad row does not make the
        // rest unreadable. NULL data is accepted and becomes an empty record.
        if ((withId && sqlite3_column_type(statement.handle, 0) != SQLITE_INTEGER) ||
            (type != SQLITE_BLOB && type != SQLITE_NULL)) {
            ++skippedRows;
            continue;
        }
        const void* blob = sqlite3_column_blob(statement.handle, dataColumn);
        const int bytes = sqlite3_column_bytes(statement.handle, dataColumn);
        // The library returns a null pointer for an empty blob, so null is wrong only together
        // with a positive length.
        if (bytes > MaxBlobBytes || bytes < 0 || (bytes > 0 && blob == nullptr)) {
            ++skippedRows;
            continue;
        }
        // Added only after the row has passed all checks, so the ids stay in step with the
        // records: the nth id added belongs to the nth record written.
        if (withId && ids != nullptr) {
            ids->push_back(sqlite3_column_int(statement.handle, 0));
        }
        // The length counts its own two bytes: an empty record is written as 2 and a blob of 10
        // bytes as 12. It has 16 bits, so MaxBlobBytes must not exceed 65533.
        stream.write(static_cast<uint16_t>(bytes + 2));
        if (bytes > 0) {
            stream.writeAlignedBytes(static_cast<const uint8_t*>(blob), static_cast<uint32_t>(bytes));
        }
    }
}

// First step of loading: these ids are the keys for readChildShapes, whose ids in turn are the
// keys for readJoints and readControllers. After a failure the list and the stream keep what was
// appended before it.
bool Database::readRigidBodies(std::vector<int32_t>& bodyIds, BitStream& stream) {
    const char* sql = "SELECT id, data FROM RigidBody";
    Statement statement;
    return prepare(sql, statement) && appendRows(statement, true, &bodyIds, stream, sql);
}

bool Database::readByKeys(const char* sql, const std::vector<int32_t>& keys, bool withId,
                          std::vector<int32_t>* ids, BitStream& stream) {
    Statement statement;
    if (!prepare(sql, statement)) {
        return false;
    }
    // One read transaction for all keys: without it every key takes and drops the file lock.
    const bool ownTransaction = !inTransaction();
    if (ownTransaction && !execute("BEGIN TRANSACTION")) {
        return false;
    }
    bool ok = true;
    for (int32_t key : keys) {
        // One compiled statement serves all keys. Binding is refused while it is still running, so
        // the reset at the end of each pass must come before the next bind.
        const int rc = sqlite3_bind_int64(statement.handle, 1, key);
        if (rc != SQLITE_OK) {
            ok = fail(rc, sql);
            break;
        }
        if (!appendRows(statement, withId, ids, stream, sql)) {
            ok = false;
            break;
        }
        sqlite3_reset(statement.handle);
    }
    // Covers the early exits, which skip the reset in the loop; a repeated reset does no harm. A
    // statement stopped midway would still be reading when COMMIT runs.
    sqlite3_reset(statement.handle);
    // A transaction that the caller had already begun is left open for the caller to end.
    if (ownTransaction) {
        // Ending a read transaction changes nothing; the first failure's text is kept.
        const int code = lastErrorCode;
        const std::string text = lastError;
        if (!execute("COMMIT")) {
            ok = false;
        } else if (!ok) {
            lastErrorCode = code;
            lastError = text;
        }
    }
    return ok;
}

bool Database::readChildShapes(const std::vector<int32_t>& bodyIds, std::vector<int32_t>& childShapeIds,
                               BitStream& stream) {
    return readByKeys("SELECT id, data FROM ChildShape WHERE bodyId=?", bodyIds, true, &childShapeIds,
                      stream);
}

bool Database::readJoints(const std::vector<int32_t>& childShapeIds, std::vector<int32_t>& jointIds,
                          BitStream& stream) {
    // Matching one end only returns a joint once even when both its shapes are listed: a joint
    // from shape 7 to shape 9 is found through 7. If only 9 is listed, it is not returned.
    return readByKeys("SELECT id, data FROM Joint WHERE childShapeIdA=?", childShapeIds, true, &jointIds,
                      stream);
}

bool Database::readControllers(const std::vector<int32_t>& childShapeIds, BitStream& stream) {
    // The keys are child shape ids because a controller is looked up under the id of its shape. A
    // shape without a controller adds nothing and the records carry no id, so they cannot be
    // matched to the keys by position.
    return readByKeys("SELECT data FROM Controller WHERE id=?", childShapeIds, false, nullptr, stream);
}

// ---- players ---------------------------------------------------------------------------------

bool Database::writePlayer(uint64_t userId, const uint8_t* bytes, int32_t length) {
    // SQLite integers are signed, so ids from 2^63 upwards are stored as negative numbers.
    // readPlayer uses the same cast, which keeps the lookup consistent.
    const int64_t keys[] = {static_cast<int64_t>(userId)};
    return writeBlobRow("INSERT OR REPLACE INTO Player (userId, data) VALUES (?, ?)", keys, 1, bytes, length);
}

bool Database::readPlayers(BitStream& stream) {
    const char* sql = "SELECT data FROM Player";
    Statement statement;
    return prepare(sql, statement) && appendRows(statement, false, nullptr, stream, sql);
}

bool Database::readPlayer(uint64_t userId, BitStream& stream, bool& found) {
    found = false;
    const char* sql = "SELECT data FROM Player WHERE userId=?";
    Statement statement;
    if (!prepare(sql, statement)) {
        return false;
    }
    const int rc = sqlite3_bind_int64(statement.handle, 1, static_cast<int64_t>(userId));
    if (rc != SQLITE_OK) {
        return fail(rc, sql);
    }
    // appendRows does not tell how many rows it wrote, so growth of the stream is the sign. Even
    // an empty record writes its length and counts as found, while a skipped row leaves found
    // false.
    const uint32_t before = stream.getWriteOffset();
    if (!appendRows(statement, false, nullptr, stream, sql)) {
        return false;
    }
    found = stream.getWriteOffset() != before;
    return true;
}
