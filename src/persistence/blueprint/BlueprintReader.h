#pragma once

#include "objects/geometry/Vec3i.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace Json {
class Value;
}
class BlueprintObjects;
class ControllerBase;
class Joint;

// The two readers that turn a parsed blueprint document into live objects of the host's
// registry, joints first, then bodies with their parts and interactive parts. They check the
// document as they go and stop at the first problem with a status of BlueprintBuildResult: 4
// for an inconsistent document, 6 for a part the part database cannot make. Objects made
// before the stop stay registered and listed in the record, for the builder to remove. A
// malformed uuid or a JSON value of a type that cannot be converted throws (the builders turn
// that into status 3).
//
// Everything is read as untrusted: every position lies within the lift's cell limit, every
// block size is one the part database accepts, every reference names an object of the same
// document, every link is one the interactive part takes, and every joint ends up held by the
// parts it names.

// One joint of the document: the joint made for it, the part indices of its two ends (-1
// none) and its box in cells.
struct BlueprintJointEntry {
    std::shared_ptr<Joint> joint;
    int32_t childA = -1;
    int32_t childB = -1;
    Vec3i size;
};

struct BlueprintTables {
    std::map<int32_t, BlueprintJointEntry> joints;
    std::map<int32_t, std::shared_ptr<ControllerBase>> controllers;
    // (source controller id, target controller id), made after the last body.
    std::set<std::pair<int32_t, int32_t>> outputs;
    // The part index of a part the part database could not make (status 6), else -1.
    int32_t failedPart = -1;
};

// An owner that means none: the bodies are world bodies (static, or dynamic by "type").
inline constexpr uint64_t BlueprintNoOwner = ~uint64_t(0);

// Decodes an axis code as the format stores it: the low eight bits as a signed byte; anything
// but the six unit codes gives the zero vector.
Vec3i blueprintAxis(int64_t code);

bool readBlueprintJoints(const Json::Value& root, BlueprintTables& tables, int32_t& status,
                         BlueprintObjects& record);
bool readBlueprintBodies(const Json::Value& root, BlueprintTables& tables, int32_t& status,
                         BlueprintObjects& record, uint64_t owner);
