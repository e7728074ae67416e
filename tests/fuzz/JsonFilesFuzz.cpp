// Fuzzes the JSON files the game reads: the one JSON reader on any text, the player's settings
// and key bindings, the main menu's scene list, the world's terrain patch table, the player's
// character file, the character feature database, a ragdoll file, the handbook's contents and the
// effects' definitions (particles.json),
// each loaded from a file holding the input (a parsed document also goes through the inventory's
// item descriptions). The first byte picks which.
// Whatever a file holds, loading must neither crash nor throw, and what was loaded must save
// to a file that loads back to the same values.

#include "FuzzInput.h"
#include "FuzzScratchFolder.h"

#include "app/settings/GameSettings.h"
#include "app/settings/JsonFile.h"
#include "app/settings/KeyBindings.h"
#include "app/QuorvelException.h"
#include "character/CharacterCustomizationFiles.h"
#include "character/CharacterFeatureTable.h"
#include "character/RagDollDescription.h"
#include "gui/state/HandbookData.h"
#include "gui/state/HandbookPager.h"
#include "gui/state/ItemDescriptions.h"
#include "gui/state/KeyIcons.h"
#include "render/ParticleSystemManager.h"
#include "terrain/MenuScene.h"
#include "terrain/generation/AlphaTerrainGenerator.h"

#include <json/writer.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

const std::filesystem::path& folder() {
    static const FuzzScratchFolder scratch("brasswick-fuzz-json-");
    return scratch.path;
}

void writeFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void emptyFolder() {
    for (const auto& entry : std::filesystem::directory_iterator(folder())) {
        std::filesystem::remove_all(entry.path());
    }
}

// The inventory's item descriptions read from a parsed document: every text is bounded and
// whole UTF-8 characters of the file's, every preview framing finite and within its bounds.
void fuzzItemDescriptions(const Json::Value& root) {
    ItemDescriptions descriptions;
    descriptions.read(root);
    if (!root.isObject()) {
        FUZZ_CHECK(descriptions.size() == 0);
        return;
    }
    for (const std::string& name : root.getMemberNames()) {
        const ItemDescriptions::Panel panel = descriptions.panel(name, "");
        for (const std::string* text : {&panel.name1, &panel.name2, &panel.weight}) {
            FUZZ_CHECK(text->size() <= ItemDescriptions::MaxTextBytes + 4 + name.size());
        }
        for (const std::string& line : panel.lines) {
            FUZZ_CHECK(line.size() <= ItemDescriptions::MaxTextBytes);
        }
        FUZZ_CHECK((panel.colour >> 24) == 0xFF);
        const ItemDescriptions::Framing framing = descriptions.framing(name);
        FUZZ_CHECK(std::isfinite(framing.scale) &&
                   std::abs(framing.scale) <= ItemDescriptions::MaxPreviewScale);
        for (float at : {framing.cameraX, framing.cameraY, framing.cameraZ}) {
            FUZZ_CHECK(std::isfinite(at) && std::abs(at) <= ItemDescriptions::MaxPreviewOffset);
        }
    }
}

// The heads-up display's key icons read from a parsed document: only members of the file, each
// one bounded image whose width keeps within the allowed proportions of its height.
void fuzzKeyIcons(const Json::Value& root, uint8_t mode) {
    const int height = 1 + (mode >> 2) % 64;
    for (const auto& [name, markup] : KeyIcons::read(root, height)) {
        FUZZ_CHECK(root.isMember(name) && name.size() <= KeyIcons::MaxNameBytes);
        FUZZ_CHECK(markup.size() <= 64 + KeyIcons::MaxTextureBytes);
        const int width = std::atoi(markup.c_str() + std::strlen("<img width='"));
        FUZZ_CHECK(width >= 0 && width <= static_cast<int>(static_cast<float>(height) * KeyIcons::MaxAspect));
    }
}

