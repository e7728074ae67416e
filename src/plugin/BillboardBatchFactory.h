#pragma once

#include "plugin/BatchFactory.h"
#include "plugin/BillboardBatch.h"

// Makes billboard batches; creation parameters are ignored.
class BillboardBatchFactory : public BatchFactory<BillboardBatch> {
public:
    static const Ogre::String FACTORY_TYPE_NAME;
};
