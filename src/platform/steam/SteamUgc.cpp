#include "platform/steam/SteamUgc.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Calls, queries and updates of every user of the process share one count, so that a call
// handle names one call in the whole process.
std::uint64_t nextHandle() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

void copyText(char* field, std::size_t capacity, const std::string& text) {
    if (capacity == 0) {
        return;
    }
    const std::size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

// The bytes of the regular files directly or deeper in a folder, counting at most maxFiles.
std::uint64_t folderBytes(const fs::path& folder, std::size_t maxFiles) {
    std::uint64_t bytes = 0;
    std::size_t files = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator entries(folder, error), end;
         !error && entries != end && files < maxFiles; entries.increment(error)) {
        std::error_code kind;
        if (entries->is_regular_file(kind)) {
            ++files;
            const std::uintmax_t size = entries->file_size(kind);
            bytes += kind ? 0 : size;
        }
    }
    return bytes;
}

std::string joinedTags(const std::vector<std::string>& tags) {
    std::string text;
    for (const std::string& tag : tags) {
        text += (text.empty() ? "" : ",") + tag;
    }
    return text;
}

} // namespace

SteamUgc::SteamUgc(std::uint64_t userId, AppId_t app, const fs::path& storeFolder, Post poster)
    : user(userId), appId(app), post(std::move(poster)) {
    if (!storeFolder.empty()) {
        store = std::make_unique<WorkshopStore>(storeFolder);
        knownSubscriptions = store->subscriptions(user);
        knownLive = liveItems(knownSubscriptions);
    }
}

std::set<PublishedFileId_t> SteamUgc::liveItems(const std::vector<PublishedFileId_t>& subscribed) {
    std::set<PublishedFileId_t> live;
    if (!store) {
        return live;
    }
    for (const PublishedFileId_t id : store->itemFolderIds()) {
        const bool isSubscribed = std::find(subscribed.begin(), subscribed.end(), id) != subscribed.end();
        // An item's owner never changes: another user's item is read again only once subscribed.
        const auto known = owners.find(id);
        if (known != owners.end() && known->second != user && !isSubscribed) {
            continue;
        }
        const std::optional<WorkshopStore::ItemRecord> record = store->readItem(id);
        if (!record) {
            continue;
        }
        if (owners.size() < MaxKnownOwners) {
            owners[id] = record->owner;
        }
        if (!record->deleted && (record->owner == user || isSubscribed)) {
            live.insert(id);
        }
    }
    return live;
}

void SteamUgc::pollStore() {
    if (!store) {
        return;
    }
    const std::vector<PublishedFileId_t> now = store->subscriptions(user);
    for (const PublishedFileId_t id : now) {
        if (std::find(knownSubscriptions.begin(), knownSubscriptions.end(), id) == knownSubscriptions.end()) {
            notify(RemoteStoragePublishedFileSubscribed_t{id, appId});
        }
    }
    for (const PublishedFileId_t id : knownSubscriptions) {
        if (std::find(now.begin(), now.end(), id) == now.end()) {
            notify(RemoteStoragePublishedFileUnsubscribed_t{id, appId});
        }
    }
    std::set<PublishedFileId_t> live = liveItems(now);
    for (const PublishedFileId_t id : knownLive) {
        if (live.count(id) == 0) {
            // Gone from the live set: deleted, or only no longer subscribed (no notice then).
            const std::optional<WorkshopStore::ItemRecord> record = store->readItem(id);
            if (record && record->deleted) {
                notify(RemoteStoragePublishedFileDeleted_t{id, appId});
            }
        }
    }
    knownSubscriptions = now;
    knownLive = std::move(live);
}

void SteamUgc::runPending() {
    std::vector<UGCUpdateHandle_t> done;
    for (auto& [handle, update] : updates) {
        if (update.call == 0) {
            continue;
        }
        SubmitItemUpdateResult_t result;
        result.m_nPublishedFileId = update.id;
        result.m_eResult = store ? store->submitUpdate(user, update.id, update.changes) : k_EResultFail;
        answer(update.call, result);
        done.push_back(handle);
    }
    for (const UGCUpdateHandle_t handle : done) {
        updates.erase(handle);
    }
}

std::uint32_t SteamUgc::GetNumSubscribedItems() {
    return store ? static_cast<std::uint32_t>(store->subscriptions(user).size()) : 0;
}

