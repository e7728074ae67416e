#pragma once

#include "app/Vec3f.h"

#include <OgreQuaternion.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct PhysicsImpact;

// Turns what happens in the physics world into particle effects: dust when a creation hits the
// ground hard, a trail while it slides or spins its wheels, and effects that follow interactive
// parts by their controller type (the thruster's flame). Made and initialised by the play state
// with the particle manager and updated every frame before it. Main thread only, while the
// world task is not running.
class VfxManager {
public:
    struct PartEffect {
        std::string name;
        Vec3f offset;
        Ogre::Quaternion orientation;
    };

    // The effect a (body-averaged) contact gives, and where and how it moves.
    struct ContactEffect {
        std::string name;
        bool moving = false;
        int32_t bodyId = 0;
        Vec3f position;
        Vec3f velocity;
        float yaw = 0.0f;
    };

    VfxManager();
    ~VfxManager();
    VfxManager(const VfxManager&) = delete;
    VfxManager& operator=(const VfxManager&) = delete;

    static VfxManager* getInstance();

    void init();
    // Reads "Particles" (0: nothing this frame), then plays the effects of the last physics
    // frame's contacts and moves the parts' effects.
    void update();

    // The effects of one frame's contacts, one per body in ascending id order; records with a
    // value that is not finite are left out.
    static std::vector<ContactEffect> classifyContacts(const std::vector<PhysicsImpact>& contacts);
    // Hands the contacts' effects to the particle manager.
    void playContactEffects(const std::vector<PhysicsImpact>& contacts);
    // Moves the effects of every interactive part of the table's types.
    void updatePartEffects();

    bool isInitialised() const { return !partEffects.empty(); }
    const std::map<int32_t, PartEffect>& getPartEffects() const { return partEffects; }

private:
    std::map<int32_t, PartEffect> partEffects;
};
