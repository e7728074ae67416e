/*
 * Loads a randomly picked menu scene from a JSON file, builds its terrain, environment and
 * character, and moves a camera around it. load reads the places, builds the drawn pieces if
 * canDraw allows them and finishes through setCharacter; unload takes it all apart again. In a
 * frame update comes before synchronize, which hands the camera position worked out there to the
 * terrain. Positions in the file are shifted by half the terrain's size, which puts its middle at
 * the origin. Drawn pieces may be absent at any time, so their pointers are tested before use.
 */
#include "terrain/MenuScene.h"

#include "app/settings/DataPaths.h"
#include "app/console/GlobalHooks.h"
#include "app/settings/JsonFile.h"
#include "app/QuorvelException.h"
#include "app/settings/UserFolders.h"
#include "character/CharacterCustomizationFiles.h"
#include "character/graphics/FeatureLooks.h"
#include "render/SceneEnvironment.h"
#include "terrain/JsonVector3.h"
#include "terrain/generation/MenuTerrainGenerator.h"
#include "terrain/surface/Terrain3.h"

#include <OgreAnimationState.h>
#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreMeshManager.h>
#include <OgreQuaternion.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSkeletonInstance.h>
#include <OgreSubMesh.h>
#include <OgreTextureManager.h>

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
    // Static, so the returned reference stays valid after the call. Because a missing member also
    // reads as null, calls can be nested without checks in between.
    static const Json::Value none;
    return value.isObject() ? value[key] : none;
}

int readInt(const Json::Value& value) {
    // A string such as "512", a fraction such as 512.5 or a number beyond the int range gives 0,
    // where asInt alone could throw.
    return value.isInt() ? value.asInt() : 0;
}

std::string readString(const Json::Value& value) {
    // Without the test asString would turn a number into text and throw on an array or object.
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

void logProblem(const std::string& what) {
    consolePrint(("The menu's backdrop: " + what + "\n").c_str());
}

} // namespace

MenuScene::MenuScene(Ogre::SceneManager* scene) : sceneManager(scene) {
    instance = this;
}

MenuScene::~MenuScene() {
    // unload calls into the scene manager, so the manager has to outlive this object.
    unload();
    // A newer scene may have been constructed before this one is destroyed; its registration must
    // survive.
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
    // Both failures throw before unload is reached, so a scene loaded earlier stays in place.
    if (!scenes.isArray() || scenes.empty()) {
        throw QuorvelException(parseFailure);
    }
    // The cast makes the remainder unsigned, which keeps the index between 0 and size - 1. The
    // references taken from here on point into file, which lives until the end of load.
    const Json::Value& scene = scenes[static_cast<Json::ArrayIndex>(std::rand()) % scenes.size()];
    // A scene loaded before goes first.
    unload();

    const Json::Value& terrain = member(scene, "terrain");
    const Json::Value& cameraPlace = member(scene, "camera");
    const Json::Value& characterPlace = member(scene, "character");

    tilePath = std::filesystem::path("../Data/Terrain/Patches") / readString(member(terrain, "tile"));
    const int sizeX = readInt(member(terrain, "sizeX"));
    const int sizeY = readInt(member(terrain, "sizeY"));
    // The size is counted in blocks of 64 units and the division drops the rest: 512 gives 8, 100
    // gives 1.
    terrainWidth = sizeX / 64;
    terrainHeight = sizeY / 64;
    // With a size of 512 by 512, half is (256, 256, 0), so the file position (256, 300, 10)
    // becomes (0, 44, 10). Heights are not shifted.
    const Ogre::Vector3 half(static_cast<float>(sizeX) * 0.5f, static_cast<float>(sizeY) * 0.5f, 0.0f);

    cameraCentre = readJsonVector3(member(cameraPlace, "pos")) - half;
    lookAt = readJsonVector3(member(cameraPlace, "lookAt")) - half;
    panRadius = readJsonVector3(member(cameraPlace, "panRadius"));
    cameraPosition = cameraCentre;
    characterPosition = readJsonVector3(member(characterPlace, "pos")) - half;
    characterAngle = readJsonFloat(member(characterPlace, "angle"));
    animation = readString(member(characterPlace, "animation"));

    if (canDraw()) {
        createTerrain();
        createEnvironment();
    }

    looks = defaultLooks();
    lookIndex = 0;
    // The player's own look replaces the fixed one of its character.
    CharacterCustomization chosen;
    // The index test keeps a saved look for a character beyond the two defaults from writing past
    // the end of looks; look 0 is worn then.
    if (!userPaths().characterFile.empty() && loadCharacterCustomization(chosen, userPaths().characterFile) &&
        chosen.characterIndex < looks.size()) {
        lookIndex = chosen.characterIndex;
        looks[lookIndex] = chosen;
    }
    if (canDraw()) {
        // The node has to exist before setCharacter, which builds an entity only when there is one
        // to attach it to.
        characterNode = sceneManager->getRootSceneNode()->createChildSceneNode(CharacterNodeName);
    }
    setCharacter(looks[lookIndex]);
    // The place belongs to the node and not to the entity, so later calls of setCharacter swap the
    // entity without placing it again.
    if (characterNode != nullptr) {
        characterNode->setPosition(characterPosition);
        characterNode->setOrientation(Ogre::Quaternion(Ogre::Radian(characterAngle), Ogre::Vector3::UNIT_Z));
        characterNode->setScale(Ogre::Vector3(CharacterScale));
    }
}

