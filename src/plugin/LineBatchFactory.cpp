/*
 * Defines the type name under which line batches are created.
 */
#include "plugin/LineBatchFactory.h"

const Ogre::String LineBatchFactory::FACTORY_TYPE_NAME = "LineBatch";
