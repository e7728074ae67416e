#pragma once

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

// Reads and parses a data file. A missing file or one without any text logs "Failed to open file '%s':\n";
// a file that does not parse logs "Failed to parse file '%s':\n" and then the reader's
// messages; both give false. With logFailures false nothing is logged.
bool readJsonDataFile(const std::filesystem::path& path, Json::Value& root, bool logFailures = true);

// Names an entry of a list for a log line: "<what> <index>", followed by " (\"<name>\")" when
// the name is not empty.
std::string describeDataEntry(const char* what, unsigned index, const std::string& name);

// Logs one line about a skipped entry of a data file:
// "Skipped <entry> in file '<path>': <reason>\n".
void logSkippedEntry(const std::filesystem::path& path, const std::string& entry, const std::string& reason);
