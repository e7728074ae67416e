/*
 * Finds the known files of a blueprint folder and converts the description file between JSON text
 * and the fields of a SteamWorkshopItem. The paths stored by the folder scan feed the other two
 * functions, which return false while the record's description path is empty. Reading checks size
 * and syntax before it touches the record, and writing builds the complete text before it hands it
 * to the file writer.
 */
#include "persistence/BlueprintDescription.h"

#include "app/settings/JsonFile.h"
#include "app/settings/TextFile.h"
#include "persistence/SteamWorkshopItem.h"

#include <json/value.h>
#include <json/writer.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace {

uint64_t readId(const Json::Value& root, const char* name) {
    const Json::Value& value = root[name];
    // A missing member, a negative number and a string all give 0, so a stored 0 cannot be told
    // from an absent id.
    return value.isUInt64() ? value.asUInt64() : 0;
}

std::wstring readText(const Json::Value& root, const char* name, const wchar_t* fallback) {
    const Json::Value& value = root[name];
    if (!value.isString()) {
        return fallback;
    }
    try {
        return utf8ToWide(value.asString());
    } catch (const std::range_error&) {
        // Text that cannot be converted counts like a missing member, so one bad string does not
        // reject the whole file.
        return fallback;
    }
}

} // namespace

void findBlueprintFiles(const std::filesystem::path& folder, SteamWorkshopItem& item) {
    std::error_code error;
    // Opening and stepping both report through the error code, so an unreadable folder ends the
    // loop without an exception. Paths found before the error stay in the record.
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (name == BlueprintFileName) {
            item.blueprintFile = entries->path();
        } else if (name == BlueprintDescriptionFileName) {
            item.descriptionFile = entries->path();
        } else if (name == BlueprintIconFileName) {
            item.iconFile = entries->path();
        }
    }
}

bool readBlueprintDescription(SteamWorkshopItem& item) {
    if (item.descriptionFile.empty()) {
        return false;
    }
    std::string text;
    if (!readTextFileWithin(item.descriptionFile, BlueprintDescriptionMaxBytes, text)) {
        return false;
    }
    const JsonFileResult file = parseJsonText(text, Json::objectValue);
    if (!file.ok()) {
        return false;
    }
    item.creatorId = readId(file.root, "creatorId");
    item.description = readText(file.root, "description", L"No description found");
    item.fileId = readId(file.root, "fileId");
    item.name = readText(file.root, "name", L"No name found");
    return true;
}

bool writeBlueprintDescription(const SteamWorkshopItem& item) {
    if (item.descriptionFile.empty()) {
        return false;
    }
    Json::Value root(Json::objectValue);
    try {
        root["creatorId"] = Json::UInt64(item.creatorId);
        root["description"] = wideToUtf8(item.description);
        root["fileId"] = Json::UInt64(item.fileId);
        root["name"] = wideToUtf8(item.name);
    } catch (const std::range_error&) {
        // The file has not been touched yet, so a failed conversion leaves the old one in place.
        return false;
    }
    // Names stay readable UTF-8 in the file rather than escapes.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    builder["emitUTF8"] = true;
    return writeTextFile(item.descriptionFile, Json::writeString(builder, root) + "\n");
}
