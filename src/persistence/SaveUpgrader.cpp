/*
 * Converts the object records and player blocks of an older world file to the current layout, from
 * input streams to output streams. The constructor fills a table from legacy shape ids to uuids
 * when the version needs one, and the converters look ids up in it. upgradeLegacyShapeIds walks
 * the framing of four record streams, one per kind, and passes each record's data to that kind's
 * converter; upgradePlayers does the same for player blocks. A damaged record is taken back out of
 * the output and counted in skippedRecords, while an object with an unknown legacy id throws and
 * ends the conversion.
 */
#include "persistence/SaveUpgrader.h"

#include "app/settings/JsonFile.h"
#include "character/CharacterSaveData.h"
#include "net/ObjectBlockHeader.h"
#include "objects/database/ToolItemUuids.h"
#include "objects/geometry/Float4Record.h"
#include "objects/geometry/TransformRecord.h"
#include "objects/geometry/Vec3i.h"
#include "objects/model/NetObj.h"
#include "platform/peer/BitStream.h"

#include <LinearMath/btTransform.h>

#include <array>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Network class ids of the interactive parts whose data changed.
constexpr uint8_t SensorTypeId = 12;
constexpr uint8_t ThrusterTypeId = 13;
constexpr uint8_t ToneTypeId = 16;

// The tool at index i of toolItemUuids has the legacy id 20000 + i, so the order of that array is
// part of the old file format.
constexpr int32_t FirstToolLegacyId = 20000;

// The seven power levels (force, fuel use) a thruster of an older file gets.
constexpr std::array<std::array<float, 2>, 7> thrusterLevels = {{{2222.22f, 59.2592f},
                                                                 {3333.33f, 88.8889f},
                                                                 {5000.0f, 133.333f},
                                                                 {7500.0f, 200.0f},
                                                                 {11250.0f, 300.0f},
                                                                 {16875.0f, 450.0f},
                                                                 {25312.5f, 675.0f}}};
// Must stay equal to the size of thrusterLevels: it is written as the count in front of the pairs,
// and a reader would lose its place if the two differed. The stream takes the width of a value
// from its type, so the uint8_t here makes it one byte in the file.
constexpr uint8_t thrusterLevelCount = 7;
constexpr uint8_t thrusterDefaultLevel = 3;
constexpr uint8_t sensorDefaultRange = 10;
constexpr uint8_t toneDefaultVolume = 50;

// A player of version 10 and below: the memory image of this record, stored as one block in
// reverse byte order (so the padding comes first).
struct LegacyPlayerRecord {
    uint64_t owner;
    float position[3];
    float velocity[3];
    float yaw;
    float pitch;
    uint16_t quickbar[10];
    uint8_t padding[4];
};
// The fields take 8 + 12 + 12 + 4 + 4 + 20 + 4 = 64 bytes. The explicit padding fills the struct
// up to its 8-byte alignment, so no hidden bytes shift the fields against the stored block.
static_assert(sizeof(LegacyPlayerRecord) == SaveUpgrader::LegacyPlayerBytes);
// The record is filled as raw bytes from the stream, which is only defined for a trivially
// copyable type.
static_assert(std::is_trivially_copyable_v<LegacyPlayerRecord>);

// Bytes between a record's header and its data.
uint32_t parentIdBytes(int32_t kind) {
    // A child shape has one 4-byte parent id, its body's, and a joint has two, those of child
    // shapes A and B. These bytes count in the record's length but are not part of the data the
    // converters get.
    return kind == NetObjKindChildShape ? 4u : (kind == NetObjKindJoint ? 8u : 0u);
}

// Reads one layout field after the other; the first read that runs short makes every later one
// fail too.
class FieldReader {
public:
    explicit FieldReader(const std::vector<uint8_t>& bytes) : stream(bytes.data(), bytes.size(), false) {}

    template <class T>
    T next() {
        // Once a read has failed, later calls skip the stream and return a zeroed value. Callers
        // can therefore read a whole layout in a row and test good() once, but must do so before
        // they use the values.
        T value{};
        ok = ok && stream.read(value);
        return value;
    }
    void skip(uint32_t count) { ok = ok && stream.ignoreBytes(count); }
    bool good() const { return ok; }
    // Lets a caller compare a count found in the data with what is really left before it allocates
    // memory for it.
    uint32_t unreadBits() const { return stream.getNumberOfUnreadBits(); }

private:
    BitStream stream;
    bool ok = true;
};

