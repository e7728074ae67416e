#pragma once

#include "SaveTestSupport.h"
#include "net/ReplicationTestSupport.h"
#include "support/TempFolder.h"

#include "character/CharacterCustomization.h"
#include "character/CharacterSaveData.h"
#include "net/ObjectBlockHeader.h"
#include "objects/database/JointData.h"
#include "objects/geometry/Float4Record.h"
#include "objects/geometry/TransformRecord.h"
#include "objects/model/DynamicBody.h"
#include "persistence/Database.h"
#include "persistence/DatabaseManager.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace savetest {

using namespace repltest;

inline void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Names of everything in a folder, sub-folders included.
inline std::vector<std::string> folderListing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        names.push_back(std::filesystem::relative(entry.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A row with integer keys and a blob, written behind the back of the classes under test.
inline void insertRow(RawConnection& file, const std::string& sql, const std::vector<int64_t>& keys,
                      const std::vector<uint8_t>& blob) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(file.handle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(file.handle);
        return;
    }
    int index = 1;
    for (int64_t key : keys) {
        sqlite3_bind_int64(statement, index++, key);
    }
    sqlite3_bind_blob(statement, index, blob.data(), int(blob.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(statement) != SQLITE_DONE) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(file.handle);
    }
    sqlite3_finalize(statement);
}

// The world's tables with their Game and GameSettings rows, as any version wrote them.
inline void writeSchema(RawConnection& file, int32_t version, int32_t flags, int32_t seed,
                        int32_t limitBase) {
    file.exec(Database::schemaText);
    file.exec("INSERT INTO Game VALUES (" + std::to_string(version) + ", " + std::to_string(flags) + ", " +
              std::to_string(seed) + ")");
    std::string limits;
    for (int i = 0; i < 10; ++i) {
        limits += (i == 0 ? "" : ", ") + std::to_string(limitBase + i);
    }
    file.exec("INSERT INTO GameSettings VALUES (" + limits + ")");
}

// A host world; build() adds a player and a creation: a static body with a two-cell block, a logic gate
// driving a second one and a bearing, the bearing and a spring joining it to a dynamic wheel
// whose body stands turned.
struct SampleWorld {
    Host host;
    std::shared_ptr<NetObj> player;

    // Objects hold each other (parts and joints, linked interactive parts): each is taken
    // apart as its removal would, so that the world is freed.
    ~SampleWorld() {
        GOMBase& registry = host.registry();
        BitStream none;
        for (const auto* objects : {&registry.getControllers(), &registry.getJoints()}) {
            for (const auto& [id, object] : *objects) {
                object->deserializeRemove(none);
            }
        }
        for (const auto& [id, part] : registry.getChildShapes()) {
            part->removeController();
            part->deserializeRemove(none);
        }
    }

    void build() {
        GOMBase& registry = host.registry();
        auto creation = registry.createStaticBody(at(0.0f, 0.0f, 5.0f));
        auto block = host.addBlock(creation, {0, 0, 0}, {2, 1, 1});
        std::shared_ptr<TestLogic> driver;
        std::shared_ptr<TestLogic> driven;
        host.addLogic(creation, {0, 1, 0}, driver);
        host.addLogic(creation, {1, 1, 0}, driven);
        btTransform turned(btQuaternion(btVector3(0.0f, 0.0f, 1.0f), 0.5f), btVector3(1.5f, 0.25f, 5.0f));
        auto wheelBody = registry.createDynamicBody(turned);
        auto wheel = host.addBlock(wheelBody, {0, 0, 0});
        auto bearing = registry.createRotationalJoint(JointData{bearingUuid, 0xFF00FF00u});
        host.link(bearing, block, {2, 0, 0}, wheel, {0, 0, 0});
        auto spring = registry.createSpringJoint(JointData{springUuid, 0x00FF00FFu, 3, 20000.0f});
        host.link(spring, block, {1, 0, 1}, wheel, {0, 0, 1});
        driver->connectJoint(bearing);
        driver->connectOutput(driven);
        player =
            registry.createCharacter(42, CharacterCustomization{}, btVector3(3.0f, 4.0f, 5.5f), 0.5f, 0.1f);
        registry.synchronizedUpdate(0.0f);
    }

    // Save records of every body, part, joint and interactive part, as the writer makes them.
    std::vector<uint8_t> records() {
        BitStream stream;
        GOMBase& registry = host.registry();
        for (const auto& [id, body] : registry.getBodies()) {
            DatabaseManager::serializeObject(SyncStateCreated, body, stream);
        }
        for (const auto& [id, part] : registry.getChildShapes()) {
            DatabaseManager::serializeObject(SyncStateCreated, part, stream);
        }
        for (const auto& [id, joint] : registry.getJoints()) {
            DatabaseManager::serializeObject(SyncStateCreated, joint, stream);
        }
        for (const auto& [id, controller] : registry.getControllers()) {
            DatabaseManager::serializeObject(SyncStateCreated, controller, stream);
        }
        return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
    }
};

// describe() without the characters, which the world file does not keep as objects.
inline std::string describeSaved(const GOMBase& registry) {
    std::istringstream in(describe(registry));
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Char ", 0) != 0) {
            out += line + "\n";
        }
    }
    return out;
}

