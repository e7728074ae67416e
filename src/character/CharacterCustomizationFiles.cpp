/*
 * Converts a look between the index record, the player's name-keyed JSON and the model
 * description, with positions in the database's arrays as the link. Loading searches by name to
 * find positions; saving and applying go back from positions to database entries through the same
 * two helpers, so both drop an entry the character's list lacks. File problems end a call early
 * with a message. The JSON work runs under try blocks, because jsoncpp throws when a member has
 * the wrong type.
 */
#include "character/CharacterCustomizationFiles.h"

#include "app/settings/ColourParser.h"
#include "app/console/GlobalHooks.h"
#include "app/settings/JsonFile.h"
#include "app/console/PlayerMessages.h"
#include "app/settings/TextFile.h"

#include <json/writer.h>

#include <exception>
#include <map>
#include <set>
#include <utility>

namespace {

void print(const std::string& text) {
    reportToPlayer(text);
}

// The user file's problem as a message, the file kept aside where it holds something.
void reportUserFile(const std::filesystem::path& userFile, const JsonFileResult& file) {
    const std::string pathText = wideToUtf8(userFile);
    switch (file.status) {
    case JsonFileStatus::Read:
        return;
    case JsonFileStatus::Missing:
        // The first start: nothing is wrong, the player has not chosen a look yet.
        consolePrint(
            ("No character file yet (" + pathText + " is missing or empty): the default look is used.\n")
                .c_str());
        return;
    // A file that could not be read stays where it is; only one that was read but did not parse is
    // kept aside.
    case JsonFileStatus::Unreadable:
        print("Failed to parse character customization:\n* " + pathText + " cannot be read: " + file.problem +
              "\n");
        return;
    case JsonFileStatus::Malformed: {
        print("Failed to parse character customization:\n* " + pathText + ":\n" + file.problem);
        std::error_code error;
        const std::filesystem::path kept = keepFileAside(userFile, error);
        // An empty path means that keeping the file failed, and error then holds the reason for
        // the message.
        if (kept.empty()) {
            print("The character file " + pathText + " could not be kept aside (" + error.message() + ").\n");
        } else {
            print("The character file " + pathText + " was kept as " + wideToUtf8(kept) + ".\n");
        }
        return;
    }
    }
}

// Works in two passes: it indexes the chosen character's features by name, then picks one for each
// body part. Entries are appended to customization.features, so the caller passes a record whose
// list is empty.
bool fillFromFiles(CharacterCustomization& customization, const Json::Value& user,
                   const Json::Value& database) {
    // On a const value a missing member reads as null and is not inserted, so absent levels pass
    // quietly, while looking up a key in a string or number throws to the caller's handler.
    const Json::Value& wanted = user["character"]["name"];
    const Json::Value& list = database["characterList"];
    const Json::ArrayIndex count = list.isArray() ? list.size() : 0;
    Json::ArrayIndex index = 0;
    while (index < count && !(list[index]["name"] == wanted)) {
        ++index;
    }
    // An absent or empty list ends here too, as index and count are then both 0. A match at
    // position 65536 is refused because it would wrap to 0 in the 16-bit field and select another
    // character.
    if (index == count || index > UINT16_MAX) {
        print("Character '" + styledJsonText(wanted) + "' not found!\n");
        return false;
    }
    customization.characterIndex = static_cast<uint16_t>(index);

    // The set gives each part once and in ascending order: features for hair, eyes and hair lead
    // to two entries, eyes before hair. In the map, a later feature of the same name replaces the
    // earlier one.
    std::set<std::string> parts;
    std::map<std::string, CharacterCustomization::Feature> byName;
    const Json::Value& features = list[index]["featureList"];
    const Json::ArrayIndex featureCount = features.isArray() ? features.size() : 0;
    // Positions above 65535 do not fit featureIndex, so features there add neither a name nor a
    // part.
    for (Json::ArrayIndex j = 0; j < featureCount && j <= UINT16_MAX; ++j) {
        const Json::Value& feature = features[j];
        parts.insert(feature["part"].asString());
        byName[feature["name"].asString()] = {static_cast<uint16_t>(j), 0,
                                              hexToColour(feature["defaultColor"].asString())};
    }

    const Json::Value& chosen = user["character"]["features"];
    for (const std::string& part : parts) {
        // Entries past this limit would be dropped by serialize anyway, so the record stops at
        // what can be sent.
        if (customization.features.size() == CharacterCustomization::MaxFeatures) {
            break;
        }
        const Json::Value& choice = chosen[part];
        const auto found = byName.find(choice["name"].asString());
        // A name the character does not have is treated like a missing one and gives index 0 with
        // colour 0. The colour test below still applies, so a colour in the user file is taken
        // even then.
        CharacterCustomization::Feature entry =
            found == byName.end() ? CharacterCustomization::Feature{} : found->second;
        if (choice.isMember("color")) {
            entry.colour = hexToColour(choice["color"].asString());
        }
        customization.features.push_back(entry);
    }
    return true;
}

// The database's entry of the customization's character; null (and said so) when it has none.
const Json::Value& chosenCharacter(const CharacterCustomization& customization, const Json::Value& database) {
    const Json::Value& list = database["characterList"];
    // The result refers into database, or to the library's shared null, so it must not outlive
    // database. A listed entry that is itself null counts as not found.
    const Json::Value& character = list.isArray() && customization.characterIndex < list.size()
                                       ? list[customization.characterIndex]
                                       : Json::Value::nullSingleton();
    if (character.isNull()) {
        print("Character index " + std::to_string(customization.characterIndex) + " not found!\n");
    }
    return character;
}

// Calls visit(entry, feature) for each chosen feature that the character's list holds.
template <class Visit>
void forEachChosenFeature(const CharacterCustomization& customization, const Json::Value& character,
                          Visit&& visit) {
    const Json::Value& features = character["featureList"];
    for (const CharacterCustomization::Feature& entry : customization.features) {
        // The array test comes before size and the index. An entry out of range is passed over
        // without ending the walk, so the rest of the look survives a shortened feature list.
        if (!features.isArray() || entry.featureIndex >= features.size()) {
            continue;
        }
        const Json::Value& feature = features[entry.featureIndex];
        if (!feature.isNull()) {
            visit(entry, feature);
        }
    }
}

} // namespace

