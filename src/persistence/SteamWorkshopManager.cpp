/*
 * Keeps the list of blueprint records in step with two sources: the folders under the player's
 * blueprints folder and the items subscribed to through Steam. A refresh scans the disk, adds
 * installed items and asks Steam for their details; the answer arrives later in a call result that
 * fills in the records and runs the change callback. Steam notices for installs, downloads,
 * subscriptions and deletions edit the same list between refreshes. Pictures are copied to a
 * temporary folder that lasts as long as the manager. Publishing takes two steps, creating an item
 * id and then submitting the content under it, each answered asynchronously.
 */
#include "persistence/SteamWorkshopManager.h"

#include "app/console/GlobalHooks.h"
#include "app/settings/TextFile.h"
#include "app/settings/UserFolders.h"
#include "persistence/BlueprintDescription.h"
#include "platform/steam/SteamApi.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

SteamWorkshopManager* instance = nullptr;

// Lowers one wchar_t at a time by the current C locale, so a letter whose lower case needs several
// characters is not expanded. The text is taken by value, which leaves the caller's string
// unchanged.
std::wstring lowerCase(std::wstring text) {
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    return text;
}

// Folder texts of the Workshop interface, and the key-value tags of its answers.
constexpr std::uint32_t InstallFolderBytes = 1024;
constexpr std::uint32_t KeyValueTagBytes = 258;

// The folders are filled in whether or not Steam runs. Without a Steam pipe or user, the id,
// persona name and interfaces keep the defaults of Setup, and the methods that need the Workshop
// return early on their hasWorkshop() check.
SteamWorkshopManager::Setup setupOfThisRun() {
    SteamWorkshopManager::Setup setup;
    const UserPaths& paths = userPaths();
    setup.blueprintsFolder = paths.blueprintsFolder;
    setup.tempFolder = paths.tempFolder;
    if (SteamAPI_GetHSteamPipe() != 0 && SteamUser() != nullptr) {
        setup.steamId = SteamUser()->GetSteamID().ConvertToUint64();
        setup.personaName = SteamFriends() != nullptr ? SteamFriends()->GetPersonaName() : "";
        setup.steam = SteamUserContext::process();
    }
    return setup;
}

} // namespace

SteamWorkshopManager::SteamWorkshopManager() : SteamWorkshopManager(setupOfThisRun()) {}

SteamWorkshopManager::SteamWorkshopManager(Setup given)
    : setup(std::move(given)), itemsChangedCallback([] {}) {
    // The notices of this manager's Steam user.
    itemInstalled.SetSteamPipe(setup.steam.pipe);
    downloadResult.SetSteamPipe(setup.steam.pipe);
    subscribed.SetSteamPipe(setup.steam.pipe);
    unsubscribed.SetSteamPipe(setup.steam.pipe);
    deleted.SetSteamPipe(setup.steam.pipe);
    itemInstalled.Register(this, &SteamWorkshopManager::onWorkshopItemUpdatedOrInstalled);
    downloadResult.Register(this, &SteamWorkshopManager::onWorkshopItemDownloaded);
    subscribed.Register(this, &SteamWorkshopManager::onWorkshopItemSubscribed);
    unsubscribed.Register(this, &SteamWorkshopManager::onWorkshopItemUnsubscribed);
    deleted.Register(this, &SteamWorkshopManager::onWorkshopItemDeleted);
    std::error_code error;
    if (!setup.tempFolder.empty()) {
        // One folder per Steam id: another copy of the game running as another user keeps its
        // own icon copies while this one ends.
        workshopTempFolder = setup.tempFolder / "Workshop" / std::to_string(setup.steamId);
        // A failure is not reported here: the constructor goes on, and a picture that cannot be
        // copied later is reported by refreshItemIcon.
        fs::create_directories(workshopTempFolder, error);
    }
    if (!setup.blueprintsFolder.empty()) {
        // This folder lies inside the one that scanLocalBlueprints walks, so the scan has to skip
        // it by this exact path; otherwise it would be listed as a blueprint.
        blueprintTempFolder = setup.blueprintsFolder / "Temp";
        fs::create_directories(blueprintTempFolder, error);
    }
    // The manager constructed last is the one getInstance returns. If A and then B are made,
    // ending A leaves B in place, while ending B leaves a null pointer and does not bring A back.
    instance = this;
}

