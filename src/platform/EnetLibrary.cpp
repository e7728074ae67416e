#include "platform/EnetLibrary.h"

#include <enet/enet.h>

#include <mutex>
#include <stdexcept>

namespace {
std::mutex libraryMutex;
int holders = 0;
} // namespace

EnetLibrary::EnetLibrary() {
    std::lock_guard lock(libraryMutex);
    if (holders == 0 && enet_initialize() != 0) {
        throw std::runtime_error("Failed to initialise the network library");
    }
    ++holders;
}

EnetLibrary::~EnetLibrary() {
    std::lock_guard lock(libraryMutex);
    if (--holders == 0) {
        enet_deinitialize();
    }
}
