#pragma once

#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

// The 16-byte identifier of a part kind, a block material or a tool. Compared and ordered
// byte by byte (memcmp order); byte 0 holds the first two hexadecimal digits of the text form.
// All zero is the nil uuid, which means "no item" (an empty quickbar slot, an empty hand).
using ItemUuid = boost::uuids::uuid;

static_assert(sizeof(ItemUuid) == 16);
static_assert(std::is_trivially_copyable_v<ItemUuid>);

namespace itemuuid_detail {

constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

constexpr bool isDashPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

// Strict text form: exactly 36 characters, 32 hexadecimal digits (either case) in groups
// 8-4-4-4-12 separated by '-'; nothing before or after.
constexpr bool parse(std::string_view text, ItemUuid& out) {
    if (text.size() != 36) {
        return false;
    }
    ItemUuid result{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < 36;) {
        if (isDashPosition(i)) {
            if (text[i] != '-') {
                return false;
            }
            ++i;
            continue;
        }
        int hi = hexDigit(text[i]);
        int lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0 || isDashPosition(i + 1)) {
            return false;
        }
        result.data[byte++] = static_cast<uint8_t>(hi * 16 + lo);
        i += 2;
    }
    out = result;
    return true;
}

} // namespace itemuuid_detail

// Parses the text form; nothing for any text that is not exactly a uuid.
std::optional<ItemUuid> parseItemUuid(std::string_view text);

// The text form with lower-case digits, "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
std::string itemUuidToString(const ItemUuid& uuid);

// A uuid written in the source: parsed at compile time, so a malformed constant does not build.
consteval ItemUuid makeItemUuid(std::string_view text) {
    ItemUuid result{};
    if (!itemuuid_detail::parse(text, result)) {
        throw std::invalid_argument("not a uuid");
    }
    return result;
}

inline constexpr ItemUuid nilItemUuid{};