bool MenuScene::canDraw() const {
    // The texture manager comes into being with Ogre's render system, so its absence means that
    // nothing can be drawn, even with a scene manager at hand.
    return sceneManager != nullptr && Ogre::TextureManager::getSingletonPtr() != nullptr;
}

void MenuScene::createTerrain() {
    generator = std::make_shared<MenuTerrainGenerator>();
    generator->initialize();
    // The tile and the size must be set before createInitialTerrain, which builds from this
    // generator.
    generator->setPath(tilePath.string());
    generator->setSize(terrainWidth, terrainHeight);
    terrain = std::make_shared<Terrain3>(TerrainViewSize, sceneManager);
    try {
        terrain->init(false);
        terrain->setGenerator(generator);
        terrain->createInitialTerrain(7, -64);
    } catch (const std::exception& error) {
        // A failed terrain is dropped together with its generator and loading goes on; update and
        // synchronize skip a null terrain.
        logProblem(std::string("no terrain: ") + error.what());
        terrain->shutdown();
        terrain.reset();
        generator.reset();
    }
}

void MenuScene::createEnvironment() {
    environment = std::make_unique<SceneEnvironment>(sceneManager);
    try {
        environment->create();
    } catch (const std::exception& error) {
        logProblem(std::string("no sky and sun: ") + error.what());
        environment.reset();
    }
}

void MenuScene::destroyEnvironment() {
    if (environment) {
        environment->remove();
        environment.reset();
    }
}

void MenuScene::applyShadowSetting() {
    if (environment) {
        environment->refreshShadows();
    }
}

void MenuScene::onSettingChanged(const std::string& name) {
    if (name == "ShadowResolution") {
        applyShadowSetting();
    } else if (name == "Foliage") {
        if (terrain) {
            terrain->requestReload();
        }
    } else if (name == "TextureQuality") {
        if (terrain) {
            terrain->setTextureQuality(false);
        }
    }
}

void MenuScene::unload() {
    // The entity goes first because it hangs on the node and uses the mesh; only then are the node
    // and the mesh removed. Each step tests its pointer, so unload also works on an empty scene or
    // when called twice.
    destroyCharacter();
    if (characterNode != nullptr && sceneManager != nullptr) {
        sceneManager->destroySceneNode(characterNode);
    }
    characterNode = nullptr;
    if (characterMesh) {
        Ogre::MeshManager::getSingleton().remove(characterMesh);
        characterMesh.reset();
    }
    destroyEnvironment();
    if (terrain) {
        terrain->shutdown();
        terrain.reset();
    }
    generator.reset();
}

void MenuScene::update(float dt, Ogre::Camera* camera) {
    // At 0.02 radians per unit of dt a full turn takes about 314 units.
    panAngle += 0.02f * dt;
    const float s = std::sin(panAngle);
    const float c = std::cos(panAngle);
    // The height changes only in the half of the turn where the sine is negative. At s = -0.5 k is
    // 0.25, at s = -1 the full panRadius.z is added, and for s >= 0 nothing is. Squaring lets the
    // movement start and end smoothly instead of with a kink.
    const float dip = std::max(0.0f, -s);
    const float k = dip * dip;
    cameraPosition = cameraCentre + Ogre::Vector3(panRadius.x * c, panRadius.y * s, panRadius.z * k);
    placeCamera(camera);
    if (terrain) {
        terrain->update(dt);
    }
}

void MenuScene::placeCamera(Ogre::Camera* camera) const {
    // The camera is moved through its parent node; one that is attached to no node is left alone.
    Ogre::SceneNode* node = camera != nullptr ? camera->getParentSceneNode() : nullptr;
    if (node == nullptr) {
        return;
    }
    node->setPosition(cameraPosition);
    const Ogre::Vector3 direction = (lookAt - cameraPosition).normalisedCopy();
    // direction has length 1, so the length of right is the sine of the angle between the view and
    // the vertical. The limit below is therefore reached about 1e-6 radians from straight up or
    // down. If the camera stands on the look-at point, direction is zero and right with it.
    const Ogre::Vector3 right = direction.crossProduct(Ogre::Vector3::UNIT_Z);
    // Straight up or down (or at the look-at point) the orientation is not defined: keep it.
    if (right.squaredLength() < 1e-12f) {
        return;
    }
    const Ogre::Vector3 rightAxis = right.normalisedCopy();
    const Ogre::Vector3 up = rightAxis.crossProduct(direction);
    // An Ogre camera looks along its negative z axis with y up, hence the negated direction as
    // third axis. Looking along (0, 1, 0) gives right (1, 0, 0) and up (0, 0, 1).
    node->setOrientation(Ogre::Quaternion(rightAxis, up, -direction));
}

