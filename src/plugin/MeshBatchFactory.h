#pragma once

#include "plugin/BatchFactory.h"
#include "plugin/MeshBatch.h"

// Makes mesh batches; creation parameters are ignored.
class MeshBatchFactory : public BatchFactory<MeshBatch> {
public:
    static const Ogre::String FACTORY_TYPE_NAME;
};
