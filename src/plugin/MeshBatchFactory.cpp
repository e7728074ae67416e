/*
 * Defines the type name under which mesh batches are created.
 */
#include "plugin/MeshBatchFactory.h"

const Ogre::String MeshBatchFactory::FACTORY_TYPE_NAME = "MeshBatch";
