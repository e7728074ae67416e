#pragma once

#include <cstddef>

// The player's Workshop items: the subscribed items, installed ones processed and the others
// fetched. The newest object is the program-wide one; the destructor clears that. Made by the
// application's start-up after the physics materials; the item store and its callbacks join
// it with the Workshop work.
class SteamWorkshopManager {
public:
    SteamWorkshopManager();
    ~SteamWorkshopManager();
    SteamWorkshopManager(const SteamWorkshopManager&) = delete;
    SteamWorkshopManager& operator=(const SteamWorkshopManager&) = delete;

    static SteamWorkshopManager* getInstance();

    // Lists the subscribed items, processes the installed ones and asks for the others; called
    // once by the application after its scheduler exists. Nothing while Steam is not running.
    void refreshSubscribedItems();

    // How many times the subscriptions were refreshed (diagnostics).
    std::size_t getRefreshCount() const { return refreshCount; }

private:
    std::size_t refreshCount = 0;
};