SteamWorkshopManager::~SteamWorkshopManager() {
    if (instance == this) {
        instance = nullptr;
    }
    std::error_code error;
    // An empty path means that the constructor set up no such folder, so there is nothing to
    // remove. Everything below the folder goes, including the picture copies that records still
    // name in iconCopyFile.
    if (!workshopTempFolder.empty()) {
        fs::remove_all(workshopTempFolder, error);
    }
    if (!blueprintTempFolder.empty()) {
        fs::remove_all(blueprintTempFolder, error);
    }
    // Pending answers are cancelled before the members go away, since each would call a method of
    // this object. The query handle is given back last, when no answer can still need it.
    createResult.Cancel();
    submitResult.Cancel();
    queryResult.Cancel();
    releaseQuery();
}

SteamWorkshopManager* SteamWorkshopManager::getInstance() {
    return instance;
}

void SteamWorkshopManager::setItemsChangedCallback(std::function<void()> callback) {
    // An empty function is replaced by one that does nothing, because calling an empty
    // std::function throws std::bad_function_call and itemsChanged calls without a check.
    itemsChangedCallback = callback ? std::move(callback) : [] {};
}

void SteamWorkshopManager::itemsChanged() {
    // The callback may replace itself.
    const std::function<void()> callback = itemsChangedCallback;
    callback();
}

// Builds a record and looks up its files, but does not put it into the list; the caller does that.
SteamWorkshopManager::ItemPtr SteamWorkshopManager::makeRecord(const fs::path& folder, bool local) {
    auto item = std::make_shared<SteamWorkshopItem>();
    item->folder = folder;
    item->isLocal = local;
    findBlueprintFiles(folder, *item);
    return item;
}

// Adds to the list without clearing it: known folders are skipped or updated, so repeated calls do
// not duplicate records, and records whose folder has gone stay until dropUnusableItems. The
// change callback is not run here but by onUGCQueryCompleted, once the details have arrived.
void SteamWorkshopManager::refreshSubscribedItems() {
    ++refreshCount;
    std::vector<PublishedFileId_t> ids;
    std::uint32_t count = 0;
    if (hasWorkshop()) {
        ids.resize(setup.steam.ugc->GetNumSubscribedItems(), 0);
        count = setup.steam.ugc->GetSubscribedItems(ids.data(), static_cast<std::uint32_t>(ids.size()));
    }
    scanLocalBlueprints();
    // The subscription count can change between the two Steam calls, so the smaller number bounds
    // the loop. With room for 5 ids and 3 written, the last two are still zero and are not
    // visited.
    for (std::size_t i = 0; i < std::min<std::size_t>(ids.size(), count); ++i) {
        if ((setup.steam.ugc->GetItemState(ids[i]) & k_EItemStateInstalled) != 0) {
            addInstalledItem(ids[i]);
        } else {
            // The download's answer adds it.
            setup.steam.ugc->DownloadItem(ids[i], false);
        }
    }
    queryItemDetails();
}

void SteamWorkshopManager::scanLocalBlueprints() {
    std::error_code error;
    if (setup.blueprintsFolder.empty() || !fs::is_directory(setup.blueprintsFolder, error)) {
        return;
    }
    // The error_code forms keep an unreadable folder from throwing; an error while stepping ends
    // the scan, and the records added so far stay.
    for (fs::directory_iterator entries(setup.blueprintsFolder, error), end; !error && entries != end;
         entries.increment(error)) {
        std::error_code kind;
        if (!entries->is_directory(kind) || entries->path() == blueprintTempFolder ||
            hasItemFolder(entries->path())) {
            continue;
        }
        ItemPtr item = makeRecord(entries->path(), true);
        refreshItemIcon(*item);
        readBlueprintDescription(*item);
        items.push_back(std::move(item));
    }
}

