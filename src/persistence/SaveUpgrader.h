#pragma once

#include "objects/database/ItemUuid.h"

#include <cstdint>
#include <filesystem>
#include <map>

class BitStream;

// Converts the records of an older world file (save versions 1 to 10) to the current layout.
//
// Older files name parts, block materials and quickbar items by small integer ids; the current
// layout names them by item uuid. The table from legacy id to uuid is built from the part
// database's JSON files (see loadLegacyIds) plus the six tools' fixed ids 20000 to 20005.
//
// Record streams are those of the world file's reads: per record a u16 length (the blob's bytes
// + 2), then the blob: kind, type id, op, the u32 id, for a child shape its body's id, for a
// joint its two child shapes' ids, then the object's data. The header and the parent ids are
// carried over; the data is converted step by step from the file's version:
//   child shapes    below 8: axes as integer vectors, colour before the body id
//                   8 and 9: axes as one-byte codes, colour after the position
//                   10:      both axis codes in one packed byte at the end
//                   11:      the legacy shape (or block material) id becomes the item uuid
//   dynamic bodies  below 10: a 64-byte transform becomes rotation, origin and a tag byte
//   joints          10 and below: the legacy shape id becomes the item uuid
//   thrusters       below 7: the seven power levels are added
//   sensors         below 9: the second value goes, mode bits are added
//   tone blocks     below 9: the volume byte is added
//   players         10 and below: the 64-byte record becomes the 200-byte one, quickbar ids
//                   becoming uuids (nil for an id the table does not know)
//
// Everything read is untrusted: a record whose framing is broken ends its stream, and a record
// that is too short for its old layout or of another kind than its stream is left out and
// counted (getSkippedRecords); records of classes whose layout did not change are carried over
// as they are (the loader judges them). A legacy id that the table does not know throws
// std::invalid_argument with a text for the player: converting without it would lose the part.
class SaveUpgrader {
public:
    static constexpr int32_t TargetVersion = 11;
    // The newest version that still names things by legacy ids.
    static constexpr int32_t LastLegacyIdVersion = 10;
    static constexpr uint32_t LegacyPlayerBytes = 64;

    // Stores the version; builds the legacy id table from `dataFolder` (the folder of
    // basicmaterials.json, shapesets.json and ShapeSets/) when the version is 10 or less.
    explicit SaveUpgrader(int32_t version,
                          const std::filesystem::path& dataFolder = "../Data/Objects/Database");

    // Builds `legacyIds`: the tools, then the basic materials (their legacy_id, else id, minus
    // one), then the shape sets' items (legacy_id, else id). A key keeps the first uuid stored
    // under it. A missing or unparsable file adds nothing; an element whose id or uuid cannot
    // be read throws std::invalid_argument "Missing UUID for shape in <file>".
    void loadLegacyIds(const std::filesystem::path& dataFolder);

    // Converts every record of the four object streams (index = kind: 0 bodies, 1 child
    // shapes, 2 joints, 3 controllers), each from its read offset to its end, appending to the
    // matching output stream. Returns the version reached (11).
    int32_t upgradeLegacyShapeIds(BitStream (&input)[4], BitStream (&output)[4]);
    // Converts every player record; nothing to do (returns 11 at once) above version 10.
    int32_t upgradePlayers(BitStream& input, BitStream& output);

    // One record's data of `bytes` bytes from the input's read offset (which moves past them)
    // appended to the output in the new layout. False, with the output as it was, when the
    // data is too short for the old layout. Throw for an unknown legacy id.
    bool upgradeBody(int32_t version, uint8_t typeId, uint32_t bytes, BitStream& input, BitStream& output);
    bool upgradeChildShape(int32_t version, uint8_t typeId, uint32_t bytes, BitStream& input,
                           BitStream& output);
    bool upgradeJoint(int32_t version, uint8_t typeId, uint32_t bytes, BitStream& input, BitStream& output);
    bool upgradeController(int32_t version, uint8_t typeId, uint32_t bytes, BitStream& input,
                           BitStream& output);
    bool upgradePlayer(int32_t version, uint32_t bytes, BitStream& input, BitStream& output);

    int32_t getVersion() const { return version; }
    const std::map<int32_t, ItemUuid>& getLegacyIds() const { return legacyIds; }
    // Records left out since the upgrader was made.
    uint64_t getSkippedRecords() const { return skippedRecords; }
    // Records converted (or carried over) since the upgrader was made.
    uint64_t getConvertedRecords() const { return convertedRecords; }

private:
    // The uuid of a legacy id, or throws with `what` and the id.
    const ItemUuid& lookUp(int32_t legacyId, const char* what) const;

    int32_t version;
    std::map<int32_t, ItemUuid> legacyIds;
    uint64_t skippedRecords = 0;
    uint64_t convertedRecords = 0;
};
