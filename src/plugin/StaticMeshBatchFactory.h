#pragma once

#include "plugin/BatchFactory.h"
#include "plugin/StaticMeshBatch.h"

// Makes static mesh batches; creation parameters are ignored.
class StaticMeshBatchFactory : public BatchFactory<StaticMeshBatch> {
public:
    static const Ogre::String FACTORY_TYPE_NAME;
};
