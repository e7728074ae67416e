/*
 * Holds the factory's type name, the same text as StaticMeshBatch::ms_movableType.
 */
#include "plugin/StaticMeshBatchFactory.h"

const Ogre::String StaticMeshBatchFactory::FACTORY_TYPE_NAME = "StaticMeshBatch";
