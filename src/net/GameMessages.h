#pragma once

#include "audio/NetworkSoundRecord.h"
#include "character/CharacterCustomization.h"
#include "character/CharacterInput.h"
#include "character/ViewAngles.h"
#include "net/EGameMessage.h"
#include "persistence/BlueprintBuildResult.h"
#include "platform/peer/BitStream.h"
#include "tools/BlueprintBuildRequest.h"
#include "tools/BuildRequest.h"
#include "tools/ConnectRequest.h"
#include "tools/HammerHitRequest.h"
#include "tools/LiftRequest.h"
#include "tools/PaintRequest.h"
#include "tools/RemoveRequest.h"
#include "tools/WeldJointRequest.h"
#include "tools/WeldRequest.h"
#include "tools/WeldStaticRequest.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The game's messages, written and read byte for byte.
//
// Every message is one transport packet: the id byte (EGameMessage), then its payload. Integers
// and floats go most significant byte first; fixed records go as their memory image reversed
// as a whole; strings as a u16 byte count and the bytes. Each payload below is one struct with
//   write(stream)  the id byte and the payload, appended at the stream's write offset
//   read(stream)   the payload, the stream standing just after the id byte; false when the
//                  bytes do not make a valid payload (the struct may then hold partial values)
//
// Nothing read from a peer is trusted. Every read is bounded by the message: a message too
// short for its fields, a count that reaches past its end, a string longer than its bound or a
// float that is not finite refuses the whole message. Bytes after the last field are ignored,
// except in the object block lists, which run to the message's end and must fill it exactly.
//
// Strings: receivers hold a chat stamp, a chat sender or tag and a player name in 127 bytes
// and chat text in 2047. A string longer than its bound is refused with its message, not cut:
// our own writers never send one (they cut every string to its bound, at a UTF-8 character
// boundary), so a longer one comes from a broken or hostile peer. The server's re-broadcast
// sender string (colour code + sender) is cut the same way when it is written.
//
// readGameMessage is the one entry point for received bytes (transports and fuzz targets):
// it decodes a whole packet, logs and counts every refusal, and never reads outside the bytes
// it is given, whatever they hold.

// Which side reads a message: ids 148 and 152 carry a different payload each way, and each
// side ignores the ids only the other side reads.
enum class MessageWay : uint8_t {
    ToServer, // sent by a client, read by the server
    ToClient, // sent by the server, read by a client
};

enum class MessageReadResult : uint8_t {
    Read,    // a valid message; `out` holds it
    Ignored, // an id this side does not read (transport ids, the Steam fragments, ids of
             // the other way): left to the caller, not an error
    Refused, // malformed: logged once, counted, `out` is empty
};

// Byte bounds of the strings (see above).
constexpr size_t MaxChatStampBytes = 127;
constexpr size_t MaxChatNameBytes = 127; // the sender (up) or the sender or tag (down)
constexpr size_t MaxChatTextBytes = 2047;
constexpr size_t MaxPlayerNameBytes = 127;

// Bounds of the players' requests (140 to 151). Cells lie within RequestCellLimit cells of their
// grid's origin, far beyond any world, so that no arithmetic on them (scaling, box corners,
// rounding) leaves 32 bits; the host keeps the cells a weld makes within the same bound. A block
// built by one request is at most BuildBlockLimit cells long on each axis, the longest block the
// build mode drags out.
constexpr int32_t RequestCellLimit = 1 << 20;
constexpr int32_t BuildBlockLimit = 16;

// The longest prefix of `text` of at most `maxBytes` bytes that does not end inside a UTF-8
// character.
std::string_view cutUtf8(std::string_view text, size_t maxBytes);

// ---- payloads ----------------------------------------------------------------------------

// 134, up: one line of the chat window's outgoing queue.
struct ChatMessage {
    static constexpr EGameMessage Id = MSG_CHAT;
    std::string stamp;
    std::string sender;
    std::string text;
    void write(BitStream& stream) const;
    bool read(BitStream& stream);
};

// 135, down: a chat line, a join or leave line, a warning ("<WARNING>" as tag) or an alert
// ("<ALERT>").
struct ChatLineMessage {
    static constexpr EGameMessage Id = MSG_CHAT_LINE;
    static constexpr const char* WarningTag = "<WARNING>";
    static constexpr const char* AlertTag = "<ALERT>";
    std::string stamp;
    std::string tag; // the sender's colour code and name, or a tag
    std::string text;
    void write(BitStream& stream) const;
    bool read(BitStream& stream);
};