void MenuScene::synchronize(float dt) {
    if (terrain) {
        terrain->setViewerPos(cameraPosition.x, cameraPosition.y);
        terrain->synchronize();
    }
    if (animationState != nullptr) {
        animationState->addTime(dt);
    }
}

void MenuScene::setCharacter(const CharacterCustomization& look) {
    // Kept even if no entity can be made, so getCharacter reports the chosen look without a drawn
    // scene too.
    character = look;
    if (characterNode != nullptr) {
        destroyCharacter();
        Json::Value description;
        try {
            if (!applyCharacterCustomization(look, description)) {
                logProblem("no character " + std::to_string(look.characterIndex));
            } else {
                characterEntity = createCharacterEntity(description["character"]);
                characterNode->attachObject(characterEntity);
                // Ogre throws when asked for an unknown animation state. Without this test a wrong
                // name in the file would cost the whole character; with it the character just
                // stands still.
                if (characterEntity->hasAnimationState(animation)) {
                    animationState = characterEntity->getAnimationState(animation);
                    animationState->setEnabled(true);
                    animationState->setLoop(true);
                }
            }
        } catch (const std::exception& error) {
            logProblem(std::string("no character: ") + error.what());
            // Takes away an entity that was already created when a later step failed, leaving the
            // node empty.
            destroyCharacter();
        }
    }
    // The next game sends this look; a failure is reported by the writer.
    if (!userPaths().characterFile.empty()) {
        saveCharacterCustomization(look, userPaths().characterFile);
    }
}

void MenuScene::destroyCharacter() {
    // The state belongs to the entity and dies with it, so the pointer is cleared on every path.
    animationState = nullptr;
    if (characterEntity == nullptr || sceneManager == nullptr) {
        characterEntity = nullptr;
        return;
    }
    if (characterEntity->isAttached()) {
        characterEntity->detachFromParent();
    }
    sceneManager->destroyEntity(characterEntity);
    characterEntity = nullptr;
}

Ogre::Entity* MenuScene::createCharacterEntity(const Json::Value& description) {
    Ogre::MeshManager& meshes = Ogre::MeshManager::getSingleton();
    // Mesh names are unique in Ogre's manager, so the previous "Character" mesh has to go before
    // createManual can use the name again. setCharacter has destroyed the entity using it by then.
    if (characterMesh) {
        meshes.remove(characterMesh);
        characterMesh.reset();
    }
    const std::string skeleton = readString(member(description, "skeleton"));
    characterMesh = meshes.createManual(CharacterMeshName, CharacterResourceGroup);

    // One sub-mesh per sub-mesh of every feature, remembering the feature it came from.
    std::vector<Json::Value> elements;
    const Json::Value& features = member(description, "featureList");
    if (features.isArray()) {
        for (const Json::Value& element : features) {
            const std::string featureMesh = readString(member(element, "mesh"));
            if (featureMesh.empty()) {
                continue;
            }
            Ogre::MeshPtr source = meshes.load(featureMesh, CharacterResourceGroup);
            for (unsigned short k = 0; k < source->getNumSubMeshes(); ++k) {
                source->getSubMesh(k)->clone(featureMesh + "_" + std::to_string(k), characterMesh.get());
                // Keeps elements parallel to the sub-meshes: elements[i] describes sub-mesh i, and
                // a feature with two sub-meshes appears twice.
                elements.push_back(element);
            }
        }
    }
    // A manual mesh has no bounds of its own; infinite ones keep the character from being culled
    // while it is in front of the camera.
    characterMesh->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE), false);
    characterMesh->load();
    // Must come before createEntity, since an entity takes its skeleton instance from the mesh
    // when it is created.
    characterMesh->setSkeletonName(skeleton);

    Ogre::Entity* entity = sceneManager->createEntity(characterMesh);
    applyFeatureLooks(*entity, characterMesh, elements);
    entity->setRenderQueueGroup(50);
    if (entity->hasSkeleton()) {
        // Cumulative blending adds the weights of enabled animations instead of averaging them.
        entity->getSkeleton()->setBlendMode(Ogre::ANIMBLEND_CUMULATIVE);
    }
    return entity;
}