// A child shape's fields in the layouts that still name legacy shape ids (up to version 10).
struct LegacyChildShape {
    uint32_t id = 0;
    uint32_t shapeId = 0;
    // Blocks only.
    uint32_t material = 0;
    uint32_t bodyId = 0;
    Vec3i position{};
    uint32_t colour = 0;
    // Blocks only.
    Vec3i bounds{};
    // Parts only: z axis code + 4 high, x axis code + 4 low.
    uint8_t axes = 0;

    // Shape id 0 marks a block, whose look comes from its material id; any other value names a
    // part. The optional fields depend on this, so shapeId has to be read before them.
    bool block() const { return shapeId == 0; }
};

uint8_t packAxes(int8_t xCode, int8_t zCode) {
    // Adding 4 makes negative axis codes storable in four bits. Codes x = 1 and z = 3 give (3 + 4)
    // * 16 + (1 + 4) = 117; x = -1 and z = -3 give 1 * 16 + 3 = 19.
    return static_cast<uint8_t>((int32_t(zCode) + 4) * 16 + (int32_t(xCode) + 4));
}

// The fields from the shape id to a block's bounds, as versions 8 to 10 lay them out.
void readChildShapeFields(FieldReader& read, LegacyChildShape& shape) {
    shape.shapeId = read.next<uint32_t>();
    // The value is dropped, but it has to be read to reach the fields behind it.
    read.next<uint32_t>(); // no longer stored
    if (shape.block()) {
        shape.material = read.next<uint32_t>();
    }
    shape.bodyId = read.next<uint32_t>();
    shape.position = read.next<Vec3i>();
    shape.colour = read.next<uint32_t>();
    if (shape.block()) {
        shape.bounds = read.next<Vec3i>();
    }
}

// Below version 8 the axes are whole vectors and the colour stands before the position; versions
// 8 and 9 store the two axis codes after the id; version 10 packs them into one byte at the end.
bool readChildShape(int32_t fileVersion, const std::vector<uint8_t>& data, LegacyChildShape& shape) {
    // The version alone selects the layout, since the data holds no mark of its own. A wrong
    // version would still read numbers, only from the wrong places.
    FieldReader read(data);
    shape.id = read.next<uint32_t>();
    if (fileVersion < 8) {
        read.skip(12);
        const auto xAxis = read.next<Vec3i>();
        const auto zAxis = read.next<Vec3i>();
        shape.shapeId = read.next<uint32_t>();
        shape.colour = read.next<uint32_t>();
        read.next<uint32_t>(); // no longer stored
        if (shape.block()) {
            read.skip(12);
            shape.material = read.next<uint32_t>();
        }
        shape.bodyId = read.next<uint32_t>();
        shape.position = read.next<Vec3i>();
        if (shape.block()) {
            shape.bounds = read.next<Vec3i>();
        } else {
            // The two axis vectors are reduced to their codes here, so this oldest layout ends up
            // with the same packed byte as the later ones.
            shape.axes =
                packAxes(static_cast<int8_t>(xAxis.toAxisCode()), static_cast<int8_t>(zAxis.toAxisCode()));
        }
    } else if (fileVersion < 10) {
        const auto xCode = read.next<int8_t>();
        const auto zCode = read.next<int8_t>();
        readChildShapeFields(read, shape);
        // The codes stand in the data for blocks too and must be read, but a block has no use for
        // them and its axes stay 0.
        shape.axes = shape.block() ? 0 : packAxes(xCode, zCode);
    } else {
        readChildShapeFields(read, shape);
        // Only a part has the closing byte. Reading it for a block would run past the end of its
        // data and make a good record fail.
        shape.axes = shape.block() ? 0 : read.next<uint8_t>();
    }
    return read.good();
}

// Reads the whole data of one record (byte-aligned) from the input.
bool takeBytes(BitStream& input, uint32_t bytes, std::vector<uint8_t>& out) {
    out.resize(bytes);
    // An empty record counts as read, without asking the stream for zero bytes. The size comes
    // from a 16-bit length field, so the resize stays below 64 KiB.
    return bytes == 0 || input.readAlignedBytes(out.data(), bytes);
}

void putBytes(BitStream& output, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) {
        output.writeAlignedBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
}

// Copied means the data is already in the output, so the caller must not write it again. Callers
// return `taken == Taken::Copied` for the first two states, which turns Failed into false.
enum class Taken { Failed, Copied, ToConvert };

