#include "objects/MyIslandManager.h"

MyIslandManager::MyIslandManager() {
    // No batch islands for small islands, and no merging after the islands are built.
    m_batchIslandMinBodyCount = 0;
    setMinimumSolverBatchSize(1);
}

MyIslandManager::~MyIslandManager() = default;
