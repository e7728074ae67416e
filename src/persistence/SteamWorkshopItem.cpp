#include "persistence/SteamWorkshopItem.h"

#include "app/settings/TextFile.h"

#include <cstring>
#include <stdexcept>

namespace {

// A fixed text field of the record, cut at its zero byte or its end; text that is not UTF-8
// gives the empty string.
std::wstring fieldText(const char* field, std::size_t capacity) {
    const std::size_t length = strnlen(field, capacity);
    try {
        return utf8ToWide(std::string(field, length));
    } catch (const std::range_error&) {
        return std::wstring();
    }
}

} // namespace

void SteamWorkshopItem::setDetails(const SteamUGCDetails_t& received) {
    details = received;
    fileId = received.m_nPublishedFileId;
    name = fieldText(received.m_rgchTitle, sizeof(received.m_rgchTitle));
    description = fieldText(received.m_rgchDescription, sizeof(received.m_rgchDescription));
    creatorId = received.m_ulSteamIDOwner;
}