std::uint32_t SteamUgc::GetSubscribedItems(PublishedFileId_t* pvecPublishedFileID,
                                           std::uint32_t cMaxEntries) {
    if (!store || pvecPublishedFileID == nullptr) {
        return 0;
    }
    const std::vector<PublishedFileId_t> ids = store->subscriptions(user);
    const std::uint32_t count = std::min<std::uint32_t>(cMaxEntries, static_cast<std::uint32_t>(ids.size()));
    std::copy_n(ids.begin(), count, pvecPublishedFileID);
    return count;
}

std::uint32_t SteamUgc::GetItemState(PublishedFileId_t nPublishedFileID) {
    return store ? store->itemState(user, nPublishedFileID) : 0;
}

bool SteamUgc::GetItemInstallInfo(PublishedFileId_t nPublishedFileID, std::uint64_t* punSizeOnDisk,
                                  char* pchFolder, std::uint32_t cchFolderSize, std::uint32_t* punTimeStamp) {
    if (!store || (store->itemState(user, nPublishedFileID) & k_EItemStateInstalled) == 0) {
        return false;
    }
    const fs::path folder = store->installFolder(user, nPublishedFileID);
    const std::string text = folder.string();
    if (pchFolder == nullptr || text.size() >= cchFolderSize) {
        return false;
    }
    copyText(pchFolder, cchFolderSize, text);
    if (punSizeOnDisk != nullptr) {
        *punSizeOnDisk = folderBytes(folder, WorkshopStore::MaxContentFiles);
    }
    if (punTimeStamp != nullptr) {
        const std::optional<WorkshopStore::ItemRecord> record = store->readItem(nPublishedFileID);
        *punTimeStamp = record ? record->updated : 0;
    }
    return true;
}

bool SteamUgc::DownloadItem(PublishedFileId_t nPublishedFileID, bool) {
    if (!store || !store->download(user, nPublishedFileID)) {
        return false;
    }
    notify(DownloadItemResult_t{appId, nPublishedFileID, k_EResultOK});
    notify(ItemInstalled_t{appId, nPublishedFileID});
    return true;
}

SteamAPICall_t SteamUgc::SubscribeItem(PublishedFileId_t nPublishedFileID) {
    const SteamAPICall_t call = nextHandle();
    RemoteStorageSubscribePublishedFileResult_t result;
    result.m_nPublishedFileId = nPublishedFileID;
    result.m_eResult = store && store->subscribe(user, nPublishedFileID) ? k_EResultOK : k_EResultFail;
    answer(call, result);
    pollStore();
    return call;
}

SteamAPICall_t SteamUgc::UnsubscribeItem(PublishedFileId_t nPublishedFileID) {
    const SteamAPICall_t call = nextHandle();
    RemoteStorageUnsubscribePublishedFileResult_t result;
    result.m_nPublishedFileId = nPublishedFileID;
    result.m_eResult = store && store->unsubscribe(user, nPublishedFileID) ? k_EResultOK : k_EResultFail;
    answer(call, result);
    pollStore();
    return call;
}

UGCQueryHandle_t SteamUgc::CreateQueryUGCDetailsRequest(PublishedFileId_t* pvecPublishedFileID,
                                                        std::uint32_t unNumPublishedFileIDs) {
    if (pvecPublishedFileID == nullptr || unNumPublishedFileIDs == 0 ||
        unNumPublishedFileIDs > MaxQueryItems || queries.size() >= MaxOpenHandles) {
        return k_UGCQueryHandleInvalid;
    }
    const UGCQueryHandle_t handle = nextHandle();
    queries[handle].ids.assign(pvecPublishedFileID, pvecPublishedFileID + unNumPublishedFileIDs);
    return handle;
}

bool SteamUgc::SetReturnLongDescription(UGCQueryHandle_t handle, bool) {
    // Descriptions always come whole.
    return queries.count(handle) != 0;
}

bool SteamUgc::SetReturnKeyValueTags(UGCQueryHandle_t handle, bool) {
    // Key-value tags always come along.
    return queries.count(handle) != 0;
}

