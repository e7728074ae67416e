#include "net/GameMessages.h"

#include "app/console/GlobalHooks.h"
#include "net/ObjectBlockHeader.h"
#include "objects/geometry/BlockBox.h"
#include "objects/lift/Lift.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace {

std::atomic<uint64_t> refusedMessages{0};

void writeId(BitStream& stream, EGameMessage id) {
    stream.write(static_cast<uint8_t>(id));
}

void writeBoundedString(BitStream& stream, std::string_view text, size_t maxBytes) {
    stream.writeString(cutUtf8(text, maxBytes));
}

// A string of at most maxBytes bytes; a longer one is consumed and refused.
bool readBoundedString(BitStream& stream, std::string& out, size_t maxBytes) {
    return stream.readString(out, maxBytes + 1) && out.size() <= maxBytes;
}

// The bytes from the read offset to the end of the stream (the offset is on a byte boundary
// in every message that ends in such a list).
bool readRest(BitStream& stream, std::vector<uint8_t>& out) {
    const uint32_t unread = stream.getNumberOfUnreadBits();
    if (unread % 8 != 0) {
        return false;
    }
    out.resize(unread / 8);
    return out.empty() || stream.readBits(out.data(), unread, false);
}

void writeBytes(BitStream& stream, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) {
        stream.writeBits(bytes.data(), static_cast<uint32_t>(bytes.size() * 8), false);
    }
}

// Walks the blocks of a block list: each header must be whole and its block must lie inside
// the list; the last block must end exactly at the end of the list.
bool countBlocks(const std::vector<uint8_t>& bytes, bool stateBlocks, uint32_t& count) {
    BitStream stream(bytes.data(), bytes.size(), false);
    uint32_t blocks = 0;
    while (stream.getNumberOfUnreadBits() > 0) {
        ObjectBlockHeader header;
        const bool ok =
            stateBlocks ? readStateBlockHeader(stream, header) : readObjectBlockHeader(stream, header);
        if (!ok) {
            return false;
        }
        stream.setReadOffset(header.endBit());
        ++blocks;
    }
    count = blocks;
    return true;
}

// Checks beyond the layout: no float from a peer may be infinite or NaN.
template <class Record>
bool isAcceptable(const Record&) {
    return true;
}
bool isAcceptable(const HammerHitRequest& record) {
    return record.isFinite();
}

// ---- request records: what a tool can send ----
// A removal or paint selection is at most this many cells long.
constexpr int32_t RequestBoxLimit = 4096;
// A weld moves a creation at most this far (world units) from the target's origin.
constexpr float WeldReachLimit = float(RequestCellLimit) * 0.25f;

bool isCell(const Vec3i& cell) {
    for (int axis = 0; axis < 3; ++axis) {
        if (cell[axis] < -RequestCellLimit || cell[axis] > RequestCellLimit) {
            return false;
        }
    }
    return true;
}

// One component 1 or -1, the others 0 (any value a peer sends, without overflow).
bool isUnitAxis(const Vec3i& axis) {
    int ones = 0;
    for (int i = 0; i < 3; ++i) {
        if (axis[i] == 1 || axis[i] == -1) {
            ++ones;
        } else if (axis[i] != 0) {
            return false;
        }
    }
    return ones == 1;
}

// The box of cells [lo, hi) of a removal or paint request: inside the grid's range, at least
// one cell and at most RequestBoxLimit cells on each axis.
bool isCellBox(const Vec3i& lo, const Vec3i& hi) {
    if (!isCell(lo) || !isCell(hi)) {
        return false;
    }
    for (int axis = 0; axis < 3; ++axis) {
        const int32_t extent = hi[axis] - lo[axis];
        if (extent < 1 || extent > RequestBoxLimit) {
            return false;
        }
    }
    return true;
}

bool isId(uint32_t id) {
    return id > 0 && id <= uint32_t(INT32_MAX);
}