// An item is fetched again when both state bits are set. Installed is 4 and needs-update is 8, so
// a state of 13 starts a download and a state of 5 does not. Local records count as state 0 and
// are passed over, even when they carry a published id.
void SteamWorkshopManager::updateOutdatedItems() {
    if (!hasWorkshop()) {
        return;
    }
    for (const ItemPtr& item : items) {
        const std::uint32_t state = item->isLocal ? 0 : setup.steam.ugc->GetItemState(item->fileId);
        if ((state & k_EItemStateInstalled) != 0 && (state & k_EItemStateNeedsUpdate) != 0) {
            setup.steam.ugc->DownloadItem(item->fileId, false);
        }
    }
}

// Serves first installs and updates alike. An unknown folder gets a new record; for a known one
// the existing record is looked up by id and its files are searched again, so weak references held
// elsewhere stay valid. When Steam gives no install information, the list stays as it was.
void SteamWorkshopManager::addInstalledItem(uint64_t fileId) {
    if (!hasWorkshop()) {
        return;
    }
    char folderText[InstallFolderBytes] = {};
    std::uint64_t size = 0;
    std::uint32_t stamp = 0;
    if (!setup.steam.ugc->GetItemInstallInfo(fileId, &size, folderText, sizeof(folderText), &stamp)) {
        return;
    }
    folderText[sizeof(folderText) - 1] = '\0';
    const fs::path folder(folderText);
    ItemPtr item;
    if (!hasItemFolder(folder)) {
        item = makeRecord(folder, false);
        items.push_back(item);
    } else {
        item = findItemByFileId(fileId);
        if (!item) {
            return;
        }
        findBlueprintFiles(folder, *item);
    }
    refreshItemIcon(*item);
    readBlueprintDescription(*item);
    // Set after the description has been read, so the id that Steam named is the one the record
    // ends up with.
    item->fileId = fileId;
}

// Compares paths by their text, without asking the file system: "a/b" and "a/./b" count as
// different folders. Callers must therefore build a folder's path the same way each time.
bool SteamWorkshopManager::hasItemFolder(const fs::path& folder) const {
    return std::any_of(items.begin(), items.end(),
                       [&](const ItemPtr& item) { return item->folder == folder; });
}

// Returns the first match in list order, or null. Local records take part too, since a published
// local blueprint carries its item's id.
SteamWorkshopManager::ItemPtr SteamWorkshopManager::findItemByFileId(uint64_t fileId) const {
    for (const ItemPtr& item : items) {
        if (item->fileId == fileId) {
            return item;
        }
    }
    return nullptr;
}

// Ignores case, so "Red Car" finds "RED CAR". Subscribed items are left out, and of several local
// matches the first in the list is returned.
SteamWorkshopManager::ItemPtr SteamWorkshopManager::findLocalItemByName(const std::wstring& name) const {
    const std::wstring wanted = lowerCase(name);
    for (const ItemPtr& item : items) {
        if (item->isLocal && lowerCase(item->name) == wanted) {
            return item;
        }
    }
    return nullptr;
}

// Gives the record its copy folder on first use and then renews the copy. A local folder "Car"
// gets "local-Car" and an installed folder "123" gets "item-123". A record without a picture file
// keeps whatever copy it already has.
void SteamWorkshopManager::refreshItemIcon(SteamWorkshopItem& item) {
    if (workshopTempFolder.empty()) {
        return;
    }
    std::error_code error;
    if (item.iconCopyFolder.empty()) {
        // Workshop install folders and local folders may share a last name: the copy folder
        // tells them apart.
        item.iconCopyFolder =
            workshopTempFolder / ((item.isLocal ? "local-" : "item-") + item.folder.filename().string());
        item.iconCopyFile = item.iconCopyFolder / BlueprintIconFileName;
        fs::create_directories(item.iconCopyFolder, error);
    }
    if (!item.iconFile.empty()) {
        // The picture may be another player's file: it is copied only as a plain file within the
        // picture bound, as the player's own are; anything else leaves the record without one.
        std::string bytes;
        if (!readFileWithin(item.iconFile, BlueprintIconMaxBytes, bytes)) {
            error = std::make_error_code(std::errc::file_too_large);
        } else if (!writeTextFile(item.iconCopyFile, bytes, error) && !error) {
            // A write can fail without setting an error code; one is put in so that the cleanup
            // below still runs.
            error = std::make_error_code(std::errc::io_error);
        }
        if (error) {
            // Printed before the cleanup, because remove_all overwrites the error code that the
            // message is made from.
            consolePrint((item.iconFile.string() + ": " + error.message() + "\n").c_str());
            fs::remove_all(item.iconCopyFolder, error);
            // With both paths empty, the next call starts afresh and creates the folder again.
            item.iconCopyFolder.clear();
            item.iconCopyFile.clear();
        }
    }
}

