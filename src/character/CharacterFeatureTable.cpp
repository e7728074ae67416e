/*
 * Condenses the feature database into a list of part numbers for each character, so judging a look
 * needs neither JSON nor string comparison. Positions in these lists must equal those in the
 * database, which is why unusable entries are recorded and not left out. Loading replaces the
 * whole table, and until that succeeds every look is refused.
 */
#include "character/CharacterFeatureTable.h"

#include "app/settings/JsonFile.h"

#include <algorithm>
#include <map>
#include <string>

bool CharacterFeatureTable::load(const std::filesystem::path& database, bool report) {
    Json::Value root;
    if (!readJsonDataFile(database, root, report)) {
        characters.clear();
        return false;
    }
    assign(root);
    return true;
}

void CharacterFeatureTable::assign(const Json::Value& database) {
    characters.clear();
    if (!database.isObject()) {
        return;
    }
    const Json::Value& list = database["characterList"];
    if (!list.isArray()) {
        return;
    }
    std::map<std::string, uint32_t> partNumbers;
    const Json::ArrayIndex count = std::min<Json::ArrayIndex>(list.size(), MaxCharacters);
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        // The row is added before the checks, so a malformed character keeps its index; its row
        // stays empty, and only a look without entries is accepted for it.
        std::vector<uint32_t>& parts = characters.emplace_back();
        const Json::Value& character = list[i];
        if (!character.isObject() || !character["featureList"].isArray()) {
            continue;
        }
        const Json::Value& features = character["featureList"];
        const Json::ArrayIndex featureCount = std::min<Json::ArrayIndex>(features.size(), MaxFeatures);
        for (Json::ArrayIndex j = 0; j < featureCount; ++j) {
            const Json::Value& feature = features[j];
            if (!feature.isObject() || !feature["part"].isString()) {
                parts.push_back(NoPart);
                continue;
            }
            // The proposed number is the map's size before insertion, and a known name keeps its
            // old one: hair, eyes, hair become 0, 1, 0.
            const auto [found, added] = partNumbers.try_emplace(feature["part"].asString(),
                                                                static_cast<uint32_t>(partNumbers.size()));
            parts.push_back(found->second);
        }
    }
}

bool CharacterFeatureTable::accepts(const CharacterCustomization& look) const {
    if (look.characterIndex >= characters.size()) {
        return false;
    }
    const std::vector<uint32_t>& parts = characters[look.characterIndex];
    std::vector<uint32_t> worn;
    worn.reserve(look.features.size());
    for (const CharacterCustomization::Feature& entry : look.features) {
        if (entry.featureIndex >= parts.size() || parts[entry.featureIndex] == NoPart) {
            return false;
        }
        const uint32_t part = parts[entry.featureIndex];
        // Comparing part numbers, not feature indices, also catches two different features worn on
        // the same part.
        if (std::find(worn.begin(), worn.end(), part) != worn.end()) {
            return false;
        }
        worn.push_back(part);
    }
    return true;
}