// The part database's legacy ids for the fixture's data folder: what older files called the
// sample world's items.
struct LegacyIds {
    static constexpr int32_t woodMaterialKey = 1; // written as legacy_id 2 in basicmaterials.json
    static constexpr int32_t logic = 100;
    static constexpr int32_t bearing = 30;
    static constexpr int32_t spring = 31;

    // Writes basicmaterials.json, shapesets.json and ShapeSets/legacy.json into `folder`. The
    // shape set also names a part with legacy id 1, which the wood block's key keeps.
    static void writeDataFolder(const TempFolder& temp, const std::string& folder) {
        temp.write(folder + "/basicmaterials.json",
                   R"({"basicMaterialList": [{"legacy_id": 2, "uuid": "a6c6ce30-dd47-4587-b475-085d55c6a3b4"},
                                             {"uuid": "df953d9c-234f-4ac2-af5e-f0490b223e71"}]})");
        temp.write(folder + "/shapesets.json", R"({"shapeSetList": ["legacy.json", "missing.json"]})");
        temp.write(folder + "/ShapeSets/legacy.json",
                   R"({"itemlist": [{"legacy_id": 100, "uuid": "9f0f56e8-2c31-4d83-996c-d00a9b296c3f"},
                                    {"id": 30, "uuid": "69e362c3-32aa-4cd1-adc0-dcfc47b92c0d"},
                                    {"id": 31, "uuid": "b0b0ff2b-9cf5-40d4-9a74-b21a1aa037a8"},
                                    {"legacy_id": 1, "uuid": "9f0f56e8-2c31-4d83-996c-d00a9b296c3f"}]})");
    }

    static int32_t of(const ItemUuid& uuid) {
        if (uuid == woodUuid) {
            return woodMaterialKey;
        }
        if (uuid == logicUuid) {
            return logic;
        }
        if (uuid == bearingUuid) {
            return bearing;
        }
        if (uuid == springUuid) {
            return spring;
        }
        throw std::invalid_argument("no legacy id for " + itemUuidToString(uuid));
    }
};

// Writes current save records in the layout of an older save version (the fixture generator of
// the upgrade tests). Dropped fields are filled with 0xA5 so that a conversion that carried
// them over shows.
class LegacyWriter {
public:
    explicit LegacyWriter(int32_t version_) : version(version_) {}

    std::vector<uint8_t> childShape(const std::vector<uint8_t>& data) const {
        BitStream in(data.data(), data.size(), false);
        int32_t id = 0;
        ItemUuid uuid{};
        int32_t bodyId = 0;
        Vec3i position;
        uint32_t colour = 0;
        in.read(id);
        in.read(uuid);
        in.read(bodyId);
        in.read(position);
        in.read(colour);
        const bool block = uuid == woodUuid;
        Vec3i bounds;
        uint8_t axes = 0x75; // +X, +Z for a block, which stores no axes
        block ? in.read(bounds) : in.read(axes);
        Vec3i xAxis;
        Vec3i zAxis;
        axisFromCode((axes & 15) - 4, xAxis);
        axisFromCode((axes >> 4) - 4, zAxis);
        const uint32_t shapeId = block ? 0u : uint32_t(LegacyIds::of(uuid));
        const uint32_t material = block ? uint32_t(LegacyIds::of(uuid)) : 0u;

        BitStream out;
        out.write(id);
        if (version < 8) {
            filler(out, 12);
            out.write(xAxis);
            out.write(zAxis);
            out.write(shapeId);
            out.write(colour);
            filler(out, 4);
            if (block) {
                filler(out, 12);
                out.write(material);
            }
            out.write(bodyId);
            out.write(position);
            if (block) {
                out.write(bounds);
            }
        } else {
            // Versions 8 and 9 keep the two axis codes after the id, version 10 packs them into
            // one byte at the end.
            if (version < 10) {
                out.write(int8_t(xAxis.toAxisCode()));
                out.write(int8_t(zAxis.toAxisCode()));
            }
            out.write(shapeId);
            filler(out, 4);
            if (block) {
                out.write(material);
            }
            out.write(bodyId);
            out.write(position);
            out.write(colour);
            if (block) {
                out.write(bounds);
            } else if (version >= 10) {
                out.write(axes);
            }
        }
        return bytes(out);
    }