// A weld's transform: finite, a rotation onto the grid (each row, rounded, a unit axis; the
// three a right-handed frame; no element further than 0.25 from its rounding) and an origin
// within reach. The tolerance takes the weld tool's float noise; the host applies the rounded
// rotation (RequestBodyOperations::gridTransform), never the elements as sent.
bool isGridTransform(const TransformRecord& record) {
    if (!record.isFinite()) {
        return false;
    }
    Vec3i rows[3];
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const float value = record.values[row * 4 + column];
            const float rounded = std::round(value);
            if (std::abs(value - rounded) > 0.25f || std::abs(rounded) > 1.0f) {
                return false;
            }
            rows[row][column] = int32_t(rounded);
        }
        if (!isUnitAxis(rows[row])) {
            return false;
        }
    }
    if (cross(rows[0], rows[1]) != rows[2]) {
        return false;
    }
    for (int column = 0; column < 3; ++column) {
        if (std::abs(record.values[12 + column]) > WeldReachLimit) {
            return false;
        }
    }
    return true;
}

bool isAcceptable(const BuildRequest& record) {
    const bool onBody = record.target > 0;
    const bool onLiftOrJoint =
        record.target == BuildRequest::TargetLift || record.target == BuildRequest::TargetJoint;
    if (!onBody && !onLiftOrJoint && record.target != BuildRequest::TargetGround) {
        return false;
    }
    if (record.targetSub < (onLiftOrJoint ? 1 : -1)) {
        return false;
    }
    if (!isUnitAxis(record.xAxis) || !isUnitAxis(record.zAxis) || dot(record.xAxis, record.zAxis) != 0) {
        return false;
    }
    if (!isCell(record.position) || !isCell(record.attachCell)) {
        return false;
    }
    const Vec3i& size = record.blockSize;
    if (size == Vec3i(0, 0, 0)) {
        return true;
    }
    // A block goes out with the build mode's axes (x east, z up) and its size along them: its
    // record carries no axes, so every replica and the world file place it unturned, and a
    // turned one would stand otherwise on the host than anywhere else.
    if (record.xAxis != Vec3i(1, 0, 0) || record.zAxis != Vec3i(0, 0, 1)) {
        return false;
    }
    // Beyond the build mode's longest block every client would draw (and rebuild on each change)
    // one record per cell of a block the player could never have dragged out.
    return isValidBlockSize(size) && size.x <= BuildBlockLimit && size.y <= BuildBlockLimit &&
           size.z <= BuildBlockLimit;
}
bool isAcceptable(const RemoveRequest& record) {
    if (record.target == RemoveRequest::TargetLift) {
        return record.targetSub > 0;
    }
    if (record.target <= 0 || record.targetSub < 0) {
        return false;
    }
    return record.targetSub > 0 || isCellBox(record.minCell, record.endCell);
}
bool isAcceptable(const PaintRequest& record) {
    if (record.target <= 0 || record.targetSub < 0) {
        return false;
    }
    return record.targetSub > 0 || isCellBox(record.minCell, record.endCell);
}
// A lift stands on a cell of the grid's range at one of its levels, turned by one of the four
// entries of its rotation set; the creation's offset stays in the same range.
bool isAcceptable(const LiftRequest& record) {
    return record.rotation >= 0 && record.rotation <= 3 && record.height >= Lift::MinLevel &&
           record.height <= Lift::MaxLevel && isCell(record.cell) && isCell(record.offset);
}
bool isAcceptable(const ConnectRequest& record) {
    const uint8_t target = record.op & 0x0F;
    const uint8_t action = record.op & 0xF0;
    const bool oneTarget = target == ConnectRequest::TargetPart || target == ConnectRequest::TargetJoint;
    const bool oneAction = action == ConnectRequest::Connect || action == ConnectRequest::Disconnect ||
                           action == ConnectRequest::Toggle || action == ConnectRequest::Alternate;
    return oneTarget && oneAction && record.padding[0] == 0 && record.padding[1] == 0 &&
           record.padding[2] == 0 && record.partA > 0 && record.partB > 0;
}
bool isAcceptable(const WeldStaticRequest& record) {
    return isId(record.target) && isId(record.source) && record.target != record.source;
}
bool isAcceptable(const WeldRequest& record) {
    return isId(record.target) && isId(record.moved) && record.target != record.moved &&
           isGridTransform(record.transform);
}
bool isAcceptable(const WeldJointRequest& record) {
    return isId(record.aimedPart) && isId(record.grabbedPart) && isId(record.joint) &&
           record.aimedPart != record.grabbedPart && isGridTransform(record.transform);
}
bool isAcceptable(const CharacterInput& record) {
    return record.moveDirection.isFinite();
}
bool isAcceptable(const ViewAngles& record) {
    return std::isfinite(record.yaw) && std::isfinite(record.pitch);
}

