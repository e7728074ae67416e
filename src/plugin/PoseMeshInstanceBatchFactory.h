#pragma once

#include "plugin/BatchFactory.h"
#include "plugin/PoseMeshInstanceBatch.h"

// Makes pose mesh batches; creation parameters are ignored.
class PoseMeshInstanceBatchFactory : public BatchFactory<PoseMeshInstanceBatch> {
public:
    static const Ogre::String FACTORY_TYPE_NAME;
};