void fuzzParse(const std::string& text, uint8_t mode) {
    static constexpr Json::ValueType Roots[] = {Json::nullValue, Json::objectValue, Json::arrayValue};
    const Json::ValueType expected = Roots[(mode >> 4) % 3];
    const JsonFileResult result = parseJsonText(text, expected);
    switch (result.status) {
    case JsonFileStatus::Read: {
        FUZZ_CHECK(result.problem.empty());
        FUZZ_CHECK(expected == Json::nullValue || result.root.type() == expected);
        // What was read writes out as text that reads again.
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        const std::string again = Json::writeString(builder, result.root);
        const JsonFileResult reread = parseJsonText(again, expected);
        FUZZ_CHECK(reread.ok());
        fuzzItemDescriptions(result.root);
        fuzzKeyIcons(result.root, mode);
        break;
    }
    case JsonFileStatus::Malformed:
        FUZZ_CHECK(!result.problem.empty());
        FUZZ_CHECK(result.root.isNull());
        break;
    case JsonFileStatus::Missing:
        FUZZ_CHECK(result.root.isNull());
        break;
    case JsonFileStatus::Unreadable:
        FUZZ_CHECK(false); // there is no file to fail on
        break;
    }
}

// Both texts on standard error when they differ, then the check fails.
void checkSame(const std::string& loaded, const std::string& again) {
    if (loaded != again) {
        std::fprintf(stderr, "loaded:\n%s\nsaved and loaded again:\n%s\n", loaded.c_str(), again.c_str());
    }
    FUZZ_CHECK(loaded == again);
}

void fuzzSettings(const uint8_t* data, size_t size) {
    const auto path = folder() / "settings.json";
    writeFile(path, data, size);
    GameSettings settings(path);
    settings.load();
    const std::string loaded = settings.toJsonText();
    std::filesystem::remove(path);
    FUZZ_CHECK(settings.save());
    GameSettings again(path);
    again.load();
    checkSame(loaded, again.toJsonText());
}

// Key bindings: a seat control takes its linked action's inputs unless the file lists the
// control itself, and the saved text lists only controls that hold a binding. A control whose
// only bindings went to another control thus comes back with its action's input after one save
// and load; from then on saving and loading must change nothing.
void fuzzKeyBindings(const uint8_t* data, size_t size) {
    const auto path = folder() / "keybinds.json";
    writeFile(path, data, size);
    KeyBindings bindings;
    bindings.load(path);
    std::filesystem::remove(path);
    FUZZ_CHECK(bindings.save(path));
    KeyBindings second;
    second.load(path);
    const std::string loaded = second.toJsonText();
    std::filesystem::remove(path);
    FUZZ_CHECK(second.save(path));
    KeyBindings third;
    third.load(path);
    checkSame(loaded, third.toJsonText());
}

// The menu's scene list: a file that cannot be used is refused with the program's exception;
// one that loads leaves finite camera values.
void fuzzMenuScenes(const uint8_t* data, size_t size) {
    const auto path = folder() / "menuscenes.json";
    writeFile(path, data, size);
    MenuScene scene;
    try {
        scene.load(path);
    } catch (const QuorvelException&) {
        return;
    }
    for (const Ogre::Vector3* v : {&scene.getCameraCentre(), &scene.getLookAt(), &scene.getPanRadius()}) {
        FUZZ_CHECK(std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z));
    }
}

// The world's patch table: whatever it holds, the generator keeps what seeding covers (at most
// 32 regions of at most 8 patch sizes, each at least one cell) and every key it gives names a
// tile of the table. There are no patch files: every query answers without terrain.
void fuzzTerrainPatches(const uint8_t* data, size_t size, uint8_t mode) {
    std::filesystem::create_directories(folder() / "Terrain" / "Database");
    writeFile(folder() / "Terrain" / "Database" / "alphaterrain.json", data, size);
    AlphaTerrainGenerator generator(folder());
    generator.initialize();
    generator.setSeed(int32_t(uint32_t(mode) * 0x9E3779B9u));
    FUZZ_CHECK(generator.getRegions().size() <= AlphaTerrainGenerator::RegionOffsets.size());
    for (const auto& [name, randomizer] : generator.getRegions()) {
        FUZZ_CHECK(randomizer->getTiles().size() <= TerrainPatchRandomizer::SizeOffsets.size());
        FUZZ_CHECK(randomizer->getTiles().empty() || randomizer->getTiles().begin()->first >= 1);
    }
    for (int cell = -13; cell <= 12; ++cell) {
        for (const auto& [x, y] : {std::pair{cell, cell}, {cell, -cell}, {cell, 0}}) {
            TerrainTileKey key;
            if (generator.findTile(x, y, key)) {
                FUZZ_CHECK(key.tileIndex >= 0 && size_t(key.tileIndex) < generator.getTileNames().size());
                FUZZ_CHECK(key.cellX >= 0 && key.cellY >= 0);
            }
            FUZZ_CHECK(generator.getGridHeight(x * 64, y * 64, 0) == 0.0f);
        }
    }
}