// Messages without payload. Bytes after the id are ignored.
template <EGameMessage MessageId>
struct EmptyMessage {
    static constexpr EGameMessage Id = MessageId;
    void write(BitStream& stream) const { stream.write(static_cast<uint8_t>(Id)); }
    bool read(BitStream&) { return true; }
};
using JoinAcceptedMessage = EmptyMessage<MSG_JOIN_ACCEPTED>;                  // 136, down
using WorldRequestMessage = EmptyMessage<MSG_WORLD_REQUEST>;                  // 138, up
using PlayerListRequestMessage = EmptyMessage<MSG_PLAYER_LIST>;               // 152, up
using ClientReadyMessage = EmptyMessage<MSG_CLIENT_READY>;                    // 161, up
using JoinedMessage = EmptyMessage<MSG_JOINED>;                               // 162, down
using NotJoinedMessage = EmptyMessage<MSG_NOT_JOINED>;                        // 163, down
using SteamConnectMessage = EmptyMessage<MSG_STEAM_CONNECT>;                  // 166, up
using SteamConnectAcceptedMessage = EmptyMessage<MSG_STEAM_CONNECT_ACCEPTED>; // 167, down
using SteamDisconnectMessage = EmptyMessage<MSG_STEAM_DISCONNECT>;            // 168, up

// 137, up: the player's name and looks, the answer to 136.
struct PlayerInfoMessage {
    static constexpr EGameMessage Id = MSG_PLAYER_INFO;
    // The name sent when no Steam persona name is available.
    static constexpr const char* DefaultName = "Tollivan";
    std::string name;
    CharacterCustomization customization;
    // What is sent when the user's character file cannot be loaded: character 0 and features 0
    // to 5, each 0xFFFF00FF.
    static CharacterCustomization fallbackCustomization();
    void write(BitStream& stream) const;
    bool read(BitStream& stream);
};

// 139, down: the world's terrain flags and seed.
struct WorldInfoMessage {
    static constexpr EGameMessage Id = MSG_WORLD_INFO;
    uint32_t flags = 0;
    uint32_t seed = 0;
    void write(BitStream& stream) const;
    bool read(BitStream& stream);
};

// A fixed record sent as its memory image reversed as a whole.
template <EGameMessage MessageId, class Record>
struct RecordImageMessage {
    static constexpr EGameMessage Id = MessageId;
    Record record;
    void write(BitStream& stream) const {
        stream.write(static_cast<uint8_t>(Id));
        stream.write(record);
    }
    bool read(BitStream& stream);
};
using BuildMessage = RecordImageMessage<MSG_BUILD, BuildRequest>;                               // 140, up
using RemoveMessage = RecordImageMessage<MSG_REMOVE, RemoveRequest>;                            // 141, up
using PaintMessage = RecordImageMessage<MSG_PAINT, PaintRequest>;                               // 142, up
using PlaceLiftMessage = RecordImageMessage<MSG_PLACE_LIFT, LiftRequest>;                       // 144, up
using HammerHitMessage = RecordImageMessage<MSG_HAMMER_HIT, HammerHitRequest>;                  // 146, up
using ConnectMessage = RecordImageMessage<MSG_CONNECT, ConnectRequest>;                         // 147, up
using BlueprintResultMessage = RecordImageMessage<MSG_BLUEPRINT_ON_LIFT, BlueprintBuildResult>; // 148, down

// A record written by its own serialiser.
template <EGameMessage MessageId, class Record>
struct SerializedMessage {
    static constexpr EGameMessage Id = MessageId;
    Record record;
    void write(BitStream& stream) const {
        stream.write(static_cast<uint8_t>(Id));
        record.serialize(stream);
    }
    bool read(BitStream& stream);
};
using BlueprintOnLiftMessage = SerializedMessage<MSG_BLUEPRINT_ON_LIFT, BlueprintBuildRequest>; // 148, up
using MergeBodiesMessage = SerializedMessage<MSG_MERGE_BODIES, WeldStaticRequest>;              // 149, up
using WeldMessage = SerializedMessage<MSG_WELD, WeldRequest>;                                   // 150, up
using JointWeldMessage = SerializedMessage<MSG_JOINT_WELD, WeldJointRequest>;                   // 151, up
using CharacterInputMessage = SerializedMessage<MSG_CHARACTER_INPUT, CharacterInput>;           // 155, up
using ViewAnglesMessage = SerializedMessage<MSG_VIEW_ANGLES, ViewAngles>;                       // 156, up
using NetworkSoundMessage = SerializedMessage<MSG_NETWORK_SOUND, NetworkSoundRecord>;           // 160, down

// A message of one u32 value.
template <EGameMessage MessageId>
struct ValueMessage {
    static constexpr EGameMessage Id = MessageId;
    uint32_t value = 0;
    void write(BitStream& stream) const {
        stream.write(static_cast<uint8_t>(Id));
        stream.write(value);
    }
    bool read(BitStream& stream) { return stream.read(value); }
};
using RemoveJointMessage = ValueMessage<MSG_REMOVE_JOINT>; // 143, up: the joint id
using ClearLiftMessage = ValueMessage<MSG_CLEAR_LIFT>;     // 145, up: the lift id
using TickSyncMessage = ValueMessage<MSG_TICK_SYNC>;       // 164, up: the client's physics step

