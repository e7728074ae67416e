#include "render/ParticleSystemManager.h"

ParticleSystemManager::ParticleSystemManager(Ogre::SceneManager* manager) : sceneManager(manager) {}

ParticleSystemManager::~ParticleSystemManager() = default;

void ParticleSystemManager::load() {
    loaded = true;
}

void ParticleSystemManager::update(float dt) {
    (void)dt;
    working.clear();
}

void ParticleSystemManager::destroyAllSystems() {
    pending.clear();
    working.clear();
}

void ParticleSystemManager::requestEffect(const std::string& name, const Vec3f& position) {
    pending.push_back(EffectRequest{name, position});
}

void ParticleSystemManager::takePendingRequests() {
    working.insert(working.end(), pending.begin(), pending.end());
    pending.clear();
}
