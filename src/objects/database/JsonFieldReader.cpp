/*
 * Reads typed members out of one JSON object and builds the log lines for entries that are left
 * out. The typed getters look a member up through one shared function, then test its type, and a
 * mismatch goes to the error text, which keeps the first message. A caller reads its members one
 * after another and asks once at the end whether the entry is usable.
 */
#include "objects/database/JsonFieldReader.h"

#include "app/console/GlobalHooks.h"

#include <cmath>

// The value is kept by reference, so the JSON document must outlive the reader and the pointers it
// hands out.
JsonFieldReader::JsonFieldReader(const Json::Value& object) : value(object) {
    if (!value.isObject()) {
        error = "not an object";
    }
}

const Json::Value* JsonFieldReader::member(const char* key) const {
    // The jsoncpp find throws on a value such as an array or a text, so a reader over a non-object
    // answers "missing" for every key instead.
    if (!value.isObject()) {
        return nullptr;
    }
    const Json::Value* found = value.find(key, key + std::char_traits<char>::length(key));
    if (found == nullptr || found->isNull()) {
        return nullptr;
    }
    return found;
}

bool JsonFieldReader::present(const char* key) const {
    return member(key) != nullptr;
}

void JsonFieldReader::fail(const std::string& message) {
    // An empty error text means "no fault", so a message passed in here must not be empty.
    if (error.empty()) {
        error = message;
    }
}

std::string JsonFieldReader::text(const char* key, const std::string& fallback) {
    const Json::Value* v = member(key);
    if (v == nullptr) {
        return fallback;
    }
    if (!v->isString()) {
        fail(std::string("\"") + key + "\" is not a text");
        return fallback;
    }
    return v->asString();
}

float JsonFieldReader::number(const char* key, float fallback) {
    const Json::Value* v = member(key);
    if (v == nullptr) {
        return fallback;
    }
    // Whole numbers pass isDouble too, so 500 is as good as 500.0. The float test catches values
    // that are finite only as a double, such as 1e39.
    if (!v->isDouble() || !std::isfinite(v->asDouble()) || !std::isfinite(v->asFloat())) {
        fail(std::string("\"") + key + "\" is not a finite number");
        return fallback;
    }
    return v->asFloat();
}

int32_t JsonFieldReader::integer(const char* key, int32_t fallback) {
    const Json::Value* v = member(key);
    if (v == nullptr) {
        return fallback;
    }
    // A number written as 3.0 passes as the integer 3; 3.5 does not.
    if (!v->isInt()) {
        fail(std::string("\"") + key + "\" is not a 32-bit integer");
        return fallback;
    }
    return v->asInt();
}

bool JsonFieldReader::boolean(const char* key, bool fallback) {
    const Json::Value* v = member(key);
    if (v == nullptr) {
        return fallback;
    }
    if (!v->isBool()) {
        fail(std::string("\"") + key + "\" is not true or false");
        return fallback;
    }
    return v->asBool();
}

const Json::Value* JsonFieldReader::object(const char* key) {
    const Json::Value* v = member(key);
    if (v != nullptr && !v->isObject()) {
        fail(std::string("\"") + key + "\" is not an object");
        return nullptr;
    }
    return v;
}

const Json::Value* JsonFieldReader::array(const char* key) {
    const Json::Value* v = member(key);
    if (v != nullptr && !v->isArray()) {
        fail(std::string("\"") + key + "\" is not an array");
        return nullptr;
    }
    return v;
}

void logSkippedEntry(const std::filesystem::path& path, const std::string& entry, const std::string& reason) {
    const std::string line =
        "Skipped " + entry + " in file '" + path.generic_string() + "': " + reason + "\n";
    consolePrint(line.c_str());
}

std::string describeDataEntry(const char* what, unsigned index, const std::string& name) {
    std::string entry = std::string(what) + " " + std::to_string(index);
    if (!name.empty()) {
        entry += " (\"" + name + "\")";
    }
    return entry;
}
