#pragma once

#include "net/ReplicationTestSupport.h"
#include "persistence/Database.h"
#include "persistence/DatabaseManager.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace savetest {

inline std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A second connection to a world file, outside the classes under test, to look at the file or
// to change it behind their back.
class RawConnection {
public:
    explicit RawConnection(const std::filesystem::path& path) {
        if (sqlite3_open_v2(path.string().c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << path;
        }
    }
    ~RawConnection() { sqlite3_close(handle); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Runs statements; false (and a test failure unless `mayFail`) when one fails.
    bool exec(const std::string& sql, bool mayFail = false) {
        char* error = nullptr;
        const int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error);
        if (rc != SQLITE_OK && !mayFail) {
            ADD_FAILURE() << sql << ": " << (error != nullptr ? error : "?");
        }
        sqlite3_free(error);
        return rc == SQLITE_OK;
    }

    // Every row of a query, its columns as text ("NULL" for a NULL) joined by '|'.
    std::vector<std::string> rows(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(handle);
            return out;
        }
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                if (i > 0) {
                    row += "|";
                }
                const unsigned char* text = sqlite3_column_text(statement, i);
                row += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
            }
            out.push_back(row);
        }
        if (rc != SQLITE_DONE) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(handle);
        }
        sqlite3_finalize(statement);
        return out;
    }

    std::string one(const std::string& sql) {
        const auto all = rows(sql);
        return all.empty() ? std::string("<no row>") : all.back();
    }

    sqlite3* handle = nullptr;
};

// The host's side of a saved world: registry, replication manager and the save writer, driven
// in the host's frame order.
class SavedWorld {
public:
    SavedWorld() { writer.createDatabase(); }

    // Update phase: the registry hands its changes to the replication manager, the writer
    // records them, then the round is closed as the server does after its sends.
    void frame(float dt = 0.016f) {
        host.registry().synchronizedUpdate(0.0f);
        writer.update(dt, false);
        host.manager.afterCreatesSent();
    }
    // Synchronise phase: the writer collects the objects whose state is due, then the state
    // messages go out.
    void synchronize() {
        writer.addChangedObjects();
        host.manager.afterStateUpdatesSent();
    }
    // End of hosting.
    bool finish() {
        host.registry().synchronizedUpdate(0.0f);
        writer.update(0.0f, true);
        host.manager.afterCreatesSent();
        return writer.waitUntilIdle();
    }

    repltest::Host host;
    DatabaseManager writer;
};

} // namespace savetest
