#pragma once

#include <cstdint>
#include <vector>

// What the physics code needs of the object registry, without depending on it. The registry
// of the running world (GOMBase) implements this interface and installs itself with
// setInstance in its constructor, and uninstalls itself (setInstance(nullptr)) in its
// destructor; both on the main thread while no physics step runs.
//
// Without an installed registry the physics world reports no moved bodies and rescues no
// bodies that fell through the terrain (characters are still rescued).
class BodyRegistryHooks {
public:
    static BodyRegistryHooks* getInstance();
    static void setInstance(BodyRegistryHooks* hooks);

    // Physics task, while the world steps: the motion state of the dynamic body with this id
    // wrote a new pose. Must only record the id (no locks are held, no maps may change).
    virtual void notifyBodyMoved(int32_t bodyId) = 0;

    // Physics task, tunnelling check: when a body with this id is registered, appends its id
    // and the id of every body joined to it through joints (walked from it, each once) to ids
    // and returns true; returns false, leaving ids alone, when there is no such body.
    virtual bool collectConnectedBodyIds(int32_t bodyId, std::vector<int32_t>& ids) = 0;

protected:
    BodyRegistryHooks() = default;
    BodyRegistryHooks(const BodyRegistryHooks&) = default;
    BodyRegistryHooks& operator=(const BodyRegistryHooks&) = default;
    ~BodyRegistryHooks() = default;
};
