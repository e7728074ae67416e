/*
 * Reads the capacity from the text parameters and builds a batch only once that number is known to
 * be positive; otherwise it throws before anything is allocated. What createInstanceImpl makes
 * with new, destroyInstance releases with delete.
 */
#include "plugin/BoxInstanceBatchFactory.h"

#include <OgreException.h>
#include <OgreStringConverter.h>

const Ogre::String BoxInstanceBatchFactory::FACTORY_TYPE_NAME = "BoxInstanceBatch";

const Ogre::String& BoxInstanceBatchFactory::getType() const {
    return FACTORY_TYPE_NAME;
}

void BoxInstanceBatchFactory::destroyInstance(Ogre::MovableObject* object) {
    delete object;
}

Ogre::MovableObject* BoxInstanceBatchFactory::createInstanceImpl(const Ogre::String& name,
                                                                 const Ogre::NameValuePairList* params) {
    int maxBoxes = 0;
    if (params != nullptr) {
        const auto found = params->find("MaxBoxes");
        if (found != params->end()) {
            // Text that is no number falls back to 0 and so meets the same error as a missing
            // parameter, while "-5" parses and is refused by the second check.
            maxBoxes = Ogre::StringConverter::parseInt(found->second, 0);
        }
    }
    if (maxBoxes == 0) {
        OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS,
                    "'MaxBoxes' parameter required when constructing a BoxInstanceBatch.",
                    "BoxInstanceBatchFactory::createInstance");
    }
    if (maxBoxes < 0) {
        OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS,
                    "'MaxBoxes' must be a positive number when constructing a BoxInstanceBatch.",
                    "BoxInstanceBatchFactory::createInstance");
    }
    return new BoxInstanceBatch(name, maxBoxes);
}