// 159, down: the audio clock in seconds (one 32-bit float). The game's host never sends it; a
// client that receives one hands it to its audio, which takes only a positive value.
struct AudioClockMessage {
    static constexpr EGameMessage Id = MSG_AUDIO_CLOCK;
    float seconds = 0.0f;
    void write(BitStream& stream) const {
        stream.write(static_cast<uint8_t>(Id));
        stream.write(seconds);
    }
    bool read(BitStream& stream) { return stream.read(seconds); }
};

// 152, down: the joined players. One count byte, then per player its id and name.
struct PlayerListMessage {
    static constexpr EGameMessage Id = MSG_PLAYER_LIST;
    static constexpr size_t MaxPlayers = 255; // the count is one byte
    struct Entry {
        uint64_t id = 0;
        std::string name;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> players;
    // Writes at most MaxPlayers entries, so that the count matches what follows.
    void write(BitStream& stream) const;
    bool read(BitStream& stream);
};

// 153, down: object blocks up to the end of the message. Only the framing is checked here:
// every block's header must be whole, its length must cover the header and stay inside the
// message, and the blocks must end exactly with the message.
struct ObjectBlocksMessage {
    static constexpr EGameMessage Id = MSG_OBJECT_BLOCKS;
    std::vector<uint8_t> blocks; // the bytes after the id
    uint32_t blockCount = 0;
    void write(BitStream& stream) const;
    bool read(BitStream& stream);
};

// 154, down: the server's physics step count, then state blocks up to the end (framed and
// checked like 153, with the state block header).
struct ObjectStatesMessage {
    static constexpr EGameMessage Id = MSG_OBJECT_STATES;
    uint32_t serverStep = 0;
    std::vector<uint8_t> blocks; // the bytes after the step count
    uint32_t blockCount = 0;
    void write(BitStream& stream) const;
    bool read(BitStream& stream);
};

// 157, up: a controller's requested settings. When the controller had gone by the time of
// sending the message carries its id byte only (`hasController` false), which the server
// ignores; a partial id is refused. The settings are the controller's own bytes, read by it.
struct ControllerRequestMessage {
    static constexpr EGameMessage Id = MSG_CONTROLLER_REQUEST;
    bool hasController = false;
    uint32_t controllerId = 0;
    std::vector<uint8_t> settings;
    void write(BitStream& stream) const;
    bool read(BitStream& stream);
};

// 158, up: a lift's requested level; the id byte only when the lift had gone.
struct LiftLevelMessage {
    static constexpr EGameMessage Id = MSG_LIFT_LEVEL;
    bool hasLift = false;
    uint32_t liftId = 0;
    uint32_t level = 0;
    void write(BitStream& stream) const;
    bool read(BitStream& stream);
};

// 165, down: the echoed client step count and the server's step count.
struct TickSyncReplyMessage {
    static constexpr EGameMessage Id = MSG_TICK_SYNC_REPLY;
    uint32_t clientStep = 0;
    uint32_t serverStep = 0;
    void write(BitStream& stream) const;
    bool read(BitStream& stream);
};

// Any one decoded message; std::monostate when there is none.
using GameMessage =
    std::variant<std::monostate, ChatMessage, ChatLineMessage, JoinAcceptedMessage, PlayerInfoMessage,
                 WorldRequestMessage, WorldInfoMessage, BuildMessage, RemoveMessage, PaintMessage,
                 RemoveJointMessage, PlaceLiftMessage, ClearLiftMessage, HammerHitMessage, ConnectMessage,
                 BlueprintOnLiftMessage, BlueprintResultMessage, MergeBodiesMessage, WeldMessage,
                 JointWeldMessage, PlayerListRequestMessage, PlayerListMessage, ObjectBlocksMessage,
                 ObjectStatesMessage, CharacterInputMessage, ViewAnglesMessage, ControllerRequestMessage,
                 LiftLevelMessage, AudioClockMessage, NetworkSoundMessage, ClientReadyMessage, JoinedMessage,
                 NotJoinedMessage, TickSyncMessage, TickSyncReplyMessage, SteamConnectMessage,
                 SteamConnectAcceptedMessage, SteamDisconnectMessage>;

// Decodes one received packet (`data[0]` is the id) as read by the side `way`. Never reads
// outside [data, data + size). A refusal writes one line to the game log and adds one to the
// refused-message count; `out` is then std::monostate, as it is for an ignored id. With
// `refusalLine` the refusal's line (without its line end) goes there instead of into the log,
// for a caller that bounds what one peer can write.
MessageReadResult readGameMessage(const uint8_t* data, size_t size, MessageWay way, GameMessage& out,
                                  std::string* refusalLine = nullptr);

// Appends the message (id byte and payload) to the stream; nothing for std::monostate.
void writeGameMessage(BitStream& stream, const GameMessage& message);

// The id of a decoded message; 0 for std::monostate.
uint8_t getGameMessageId(const GameMessage& message);

// Received messages refused as malformed since the process started (all threads).
uint64_t getRefusedMessageCount();