void SteamWorkshopManager::saveItem(SteamWorkshopItem& item) {
    writeBlueprintDescription(item);
    refreshItemIcon(item);
}

// Asks for all records with a non-zero id in one request, published local ones included. One query
// runs at a time: the earlier answer is cancelled and its handle released before the new handle
// takes its place.
void SteamWorkshopManager::queryItemDetails() {
    if (!hasWorkshop()) {
        return;
    }
    std::vector<PublishedFileId_t> ids;
    for (const ItemPtr& item : items) {
        if (item->fileId != 0) {
            ids.push_back(item->fileId);
        }
    }
    if (ids.empty()) {
        return;
    }
    queryResult.Cancel();
    releaseQuery();
    ISteamUGC& ugc = *setup.steam.ugc;
    queryHandle = ugc.CreateQueryUGCDetailsRequest(ids.data(), static_cast<std::uint32_t>(ids.size()));
    // The options belong to the request and have to be set before it is sent.
    ugc.SetReturnLongDescription(queryHandle, true);
    ugc.SetReturnKeyValueTags(queryHandle, true);
    queryResult.Set(ugc.SendQueryUGCRequest(queryHandle), this, &SteamWorkshopManager::onUGCQueryCompleted);
}

void SteamWorkshopManager::releaseQuery() {
    if (queryHandle != 0 && setup.steam.ugc != nullptr) {
        setup.steam.ugc->ReleaseQueryUGCRequest(queryHandle);
    }
    queryHandle = 0;
}

// A failed or foreign answer changes no record and does not run the change callback; the handle
// then stays held until the next query or the destructor releases it. Results are matched to
// records by published id, not by position, since the list may have changed while the query was
// under way.
void SteamWorkshopManager::onUGCQueryCompleted(SteamUGCQueryCompleted_t* result, bool ioFailure) {
    if (ioFailure || result->m_eResult != k_EResultOK || result->m_handle != queryHandle) {
        return;
    }
    ISteamUGC& ugc = *setup.steam.ugc;
    for (std::uint32_t i = 0; i < result->m_unNumResultsReturned; ++i) {
        SteamUGCDetails_t details;
        if (!ugc.GetQueryUGCResult(queryHandle, i, &details)) {
            continue;
        }
        const ItemPtr item = findItemByFileId(details.m_nPublishedFileId);
        if (!item) {
            continue;
        }
        if (details.m_eResult != k_EResultOK) {
            // A gone item keeps the record's own name and text; a local one is no longer
            // published.
            if (item->isLocal && details.m_eResult == k_EResultFileNotFound) {
                item->fileId = 0;
            }
            continue;
        }
        item->setDetails(details);
        const std::uint32_t tags = ugc.GetQueryUGCNumKeyValueTags(queryHandle, i);
        for (std::uint32_t j = 0; j < tags; ++j) {
            char key[KeyValueTagBytes] = {};
            char value[KeyValueTagBytes] = {};
            if (!ugc.GetQueryUGCKeyValueTag(queryHandle, i, j, key, sizeof(key), value, sizeof(value)) ||
                std::strcmp(key, "creator_name") != 0) {
                continue;
            }
            try {
                // Text that is not UTF-8 blanks the creator's name instead of letting the
                // exception leave the handler and cut off the remaining results.
                item->creatorName = utf8ToWide(value);
            } catch (const std::range_error&) {
                item->creatorName.clear();
            }
        }
    }
    // Released after the last read through the handle but before the callback, which may start a
    // new query: releasing afterwards would close the new handle.
    releaseQuery();
    itemsChanged();
}

