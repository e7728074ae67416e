#pragma once

#include "persistence/SteamWorkshopItem.h"
#include "platform/steam/SteamCallback.h"
#include "platform/steam/SteamUgcTypes.h"
#include "platform/steam/SteamUserContext.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The library's list: the player's own blueprint folders under the Blueprints folder ("local"
// records) followed by the subscribed Workshop items installed for this Steam id ("workshop"
// records), in the order they were found. It installs and updates subscribed items, publishes
// local blueprints, and follows subscriptions and deletions made elsewhere (another copy of the
// game, the shell tool). Every Workshop call goes through the user's ISteamUGC; answers and
// notices arrive in SteamAPI_RunCallbacks.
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
        // The Steam user's interfaces and pipe; without ugc and utils there is no Workshop
        // (local blueprints only), without friends no page opens in the overlay.
        SteamUserContext steam;
    };

    // From this run's user folders and the running Steam user.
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
    // Asks the Workshop for the details of every published record; the answer copies them and
    // "creator_name" into the records.
    void queryItemDetails();
    // Takes the record out of the list: a local folder is deleted, a workshop item
    // unsubscribed. Holders of weak references see it expire.
    void removeItem(const ItemPtr& item);
    // The library's check before it lists: records whose blueprint file is gone or cannot be
    // read leave the list. Folders are never deleted here; a workshop item whose file is
    // missing is unsubscribed (its install is broken), one whose file cannot be read stays
    // subscribed. True when the list changed.
    bool dropUnusableItems();
    // A new Workshop item owned by this user; its id reaches the callback with the answer
    // (0 when it could not be made). Only the latest request is answered.
    void createItem(std::function<void(uint64_t)> callback);
    // Publishes the record's folder with the picture; the update's handle for its progress
    // (ISteamUGC::GetItemUpdateProgress), 0 without a Workshop. A successful update opens the
    // item's page when its answer arrives.
    UGCUpdateHandle_t updateItem(SteamWorkshopItem& item, const std::filesystem::path& preview);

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
    // Notices of the Workshop; notices of other applications are ignored.
    void onWorkshopItemUpdatedOrInstalled(ItemInstalled_t* notice);
    void onWorkshopItemDownloaded(DownloadItemResult_t* notice);
    void onWorkshopItemSubscribed(RemoteStoragePublishedFileSubscribed_t* notice);
    void onWorkshopItemUnsubscribed(RemoteStoragePublishedFileUnsubscribed_t* notice);
    void onWorkshopItemDeleted(RemoteStoragePublishedFileDeleted_t* notice);
    // Answers of the calls.
    void onCreateItemResult(CreateItemResult_t* result, bool ioFailure);
    void onSubmitItemUpdateResult(SubmitItemUpdateResult_t* result, bool ioFailure);
    void onUGCQueryCompleted(SteamUGCQueryCompleted_t* result, bool ioFailure);

    bool hasWorkshop() const { return setup.steam.ugc != nullptr && setup.steam.utils != nullptr; }
    bool ownApp(AppId_t app) const { return hasWorkshop() && app == setup.steam.utils->GetAppID(); }
    void releaseQuery();
    ItemPtr makeRecord(const std::filesystem::path& folder, bool local);
    void itemsChanged();
    void openPage(const std::string& page);

    Setup setup;
    CCallback<SteamWorkshopManager, ItemInstalled_t> itemInstalled;
    CCallback<SteamWorkshopManager, DownloadItemResult_t> downloadResult;
    CCallback<SteamWorkshopManager, RemoteStoragePublishedFileSubscribed_t> subscribed;
    CCallback<SteamWorkshopManager, RemoteStoragePublishedFileUnsubscribed_t> unsubscribed;
    CCallback<SteamWorkshopManager, RemoteStoragePublishedFileDeleted_t> deleted;
    std::function<void(uint64_t)> itemCreatedCallback;
    std::function<void()> itemsChangedCallback;
    std::filesystem::path workshopTempFolder;
    std::filesystem::path blueprintTempFolder;
    uint64_t updatingFileId = 0;
    CCallResult<SteamWorkshopManager, CreateItemResult_t> createResult;
    CCallResult<SteamWorkshopManager, SubmitItemUpdateResult_t> submitResult;
    CCallResult<SteamWorkshopManager, SteamUGCQueryCompleted_t> queryResult;
    UGCQueryHandle_t queryHandle = 0;
    std::vector<ItemPtr> items;
    std::vector<std::string> openedPages;
    std::size_t refreshCount = 0;
};