// `into`: where the line goes instead of the game log (without its line end).
void refuse(uint8_t id, size_t size, std::string* into) {
    refusedMessages.fetch_add(1, std::memory_order_relaxed);
    char line[128];
    std::snprintf(line, sizeof(line), "Refused network message %u of %zu bytes: it does not fit its layout",
                  unsigned(id), size);
    if (into != nullptr) {
        *into = line;
        return;
    }
    consolePrint((std::string(line) + "\n").c_str());
}

template <class Message>
MessageReadResult readAs(BitStream& stream, GameMessage& out) {
    Message message;
    if (!message.read(stream)) {
        return MessageReadResult::Refused;
    }
    out = std::move(message);
    return MessageReadResult::Read;
}

MessageReadResult readToServer(uint8_t id, BitStream& stream, GameMessage& out) {
    switch (id) {
    case MSG_CHAT:
        return readAs<ChatMessage>(stream, out);
    case MSG_PLAYER_INFO:
        return readAs<PlayerInfoMessage>(stream, out);
    case MSG_WORLD_REQUEST:
        return readAs<WorldRequestMessage>(stream, out);
    case MSG_BUILD:
        return readAs<BuildMessage>(stream, out);
    case MSG_REMOVE:
        return readAs<RemoveMessage>(stream, out);
    case MSG_PAINT:
        return readAs<PaintMessage>(stream, out);
    case MSG_REMOVE_JOINT:
        return readAs<RemoveJointMessage>(stream, out);
    case MSG_PLACE_LIFT:
        return readAs<PlaceLiftMessage>(stream, out);
    case MSG_CLEAR_LIFT:
        return readAs<ClearLiftMessage>(stream, out);
    case MSG_HAMMER_HIT:
        return readAs<HammerHitMessage>(stream, out);
    case MSG_CONNECT:
        return readAs<ConnectMessage>(stream, out);
    case MSG_BLUEPRINT_ON_LIFT:
        return readAs<BlueprintOnLiftMessage>(stream, out);
    case MSG_MERGE_BODIES:
        return readAs<MergeBodiesMessage>(stream, out);
    case MSG_WELD:
        return readAs<WeldMessage>(stream, out);
    case MSG_JOINT_WELD:
        return readAs<JointWeldMessage>(stream, out);
    case MSG_PLAYER_LIST:
        return readAs<PlayerListRequestMessage>(stream, out);
    case MSG_CHARACTER_INPUT:
        return readAs<CharacterInputMessage>(stream, out);
    case MSG_VIEW_ANGLES:
        return readAs<ViewAnglesMessage>(stream, out);
    case MSG_CONTROLLER_REQUEST:
        return readAs<ControllerRequestMessage>(stream, out);
    case MSG_LIFT_LEVEL:
        return readAs<LiftLevelMessage>(stream, out);
    case MSG_CLIENT_READY:
        return readAs<ClientReadyMessage>(stream, out);
    case MSG_TICK_SYNC:
        return readAs<TickSyncMessage>(stream, out);
    case MSG_STEAM_CONNECT:
        return readAs<SteamConnectMessage>(stream, out);
    case MSG_STEAM_DISCONNECT:
        return readAs<SteamDisconnectMessage>(stream, out);
    default:
        return MessageReadResult::Ignored;
    }
}

MessageReadResult readToClient(uint8_t id, BitStream& stream, GameMessage& out) {
    switch (id) {
    case MSG_CHAT_LINE:
        return readAs<ChatLineMessage>(stream, out);
    case MSG_JOIN_ACCEPTED:
        return readAs<JoinAcceptedMessage>(stream, out);
    case MSG_WORLD_INFO:
        return readAs<WorldInfoMessage>(stream, out);
    case MSG_BLUEPRINT_ON_LIFT:
        return readAs<BlueprintResultMessage>(stream, out);
    case MSG_PLAYER_LIST:
        return readAs<PlayerListMessage>(stream, out);
    case MSG_OBJECT_BLOCKS:
        return readAs<ObjectBlocksMessage>(stream, out);
    case MSG_OBJECT_STATES:
        return readAs<ObjectStatesMessage>(stream, out);
    case MSG_AUDIO_CLOCK:
        return readAs<AudioClockMessage>(stream, out);
    case MSG_NETWORK_SOUND:
        return readAs<NetworkSoundMessage>(stream, out);
    case MSG_JOINED:
        return readAs<JoinedMessage>(stream, out);
    case MSG_NOT_JOINED:
        return readAs<NotJoinedMessage>(stream, out);
    case MSG_TICK_SYNC_REPLY:
        return readAs<TickSyncReplyMessage>(stream, out);
    case MSG_STEAM_CONNECT_ACCEPTED:
        return readAs<SteamConnectAcceptedMessage>(stream, out);
    default:
        return MessageReadResult::Ignored;
    }
}

} // namespace

