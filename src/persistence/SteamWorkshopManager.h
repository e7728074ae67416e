#pragma once

#include "persistence/SteamWorkshopItem.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class WorkshopStore;

// The library's list: the player's own blueprint folders under the Blueprints folder ("local"
// records) followed by the subscribed Workshop items installed for this Steam id ("workshop"
// records), in the order they were found. It installs and updates subscribed items, publishes
// local blueprints, and follows subscriptions and deletions made elsewhere (another copy of the
// game, the shell tool) through poll().
//
// Records are shared: windows, the lift and a pending build keep weak references, so a record
// that removeItem or an unsubscription drops is gone for them too rather than left dangling.
// The newest object is the program-wide one; the destructor clears that. Main thread only.
class SteamWorkshopManager {
public:
    using ItemPtr = std::shared_ptr<SteamWorkshopItem>;

    struct Setup {
        std::filesystem::path blueprintsFolder;
        // The game's Temp folder; the manager keeps Workshop/<steam id> in it.
        std::filesystem::path tempFolder;
        uint64_t steamId = 0;
        std::string personaName;
        // The Workshop store; empty: no Workshop (local blueprints only).
        std::filesystem::path storeFolder;
    };

    // From this run's user folders, the running Steam user and the stand-in's store.
    SteamWorkshopManager();
    explicit SteamWorkshopManager(Setup setup);
    // Removes this Steam id's temporary folders (icon copies, upload pictures); other running
    // copies of the game keep theirs.
    ~SteamWorkshopManager();
    SteamWorkshopManager(const SteamWorkshopManager&) = delete;
    SteamWorkshopManager& operator=(const SteamWorkshopManager&) = delete;

    static SteamWorkshopManager* getInstance();

    const std::vector<ItemPtr>& getItems() const { return items; }
    const std::filesystem::path& getBlueprintsFolder() const { return setup.blueprintsFolder; }
    uint64_t getSteamId() const { return setup.steamId; }
    const std::filesystem::path& getBlueprintTempFolder() const { return blueprintTempFolder; }
    const std::filesystem::path& getWorkshopTempFolder() const { return workshopTempFolder; }
    void setItemsChangedCallback(std::function<void()> callback);

    // Rescans the local folders and the subscribed items: installed ones are added, the others
    // downloaded; then the Workshop details are read.
    void refreshSubscribedItems();
    void scanLocalBlueprints();
    // Downloads the installed items that have a newer version.
    void updateOutdatedItems();
    void addInstalledItem(uint64_t fileId);
    bool hasItemFolder(const std::filesystem::path& folder) const;
    ItemPtr findItemByFileId(uint64_t fileId) const;
    // A local record of that name, letter case ignored.
    ItemPtr findLocalItemByName(const std::wstring& name) const;
    void refreshItemIcon(SteamWorkshopItem& item);
    // Writes the record's description file, then refreshes its icon copy.
    void saveItem(SteamWorkshopItem& item);
    // Copies the Workshop's details and "creator_name" into every published record.
    void queryItemDetails();
    // Takes the record out of the list: a local folder is deleted, a workshop item
    // unsubscribed. Holders of weak references see it expire.
    void removeItem(const ItemPtr& item);
    // The library's check before it lists: records whose blueprint file is gone or cannot be
    // read leave the list. Folders are never deleted here; a workshop item whose file is
    // missing is unsubscribed (its install is broken), one whose file cannot be read stays
    // subscribed. True when the list changed.
    bool dropUnusableItems();
    // A new Workshop item owned by this user; its id reaches the callback at the next poll,
    // as the answer of a store call would (0 when it could not be made).
    void createItem(std::function<void(uint64_t)> callback);
    // Publishes the record's folder with the picture; the store's result code (1 done). A
    // successful update opens the item's page.
    int32_t updateItem(SteamWorkshopItem& item, const std::filesystem::path& preview);
    // Delivers pending answers and follows this user's subscriptions and the items' deleted
    // flags as they stand in the store now (the game calls it once a second).
    void poll();
    // Once a frame: polls when a second has passed since the last poll.
    void update(float dt);

    // Notices of the store, as poll() finds them.
    void onWorkshopItemSubscribed(uint64_t fileId);
    void onWorkshopItemUnsubscribed(uint64_t fileId);
    void onWorkshopItemDeleted(uint64_t fileId);

    // Opens the item's Workshop page for the player.
    void openWorkshopItemPage(uint64_t fileId);
    // Opens the Workshop's browse page of this game's items.
    void openWorkshopBrowsePage();

    // The pages opened for the player, oldest first ("/sharedfiles/filedetails/?id=<id>").
    const std::vector<std::string>& getOpenedPages() const { return openedPages; }
    // How many times the subscriptions were refreshed (diagnostics).
    std::size_t getRefreshCount() const { return refreshCount; }

    // The local record whose blueprint the player last sent to be built on the lift.
    std::weak_ptr<SteamWorkshopItem> pendingBuildItem;

private:
    ItemPtr makeRecord(const std::filesystem::path& folder, bool local);
    void itemsChanged();
    void openPage(const std::string& page);

    Setup setup;
    std::unique_ptr<WorkshopStore> store;
    std::filesystem::path workshopTempFolder;
    std::filesystem::path blueprintTempFolder;
    std::function<void()> itemsChangedCallback;
    std::vector<ItemPtr> items;
    std::vector<std::function<void(uint64_t)>> createCallbacks;
    std::vector<uint64_t> createdIds;
    std::vector<uint64_t> knownSubscriptions;
    std::vector<std::string> openedPages;
    std::size_t refreshCount = 0;
    float sincePoll = 0.0f;
};
