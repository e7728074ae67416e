#pragma once

#include "plugin/BatchFactory.h"
#include "plugin/LineBatch.h"

// Makes line batches; creation parameters are ignored.
class LineBatchFactory : public BatchFactory<LineBatch> {
public:
    static const Ogre::String FACTORY_TYPE_NAME;
};
