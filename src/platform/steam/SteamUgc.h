#pragma once

#include "platform/steam/ISteamUGC.h"
#include "platform/steam/WorkshopStore.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The Workshop interface of one stand-in user, on the folder store of the machine. Answers and
// notices go out through the post function given by the stand-in and arrive in the user's next
// SteamAPI_RunCallbacks. Submitted updates wait for the next runPending (the stand-in calls it
// at the start of each delivery), so that their progress can be seen meanwhile. pollStore
// compares the user's subscriptions and the deleted flags of the items the user owns or is
// subscribed to with what it saw before and posts the notices of what changed (the stand-in
// calls it once a second). Main thread only.
class SteamUgc final : public ISteamUGC {
public:
    // (callback id, record, record size, call answered or 0 for a notice).
    using Post = std::function<void(int, const void*, std::size_t, SteamAPICall_t)>;

    // An empty store folder: every call fails (no item, no subscription).
    SteamUgc(std::uint64_t user, AppId_t appId, const std::filesystem::path& storeFolder, Post post);

    // Submits the updates waiting since the last call and posts their answers.
    void runPending();
    // Posts the notices of subscriptions and deletions made since the last look.
    void pollStore();

    // Bounds of the calls' arguments.
    static constexpr std::size_t MaxQueryItems = 1000;
    static constexpr std::size_t MaxOpenHandles = 256;
    // Owners remembered between looks at the store (beyond them, records are read each time).
    static constexpr std::size_t MaxKnownOwners = 1u << 16;

    std::uint32_t GetNumSubscribedItems() override;
    std::uint32_t GetSubscribedItems(PublishedFileId_t* pvecPublishedFileID,
                                     std::uint32_t cMaxEntries) override;
    std::uint32_t GetItemState(PublishedFileId_t nPublishedFileID) override;
    bool GetItemInstallInfo(PublishedFileId_t nPublishedFileID, std::uint64_t* punSizeOnDisk, char* pchFolder,
                            std::uint32_t cchFolderSize, std::uint32_t* punTimeStamp) override;
    bool DownloadItem(PublishedFileId_t nPublishedFileID, bool bHighPriority) override;
    SteamAPICall_t SubscribeItem(PublishedFileId_t nPublishedFileID) override;
    SteamAPICall_t UnsubscribeItem(PublishedFileId_t nPublishedFileID) override;
    UGCQueryHandle_t CreateQueryUGCDetailsRequest(PublishedFileId_t* pvecPublishedFileID,
                                                  std::uint32_t unNumPublishedFileIDs) override;
    bool SetReturnLongDescription(UGCQueryHandle_t handle, bool bReturnLongDescription) override;
    bool SetReturnKeyValueTags(UGCQueryHandle_t handle, bool bReturnKeyValueTags) override;
    SteamAPICall_t SendQueryUGCRequest(UGCQueryHandle_t handle) override;
    bool GetQueryUGCResult(UGCQueryHandle_t handle, std::uint32_t index,
                           SteamUGCDetails_t* pDetails) override;
    std::uint32_t GetQueryUGCNumKeyValueTags(UGCQueryHandle_t handle, std::uint32_t index) override;
    bool GetQueryUGCKeyValueTag(UGCQueryHandle_t handle, std::uint32_t index, std::uint32_t keyValueTagIndex,
                                char* pchKey, std::uint32_t cchKeySize, char* pchValue,
                                std::uint32_t cchValueSize) override;
    bool ReleaseQueryUGCRequest(UGCQueryHandle_t handle) override;
    SteamAPICall_t CreateItem(AppId_t nConsumerAppId, std::int32_t eFileType) override;
    SteamAPICall_t DeleteItem(PublishedFileId_t nPublishedFileID) override;
    UGCUpdateHandle_t StartItemUpdate(AppId_t nConsumerAppId, PublishedFileId_t nPublishedFileID) override;
    bool SetItemTitle(UGCUpdateHandle_t handle, const char* pchTitle) override;
    bool SetItemDescription(UGCUpdateHandle_t handle, const char* pchDescription) override;
    bool SetItemContent(UGCUpdateHandle_t handle, const char* pszContentFolder) override;
    bool SetItemPreview(UGCUpdateHandle_t handle, const char* pszPreviewFile) override;
    bool SetItemTags(UGCUpdateHandle_t handle, const char* const* pTags, std::int32_t cTags) override;
    bool AddItemKeyValueTag(UGCUpdateHandle_t handle, const char* pchKey, const char* pchValue) override;
    SteamAPICall_t SubmitItemUpdate(UGCUpdateHandle_t handle, const char* pchChangeNote) override;
    std::int32_t GetItemUpdateProgress(UGCUpdateHandle_t handle, std::uint64_t* punBytesProcessed,
                                       std::uint64_t* punBytesTotal) override;

private:
    struct Query {
        std::vector<PublishedFileId_t> ids;
        bool sent = false;
        std::vector<std::optional<WorkshopStore::ItemRecord>> records;
    };
    struct Update {
        PublishedFileId_t id = 0;
        WorkshopStore::ItemUpdate changes;
        SteamAPICall_t call = 0;
        std::uint64_t bytesTotal = 0;
    };

    template <class Record>
    void answer(SteamAPICall_t call, const Record& record) {
        post(Record::k_iCallback, &record, sizeof(Record), call);
    }
    template <class Record>
    void notify(const Record& record) {
        post(Record::k_iCallback, &record, sizeof(Record), 0);
    }
    Update* openUpdate(UGCUpdateHandle_t handle);
    const WorkshopStore::ItemRecord* queryRecord(UGCQueryHandle_t handle, std::uint32_t index) const;
    // Items owned by the user or subscribed to, not deleted, as the store holds them now.
    std::set<PublishedFileId_t> liveItems(const std::vector<PublishedFileId_t>& subscribed);

    const std::uint64_t user;
    const AppId_t appId;
    std::unique_ptr<WorkshopStore> store;
    Post post;
    std::map<UGCQueryHandle_t, Query> queries;
    std::map<UGCUpdateHandle_t, Update> updates;
    std::vector<PublishedFileId_t> knownSubscriptions;
    std::set<PublishedFileId_t> knownLive;
    std::map<PublishedFileId_t, std::uint64_t> owners;
};
