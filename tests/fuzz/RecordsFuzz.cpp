// Fuzzes the readers of the records that travel inside game messages and save records: the
// character's input, view angles, customization and save data, the network sound, the
// blueprint build request and the weld requests. The first byte picks the record, the rest is
// the stream. A reader must stay inside the stream, and what it accepts must come out of its
// writer so that it reads back to the same bytes again. Further cases read the character's
// records where the game applies them: input into a record holding events, a save record
// into a character, and a character's create, update and state data.

#include "FuzzInput.h"

#include "app/Aligned16Base.h"
#include "audio/NetworkSoundRecord.h"
#include "character/Character.h"
#include "character/CharacterCustomization.h"
#include "character/CharacterCustomizationFiles.h"
#include "character/CharacterFeatureTable.h"
#include "character/CharacterInput.h"
#include "character/CharacterSaveData.h"
#include "character/ViewAngles.h"
#include "platform/peer/BitStream.h"
#include "tools/BlueprintBuildRequest.h"
#include "tools/WeldJointRequest.h"
#include "tools/WeldRequest.h"
#include "tools/WeldStaticRequest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

bool sameBits(const BitStream& a, const BitStream& b) {
    return a.getNumberOfBitsUsed() == b.getNumberOfBitsUsed() &&
           std::memcmp(a.getData(), b.getData(), a.getNumberOfBytesUsed()) == 0;
}

template <class Record>
void fuzzRecord(BitStream& in) {
    const uint32_t before = in.getReadOffset();
    Record record;
    const bool ok = record.deserialize(in);
    FUZZ_CHECK(in.getReadOffset() >= before);
    FUZZ_CHECK(in.getReadOffset() <= in.getNumberOfBitsUsed() || in.getReadOffset() == before);
    if (!ok) {
        return;
    }
    BitStream first;
    record.serialize(first);
    BitStream reread(first.getData(), first.getNumberOfBytesUsed(), false);
    Record again;
    FUZZ_CHECK(again.deserialize(reread));
    FUZZ_CHECK(reread.getReadOffset() == first.getNumberOfBitsUsed());
    BitStream second;
    again.serialize(second);
    FUZZ_CHECK(sameBits(first, second));
}

// The reader appends the events it reads behind those the record holds, and leaves them be.
void fuzzInputIntoHeldEvents(BitStream& in) {
    CharacterInput record;
    record.events = {ECharacterEvent(1), ECharacterEvent(30)};
    const std::vector<ECharacterEvent> held = record.events;
    if (!record.deserialize(in)) {
        FUZZ_CHECK(record.events.size() <= held.size() + CharacterInput::MaxEvents);
        return;
    }
    FUZZ_CHECK(record.events.size() <= held.size() + CharacterInput::MaxEvents);
    FUZZ_CHECK(std::equal(held.begin(), held.end(), record.events.begin()));
}

// A character placed from its record in the save store stands at a finite place, looks along
// finite angles and saves what it holds.
void fuzzSaveDataIntoCharacter(BitStream& in) {
    CharacterSaveData data;
    if (!data.deserialize(in)) {
        return;
    }
    const std::shared_ptr<Character> character = makeAligned<Character>(1, data.owner);
    character->init(character);
    character->loadSaveData(data);
    FUZZ_CHECK(character->getPosition().isFinite());
    CharacterSaveData saved;
    character->fillSaveData(saved);
    FUZZ_CHECK(saved.position.isFinite() && std::isfinite(saved.yaw) && std::isfinite(saved.pitch));
    FUZZ_CHECK(saved.quickbar == data.quickbar);
    if (data.position.isFinite()) {
        FUZZ_CHECK(saved.position == data.position);
    }
}

// A client's character reads its create data (then sets itself up, as the receiver does), its
// update data and its state data from one stream: whatever they hold, it stands at a finite
// place, its event lists stay bounded and the states it keeps are finite.
void fuzzCharacterData(BitStream& in) {
    const std::shared_ptr<Character> character = makeAligned<Character>();
    character->deserializeCreate(in, false);
    character->init(character);
    for (int round = 0; round < 3 && in.getNumberOfUnreadBits() > 0; ++round) {
        character->deserializeUpdate(in);
        uint32_t tick = 0;
        in.read(tick);
        character->deserializeState(tick, in);
        character->postPhysics();
    }
    FUZZ_CHECK(character->getPosition().isFinite());
    FUZZ_CHECK(character->getVelocity().isFinite());
    FUZZ_CHECK(character->getInput().events.size() <= Character::MaxPendingEvents);
    FUZZ_CHECK(character->getEvents().size() <= Character::MaxPendingEvents);
    for (size_t i = 0; i < character->getStates().size(); ++i) {
        FUZZ_CHECK(character->getStates()[i].position.isFinite() &&
                   character->getStates()[i].velocity.isFinite());
    }
    BitStream out;
    character->serializeState(2, out);
    character->serializeUpdate(2, out, true);
    character->serializeCreate(2, out);
}

// A look as a peer sends it, checked against a small database as the host does: a look the
// table accepts names one listed feature a part and writes out whole; any other leaves nothing
// to throw on.
void fuzzLook(BitStream& in) {
    CharacterCustomization look;
    if (!look.deserialize(in)) {
        return;
    }
    static const Json::Value database = [] {
        Json::Value root;
        Json::Value& list = root["characterList"];
        const char* parts[] = {"head", "head", "torso", "legs"};
        for (int character = 0; character < 2; ++character) {
            Json::Value& entry = list.append(Json::Value(Json::objectValue));
            entry["name"] = character;
            for (const char* part : parts) {
                Json::Value feature(Json::objectValue);
                feature["name"] = std::string(part) + std::to_string(entry["featureList"].size());
                feature["part"] = part;
                feature["mesh"] = "m.mesh";
                entry["featureList"].append(feature);
            }
        }
        return root;
    }();
    CharacterFeatureTable table;
    table.assign(database);
    std::string text;
    const bool written = characterCustomizationText(look, database, text);
    if (table.accepts(look)) {
        FUZZ_CHECK(look.characterIndex < 2 && look.features.size() <= 3);
        FUZZ_CHECK(written && !text.empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t which = input.byte();
    // Bits 4-6: start that many bits into the stream, as a record that follows single bits.
    const uint32_t skip = (which >> 4) & 7;
    size_t bytes = 0;
    const uint8_t* payload = input.rest(bytes);
    BitStream in(payload, bytes, false);
    if (!in.ignoreBits(skip)) {
        return 0;
    }
    switch (which & 0x0F) {
    case 0:
        fuzzRecord<CharacterInput>(in);
        break;
    case 1:
        fuzzRecord<ViewAngles>(in);
        break;
    case 2:
        fuzzRecord<CharacterCustomization>(in);
        break;
    case 3:
        fuzzRecord<CharacterSaveData>(in);
        break;
    case 4:
        fuzzRecord<NetworkSoundRecord>(in);
        break;
    case 5:
        fuzzRecord<BlueprintBuildRequest>(in);
        break;
    case 6:
        fuzzRecord<WeldRequest>(in);
        break;
    case 7:
        fuzzRecord<WeldJointRequest>(in);
        break;
    case 8:
        fuzzRecord<WeldStaticRequest>(in);
        break;
    case 9:
        fuzzInputIntoHeldEvents(in);
        break;
    case 10:
        fuzzSaveDataIntoCharacter(in);
        break;
    case 11:
        fuzzCharacterData(in);
        break;
    case 12:
        fuzzLook(in);
        break;
    default:
        break;
    }
    return 0;
}
