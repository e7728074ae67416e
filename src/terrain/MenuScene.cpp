#include "terrain/MenuScene.h"

#include "app/DataPaths.h"
#include "app/JsonFile.h"
#include "app/QuorvelException.h"
#include "app/UserFolders.h"
#include "character/CharacterCustomizationFiles.h"
#include "terrain/JsonVector3.h"

#include <OgreCamera.h>
#include <OgreQuaternion.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

MenuScene* instance = nullptr;

// The camera's pan angle: shared by every scene of the run, never reset.
float panAngle = 0.0f;

const char* const parseFailure = "Could not parse menuscenes.json";

// A member of an object; null for anything else (a scene entry that is not an object reads as
// all members missing).
const Json::Value& member(const Json::Value& value, const char* key) {
    static const Json::Value none;
    return value.isObject() ? value[key] : none;
}

int readInt(const Json::Value& value) {
    return value.isInt() ? value.asInt() : 0;
}

std::string readString(const Json::Value& value) {
    return value.isString() ? value.asString() : std::string();
}

// The two looks the menu starts with: characters 0 and 1, features 0 to 5 all magenta.
std::vector<CharacterCustomization> defaultLooks() {
    std::vector<CharacterCustomization> looks(2);
    for (size_t i = 0; i < looks.size(); ++i) {
        looks[i].characterIndex = static_cast<uint16_t>(i);
        for (uint16_t feature = 0; feature < 6; ++feature) {
            looks[i].features.push_back({feature, 0, 0xFFFF00FFu});
        }
    }
    return looks;
}

} // namespace

MenuScene::MenuScene() {
    instance = this;
}

MenuScene::~MenuScene() {
    if (instance == this) {
        instance = nullptr;
    }
}

MenuScene* MenuScene::getInstance() {
    return instance;
}

float MenuScene::getPanAngle() {
    return panAngle;
}

void MenuScene::load() {
    load(menuScenesPath);
}

void MenuScene::load(const std::filesystem::path& path) {
    const JsonFileResult file = readJsonFile(path, Json::objectValue);
    if (!file.ok()) {
        throw QuorvelException(parseFailure);
    }
    const Json::Value& scenes = file.root["menuScenes"];
    if (!scenes.isArray() || scenes.empty()) {
        throw QuorvelException(parseFailure);
    }
    const Json::Value& scene = scenes[static_cast<Json::ArrayIndex>(std::rand()) % scenes.size()];

    const Json::Value& terrain = member(scene, "terrain");
    const Json::Value& cameraPlace = member(scene, "camera");
    const Json::Value& characterPlace = member(scene, "character");

    tilePath = std::filesystem::path("../Data/Terrain/Patches") / readString(member(terrain, "tile"));
    const int sizeX = readInt(member(terrain, "sizeX"));
    const int sizeY = readInt(member(terrain, "sizeY"));
    terrainWidth = sizeX / 64;
    terrainHeight = sizeY / 64;
    const Ogre::Vector3 half(static_cast<float>(sizeX) * 0.5f, static_cast<float>(sizeY) * 0.5f, 0.0f);

    cameraCentre = readJsonVector3(member(cameraPlace, "pos")) - half;
    lookAt = readJsonVector3(member(cameraPlace, "lookAt")) - half;
    panRadius = readJsonVector3(member(cameraPlace, "panRadius"));
    cameraPosition = cameraCentre;
    characterPosition = readJsonVector3(member(characterPlace, "pos")) - half;
    characterAngle = readJsonFloat(member(characterPlace, "angle"));
    animation = readString(member(characterPlace, "animation"));

    looks = defaultLooks();
    lookIndex = 0;
    // The player's own look replaces the fixed one of its character.
    CharacterCustomization chosen;
    if (!userPaths().characterFile.empty() && loadCharacterCustomization(chosen, userPaths().characterFile) &&
        chosen.characterIndex < looks.size()) {
        lookIndex = chosen.characterIndex;
        looks[lookIndex] = chosen;
    }
    setCharacter(looks[lookIndex]);
}

void MenuScene::unload() {}

void MenuScene::update(float dt, Ogre::Camera* camera) {
    panAngle += 0.02f * dt;
    const float s = std::sin(panAngle);
    const float c = std::cos(panAngle);
    const float dip = std::max(0.0f, -s);
    const float k = dip * dip;
    cameraPosition = cameraCentre + Ogre::Vector3(panRadius.x * c, panRadius.y * s, panRadius.z * k);

    Ogre::SceneNode* node = camera != nullptr ? camera->getParentSceneNode() : nullptr;
    if (node == nullptr) {
        return;
    }
    node->setPosition(cameraPosition);
    const Ogre::Vector3 direction = (lookAt - cameraPosition).normalisedCopy();
    const Ogre::Vector3 right = direction.crossProduct(Ogre::Vector3::UNIT_Z);
    // Straight up or down (or at the look-at point) the orientation is not defined: keep it.
    if (right.squaredLength() < 1e-12f) {
        return;
    }
    const Ogre::Vector3 rightAxis = right.normalisedCopy();
    const Ogre::Vector3 up = rightAxis.crossProduct(direction);
    node->setOrientation(Ogre::Quaternion(rightAxis, up, -direction));
}

void MenuScene::synchronize(float dt) {
    (void)dt;
}

void MenuScene::setCharacter(const CharacterCustomization& look) {
    character = look;
}
