/*
 * Defines the type name string of the pose mesh batch factory.
 */
#include "plugin/PoseMeshInstanceBatchFactory.h"

const Ogre::String PoseMeshInstanceBatchFactory::FACTORY_TYPE_NAME = "PoseMeshInstanceBatch";
