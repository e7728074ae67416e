#include "objects/physics/MyIslandManager.h"

#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>

MyIslandManager::MyIslandManager() {
    // No batch islands for small islands, and no merging after the islands are built.
    m_batchIslandMinBodyCount = 0;
    setMinimumSolverBatchSize(1);
}

MyIslandManager::~MyIslandManager() = default;

void MyIslandManager::addConstraintsToIslands(btAlignedObjectArray<btTypedConstraint*>& constraints) {
    const int islandIds = m_lookupIslandFromId.size();
    for (int i = 0; i < constraints.size(); ++i) {
        btTypedConstraint* constraint = constraints[i];
        if (!constraint->isEnabled()) {
            continue;
        }
        const int tagA = constraint->getRigidBodyA().getIslandTag();
        const int id = tagA >= 0 ? tagA : constraint->getRigidBodyB().getIslandTag();
        if (id < 0 || id >= islandIds) {
            continue;
        }
        if (Island* island = getIsland(id)) {
            island->constraintArray.push_back(constraint);
        }
    }
}
