#pragma once

#include "plugin/BoxInstanceBatch.h"

#include <OgreMovableObject.h>

// Makes box batches; the creation parameter "MaxBoxes" (a positive whole number) gives the
// capacity and is required.
class BoxInstanceBatchFactory : public Ogre::MovableObjectFactory {
public:
    static const Ogre::String FACTORY_TYPE_NAME;

    const Ogre::String& getType() const override;
    void destroyInstance(Ogre::MovableObject* object) override;

protected:
    // Throws Ogre::InvalidParametersException when "MaxBoxes" is missing, 0, no number or
    // negative.
    Ogre::MovableObject* createInstanceImpl(const Ogre::String& name,
                                            const Ogre::NameValuePairList* params) override;
};