    std::vector<uint8_t> body(uint8_t typeId, const std::vector<uint8_t>& data) const {
        if (typeId != NetTypeDynamicBody || version >= 10) {
            return data;
        }
        BitStream in(data.data(), data.size(), false);
        uint32_t id = 0;
        Float4Record rotation;
        float origin[3] = {};
        in.read(id);
        in.read(rotation);
        in.read(origin[0]);
        in.read(origin[1]);
        in.read(origin[2]);
        BitStream out;
        out.write(id);
        filler(out, 64);
        out.write(TransformRecord::fromTransform(
            btTransform(rotation.toQuaternion(), btVector3(origin[0], origin[1], origin[2]))));
        return bytes(out);
    }

    std::vector<uint8_t> joint(const std::vector<uint8_t>& data) const {
        BitStream in(data.data(), data.size(), false);
        uint32_t id = 0;
        ItemUuid uuid{};
        in.read(id);
        in.read(uuid);
        BitStream out;
        out.write(id);
        out.write(uint32_t(LegacyIds::of(uuid)));
        out.writeAlignedBytes(data.data() + 20, uint32_t(data.size() - 20));
        return bytes(out);
    }

    // Writes a whole world file: the schema, the settings rows, every record in the old layout.
    void writeWorld(const std::filesystem::path& path, const std::vector<uint8_t>& records) const {
        RawConnection file(path);
        writeSchema(file, version, 3, 777, 10);
        BitStream stream(records.data(), records.size(), false);
        ObjectBlockHeader header;
        while (readObjectBlockHeader(stream, header)) {
            const uint32_t parents = header.kind == 1 ? 1 : (header.kind == 2 ? 2 : 0);
            int32_t parentIds[2] = {-1, -1};
            for (uint32_t i = 0; i < parents; ++i) {
                stream.read(parentIds[i]);
            }
            const uint32_t dataStart = header.startBit / 8 + 9 + parents * 4;
            const std::vector<uint8_t> data(records.data() + dataStart, records.data() + header.endBit() / 8);
            std::vector<uint8_t> legacy = data;
            if (header.kind == 0) {
                legacy = body(header.typeId, data);
            } else if (header.kind == 1) {
                legacy = childShape(data);
            } else if (header.kind == 2) {
                legacy = joint(data);
            }
            BitStream blob;
            blob.write(header.kind);
            blob.write(header.typeId);
            blob.write(uint8_t(1));
            blob.write(header.id);
            for (uint32_t i = 0; i < parents; ++i) {
                blob.write(parentIds[i]);
            }
            blob.writeAlignedBytes(legacy.data(), uint32_t(legacy.size()));
            const std::vector<uint8_t> row = bytes(blob);
            switch (header.kind) {
            case 0:
                insertRow(file, "INSERT INTO RigidBody (id, data) VALUES (?, ?)", {header.id}, row);
                file.exec("INSERT INTO Bounds VALUES (" + std::to_string(header.id) + ", -1, 1, -1, 1)");
                break;
            case 1:
                insertRow(file, "INSERT INTO ChildShape (id, bodyId, data) VALUES (?, ?, ?)",
                          {header.id, parentIds[0]}, row);
                break;
            case 2:
                insertRow(file,
                          "INSERT INTO Joint (id, childShapeIdA, childShapeIdB, data) VALUES (?, ?, ?, ?)",
                          {header.id, parentIds[0], parentIds[1]}, row);
                break;
            default:
                insertRow(file, "INSERT INTO Controller (id, data) VALUES (?, ?)", {header.id}, row);
                break;
            }
            stream.setReadOffset(header.endBit());
        }
    }

    // A player of version 10 and below: the 64-byte record reversed as a whole.
    static std::vector<uint8_t> player(uint64_t owner, const Vec3f& position, float yaw, float pitch,
                                       const std::array<uint16_t, 10>& quickbar) {
        uint8_t image[64] = {};
        std::memcpy(image, &owner, 8);
        const float floats[8] = {position.x, position.y, position.z, 0.5f, -0.25f, 1.0f, yaw, pitch};
        std::memcpy(image + 8, floats, sizeof(floats));
        std::memcpy(image + 40, quickbar.data(), 20);
        std::vector<uint8_t> out(image, image + 64);
        std::reverse(out.begin(), out.end());
        return out;
    }

private:
    static void filler(BitStream& out, int count) {
        for (int i = 0; i < count; ++i) {
            out.write(uint8_t(0xA5));
        }
    }
    static std::vector<uint8_t> bytes(const BitStream& stream) {
        return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
    }

    int32_t version;
};

} // namespace savetest