// Removing a local record deletes its folder from disk; removing a subscribed one ends the
// subscription and leaves the files to Steam. The change callback is not run, so the caller has to
// refresh what it shows.
void SteamWorkshopManager::removeItem(const ItemPtr& item) {
    const auto found = std::find(items.begin(), items.end(), item);
    if (found == items.end()) {
        return;
    }
    // Holds the record beyond the erase, and guards against `item` referring to an element of the
    // list itself. If it refers to the first of two entries, it names the second one after the
    // erase, and the wrong folder would be deleted.
    const ItemPtr held = *found;
    items.erase(found);
    if (held->isLocal) {
        std::error_code error;
        fs::remove_all(held->folder, error);
    } else if (hasWorkshop()) {
        setup.steam.ugc->UnsubscribeItem(held->fileId);
    }
}

// Keeps the records whose blueprint file is a regular file this process may read, and returns
// whether any were dropped. No local folder is deleted.
bool SteamWorkshopManager::dropUnusableItems() {
    const std::size_t before = items.size();
    std::vector<ItemPtr> kept;
    for (const ItemPtr& item : items) {
        std::error_code error;
        const fs::path file = item->folder / BlueprintFileName;
        const fs::file_status status = fs::status(file, error);
        if (fs::is_regular_file(status) && ::access(file.c_str(), R_OK) == 0) {
            kept.push_back(item);
            continue;
        }
        // The subscription ends only if the file is certainly absent. A file that exists but
        // cannot be read, or whose status cannot be determined, costs the record its place in the
        // list but not the subscription.
        if (!item->isLocal && hasWorkshop() && status.type() == fs::file_type::not_found) {
            setup.steam.ugc->UnsubscribeItem(item->fileId);
        }
    }
    items.swap(kept);
    return items.size() != before;
}

// One callback is kept at a time, so a second request made before the answer replaces the first
// one's callback. Without the Workshop the callback is dropped and not called.
void SteamWorkshopManager::createItem(std::function<void(uint64_t)> callback) {
    if (!hasWorkshop()) {
        return;
    }
    createResult.Set(setup.steam.ugc->CreateItem(setup.steam.utils->GetAppID(), 0), this,
                     &SteamWorkshopManager::onCreateItemResult);
    itemCreatedCallback = std::move(callback);
}

void SteamWorkshopManager::onCreateItemResult(CreateItemResult_t* result, bool ioFailure) {
    if (ioFailure) {
        return;
    }
    // The callback may ask for another item.
    const std::function<void(uint64_t)> callback = itemCreatedCallback;
    if (callback) {
        callback(result->m_nPublishedFileId);
    }
}

// Submits the record under its existing id, so createItem must have supplied one first. The
// returned handle identifies the running update; the invalid handle means that nothing was
// started.
UGCUpdateHandle_t SteamWorkshopManager::updateItem(SteamWorkshopItem& item, const fs::path& preview) {
    if (!hasWorkshop()) {
        return k_UGCUpdateHandleInvalid;
    }
    std::string title;
    std::string description;
    // Both texts are converted before the update is started, so text that cannot be converted
    // leaves no half-filled update behind.
    try {
        title = wideToUtf8(item.name);
        description = wideToUtf8(item.description);
    } catch (const std::range_error&) {
        return k_UGCUpdateHandleInvalid;
    }
    ISteamUGC& ugc = *setup.steam.ugc;
    // Kept for onSubmitItemUpdateResult, which opens this item's page once the submission has
    // succeeded.
    updatingFileId = item.fileId;
    const UGCUpdateHandle_t handle = ugc.StartItemUpdate(setup.steam.utils->GetAppID(), item.fileId);
    ugc.SetItemTitle(handle, title.c_str());
    ugc.SetItemContent(handle, item.folder.c_str());
    ugc.SetItemDescription(handle, description.c_str());
    ugc.SetItemPreview(handle, preview.c_str());
    const char* const tags[] = {"Blueprint"};
    ugc.SetItemTags(handle, tags, 1);
    ugc.AddItemKeyValueTag(handle, "creator_name", setup.personaName.c_str());
    submitResult.Set(ugc.SubmitItemUpdate(handle, nullptr), this,
                     &SteamWorkshopManager::onSubmitItemUpdateResult);
    return handle;
}