// Reads one record's data; a record that stays as it is (`unchanged`) is written on at once.
Taken takeRecord(BitStream& input, uint32_t bytes, bool unchanged, BitStream& output,
                 std::vector<uint8_t>& data) {
    if (!takeBytes(input, bytes, data)) {
        return Taken::Failed;
    }
    if (unchanged) {
        putBytes(output, data);
        return Taken::Copied;
    }
    return Taken::ToConvert;
}

} // namespace

SaveUpgrader::SaveUpgrader(int32_t version_, const std::filesystem::path& dataFolder) : version(version_) {
    // Newer files need no table: their child shapes, joints and players are copied before any
    // lookup, so it may stay empty.
    if (version <= LastLegacyIdVersion) {
        loadLegacyIds(dataFolder);
    }
}

void SaveUpgrader::loadLegacyIds(const std::filesystem::path& dataFolder) {
    for (size_t i = 0; i < toolItemUuids.size(); ++i) {
        // The tools go in first, and emplace keeps an entry that exists. A list read later that
        // repeats one of these ids does not replace the tool, and among the lists the first one
        // read wins.
        legacyIds.emplace(FirstToolLegacyId + int32_t(i), toolItemUuids[i]);
    }

    // Adds the elements of one list; basic materials are stored one lower than they are written.
    const auto addItems = [this](const Json::Value& list, int64_t offset, const std::filesystem::path& file) {
        if (!list.isArray()) {
            return;
        }
        const std::string missing = "Missing UUID for shape in " + file.string();
        for (const Json::Value& item : list) {
            if (!item.isObject()) {
                continue;
            }
            // An item with neither key has no legacy id and is passed over; one that has an id but
            // no valid uuid is an error. When both keys are present, legacy_id is used.
            const char* key =
                item.isMember("legacy_id") ? "legacy_id" : (item.isMember("id") ? "id" : nullptr);
            if (key == nullptr) {
                continue;
            }
            const Json::Value& idValue = item[key];
            if (!idValue.isInt()) {
                throw std::invalid_argument(missing);
            }
            // Computed in 64 bits, because an id at the lowest int32_t value with offset -1 would
            // overflow in 32. The range check below then refuses it. No upper check is needed, as
            // the offsets are 0 or -1.
            const int64_t legacyId = int64_t(idValue.asInt()) + offset;
            const Json::Value& uuidValue = item["uuid"];
            const std::optional<ItemUuid> uuid =
                uuidValue.isString() ? parseItemUuid(uuidValue.asString()) : std::nullopt;
            if (!uuid || legacyId < std::numeric_limits<int32_t>::min()) {
                throw std::invalid_argument(missing);
            }
            legacyIds.emplace(static_cast<int32_t>(legacyId), *uuid);
        }
    };

    const std::filesystem::path materialsFile = dataFolder / "basicmaterials.json";
    const JsonFileResult materials = readJsonFile(materialsFile, Json::objectValue);
    if (materials.ok()) {
        // With the offset -1 a material listed as 1 is entered as 0, the number a block stores for
        // it.
        addItems(materials.root["basicMaterialList"], -1, materialsFile);
    }

    const JsonFileResult sets = readJsonFile(dataFolder / "shapesets.json", Json::objectValue);
    // A file that cannot be read adds no entries and raises no error here. The gap shows later,
    // when lookUp meets an id that is not in the table.
    if (!sets.ok() || !sets.root["shapeSetList"].isArray()) {
        return;
    }
    for (const Json::Value& name : sets.root["shapeSetList"]) {
        if (!name.isString()) {
            continue;
        }
        const std::filesystem::path setFile = dataFolder / "ShapeSets" / name.asString();
        const JsonFileResult set = readJsonFile(setFile, Json::objectValue);
        if (set.ok()) {
            addItems(set.root["itemlist"], 0, setFile);
        }
    }
}

const ItemUuid& SaveUpgrader::lookUp(int32_t legacyId, const char* what) const {
    const auto found = legacyIds.find(legacyId);
    // Throws instead of returning false: a false would drop just this one object, while an unknown
    // id stops the whole conversion with a message that names it.
    if (found == legacyIds.end()) {
        throw std::invalid_argument(std::string("Failed to upgrade ") + what +
                                    ". Missing UUID for Shape ID " + std::to_string(legacyId));
    }
    return found->second;
}

