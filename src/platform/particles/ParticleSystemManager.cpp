#include "platform/particles/ParticleSystemManager.h"

#include <OgreParticleSystem.h>
#include <OgreParticleSystemManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>

#include <vector>

namespace ParticleUniverse {

namespace {

const char* const WrapperMark = "ParticleUniverse/Wrapper";

} // namespace

ParticleSystemManager& ParticleSystemManager::getSingleton() {
    static ParticleSystemManager manager;
    return manager;
}

ParticleSystem* ParticleSystemManager::getParticleSystemTemplate(const std::string& name) {
    Ogre::ParticleSystemManager* engine = Ogre::ParticleSystemManager::getSingletonPtr();
    Ogre::ParticleSystem* engineTemplate = engine != nullptr ? engine->getTemplate(name) : nullptr;
    if (engineTemplate == nullptr) {
        templates.erase(name);
        return nullptr;
    }
    // A template of an engine run that has ended, or removed and made again (perhaps at the same
    // address), is wrapped anew: the old wrapper's parts point into the freed one.
    Template& entry = templates[name];
    Ogre::UserObjectBindings& marks = engineTemplate->getUserObjectBindings();
    const Ogre::Any& mark = marks.getUserAny(WrapperMark);
    const bool current = entry.system && entry.engineTemplate == engineTemplate && mark.has_value() &&
                         Ogre::any_cast<uint64_t>(mark) == entry.serial;
    if (!current) {
        entry.engineTemplate = engineTemplate;
        entry.serial = nextSerial++;
        marks.setUserAny(WrapperMark, Ogre::Any(entry.serial));
        entry.system = std::make_unique<ParticleSystem>(engineTemplate);
    }
    return entry.system.get();
}

ParticleSystem* ParticleSystemManager::createParticleSystem(const std::string& name,
                                                            const std::string& templateName,
                                                            Ogre::SceneManager* sceneManager) {
    if (sceneManager == nullptr || getParticleSystemTemplate(templateName) == nullptr) {
        return nullptr;
    }
    Ogre::ParticleSystem* engineSystem = nullptr;
    try {
        engineSystem = sceneManager->createParticleSystem(name, templateName);
    } catch (const Ogre::Exception&) {
        return nullptr;
    }
    auto system = std::make_unique<ParticleSystem>(engineSystem);
    ParticleSystem* result = system.get();
    instances[result] = Instance{std::move(system), sceneManager};
    listen();
    return result;
}

void ParticleSystemManager::destroyParticleSystem(ParticleSystem* system, Ogre::SceneManager* sceneManager) {
    const auto found = instances.find(system);
    if (found == instances.end() || found->second.sceneManager != sceneManager) {
        return;
    }
    sceneManager->destroyParticleSystem(system->getEngineSystem());
    instances.erase(found);
}

void ParticleSystemManager::destroyAllParticleSystems(Ogre::SceneManager* sceneManager) {
    std::vector<ParticleSystem*> doomed;
    for (const auto& [system, instance] : instances) {
        if (instance.sceneManager == sceneManager) {
            doomed.push_back(system);
        }
    }
    for (ParticleSystem* system : doomed) {
        destroyParticleSystem(system, sceneManager);
    }
}

void ParticleSystemManager::advance(float seconds) {
    for (auto& [system, instance] : instances) {
        system->advance(seconds);
    }
}

bool ParticleSystemManager::frameStarted(const Ogre::FrameEvent& event) {
    advance(event.timeSinceLastFrame);
    return true;
}

void ParticleSystemManager::listen() {
    Ogre::Root* root = Ogre::Root::getSingletonPtr();
    if (root == nullptr || root == listenedRoot) {
        return;
    }
    root->addFrameListener(this);
    listenedRoot = root;
}

} // namespace ParticleUniverse
