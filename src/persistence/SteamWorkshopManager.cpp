#include "persistence/SteamWorkshopManager.h"

#include "platform/SteamApi.h"

namespace {

SteamWorkshopManager* instance = nullptr;

} // namespace

SteamWorkshopManager::SteamWorkshopManager() {
    instance = this;
}

SteamWorkshopManager::~SteamWorkshopManager() {
    if (instance == this) {
        instance = nullptr;
    }
}

SteamWorkshopManager* SteamWorkshopManager::getInstance() {
    return instance;
}

void SteamWorkshopManager::refreshSubscribedItems() {
    if (SteamAPI_GetHSteamPipe() == 0) {
        return;
    }
    ++refreshCount;
}
