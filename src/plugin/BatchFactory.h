#pragma once

#include <OgreMovableObject.h>

// The engine's factory for a batch type made from its instance name alone: creation
// parameters are ignored, and the batch is deleted when the scene manager hands it back. The
// type name is the batch's movable type.
template <class Batch>
class BatchFactory : public Ogre::MovableObjectFactory {
public:
    const Ogre::String& getType() const override { return Batch::ms_movableType; }

    void destroyInstance(Ogre::MovableObject* object) override { delete object; }

protected:
    Ogre::MovableObject* createInstanceImpl(const Ogre::String& name,
                                            const Ogre::NameValuePairList*) override {
        return new Batch(name);
    }
};
