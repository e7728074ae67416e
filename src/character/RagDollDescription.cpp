/*
 * Turns the JSON text of a ragdoll file into a flat list of spheres in which a parent stands
 * before its children. load reads the text and hands it to parse, which walks the chosen pose's
 * array, checks each item and appends the good ones. find resolves parent names against the
 * entries accepted so far, so the order of the file matters. A bad item is logged and left out,
 * while text that does not parse fails the whole call.
 */
#include "character/RagDollDescription.h"

#include "app/console/GlobalHooks.h"
#include "app/settings/JsonFile.h"
#include "app/settings/TextFile.h"

#include <json/value.h>

#include <cmath>

namespace {

void log(const std::string& text) {
    consolePrint(text.c_str());
}

// A number member; `fallback` when absent. False when present but not a finite number.
bool readNumber(const Json::Value& object, const char* key, float fallback, float& out) {
    const Json::Value& value = object.isObject() ? object[key] : Json::Value::nullSingleton();
    // A key that holds JSON null counts as absent and takes the fallback too.
    if (value.isNull()) {
        out = fallback;
        return true;
    }
    if (!value.isNumeric()) {
        return false;
    }
    // Narrowing to float can overflow: 1e300 becomes infinity and is refused by the test below.
    out = value.asFloat();
    return std::isfinite(out);
}

// Succeeds with zeros when the key is absent, and missing components are 0: {"x": 2} gives (2, 0,
// 0). An array is refused. After a failure `out` may hold the components read before the bad one.
bool readVector(const Json::Value& object, const char* key, Vec3f& out) {
    const Json::Value& value = object.isObject() ? object[key] : Json::Value::nullSingleton();
    out = Vec3f();
    if (value.isNull()) {
        return true;
    }
    if (!value.isObject()) {
        return false;
    }
    return readNumber(value, "x", 0.0f, out.x) && readNumber(value, "y", 0.0f, out.y) &&
           readNumber(value, "z", 0.0f, out.z);
}

std::string stringMember(const Json::Value& object, const char* key) {
    // Absent and wrongly typed members both come back empty, so a caller that must tell them apart
    // checks the member itself, as parse does for "parent".
    const Json::Value& value = object[key];
    return value.isString() ? value.asString() : std::string();
}

} // namespace

int32_t RagDollDescription::find(const std::string& name) const {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name == name) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

bool RagDollDescription::load(const std::filesystem::path& file, const std::string& pose,
                              const std::function<bool(const std::string&)>& hasBone) {
    entries.clear();
    const std::string text = readTextFile(file);
    // An existing but empty file takes this path as well.
    if (text.empty()) {
        log("Failed to open file: " + wideToUtf8(file) + "\n");
        return false;
    }
    return parse(text, wideToUtf8(file), pose, hasBone);
}