std::string_view cutUtf8(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    size_t end = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the lead byte of the character that
    // would be split, and end before it.
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

// ---- payloads ----------------------------------------------------------------------------

void ChatMessage::write(BitStream& stream) const {
    writeId(stream, Id);
    writeBoundedString(stream, stamp, MaxChatStampBytes);
    writeBoundedString(stream, sender, MaxChatNameBytes);
    writeBoundedString(stream, text, MaxChatTextBytes);
}

bool ChatMessage::read(BitStream& stream) {
    return readBoundedString(stream, stamp, MaxChatStampBytes) &&
           readBoundedString(stream, sender, MaxChatNameBytes) &&
           readBoundedString(stream, text, MaxChatTextBytes);
}

void ChatLineMessage::write(BitStream& stream) const {
    writeId(stream, Id);
    writeBoundedString(stream, stamp, MaxChatStampBytes);
    writeBoundedString(stream, tag, MaxChatNameBytes);
    writeBoundedString(stream, text, MaxChatTextBytes);
}

bool ChatLineMessage::read(BitStream& stream) {
    return readBoundedString(stream, stamp, MaxChatStampBytes) &&
           readBoundedString(stream, tag, MaxChatNameBytes) &&
           readBoundedString(stream, text, MaxChatTextBytes);
}

CharacterCustomization PlayerInfoMessage::fallbackCustomization() {
    CharacterCustomization customization;
    for (uint16_t feature = 0; feature < 6; ++feature) {
        customization.features.push_back({feature, 0, 0xFFFF00FFu});
    }
    return customization;
}

void PlayerInfoMessage::write(BitStream& stream) const {
    writeId(stream, Id);
    writeBoundedString(stream, name, MaxPlayerNameBytes);
    customization.serialize(stream);
}

bool PlayerInfoMessage::read(BitStream& stream) {
    return readBoundedString(stream, name, MaxPlayerNameBytes) && customization.deserialize(stream);
}

void WorldInfoMessage::write(BitStream& stream) const {
    writeId(stream, Id);
    stream.write(flags);
    stream.write(seed);
}

bool WorldInfoMessage::read(BitStream& stream) {
    return stream.read(flags) && stream.read(seed);
}

template <EGameMessage MessageId, class Record>
bool RecordImageMessage<MessageId, Record>::read(BitStream& stream) {
    return stream.read(record) && isAcceptable(record);
}

template <EGameMessage MessageId, class Record>
bool SerializedMessage<MessageId, Record>::read(BitStream& stream) {
    return record.deserialize(stream) && isAcceptable(record);
}

template struct RecordImageMessage<MSG_BUILD, BuildRequest>;
template struct RecordImageMessage<MSG_REMOVE, RemoveRequest>;
template struct RecordImageMessage<MSG_PAINT, PaintRequest>;
template struct RecordImageMessage<MSG_PLACE_LIFT, LiftRequest>;
template struct RecordImageMessage<MSG_HAMMER_HIT, HammerHitRequest>;
template struct RecordImageMessage<MSG_CONNECT, ConnectRequest>;
template struct RecordImageMessage<MSG_BLUEPRINT_ON_LIFT, BlueprintBuildResult>;
template struct SerializedMessage<MSG_BLUEPRINT_ON_LIFT, BlueprintBuildRequest>;
template struct SerializedMessage<MSG_MERGE_BODIES, WeldStaticRequest>;
template struct SerializedMessage<MSG_WELD, WeldRequest>;
template struct SerializedMessage<MSG_JOINT_WELD, WeldJointRequest>;
template struct SerializedMessage<MSG_CHARACTER_INPUT, CharacterInput>;
template struct SerializedMessage<MSG_VIEW_ANGLES, ViewAngles>;
template struct SerializedMessage<MSG_NETWORK_SOUND, NetworkSoundRecord>;

void PlayerListMessage::write(BitStream& stream) const {
    writeId(stream, Id);
    const size_t count = players.size() < MaxPlayers ? players.size() : MaxPlayers;
    stream.write(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) {
        stream.write(players[i].id);
        writeBoundedString(stream, players[i].name, MaxPlayerNameBytes);
    }
}

bool PlayerListMessage::read(BitStream& stream) {
    uint8_t count = 0;
    if (!stream.read(count)) {
        return false;
    }
    players.clear();
    players.reserve(count);
    for (uint8_t i = 0; i < count; ++i) {
        Entry entry;
        if (!stream.read(entry.id) || !readBoundedString(stream, entry.name, MaxPlayerNameBytes)) {
            return false;
        }
        players.push_back(std::move(entry));
    }
    return true;
}

void ObjectBlocksMessage::write(BitStream& stream) const {
    writeId(stream, Id);
    writeBytes(stream, blocks);
}

bool ObjectBlocksMessage::read(BitStream& stream) {
    return readRest(stream, blocks) && countBlocks(blocks, false, blockCount);
}

void ObjectStatesMessage::write(BitStream& stream) const {
    writeId(stream, Id);
    stream.write(serverStep);
    writeBytes(stream, blocks);
}

bool ObjectStatesMessage::read(BitStream& stream) {
    return stream.read(serverStep) && readRest(stream, blocks) && countBlocks(blocks, true, blockCount);
}

void ControllerRequestMessage::write(BitStream& stream) const {
    writeId(stream, Id);
    if (hasController) {
        stream.write(controllerId);
        writeBytes(stream, settings);
    }
}

bool ControllerRequestMessage::read(BitStream& stream) {
    hasController = stream.getNumberOfUnreadBits() > 0;
    settings.clear();
    // The id names a registered object: 1 to the largest signed 32-bit id.
    return !hasController || (stream.read(controllerId) && controllerId > 0 &&
                              controllerId <= uint32_t(INT32_MAX) && readRest(stream, settings));
}

void LiftLevelMessage::write(BitStream& stream) const {
    writeId(stream, Id);
    if (hasLift) {
        stream.write(liftId);
        stream.write(level);
    }
}

bool LiftLevelMessage::read(BitStream& stream) {
    hasLift = stream.getNumberOfUnreadBits() > 0;
    return !hasLift || (stream.read(liftId) && stream.read(level));
}

void TickSyncReplyMessage::write(BitStream& stream) const {
    writeId(stream, Id);
    stream.write(clientStep);
    stream.write(serverStep);
}

bool TickSyncReplyMessage::read(BitStream& stream) {
    return stream.read(clientStep) && stream.read(serverStep);
}

// ---- entry points ------------------------------------------------------------------------

MessageReadResult readGameMessage(const uint8_t* data, size_t size, MessageWay way, GameMessage& out,
                                  std::string* refusalLine) {
    out = std::monostate{};
    if (size == 0 || data == nullptr) {
        refuse(0, 0, refusalLine);
        return MessageReadResult::Refused;
    }
    const uint8_t id = data[0];
    if (id < FirstGameMessage || id > LastGameMessage) {
        return MessageReadResult::Ignored;
    }
    if (size - 1 > BitStream::MaxBytes) {
        refuse(id, size, refusalLine);
        return MessageReadResult::Refused;
    }
    BitStream stream(data + 1, size - 1, false);
    const MessageReadResult result =
        way == MessageWay::ToServer ? readToServer(id, stream, out) : readToClient(id, stream, out);
    if (result == MessageReadResult::Refused) {
        out = std::monostate{};
        refuse(id, size, refusalLine);
    }
    return result;
}

void writeGameMessage(BitStream& stream, const GameMessage& message) {
    std::visit(
        [&stream](const auto& payload) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(payload)>, std::monostate>) {
                payload.write(stream);
            }
        },
        message);
}

uint8_t getGameMessageId(const GameMessage& message) {
    return std::visit(
        [](const auto& payload) -> uint8_t {
            if constexpr (std::is_same_v<std::decay_t<decltype(payload)>, std::monostate>) {
                return 0;
            } else {
                return static_cast<uint8_t>(std::decay_t<decltype(payload)>::Id);
            }
        },
        message);
}

uint64_t getRefusedMessageCount() {
    return refusedMessages.load(std::memory_order_relaxed);
}
