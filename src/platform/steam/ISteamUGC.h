#pragma once

#include "platform/steam/SteamUgcTypes.h"

#include <cstdint>

// Workshop interface of the Steamworks stand-in, backed by the folder store of the machine
// (platform/steam/WorkshopStore.h). Calls that return a SteamAPICall_t answer with a call result of
// that handle in a later SteamAPI_RunCallbacks; register it with CCallResult::Set. Notices
// (ItemInstalled_t, DownloadItemResult_t, RemoteStoragePublishedFile*_t) are callbacks of the
// user's pipe. Texts are UTF-8; paths are the system's narrow paths.
class ISteamUGC {
public:
    virtual ~ISteamUGC() = default;

    // The user's subscriptions: their number, and up to cMaxEntries of them (the count written).
    virtual std::uint32_t GetNumSubscribedItems() = 0;
    virtual std::uint32_t GetSubscribedItems(PublishedFileId_t* pvecPublishedFileID,
                                             std::uint32_t cMaxEntries) = 0;
    // k_EItemState* bits of the item for this user.
    virtual std::uint32_t GetItemState(PublishedFileId_t nPublishedFileID) = 0;
    // The install folder of an installed item, zero-terminated in the buffer; false when the
    // item is not installed or the folder does not fit cchFolderSize.
    virtual bool GetItemInstallInfo(PublishedFileId_t nPublishedFileID, std::uint64_t* punSizeOnDisk,
                                    char* pchFolder, std::uint32_t cchFolderSize,
                                    std::uint32_t* punTimeStamp) = 0;
    // Brings the installed copy up to date: true when a copy was made (DownloadItemResult_t and
    // ItemInstalled_t follow), false when the copy is already current or the item is gone.
    virtual bool DownloadItem(PublishedFileId_t nPublishedFileID, bool bHighPriority) = 0;
    // RemoteStorageSubscribePublishedFileResult_t / RemoteStorageUnsubscribePublishedFileResult_t;
    // the matching notice follows too.
    virtual SteamAPICall_t SubscribeItem(PublishedFileId_t nPublishedFileID) = 0;
    virtual SteamAPICall_t UnsubscribeItem(PublishedFileId_t nPublishedFileID) = 0;

    // Details of up to 1000 items, answered with SteamUGCQueryCompleted_t.
    virtual UGCQueryHandle_t CreateQueryUGCDetailsRequest(PublishedFileId_t* pvecPublishedFileID,
                                                          std::uint32_t unNumPublishedFileIDs) = 0;
    virtual bool SetReturnLongDescription(UGCQueryHandle_t handle, bool bReturnLongDescription) = 0;
    virtual bool SetReturnKeyValueTags(UGCQueryHandle_t handle, bool bReturnKeyValueTags) = 0;
    virtual SteamAPICall_t SendQueryUGCRequest(UGCQueryHandle_t handle) = 0;
    // Results of a completed query, in the order of the ids asked for; an id without an item
    // answers with m_eResult 9.
    virtual bool GetQueryUGCResult(UGCQueryHandle_t handle, std::uint32_t index,
                                   SteamUGCDetails_t* pDetails) = 0;
    virtual std::uint32_t GetQueryUGCNumKeyValueTags(UGCQueryHandle_t handle, std::uint32_t index) = 0;
    // Key and value, each cut to its buffer and zero-terminated; false for a tag that does not exist.
    virtual bool GetQueryUGCKeyValueTag(UGCQueryHandle_t handle, std::uint32_t index,
                                        std::uint32_t keyValueTagIndex, char* pchKey,
                                        std::uint32_t cchKeySize, char* pchValue,
                                        std::uint32_t cchValueSize) = 0;
    virtual bool ReleaseQueryUGCRequest(UGCQueryHandle_t handle) = 0;

    // A new item owned by the user, answered with CreateItemResult_t. eFileType 0 (community
    // item) is the only type.
    virtual SteamAPICall_t CreateItem(AppId_t nConsumerAppId, std::int32_t eFileType) = 0;
    // DeleteItemResult_t; only the owner deletes.
    virtual SteamAPICall_t DeleteItem(PublishedFileId_t nPublishedFileID) = 0;

    // An update of an item, gathered by the Set calls and sent by SubmitItemUpdate (answered with
    // SubmitItemUpdateResult_t; only the owner's update is taken).
    virtual UGCUpdateHandle_t StartItemUpdate(AppId_t nConsumerAppId, PublishedFileId_t nPublishedFileID) = 0;
    virtual bool SetItemTitle(UGCUpdateHandle_t handle, const char* pchTitle) = 0;
    virtual bool SetItemDescription(UGCUpdateHandle_t handle, const char* pchDescription) = 0;
    virtual bool SetItemContent(UGCUpdateHandle_t handle, const char* pszContentFolder) = 0;
    virtual bool SetItemPreview(UGCUpdateHandle_t handle, const char* pszPreviewFile) = 0;
    // pTags: cTags zero-terminated texts.
    virtual bool SetItemTags(UGCUpdateHandle_t handle, const char* const* pTags, std::int32_t cTags) = 0;
    virtual bool AddItemKeyValueTag(UGCUpdateHandle_t handle, const char* pchKey, const char* pchValue) = 0;
    virtual SteamAPICall_t SubmitItemUpdate(UGCUpdateHandle_t handle, const char* pchChangeNote) = 0;
    // k_EItemUpdateStatusUploadingContent with the bytes of the content while a submitted update
    // waits for the next SteamAPI_RunCallbacks; k_EItemUpdateStatusInvalid once it is done (or
    // for an unknown handle).
    virtual std::int32_t GetItemUpdateProgress(UGCUpdateHandle_t handle, std::uint64_t* punBytesProcessed,
                                               std::uint64_t* punBytesTotal) = 0;
};
