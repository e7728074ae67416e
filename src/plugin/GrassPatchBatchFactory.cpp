/*
 * Defines the factory's type name, spelled like GrassPatchBatch::ms_movableType.
 */
#include "plugin/GrassPatchBatchFactory.h"

const Ogre::String GrassPatchBatchFactory::FACTORY_TYPE_NAME = "GrassPatchBatch";