int32_t SaveUpgrader::upgradeLegacyShapeIds(BitStream (&input)[4], BitStream (&output)[4]) {
    for (int32_t kind = 0; kind < 4; ++kind) {
        BitStream& in = input[kind];
        BitStream& out = output[kind];
        ObjectBlockHeader header;
        for (;;) {
            if (!readObjectBlockHeader(in, header)) {
                // A record cut short is stepped over by its length when that still fits.
                const uint32_t at = in.getReadOffset();
                uint16_t length = 0;
                // The length includes its own two bytes, so a value below 2 cannot be a record,
                // and 0 would keep the loop at the same place for good. The end test uses 64 bits
                // so that the sum cannot wrap. At the normal end of the stream the read fails as
                // well, which leaves the loop with no bits unread.
                if (!in.read(length) || length < 2 ||
                    uint64_t(at) + uint64_t(length) * 8u > in.getNumberOfBitsUsed()) {
                    in.setReadOffset(at);
                    break;
                }
                ++skippedRecords;
                in.setReadOffset(at + uint32_t(length) * 8u);
                continue;
            }
            const uint32_t parents = parentIdBytes(kind);
            const uint32_t headerBytes = ObjectBlockHeader::ObjectHeaderBytes + parents;
            // A record of the wrong kind would be read with the wrong layout. The length test also
            // keeps the subtraction for dataBytes from wrapping below zero.
            if (header.kind != kind || header.length < headerBytes) {
                ++skippedRecords;
                in.setReadOffset(header.endBit());
                continue;
            }
            // The start of the block is kept for two uses: writing the length once the converted
            // size is known, and taking the block back out when the conversion fails.
            const uint32_t start =
                beginObjectBlock(out, header.kind, header.typeId, header.operation, header.id);
            for (uint32_t i = 0; i < parents / 4; ++i) {
                int32_t parentId = -1;
                in.read(parentId);
                out.write(parentId);
            }
            // What remains for the converter: a child shape record of 40 bytes has 9 bytes of
            // header and 4 of parent id, so its data is 27 bytes.
            const uint32_t dataBytes = header.length - headerBytes;
            bool converted = false;
            switch (kind) {
            case NetObjKindBody:
                converted = upgradeBody(version, header.typeId, dataBytes, in, out);
                break;
            case NetObjKindChildShape:
                converted = upgradeChildShape(version, header.typeId, dataBytes, in, out);
                break;
            case NetObjKindJoint:
                converted = upgradeJoint(version, header.typeId, dataBytes, in, out);
                break;
            default:
                converted = upgradeController(version, header.typeId, dataBytes, in, out);
                break;
            }
            if (converted && writeBlockLength(out, start)) {
                ++convertedRecords;
            } else {
                // Moving the write offset back removes the header, the parent ids and whatever the
                // converter had written, so the next record follows the last good one.
                out.setWriteOffset(start);
                ++skippedRecords;
            }
            // The next record is found from the header's length, not from where the converter
            // stopped, so one that fails early or leaves bytes unread does not upset the records
            // behind it.
            in.setReadOffset(header.endBit());
        }
        if (in.getNumberOfUnreadBits() > 0) {
            // Broken framing: nothing after it can be found.
            ++skippedRecords;
            in.setReadOffset(in.getNumberOfBitsUsed());
        }
    }
    return TargetVersion;
}

int32_t SaveUpgrader::upgradePlayers(BitStream& input, BitStream& output) {
    // Players of these versions need no conversion: nothing is read from the input and the output
    // stays as it was.
    if (version > LastLegacyIdVersion) {
        return TargetVersion;
    }
    uint16_t length = 0;
    while (input.read(length)) {
        const uint32_t start = input.getReadOffset();
        // The length counts its own two bytes, so a block of length 66 holds 64 bytes of player
        // data.
        const uint32_t bytes = length >= 2 ? length - 2u : 0u;
        if (length < 2 || uint64_t(bytes) * 8u > input.getNumberOfUnreadBits()) {
            ++skippedRecords;
            // With a length that cannot be right the start of the next block is unknown, so
            // reading ends here and the rest counts as one skipped record.
            break;
        }
        const uint32_t outStart = output.getWriteOffset();
        // Holds the place of the length, which is known only after the player has been converted.
        output.write(uint16_t(0));
        if (upgradePlayer(version, bytes, input, output)) {
            // Stream offsets are in bits and the length is in bytes: a block begun at bit 800 is
            // at byte 100, and if the output then ends at byte 180 the length is 80, with its own
            // two bytes included.
            output.writeAt(outStart, static_cast<uint16_t>(output.getNumberOfBytesUsed() - outStart / 8));
            ++convertedRecords;
        } else {
            output.setWriteOffset(outStart);
            ++skippedRecords;
        }
        input.setReadOffset(start + bytes * 8u);
    }
    return TargetVersion;
}

