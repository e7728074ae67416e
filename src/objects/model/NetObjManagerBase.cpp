/*
 * Holds the process's single manager pointer; a manager being destroyed clears it only if it is
 * still the registered one.
 */
#include "objects/model/NetObjManagerBase.h"

namespace {
NetObjManagerBase* hostInstance = nullptr;
}

NetObjManagerBase::NetObjManagerBase() {
    hostInstance = this;
}

NetObjManagerBase::~NetObjManagerBase() {
    if (hostInstance == this) {
        hostInstance = nullptr;
    }
}

NetObjManagerBase* NetObjManagerBase::getInstance() {
    return hostInstance;
}
