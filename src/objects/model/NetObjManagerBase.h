#pragma once

#include <memory>

class NetObj;

// The host's replication manager as the object model sees it. Its one program-wide instance
// exists only in the host process: the object registry tells host from client by its
// presence, and hands every object whose sync state may have changed to it. The networking
// layer's NetObjManager derives from it; its constructor registers the instance and its
// destructor clears it. Main thread only.
class NetObjManagerBase {
public:
    NetObjManagerBase();
    virtual ~NetObjManagerBase();
    NetObjManagerBase(const NetObjManagerBase&) = delete;
    NetObjManagerBase& operator=(const NetObjManagerBase&) = delete;

    // The host's instance, or null on a client.
    static NetObjManagerBase* getInstance();
    // True in the process that hosts the world.
    static bool isHost() { return getInstance() != nullptr; }

    // Keeps the object for this frame's object message when its sync state is not 0.
    virtual void addNetObj(const std::shared_ptr<NetObj>& object) = 0;
    // Advances the object's send timer by dt and queues it for the state stream when it
    // wants a state update.
    virtual void updateNetObj(const std::shared_ptr<NetObj>& object, float dt) = 0;
};