bool RagDollDescription::parse(const std::string& text, const std::string& where, const std::string& pose,
                               const std::function<bool(const std::string&)>& hasBone) {
    entries.clear();
    const JsonFileResult file = parseJsonText(text);
    if (!file.ok()) {
        log("Failed to parse file '" + where + "':\n" + file.problem);
        return false;
    }
    const Json::Value& root = file.root;
    // The const lookups add nothing to the tree. An absent pose and a pose without "ragdoll" both
    // end up as a non-array, which counts as success with no entries.
    const Json::Value& list =
        root.isObject() && root[pose].isObject() ? root[pose]["ragdoll"] : Json::Value::nullSingleton();
    if (!list.isArray()) {
        return true;
    }
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        const Json::Value& item = list[i];
        // The number in the message is the position in the file, not the index in `entries`. If
        // item 1 is left out, item 2 becomes entries[1] but is still reported as 2.
        const auto skip = [&](const std::string& why) {
            log("Ragdoll '" + where + "', pose '" + pose + "': entry " + std::to_string(i) +
                " left out: " + why + "\n");
        };
        // The limit counts accepted entries, and the loop ends here, so the rest of the file gets
        // a single message.
        if (entries.size() == MaxEntries) {
            skip("more than " + std::to_string(MaxEntries) + " entries");
            break;
        }
        if (!item.isObject()) {
            skip("not an object");
            continue;
        }
        Entry entry;
        entry.name = stringMember(item, "name");
        const std::string parent = stringMember(item, "parent");
        // A "parent" that is present but not a string, null included, is refused rather than read
        // as a root. An empty string does make a root.
        if (item.isMember("parent") && !item["parent"].isString()) {
            skip("its parent is not a name");
            continue;
        }
        if (!parent.empty()) {
            if (parent == entry.name) {
                skip("it hangs from itself");
                continue;
            }
            entry.parent = find(parent);
            // Children of a left-out entry land here too, unless an accepted entry has the same
            // name, so dropping one sphere drops the branch below it.
            if (entry.parent < 0) {
                skip("its parent '" + parent + "' is not an earlier entry");
                continue;
            }
        }
        entry.bone = stringMember(item, "bone");
        if (!hasBone(entry.bone)) {
            skip("the skeleton has no bone '" + entry.bone + "'");
            continue;
        }
        // The offset has two forms: an object with a "bone" name, whose x, y and z are then
        // ignored, or a plain vector.
        const Json::Value& offset = item["offset"];
        if (offset.isObject() && offset["bone"].isString()) {
            entry.offsetBone = offset["bone"].asString();
            if (!hasBone(entry.offsetBone)) {
                skip("the skeleton has no bone '" + entry.offsetBone + "'");
                continue;
            }
        } else if (!readVector(item, "offset", entry.offset)) {
            skip("its offset is not a vector");
            continue;
        }
        const Json::Value& shape = item["shape"];
        if (!shape.isObject() || !shape["sphere"].isObject()) {
            skip("it has no sphere");
            continue;
        }
        // A sphere without a radius gets 0.5; 0 and -1 are refused. The mass below may be 0.
        if (!readNumber(shape["sphere"], "radius", 0.5f, entry.radius) || !(entry.radius > 0.0f)) {
            skip("its radius is not a positive number");
            continue;
        }
        if (!readNumber(item, "mass", 1.0f, entry.mass) || entry.mass < 0.0f) {
            skip("its mass is not a number of zero or more");
            continue;
        }
        const Json::Value& joint = item["joint"];
        // A root has nothing to be joined to, so its "coneTwist" is ignored. A child without one
        // is kept with hasJoint false.
        if (entry.parent >= 0 && joint.isObject() && joint["coneTwist"].isObject()) {
            const Json::Value& cone = joint["coneTwist"];
            ConeTwist& c = entry.joint;
            if (!readVector(cone, "boneDir", c.boneDir) || !readVector(cone, "centerDir", c.centerDir) ||
                !readVector(cone, "frontDir", c.frontDir) || !readNumber(cone, "swing1", 0.0f, c.swing1) ||
                !readNumber(cone, "swing2", 0.0f, c.swing2) || !readNumber(cone, "twist", 0.0f, c.twist) ||
                !readNumber(cone, "softness", 1.0f, c.softness) ||
                !readNumber(cone, "biasFactor", 0.3f, c.biasFactor) ||
                !readNumber(cone, "relaxationFactor", 1.0f, c.relaxationFactor) ||
                !readNumber(cone, "cfm", 0.0f, c.cfm) || !readNumber(cone, "erp", 0.1f, c.erp)) {
                skip("its joint holds a value that is not a finite number");
                continue;
            }
            entry.hasJoint = true;
        }
        // Checked last, so only accepted entries claim a name: an item may reuse the name of one
        // that was left out. The empty name counts as well, so a second nameless entry is refused.
        if (find(entry.name) >= 0) {
            skip("an earlier entry has its name '" + entry.name + "'");
            continue;
        }
        entries.push_back(std::move(entry));
    }
    return true;
}
