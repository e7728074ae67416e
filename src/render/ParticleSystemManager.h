#pragma once

#include "app/Vec3f.h"

#include <string>
#include <vector>

namespace Ogre {
class SceneManager;
} // namespace Ogre

// The particle effects of a running game. Effect requests (a template name and a place) are
// queued from any code on the main thread and handed to the working list in the synchronise
// phase; the per-frame update plays them near the viewer. The effect templates and the systems
// in the scene arrive with the visual effects; until then requests are kept and dropped each
// update. Main thread only.
class ParticleSystemManager {
public:
    struct EffectRequest {
        std::string name;
        Vec3f position;
    };

    explicit ParticleSystemManager(Ogre::SceneManager* sceneManager);
    ~ParticleSystemManager();
    ParticleSystemManager(const ParticleSystemManager&) = delete;
    ParticleSystemManager& operator=(const ParticleSystemManager&) = delete;

    void load();
    void update(float dt);
    // Destroys every particle system this manager made in the scene.
    void destroyAllSystems();

    void setViewerPosition(const Vec3f& position) { viewerPosition = position; }
    const Vec3f& getViewerPosition() const { return viewerPosition; }

    void requestEffect(const std::string& name, const Vec3f& position);
    // Synchronise phase: the pending requests join the working list, and the pending list empties.
    void takePendingRequests();
    size_t workingRequestCount() const { return working.size(); }

private:
    Ogre::SceneManager* sceneManager = nullptr;
    Vec3f viewerPosition;
    std::vector<EffectRequest> pending;
    std::vector<EffectRequest> working;
    bool loaded = false;
};
