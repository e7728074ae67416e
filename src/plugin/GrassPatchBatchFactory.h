#pragma once

#include "plugin/BatchFactory.h"
#include "plugin/GrassPatchBatch.h"

// Makes grass patch batches; creation parameters are ignored.
class GrassPatchBatchFactory : public BatchFactory<GrassPatchBatch> {
public:
    static const Ogre::String FACTORY_TYPE_NAME;
};