bool SaveUpgrader::upgradeBody(int32_t fileVersion, uint8_t typeId, uint32_t bytes, BitStream& input,
                               BitStream& output) {
    std::vector<uint8_t> data;
    // Only dynamic bodies from files below version 10 have the old layout; other bodies are
    // written on as they are.
    if (const Taken taken =
            takeRecord(input, bytes, typeId != NetTypeDynamicBody || fileVersion >= 10, output, data);
        taken != Taken::ToConvert) {
        return taken == Taken::Copied;
    }
    FieldReader read(data);
    const auto id = read.next<uint32_t>();
    read.skip(64);
    const auto pose = read.next<TransformRecord>();
    // Checked before the first write, so nothing converted from missing fields reaches the output.
    if (!read.good()) {
        return false;
    }
    const btTransform transform = pose.toTransform();
    output.write(id);
    // The stored matrix becomes a rotation quaternion followed by the position, which is elements
    // 12 to 14 of the pose.
    output.write(Float4Record::fromQuaternion(transform.getRotation()));
    output.write(pose.values[12]);
    output.write(pose.values[13]);
    output.write(pose.values[14]);
    output.write(uint8_t(0));
    return true;
}

bool SaveUpgrader::upgradeChildShape(int32_t fileVersion, uint8_t, uint32_t bytes, BitStream& input,
                                     BitStream& output) {
    std::vector<uint8_t> data;
    // The class id plays no part for child shapes: blocks and parts are told apart by the shape id
    // in the data.
    if (const Taken taken = takeRecord(input, bytes, fileVersion > LastLegacyIdVersion, output, data);
        taken != Taken::ToConvert) {
        return taken == Taken::Copied;
    }
    LegacyChildShape shape;
    if (!readChildShape(fileVersion, data, shape)) {
        return false;
    }
    // For a block the shape id is just the 0 that marks it, so its material id is looked up
    // instead. Materials and parts share one table. The lookup comes before the writes because it
    // may throw.
    const ItemUuid& uuid =
        lookUp(static_cast<int32_t>(shape.block() ? shape.material : shape.shapeId), "Shape");
    output.write(shape.id);
    output.write(uuid);
    output.write(shape.bodyId);
    output.write(shape.position);
    output.write(shape.colour);
    if (shape.block()) {
        output.write(shape.bounds);
    } else {
        output.write(shape.axes);
    }
    return true;
}

bool SaveUpgrader::upgradeJoint(int32_t fileVersion, uint8_t typeId, uint32_t bytes, BitStream& input,
                                BitStream& output) {
    const bool rotational = typeId == NetTypeRotationalJoint;
    std::vector<uint8_t> data;
    // Bearings and springs are the only joints whose data names a legacy shape id; other joints
    // keep their data at any version.
    if (const Taken taken = takeRecord(
            input, bytes, fileVersion > LastLegacyIdVersion || (!rotational && typeId != NetTypeSpringJoint),
            output, data);
        taken != Taken::ToConvert) {
        return taken == Taken::Copied;
    }
    // After the id and the legacy shape id: colour, child shape A and B (and for a spring its
    // length), the six vectors, for a bearing its turns and two angles.
    const uint32_t rest = rotational ? 3 * 4 + 6 * 12 + 4 + 2 * 8 : 5 * 4 + 6 * 12;
    if (data.size() < 8u + rest) {
        return false;
    }
    FieldReader read(data);
    const auto id = read.next<uint32_t>();
    const auto shapeId = read.next<uint32_t>();
    const ItemUuid& uuid =
        lookUp(static_cast<int32_t>(shapeId), rotational ? "RotationalJoint" : "SpringJoint");
    output.write(id);
    output.write(uuid);
    // Only the shape id changes, so the fields behind it are copied as raw bytes, already in the
    // file's byte order. The size test above covers this copy and both id reads. Bytes beyond
    // `rest` are dropped.
    output.writeAlignedBytes(data.data() + 8, rest);
    return true;
}