void SteamWorkshopManager::onSubmitItemUpdateResult(SubmitItemUpdateResult_t* result, bool ioFailure) {
    if (ioFailure || result->m_eResult != k_EResultOK) {
        return;
    }
    openWorkshopItemPage(updatingFileId);
    updatingFileId = 0;
}

void SteamWorkshopManager::openWorkshopItemPage(uint64_t fileId) {
    openPage("https://workshop.brasswick.invalid/sharedfiles/filedetails/?id=" + std::to_string(fileId));
}

void SteamWorkshopManager::openWorkshopBrowsePage() {
    const AppId_t app = setup.steam.utils != nullptr ? setup.steam.utils->GetAppID() : 0;
    openPage("https://workshop.brasswick.invalid/workshop/browse/?appid=" + std::to_string(app) +
             "&browsesort=trend&section=readytouseitems");
}

// Each page is noted in openedPages, whether it is shown in the Steam overlay or, without the
// friends interface, printed to the console.
void SteamWorkshopManager::openPage(const std::string& page) {
    openedPages.push_back(page);
    if (setup.steam.friends != nullptr) {
        setup.steam.friends->ActivateGameOverlayToWebPage(page.c_str());
    } else {
        consolePrint(("Workshop page: " + page + "\n").c_str());
    }
}

// The callback runs twice for a successful update: now, with what the folder provides, and again
// when the query brings the title, owner and creator's name.
void SteamWorkshopManager::onWorkshopItemUpdatedOrInstalled(ItemInstalled_t* notice) {
    if (!ownApp(notice->m_unAppID)) {
        return;
    }
    addInstalledItem(notice->m_nPublishedFileId);
    queryItemDetails();
    itemsChanged();
}

void SteamWorkshopManager::onWorkshopItemDownloaded(DownloadItemResult_t* notice) {
    if (!ownApp(notice->m_unAppID) || notice->m_eResult != k_EResultOK) {
        return;
    }
    addInstalledItem(notice->m_nPublishedFileId);
    itemsChanged();
}

void SteamWorkshopManager::onWorkshopItemSubscribed(RemoteStoragePublishedFileSubscribed_t* notice) {
    if (!ownApp(notice->m_nAppID)) {
        return;
    }
    // A copy already current is added at once; otherwise the download's answer adds it.
    if (!setup.steam.ugc->DownloadItem(notice->m_nPublishedFileId, false)) {
        addInstalledItem(notice->m_nPublishedFileId);
        itemsChanged();
    }
}

void SteamWorkshopManager::onWorkshopItemUnsubscribed(RemoteStoragePublishedFileUnsubscribed_t* notice) {
    if (!ownApp(notice->m_nAppID)) {
        return;
    }
    const uint64_t fileId = notice->m_nPublishedFileId;
    // A local record with the same id is passed over: ending a subscription must not take the
    // player's own blueprint out of the list.
    const auto found = std::find_if(items.begin(), items.end(), [&](const ItemPtr& item) {
        return !item->isLocal && item->fileId == fileId;
    });
    if (found == items.end()) {
        return;
    }
    items.erase(found);
    itemsChanged();
}

void SteamWorkshopManager::onWorkshopItemDeleted(RemoteStoragePublishedFileDeleted_t* notice) {
    if (!ownApp(notice->m_nAppID)) {
        return;
    }
    const ItemPtr item = findItemByFileId(notice->m_nPublishedFileId);
    if (!item) {
        return;
    }
    // Deletion on the Workshop leaves the record and its folder in place and only unlinks it. The
    // id is cleared before the description is written, so the write sees the unlinked record, and
    // later queries leave the record out.
    item->fileId = 0;
    writeBlueprintDescription(*item);
    refreshItemIcon(*item);
    itemsChanged();
}
