/*
 * Converts item uuids between their 16 bytes and their text form, with the same parser as the
 * compile-time constants.
 */
#include "objects/database/ItemUuid.h"

std::optional<ItemUuid> parseItemUuid(std::string_view text) {
    ItemUuid result{};
    if (!itemuuid_detail::parse(text, result)) {
        return std::nullopt;
    }
    return result;
}

std::string itemUuidToString(const ItemUuid& uuid) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // Counted in bytes: four bytes before the first dash are eight digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(digits[uuid.data[i] >> 4]);
        text.push_back(digits[uuid.data[i] & 15]);
    }
    return text;
}
