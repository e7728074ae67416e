/*
 * Reads JSON text and files into a result that holds a status, the root value and a description of
 * the problem, so that callers can tell a missing file from an unreadable or malformed one.
 * readJsonFile loads the text and hands it to parseJsonText, which turns parser exceptions into a
 * Malformed status. readJsonDataFile builds on both, reduces the outcome to a bool and can report
 * the failure to the console and the terminal. styledJsonText covers the opposite direction, from
 * value to text.
 */
#include "app/settings/JsonFile.h"

#include "app/console/GlobalHooks.h"
#include "app/console/PlayerMessages.h"
#include "app/settings/TextFile.h"

#include <json/reader.h>
#include <json/writer.h>

#include <exception>
#include <memory>

namespace {

// True for empty text too, so a file of nothing but white space counts as Missing rather than
// Malformed.
bool isBlank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

const char* describeType(Json::ValueType type) {
    switch (type) {
    case Json::nullValue:
        return "null";
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
        return "a number";
    case Json::stringValue:
        return "a text";
    case Json::booleanValue:
        return "true or false";
    case Json::arrayValue:
        return "an array";
    case Json::objectValue:
        return "an object";
    }
    return "a value";
}

// jsoncpp's CharReader in the grammar of the deprecated Json::Reader, which the settings and
// key-binding formats name: comments are allowed, trailing commas are not.
std::unique_ptr<Json::CharReader> makeReader() {
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["allowTrailingCommas"] = false;
    builder["strictRoot"] = false;
    builder["allowDroppedNullPlaceholders"] = false;
    builder["allowNumericKeys"] = false;
    builder["allowSingleQuotes"] = false;
    // Text after the first complete root value is ignored and does not fail the parse.
    builder["failIfExtra"] = false;
    builder["rejectDupKeys"] = false;
    builder["allowSpecialFloats"] = false;
    builder["collectComments"] = false;
    // Bounds the parser's recursion; passing the limit raises an exception, which parseJsonText
    // catches.
    builder["stackLimit"] = jsonNestingLimit;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

} // namespace

JsonFileResult parseJsonText(const std::string& text, Json::ValueType expectedRoot) {
    JsonFileResult result;
    if (isBlank(text)) {
        result.status = JsonFileStatus::Missing;
        return result;
    }
    std::string errors;
    bool parsed = false;
    try {
        parsed = makeReader()->parse(text.data(), text.data() + text.size(), &result.root, &errors);
    } catch (const std::exception& error) {
        // jsoncpp throws when the nesting passes its stack limit; nothing else of its failures
        // may leave the reader either.
        const std::string what = error.what();
        // The limit is recognised by the word "stackLimit" in jsoncpp's exception text; if that
        // wording changed, the raw message would be shown instead.
        errors =
            what.find("stackLimit") != std::string::npos
                ? "* Arrays and objects nest deeper than " + std::to_string(jsonNestingLimit) + " levels\n"
                : "* " + what + "\n";
        parsed = false;
    } catch (...) {
        errors = "* The JSON reader failed\n";
        parsed = false;
    }
    if (!parsed) {
        result.status = JsonFileStatus::Malformed;
        // A failed parse can leave a partly filled root, so it is reset and callers see null.
        result.root = Json::Value();
        // Malformed thus comes with a description even when the parser gave none.
        result.problem = errors.empty() ? "* The JSON reader failed\n" : errors;
        return result;
    }
    // Json::nullValue as the expected type switches this check off and accepts a root of whatever
    // type.
    if (expectedRoot != Json::nullValue && result.root.type() != expectedRoot) {
        result.status = JsonFileStatus::Malformed;
        // The message has to be built before the root is cleared, because it names the type that
        // was found.
        result.problem = std::string("* The file holds ") + describeType(result.root.type()) + " where " +
                         describeType(expectedRoot) + " belongs\n";
        result.root = Json::Value();
        return result;
    }
    result.status = JsonFileStatus::Read;
    return result;
}

JsonFileResult readJsonFile(const std::filesystem::path& path, Json::ValueType expectedRoot) {
    std::string text;
    std::error_code error;
    if (!readTextFile(path, text, error)) {
        JsonFileResult result;
        // Only a file that does not exist is Missing; other read errors become Unreadable and keep
        // the system's message, so callers do not mistake an existing file for an absent one.
        if (error == std::errc::no_such_file_or_directory) {
            result.status = JsonFileStatus::Missing;
        } else {
            result.status = JsonFileStatus::Unreadable;
            result.problem = error.message();
        }
        return result;
    }
    return parseJsonText(text, expectedRoot);
}

bool readJsonDataFile(const std::filesystem::path& path, Json::Value& root, bool report) {
    const std::string pathText = path.generic_string();
    JsonFileResult result = readJsonFile(path);
    // Cleared before the status is looked at, so after a failure the caller holds null and not its
    // earlier value.
    root = Json::Value();
    if (result.ok()) {
        root = std::move(result.root);
        return true;
    }
    if (!report) {
        return false;
    }
    // The hook receives the format and its argument separately, while the terminal gets the
    // finished text, so both arguments must describe the same message.
    auto say = [](const char* format, const std::string& argument, const std::string& formatted) {
        consolePrintfHook(format, argument.c_str());
        printToTerminal(formatted);
    };
    switch (result.status) {
    case JsonFileStatus::Missing:
        say("Failed to open file '%s':\n", pathText, "Failed to open file '" + pathText + "':\n");
        break;
    case JsonFileStatus::Unreadable:
        say("Failed to open file '%s':\n", pathText, "Failed to open file '" + pathText + "':\n");
        // Passing the problem through "%s" keeps percent signs in it from being read as format
        // directives. The system's message needs a line end here, whereas the Malformed texts
        // built above bring their own.
        say("%s", result.problem + "\n", result.problem + "\n");
        break;
    case JsonFileStatus::Malformed:
        say("Failed to parse file '%s':\n", pathText, "Failed to parse file '" + pathText + "':\n");
        say("%s", result.problem, result.problem);
        break;
    case JsonFileStatus::Read:
        break;
    }
    return false;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::string styledJsonText(const Json::Value& value) {
    Json::StyledWriter writer;
    return writer.write(value);
}
#pragma GCC diagnostic pop