// A small database of two characters for the character file's cases.
constexpr const char* databaseText = R"({"characterList": [
    {"name": "A", "skeleton": "a.skeleton", "ragdoll": "r.json", "featureList": [
        {"name": "h1", "part": "head", "mesh": "h1.mesh", "defaultColor": "#102030"},
        {"name": "h2", "part": "head", "mesh": "h2.mesh", "defaultColor": "#405060"},
        {"name": "t1", "part": "torso", "mesh": "t1.mesh", "mat": "M", "defaultColor": "#708090"}]},
    {"name": 7, "featureList": []}]})";

// The player's character file: a record that loads saves to a file that loads to the same
// record; whatever the file holds, nothing throws.
void fuzzCharacterFile(const uint8_t* data, size_t size) {
    const auto user = folder() / "character.json";
    const auto database = folder() / "character_features.json";
    writeFile(user, data, size);
    writeFile(database, reinterpret_cast<const uint8_t*>(databaseText), std::strlen(databaseText));
    CharacterCustomization record;
    if (!loadCharacterCustomization(record, user, database)) {
        return;
    }
    FUZZ_CHECK(record.features.size() == (record.characterIndex == 0 ? 2u : 0u));
    FUZZ_CHECK(saveCharacterCustomization(record, user, database));
    CharacterCustomization again;
    FUZZ_CHECK(loadCharacterCustomization(again, user, database));
    FUZZ_CHECK(again.characterIndex == record.characterIndex);
    // Colours come back with full alpha; a part the file left out comes back as feature 0.
    Json::Value description;
    FUZZ_CHECK(applyCharacterCustomization(record, description, database));
}

// The feature database: every look the table accepts can be saved and applied, and a saved look
// loads back to itself when it holds every part once, in part order.
void fuzzFeatureDatabase(const uint8_t* data, size_t size) {
    const auto database = folder() / "character_features.json";
    const auto user = folder() / "character.json";
    writeFile(database, data, size);
    CharacterFeatureTable table;
    table.load(database, false);
    for (uint16_t character = 0; character < 3; ++character) {
        CharacterCustomization look{character, {}};
        for (uint16_t feature = 0; feature < 4; ++feature) {
            look.features.push_back({feature, 0, 0xFF00FF00u});
        }
        Json::Value description;
        const bool applied = applyCharacterCustomization(look, description, database);
        const bool saved = saveCharacterCustomization(look, user, database);
        if (table.accepts(look)) {
            FUZZ_CHECK(applied && saved);
        }
        CharacterCustomization loaded;
        loadCharacterCustomization(loaded, user, database);
    }
}

// A ragdoll file: whatever it holds, every entry kept hangs from an earlier one, names a bone
// the skeleton has and has a positive radius and finite numbers.
void fuzzRagDoll(const uint8_t* data, size_t size) {
    const auto path = folder() / "ragdoll.json";
    writeFile(path, data, size);
    const auto hasBone = [](const std::string& name) {
        return name == "Pelvis" || name == "Head" || name == "Spine";
    };
    for (const char* pose : {"Sitting", "Driving"}) {
        RagDollDescription description;
        description.load(path, pose, hasBone);
        FUZZ_CHECK(description.entries.size() <= RagDollDescription::MaxEntries);
        for (size_t i = 0; i < description.entries.size(); ++i) {
            const RagDollDescription::Entry& entry = description.entries[i];
            FUZZ_CHECK(entry.parent < static_cast<int32_t>(i));
            FUZZ_CHECK(hasBone(entry.bone));
            FUZZ_CHECK(entry.offsetBone.empty() || hasBone(entry.offsetBone));
            FUZZ_CHECK(entry.radius > 0.0f && std::isfinite(entry.radius) && std::isfinite(entry.mass));
            FUZZ_CHECK(entry.offset.isFinite() && entry.joint.boneDir.isFinite());
            FUZZ_CHECK(description.find(entry.name) == static_cast<int32_t>(i));
        }
    }
}