SteamAPICall_t SteamUgc::SendQueryUGCRequest(UGCQueryHandle_t handle) {
    const auto found = queries.find(handle);
    if (found == queries.end() || found->second.sent) {
        return k_uAPICallInvalid;
    }
    Query& query = found->second;
    query.sent = true;
    for (const PublishedFileId_t id : query.ids) {
        query.records.push_back(store ? store->readItem(id) : std::nullopt);
    }
    const SteamAPICall_t call = nextHandle();
    SteamUGCQueryCompleted_t result;
    result.m_handle = handle;
    result.m_eResult = store ? k_EResultOK : k_EResultFail;
    result.m_unNumResultsReturned = static_cast<std::uint32_t>(query.ids.size());
    result.m_unTotalMatchingResults = result.m_unNumResultsReturned;
    answer(call, result);
    return call;
}

const WorkshopStore::ItemRecord* SteamUgc::queryRecord(UGCQueryHandle_t handle, std::uint32_t index) const {
    const auto found = queries.find(handle);
    if (found == queries.end() || index >= found->second.records.size() || !found->second.records[index] ||
        found->second.records[index]->deleted) {
        return nullptr;
    }
    return &*found->second.records[index];
}

bool SteamUgc::GetQueryUGCResult(UGCQueryHandle_t handle, std::uint32_t index, SteamUGCDetails_t* pDetails) {
    const auto found = queries.find(handle);
    if (pDetails == nullptr || found == queries.end() || index >= found->second.records.size()) {
        return false;
    }
    *pDetails = SteamUGCDetails_t{};
    pDetails->m_nPublishedFileId = found->second.ids[index];
    const WorkshopStore::ItemRecord* record = queryRecord(handle, index);
    if (record == nullptr) {
        pDetails->m_eResult = k_EResultFileNotFound;
        return true;
    }
    pDetails->m_eResult = k_EResultOK;
    copyText(pDetails->m_rgchTitle, sizeof(pDetails->m_rgchTitle), record->title);
    copyText(pDetails->m_rgchDescription, sizeof(pDetails->m_rgchDescription), record->description);
    copyText(pDetails->m_rgchTags, sizeof(pDetails->m_rgchTags), joinedTags(record->tags));
    pDetails->m_ulSteamIDOwner = record->owner;
    pDetails->m_rtimeCreated = record->created;
    pDetails->m_rtimeUpdated = record->updated;
    return true;
}

std::uint32_t SteamUgc::GetQueryUGCNumKeyValueTags(UGCQueryHandle_t handle, std::uint32_t index) {
    const WorkshopStore::ItemRecord* record = queryRecord(handle, index);
    return record != nullptr ? static_cast<std::uint32_t>(record->keyValueTags.size()) : 0;
}

bool SteamUgc::GetQueryUGCKeyValueTag(UGCQueryHandle_t handle, std::uint32_t index,
                                      std::uint32_t keyValueTagIndex, char* pchKey, std::uint32_t cchKeySize,
                                      char* pchValue, std::uint32_t cchValueSize) {
    const WorkshopStore::ItemRecord* record = queryRecord(handle, index);
    if (record == nullptr || keyValueTagIndex >= record->keyValueTags.size() || pchKey == nullptr ||
        pchValue == nullptr) {
        return false;
    }
    copyText(pchKey, cchKeySize, record->keyValueTags[keyValueTagIndex].first);
    copyText(pchValue, cchValueSize, record->keyValueTags[keyValueTagIndex].second);
    return true;
}

bool SteamUgc::ReleaseQueryUGCRequest(UGCQueryHandle_t handle) {
    return queries.erase(handle) != 0;
}

SteamAPICall_t SteamUgc::CreateItem(AppId_t nConsumerAppId, std::int32_t eFileType) {
    const SteamAPICall_t call = nextHandle();
    CreateItemResult_t result;
    if (store && nConsumerAppId == appId && eFileType == 0) {
        result.m_nPublishedFileId = store->createItem(user);
    }
    result.m_eResult = result.m_nPublishedFileId != 0 ? k_EResultOK : k_EResultFail;
    if (result.m_nPublishedFileId != 0) {
        knownLive.insert(result.m_nPublishedFileId);
    }
    answer(call, result);
    return call;
}

SteamAPICall_t SteamUgc::DeleteItem(PublishedFileId_t nPublishedFileID) {
    const SteamAPICall_t call = nextHandle();
    DeleteItemResult_t result;
    result.m_nPublishedFileId = nPublishedFileID;
    result.m_eResult = store ? store->deleteItem(user, nPublishedFileID) : k_EResultFail;
    answer(call, result);
    pollStore();
    return call;
}

