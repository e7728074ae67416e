#pragma once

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
