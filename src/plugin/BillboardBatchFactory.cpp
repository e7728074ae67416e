/*
 * Defines the factory's type name, the same text as BillboardBatch::ms_movableType.
 */
#include "plugin/BillboardBatchFactory.h"

const Ogre::String BillboardBatchFactory::FACTORY_TYPE_NAME = "BillboardBatch";