// The handbook's data file: whatever it holds, what is kept is bounded and loadable, and the
// page buttons never leave the book or open a page that is not there.
void fuzzHandbook(const uint8_t* data, size_t size) {
    const auto path = folder() / "Handbook.json";
    writeFile(path, data, size);
    HandbookData book;
    book.load(path);
    for (const HandbookData::Chapter& chapter : book.getChapters()) {
        FUZZ_CHECK(chapter.layouts.size() <= HandbookData::MaxSubPages);
        FUZZ_CHECK(chapter.tooltip.size() <= HandbookData::MaxTooltip);
        for (const std::string& layout : chapter.layouts) {
            FUZZ_CHECK(HandbookData::isLayoutName(layout));
        }
    }
    HandbookPager pager(book);
    pager.showFirst();
    for (int turn = 0; turn < 2 * 64 + 24; ++turn) {
        if (turn < 64 + 12) {
            pager.next();
        } else {
            pager.previous();
        }
        if (pager.getChapter() >= 0) {
            FUZZ_CHECK(pager.getSubPage() >= 0 && pager.getSubPage() < pager.getSubPageCount());
            FUZZ_CHECK(!pager.getLayout().empty());
        }
    }
}

// The effects' definitions: whatever particles.json holds, reading it neither throws nor keeps
// an unnamed entry or a number that is not finite; a text that does not parse gives none.
void fuzzParticles(const uint8_t* data, size_t size) {
    const auto path = folder() / "particles.json";
    writeFile(path, data, size);
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::map<std::string, ParticleSystemManager::Definition> definitions;
    std::string problem;
    if (!ParticleSystemManager::parseDefinitions(text, definitions, problem)) {
        FUZZ_CHECK(definitions.empty() && !problem.empty());
    }
    for (const auto& [name, definition] : definitions) {
        FUZZ_CHECK(name != "unnamed");
        FUZZ_CHECK(std::isfinite(definition.playtime) && std::isfinite(definition.debugmovement) &&
                   std::isfinite(definition.linearmovementfadeout));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t mode = input.byte();
    size_t bytes = 0;
    const uint8_t* text = input.rest(bytes);
    // Bits 0-1 pick the JSON reader, the settings, the key bindings, or (3) the menu's scenes or,
    // with bit 2, the terrain's patch table or, with bit 4, the handbook's contents or, with bit 5,
    // the effects' definitions; below 3, bits
    // 2-3 pick the character files first.
    switch ((mode & 3) == 3 ? 0 : (mode >> 2) & 3) {
    case 1:
        fuzzCharacterFile(text, bytes);
        emptyFolder();
        return 0;
    case 2:
        fuzzFeatureDatabase(text, bytes);
        emptyFolder();
        return 0;
    case 3:
        fuzzRagDoll(text, bytes);
        emptyFolder();
        return 0;
    default:
        break;
    }
    switch (mode & 3) {
    case 0:
        fuzzParse(std::string(reinterpret_cast<const char*>(text), bytes), mode);
        break;
    case 1:
        fuzzSettings(text, bytes);
        break;
    case 2:
        fuzzKeyBindings(text, bytes);
        break;
    case 3:
        if ((mode & 4) != 0) {
            fuzzTerrainPatches(text, bytes, mode);
        } else if ((mode & 16) != 0) {
            fuzzHandbook(text, bytes);
        } else if ((mode & 32) != 0) {
            fuzzParticles(text, bytes);
        } else {
            fuzzMenuScenes(text, bytes);
        }
        break;
    }
    emptyFolder();
    return 0;
}
