#pragma once

#include "platform/steam/SteamTypes.h"

#include <cstdint>

// The Workshop's record of a published item, as the item store reports it. Texts are UTF-8,
// each ends with a zero byte inside its array.
using PublishedFileId_t = std::uint64_t;

struct SteamUGCDetails_t {
    PublishedFileId_t m_nPublishedFileId = 0;
    // 1 when the record was found, 9 when the item does not exist (the store's result codes).
    std::int32_t m_eResult = 0;
    char m_rgchTitle[129] = {};
    char m_rgchDescription[8000] = {};
    std::uint64_t m_ulSteamIDOwner = 0;
    std::uint32_t m_rtimeCreated = 0;
    std::uint32_t m_rtimeUpdated = 0;
    bool m_bBanned = false;
    char m_rgchTags[1025] = {};
    std::int32_t m_nFileSize = 0;
};

// Handles of the Workshop interface. 0 is never a valid handle.
using UGCQueryHandle_t = std::uint64_t;
using UGCUpdateHandle_t = std::uint64_t;
using AppId_t = std::uint32_t;
constexpr UGCQueryHandle_t k_UGCQueryHandleInvalid = 0;
constexpr UGCUpdateHandle_t k_UGCUpdateHandleInvalid = 0;

// The store's result codes in the records below (1 done, 2 failed, 9 no such item, 15 not the
// owner, 25 beyond the bounds).
constexpr std::int32_t k_EResultOK = 1;
constexpr std::int32_t k_EResultFail = 2;
constexpr std::int32_t k_EResultFileNotFound = 9;
constexpr std::int32_t k_EResultAccessDenied = 15;
constexpr std::int32_t k_EResultLimitExceeded = 25;

// Item state bits (GetItemState).
constexpr std::uint32_t k_EItemStateSubscribed = 1;
constexpr std::uint32_t k_EItemStateInstalled = 4;
constexpr std::uint32_t k_EItemStateNeedsUpdate = 8;

// Status of an item update (GetItemUpdateProgress).
constexpr std::int32_t k_EItemUpdateStatusInvalid = 0;
constexpr std::int32_t k_EItemUpdateStatusUploadingContent = 3;

// Call results and notices of the Workshop. Each record is copied as bytes when it is posted.
constexpr int k_iClientRemoteStorageCallbacks = 1300;
constexpr int k_iClientUGCCallbacks = 3400;

// Answer of SubscribeItem.
struct RemoteStorageSubscribePublishedFileResult_t {
    static constexpr int k_iCallback = k_iClientRemoteStorageCallbacks + 13;
    std::int32_t m_eResult = 0;
    PublishedFileId_t m_nPublishedFileId = 0;
};
// Answer of UnsubscribeItem.
struct RemoteStorageUnsubscribePublishedFileResult_t {
    static constexpr int k_iCallback = k_iClientRemoteStorageCallbacks + 15;
    std::int32_t m_eResult = 0;
    PublishedFileId_t m_nPublishedFileId = 0;
};
// The user subscribed to an item (here, in another copy of the game or from the shell).
struct RemoteStoragePublishedFileSubscribed_t {
    static constexpr int k_iCallback = k_iClientRemoteStorageCallbacks + 21;
    PublishedFileId_t m_nPublishedFileId = 0;
    AppId_t m_nAppID = 0;
};
// The user's subscription to an item ended.
struct RemoteStoragePublishedFileUnsubscribed_t {
    static constexpr int k_iCallback = k_iClientRemoteStorageCallbacks + 22;
    PublishedFileId_t m_nPublishedFileId = 0;
    AppId_t m_nAppID = 0;
};
// An item the user owns or is subscribed to was deleted from the Workshop.
struct RemoteStoragePublishedFileDeleted_t {
    static constexpr int k_iCallback = k_iClientRemoteStorageCallbacks + 23;
    PublishedFileId_t m_nPublishedFileId = 0;
    AppId_t m_nAppID = 0;
};
// Answer of SendQueryUGCRequest: read the results with GetQueryUGCResult until
// ReleaseQueryUGCRequest.
struct SteamUGCQueryCompleted_t {
    static constexpr int k_iCallback = k_iClientUGCCallbacks + 1;
    UGCQueryHandle_t m_handle = 0;
    std::int32_t m_eResult = 0;
    std::uint32_t m_unNumResultsReturned = 0;
    std::uint32_t m_unTotalMatchingResults = 0;
    bool m_bCachedData = false;
};
// Answer of CreateItem: the new item's id when m_eResult is 1.
struct CreateItemResult_t {
    static constexpr int k_iCallback = k_iClientUGCCallbacks + 3;
    std::int32_t m_eResult = 0;
    PublishedFileId_t m_nPublishedFileId = 0;
    bool m_bUserNeedsToAcceptWorkshopLegalAgreement = false;
};
// Answer of SubmitItemUpdate.
struct SubmitItemUpdateResult_t {
    static constexpr int k_iCallback = k_iClientUGCCallbacks + 4;
    std::int32_t m_eResult = 0;
    bool m_bUserNeedsToAcceptWorkshopLegalAgreement = false;
    PublishedFileId_t m_nPublishedFileId = 0;
};
// An item's copy was installed or brought up to date for the user.
struct ItemInstalled_t {
    static constexpr int k_iCallback = k_iClientUGCCallbacks + 5;
    AppId_t m_unAppID = 0;
    PublishedFileId_t m_nPublishedFileId = 0;
};
// A download asked for with DownloadItem ended.
struct DownloadItemResult_t {
    static constexpr int k_iCallback = k_iClientUGCCallbacks + 6;
    AppId_t m_unAppID = 0;
    PublishedFileId_t m_nPublishedFileId = 0;
    std::int32_t m_eResult = 0;
};
// Answer of DeleteItem.
struct DeleteItemResult_t {
    static constexpr int k_iCallback = k_iClientUGCCallbacks + 17;
    std::int32_t m_eResult = 0;
    PublishedFileId_t m_nPublishedFileId = 0;
};
static_assert(SteamUGCQueryCompleted_t::k_iCallback == 3401 && CreateItemResult_t::k_iCallback == 3403 &&
              SubmitItemUpdateResult_t::k_iCallback == 3404 && ItemInstalled_t::k_iCallback == 3405 &&
              DownloadItemResult_t::k_iCallback == 3406);
static_assert(RemoteStoragePublishedFileSubscribed_t::k_iCallback == 1321 &&
              RemoteStoragePublishedFileUnsubscribed_t::k_iCallback == 1322 &&
              RemoteStoragePublishedFileDeleted_t::k_iCallback == 1323);
