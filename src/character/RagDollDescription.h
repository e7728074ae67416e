#pragma once

#include "app/Vec3f.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// One pose of a character's ragdoll file ("../Data/Character/" + the description's "ragdoll"):
// the spheres that pose the skeleton while the character sits, each hanging from an earlier one
// by a cone-twist joint. Lengths are in model units (four times the world's).
//
// The file is checked as it is read: an entry whose parent is unknown, comes later or is the
// entry itself, one naming a bone the skeleton lacks, one without a sphere and one with numbers
// that are not finite and one with the name of an earlier entry are left out, each with a line
// in the game log; so are entries beyond
// MaxEntries. Main thread.
struct RagDollDescription {
    struct ConeTwist {
        Vec3f boneDir;
        Vec3f centerDir;
        Vec3f frontDir;
        // Degrees.
        float swing1 = 0.0f;
        float swing2 = 0.0f;
        float twist = 0.0f;
        float softness = 1.0f;
        float biasFactor = 0.3f;
        float relaxationFactor = 1.0f;
        float cfm = 0.0f;
        float erp = 0.1f;
    };

    struct Entry {
        std::string name;
        // Index of an earlier entry; -1 for a root.
        int32_t parent = -1;
        std::string bone;
        // The body's centre: that bone's position when offsetBone is set, else offset.
        std::string offsetBone;
        Vec3f offset;
        float radius = 0.5f;
        float mass = 1.0f;
        bool hasJoint = false;
        ConeTwist joint;
    };

    static constexpr size_t MaxEntries = 256;

    std::vector<Entry> entries;

    // Reads the pose from the file's text; hasBone tells whether the skeleton has a bone of that
    // name. False (no entries) when the file is missing or does not parse; a pose the file lacks
    // gives no entries and true.
    bool load(const std::filesystem::path& file, const std::string& pose,
              const std::function<bool(const std::string&)>& hasBone);
    // The same from text; `where` names the source in messages.
    bool parse(const std::string& text, const std::string& where, const std::string& pose,
               const std::function<bool(const std::string&)>& hasBone);

    // The entry of that name, or -1.
    int32_t find(const std::string& name) const;
};
