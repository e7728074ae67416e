#pragma once

#include <memory>
#include <vector>

class GOMBase;
class PhysicsBase;
class btBoxShape;
class btRigidBody;

// The physics world under a harness world, as the game's world runs one: flat ground whose top
// is at z = 0 around the origin (a wide ground is laid in square tiles, as the terrain is, for
// one box thousands of units wide makes a character's contacts jitter), one worker, the registry's substep
// hook before each substep. The host's and each remote player's game step their own, as the game's processes
// do. Test-only.
class HarnessPhysics {
public:
    explicit HarnessPhysics(float groundHalfSize);
    ~HarnessPhysics();
    HarnessPhysics(const HarnessPhysics&) = delete;
    HarnessPhysics& operator=(const HarnessPhysics&) = delete;

    const std::shared_ptr<PhysicsBase>& world() const { return physics; }
    // The registry's substep hook runs before each substep from now on.
    void hook(GOMBase& registry);
    // The frame's physics: the registry's pre-physics pass, then the step.
    void step(GOMBase& registry, float dt);

private:
    std::shared_ptr<PhysicsBase> physics;
    std::unique_ptr<btBoxShape> groundShape;
    std::vector<std::unique_ptr<btRigidBody>> ground;
};
