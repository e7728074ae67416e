#pragma once

#include <json/value.h>

#include <filesystem>
#include <string>

// The one reader of the game's JSON files: the player's settings and key bindings, the part
// database, the loading hints and every other JSON loader go through it. It reads the file
// with readTextFile (a UTF-8 byte-order mark is dropped, CRLF reads like LF) and parses it with
// jsoncpp in the grammar of Json::Reader (comments allowed, no trailing commas), and it never
// lets a failure of jsoncpp escape: a syntax error, nesting deeper than jsoncpp's limit (for
// which jsoncpp throws), a root of the wrong type and a file that cannot be read all come back
// as a status with a text that the loader puts into its own message.

enum class JsonFileStatus {
    // Parsed; the root holds the document.
    Read,
    // There is no file, or it holds nothing but blanks.
    Missing,
    // The file exists but cannot be read: no read permission, a folder, a read error.
    Unreadable,
    // The text is not usable JSON: a syntax error, nesting too deep, a root of another type
    // than the one asked for.
    Malformed,
};

struct JsonFileResult {
    JsonFileStatus status = JsonFileStatus::Missing;
    // The document when read; null otherwise.
    Json::Value root;
    // Unreadable: the system's reason ("Permission denied"). Malformed: the reader's messages
    // in jsoncpp's formatted style, each fault a "* " line followed by its text, every line
    // ending in '\n'. Empty otherwise.
    std::string problem;

    bool ok() const { return status == JsonFileStatus::Read; }
};

// The deepest nesting of arrays and objects that is read; deeper text is Malformed.
constexpr int jsonNestingLimit = 1000;

// Parses a text. expectedRoot Json::nullValue takes any root; Json::objectValue or
// Json::arrayValue make a root of another type Malformed. A blank text is Missing.
JsonFileResult parseJsonText(const std::string& text, Json::ValueType expectedRoot = Json::nullValue);

// Reads and parses a file (see parseJsonText).
JsonFileResult readJsonFile(const std::filesystem::path& path,
                            Json::ValueType expectedRoot = Json::nullValue);

// A value in the player files' layout: three spaces a level, an object's opening brace on its
// member's line, a final line break (the library's styled writer).
std::string styledJsonText(const Json::Value& value);

// A data file of the game (under ../Data), read for a loader that logs through the console
// print hooks: a missing or blank file logs "Failed to open file '%s':\n" with the path; a file
// that cannot be read logs the same line, then the reason; a file that does not parse logs
// "Failed to parse file '%s':\n" with the path, then the reader's messages. Each message also
// goes to standard error. False (root null) in those cases; with report false nothing is said.
bool readJsonDataFile(const std::filesystem::path& path, Json::Value& root, bool report = true);