UGCUpdateHandle_t SteamUgc::StartItemUpdate(AppId_t nConsumerAppId, PublishedFileId_t nPublishedFileID) {
    if (nConsumerAppId != appId || nPublishedFileID == 0 || updates.size() >= MaxOpenHandles) {
        return k_UGCUpdateHandleInvalid;
    }
    const UGCUpdateHandle_t handle = nextHandle();
    updates[handle].id = nPublishedFileID;
    return handle;
}

SteamUgc::Update* SteamUgc::openUpdate(UGCUpdateHandle_t handle) {
    const auto found = updates.find(handle);
    // A submitted update takes no more changes.
    return found != updates.end() && found->second.call == 0 ? &found->second : nullptr;
}

bool SteamUgc::SetItemTitle(UGCUpdateHandle_t handle, const char* pchTitle) {
    Update* update = openUpdate(handle);
    if (update == nullptr || pchTitle == nullptr) {
        return false;
    }
    update->changes.title = pchTitle;
    return true;
}

bool SteamUgc::SetItemDescription(UGCUpdateHandle_t handle, const char* pchDescription) {
    Update* update = openUpdate(handle);
    if (update == nullptr || pchDescription == nullptr) {
        return false;
    }
    update->changes.description = pchDescription;
    return true;
}

bool SteamUgc::SetItemContent(UGCUpdateHandle_t handle, const char* pszContentFolder) {
    Update* update = openUpdate(handle);
    if (update == nullptr || pszContentFolder == nullptr) {
        return false;
    }
    update->changes.content = fs::path(pszContentFolder);
    return true;
}

bool SteamUgc::SetItemPreview(UGCUpdateHandle_t handle, const char* pszPreviewFile) {
    Update* update = openUpdate(handle);
    if (update == nullptr || pszPreviewFile == nullptr) {
        return false;
    }
    update->changes.preview = fs::path(pszPreviewFile);
    return true;
}

bool SteamUgc::SetItemTags(UGCUpdateHandle_t handle, const char* const* pTags, std::int32_t cTags) {
    Update* update = openUpdate(handle);
    if (update == nullptr || cTags < 0 || std::size_t(cTags) > WorkshopStore::MaxTags ||
        (cTags > 0 && pTags == nullptr)) {
        return false;
    }
    std::vector<std::string> tags;
    for (std::int32_t i = 0; i < cTags; ++i) {
        if (pTags[i] == nullptr) {
            return false;
        }
        tags.emplace_back(pTags[i]);
    }
    update->changes.tags = std::move(tags);
    return true;
}

bool SteamUgc::AddItemKeyValueTag(UGCUpdateHandle_t handle, const char* pchKey, const char* pchValue) {
    Update* update = openUpdate(handle);
    if (update == nullptr || pchKey == nullptr || pchValue == nullptr ||
        update->changes.addKeyValueTags.size() >= WorkshopStore::MaxTags) {
        return false;
    }
    update->changes.addKeyValueTags.emplace_back(pchKey, pchValue);
    return true;
}

SteamAPICall_t SteamUgc::SubmitItemUpdate(UGCUpdateHandle_t handle, const char*) {
    Update* update = openUpdate(handle);
    if (update == nullptr) {
        return k_uAPICallInvalid;
    }
    update->call = nextHandle();
    if (update->changes.content) {
        update->bytesTotal += folderBytes(*update->changes.content, WorkshopStore::MaxContentFiles);
    }
    if (update->changes.preview) {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(*update->changes.preview, error);
        update->bytesTotal += error ? 0 : size;
    }
    return update->call;
}

std::int32_t SteamUgc::GetItemUpdateProgress(UGCUpdateHandle_t handle, std::uint64_t* punBytesProcessed,
                                             std::uint64_t* punBytesTotal) {
    const auto found = updates.find(handle);
    const bool uploading = found != updates.end() && found->second.call != 0;
    if (punBytesProcessed != nullptr) {
        *punBytesProcessed = 0;
    }
    if (punBytesTotal != nullptr) {
        *punBytesTotal = uploading ? found->second.bytesTotal : 0;
    }
    return uploading ? k_EItemUpdateStatusUploadingContent : k_EItemUpdateStatusInvalid;
}