bool loadCharacterCustomization(CharacterCustomization& customization, const std::filesystem::path& userFile,
                                const std::filesystem::path& database) {
    // The user file is read before the database, so its problem is reported even when the database
    // is missing as well.
    const JsonFileResult user = readJsonFile(userFile);
    if (!user.ok()) {
        reportUserFile(userFile, user);
        return false;
    }
    Json::Value root;
    if (!readJsonDataFile(database, root)) {
        return false;
    }
    try {
        return fillFromFiles(customization, user.root, root);
    } catch (const std::exception&) {
        print("Load character customization failed!\n");
        return false;
    }
}

// Does not catch what jsoncpp throws on a database member of the wrong type;
// saveCharacterCustomization wraps the call for that reason.
bool characterCustomizationText(const CharacterCustomization& customization, const Json::Value& database,
                                std::string& text) {
    const Json::Value& character = chosenCharacter(customization, database);
    if (character.isNull()) {
        return false;
    }
    Json::Value document(Json::objectValue);
    // Looking up a key in a non-const value creates it, so "character" comes into being here.
    // "features" appears only with the first visited entry and is absent from the text when there
    // is none.
    document["character"]["name"] = character["name"];
    forEachChosenFeature(customization, character,
                         [&document](const auto& entry, const Json::Value& feature) {
                             Json::Value chosen(Json::objectValue);
                             chosen["name"] = feature["name"];
                             chosen["color"] = colourToHex(entry.colour);
                             document["character"]["features"][feature["part"].asString()] = chosen;
                         });
    text = styledJsonText(document);
    return true;
}

bool saveCharacterCustomization(const CharacterCustomization& customization,
                                const std::filesystem::path& userFile,
                                const std::filesystem::path& database) {
    Json::Value root;
    if (!readJsonDataFile(database, root)) {
        return false;
    }
    // The text is complete before the user file is touched, so an unlisted character or a throw
    // leaves the player's earlier file as it was.
    std::string text;
    try {
        if (!characterCustomizationText(customization, root, text)) {
            return false;
        }
    } catch (const std::exception&) {
        print("Save character customization failed!\n");
        return false;
    }
    std::error_code error;
    if (!writeTextFile(userFile, text, error)) {
        print("The character could not be saved to " + wideToUtf8(userFile) + ": " + error.message() + "\n");
        return false;
    }
    return true;
}

bool applyCharacterCustomization(const CharacterCustomization& customization, Json::Value& description,
                                 const std::filesystem::path& database) {
    // Anything but an object is replaced first, because the key lookup below would throw on an
    // array or string, and it stands outside the try block.
    if (!description.isObject()) {
        description = Json::Value(Json::objectValue);
    }
    Json::Value& out = description["character"];
    Json::Value root;
    if (!readJsonDataFile(database, root)) {
        return false;
    }
    try {
        const Json::Value& character = chosenCharacter(customization, root);
        if (character.isNull()) {
            return false;
        }
        // The list is built apart and moved in after the walk, so a throw on a bad feature leaves
        // the description's earlier featureList in place.
        Json::Value featureList(Json::arrayValue);
        forEachChosenFeature(customization, character,
                             [&featureList](const auto& entry, const Json::Value& feature) {
                                 Json::Value element(Json::objectValue);
                                 element["mesh"] = feature["mesh"];
                                 for (const char* key : {"mat", "dif", "nor", "asg"}) {
                                     // Without this test an absent key would be copied as an
                                     // explicit null. "mesh" has no such test, so a feature
                                     // without one gets a null mesh.
                                     if (feature.isMember(key)) {
                                         element[key] = feature[key];
                                     }
                                 }
                                 element["color"] = colourToHex(entry.colour);
                                 featureList.append(std::move(element));
                             });
        out["featureList"] = std::move(featureList);
        out["ragdoll"] = character["ragdoll"];
        out["skeleton"] = character["skeleton"];
        return true;
    } catch (const std::exception&) {
        print("Apply character customization failed!\n");
        return false;
    }
}