bool SaveUpgrader::upgradeController(int32_t fileVersion, uint8_t typeId, uint32_t bytes, BitStream& input,
                                     BitStream& output) {
    std::vector<uint8_t> data;
    // Does not go through takeRecord, because controllers have version limits of their own for
    // each class and hold no shape id to look up.
    if (!takeBytes(input, bytes, data)) {
        return false;
    }
    FieldReader read(data);
    // The old data is seven 4-byte values. Values 3 and 4 are dropped, and the level table and a
    // default level take their place: 28 bytes become 12 + 1 + 7 * 8 + 8 + 1 = 78.
    if (typeId == ThrusterTypeId && fileVersion < 7) {
        uint32_t values[7];
        for (uint32_t& value : values) {
            value = read.next<uint32_t>();
        }
        if (!read.good()) {
            return false;
        }
        output.write(values[0]);
        output.write(values[1]);
        output.write(values[2]);
        output.write(thrusterLevelCount);
        for (const auto& [force, fuel] : thrusterLevels) {
            output.write(force);
            output.write(fuel);
        }
        output.write(values[5]);
        output.write(values[6]);
        output.write(thrusterDefaultLevel);
        return true;
    }
    if (typeId == SensorTypeId && fileVersion < 9) {
        const auto first = read.next<uint32_t>();
        read.next<uint32_t>(); // no longer stored
        const auto count = read.next<uint32_t>();
        // Each value takes four bytes: a count the data cannot hold is refused before the loop.
        if (!read.good() || uint64_t(count) * 32u > read.unreadBits()) {
            return false;
        }
        std::vector<uint32_t> values(count);
        for (uint32_t& value : values) {
            value = read.next<uint32_t>();
        }
        const auto last = read.next<uint32_t>();
        const bool flag = read.next<bool>();
        // The count test covers only the list, so the two fields behind it need this second check.
        if (!read.good()) {
            return false;
        }
        output.write(first);
        output.write(count);
        for (uint32_t value : values) {
            output.write(value);
        }
        output.write(last);
        // The range and the two flags are new in this layout and stand between the old fields, so
        // the order of these writes matters.
        output.write(sensorDefaultRange);
        output.write(true);
        output.write(true);
        output.write(flag);
        return true;
    }
    if (typeId == ToneTypeId && fileVersion < 9) {
        const auto a = read.next<uint32_t>();
        const auto b = read.next<uint32_t>();
        const auto c = read.next<uint32_t>();
        const auto d = read.next<uint8_t>();
        const auto e = read.next<uint32_t>();
        if (!read.good()) {
            return false;
        }
        output.write(a);
        output.write(b);
        output.write(c);
        output.write(d);
        output.write(e);
        // The five old fields keep their order and the volume is added at the end.
        output.write(toneDefaultVolume);
        return true;
    }
    // Reached by other controller classes and by these three once the file is new enough; their
    // data is written on unchanged.
    putBytes(output, data);
    return true;
}

bool SaveUpgrader::upgradePlayer(int32_t fileVersion, uint32_t bytes, BitStream& input, BitStream& output) {
    std::vector<uint8_t> data;
    if (const Taken taken = takeRecord(input, bytes, fileVersion > LastLegacyIdVersion, output, data);
        taken != Taken::ToConvert) {
        return taken == Taken::Copied;
    }
    // The old block is one fixed memory image, so any other size means that it is not such a
    // record.
    if (bytes != LegacyPlayerBytes) {
        return false;
    }
    FieldReader read(data);
    const auto legacy = read.next<LegacyPlayerRecord>();
    if (!read.good()) {
        return false;
    }
    CharacterSaveData record;
    record.owner = legacy.owner;
    record.position = Vec3f{legacy.position[0], legacy.position[1], legacy.position[2]};
    record.velocity = Vec3f{legacy.velocity[0], legacy.velocity[1], legacy.velocity[2]};
    record.yaw = legacy.yaw;
    record.pitch = legacy.pitch;
    for (size_t slot = 0; slot < CharacterSaveData::QuickbarSlots; ++slot) {
        // Looks in the table directly instead of calling lookUp: an unknown item costs the player
        // that slot and does not stop the conversion. A slot holding 20001 gets the uuid of the
        // second tool.
        const auto found = legacyIds.find(legacy.quickbar[slot]);
        record.quickbar[slot] = found != legacyIds.end() ? found->second : nilItemUuid;
    }
    output.alignWriteToByteBoundary();
    record.serialize(output);
    return true;
}
