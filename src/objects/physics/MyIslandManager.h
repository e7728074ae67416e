#pragma once

#include <BulletDynamics/Dynamics/btSimulationIslandManagerMt.h>

// The island manager of the physics world: it builds the simulation islands with their
// bodies, manifolds and constraints and hands the whole list to its island dispatch function
// (the physics world installs parallelIslandDispatch). Every island goes to the solver on its
// own: small islands are not collected into batches, so that each can be solved by a free
// solver of the pool, at the same time as the others.
class MyIslandManager : public btSimulationIslandManagerMt {
public:
    MyIslandManager();
    ~MyIslandManager() override;

protected:
    // Puts every enabled constraint into the island of its bodies. A constraint without such an
    // island (both bodies static or kinematic, or a body no longer in the world) is skipped
    // instead of being looked up under an island id that does not exist.
    void addConstraintsToIslands(btAlignedObjectArray<btTypedConstraint*>& constraints) override;
};
