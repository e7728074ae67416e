#pragma once

#include "app/settings/JsonFile.h"

#include <json/value.h>

#include <cstdint>
#include <filesystem>
#include <string>

// Typed reading of the members of one JSON object of a data file. A member that is missing
// or null gives the fallback; a member of the wrong type (text where a number belongs, a
// fraction or an out-of-range number where an integer belongs, a number that is not finite)
// also gives the fallback and records the first such fault, so that the caller can skip the
// whole entry instead of loading half of it.
class JsonFieldReader {
public:
    // A value that is not an object is a fault of its own ("not an object").
    explicit JsonFieldReader(const Json::Value& object);

    bool present(const char* key) const;
    std::string text(const char* key, const std::string& fallback);
    float number(const char* key, float fallback);
    int32_t integer(const char* key, int32_t fallback);
    bool boolean(const char* key, bool fallback);
    // The member when it is an object; null when missing or null, or (a fault) not an object.
    const Json::Value* object(const char* key);
    // The member when it is an array; null when missing or null, or (a fault) not an array.
    const Json::Value* array(const char* key);

    // Records a fault found by the caller (the first one is kept).
    void fail(const std::string& message);
    bool ok() const { return error.empty(); }
    const std::string& firstError() const { return error; }

private:
    const Json::Value* member(const char* key) const;

    const Json::Value& value;
    std::string error;
};

// readJsonDataFile (app/settings/JsonFile.h) reads and parses a data file for these loaders: the one
// JSON reader of the program, whose failures are logged as "Failed to open file '%s':\n" or
// "Failed to parse file '%s':\n" followed by the reader's messages.

// Names an entry of a list for a log line: "<what> <index>", followed by " (\"<name>\")" when
// the name is not empty.
std::string describeDataEntry(const char* what, unsigned index, const std::string& name);

// Logs one line about a skipped entry of a data file:
// "Skipped <entry> in file '<path>': <reason>\n".
void logSkippedEntry(const std::filesystem::path& path, const std::string& entry, const std::string& reason);
