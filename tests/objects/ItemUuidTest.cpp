/*
 * Fixes the text form of item uuids, their byte order and their ordering. Parsing and formatting
 * are checked first against literal bytes, and the tool constants are then checked through both
 * directions. The quickbar and description tests depend on the same conversions.
 */
#include "objects/database/ItemUuid.h"
#include "objects/database/ToolItemUuids.h"

#include <gtest/gtest.h>

#include <set>

TEST(ItemUuidTest, ParsesAndFormatsTheTextForm) {
    // Capitals are accepted on input but written back in lower case. Bytes are stored in the order
    // of the text: data[4] is the pair after the first dash, data[15] the last pair.
    const auto uuid = parseItemUuid("A6C6CE30-dd47-4587-b475-085d55c6a3b4");
    ASSERT_TRUE(uuid.has_value());
    EXPECT_EQ(uuid->data[0], 0xa6);
    EXPECT_EQ(uuid->data[1], 0xc6);
    EXPECT_EQ(uuid->data[4], 0xdd);
    EXPECT_EQ(uuid->data[15], 0xb4);
    EXPECT_EQ(itemUuidToString(*uuid), "a6c6ce30-dd47-4587-b475-085d55c6a3b4");
    EXPECT_EQ(itemUuidToString(nilItemUuid), "00000000-0000-0000-0000-000000000000");
}

TEST(ItemUuidTest, RejectsEverythingButTheExactTextForm) {
    const char* bad[] = {
        "",
        "a6c6ce30-dd47-4587-b475-085d55c6a3b",    // one digit short
        "a6c6ce30-dd47-4587-b475-085d55c6a3b45",  // one digit long
        "a6c6ce30dd47-4587-b475-085d55c6a3b4-",   // dash moved
        "a6c6ce3-0dd47-4587-b475-085d55c6a3b4",   // dash moved into a byte
        "{a6c6ce30-dd47-4587-b475-085d55c6a3b4}", // braces
        "a6c6ce30dd474587b475085d55c6a3b4",       // no dashes
        " a6c6ce30-dd47-4587-b475-085d55c6a3b",   // leading space
        "8d7eze37-ri7z-4262-976o-39585r8527ar",   // letters beyond f
        "a6c6ce30-dd47-4587-b475-085d55c6a3g4",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseItemUuid(text).has_value());
    }
}

TEST(ItemUuidTest, OrdersByteByByte) {
    // The last byte of low is far larger, yet byte 0 decides; comparing from the other end would
    // reverse the result.
    const ItemUuid low = *parseItemUuid("00000000-0000-0000-0000-0000000000ff");
    const ItemUuid high = *parseItemUuid("01000000-0000-0000-0000-000000000000");
    EXPECT_LT(low, high);
    EXPECT_LT(nilItemUuid, low);
    EXPECT_FALSE(high < low);
}

TEST(ToolItemUuidsTest, ConstantsMatchTheirTextAndAreDistinct) {
    // Paired with toolItemUuids by index, so both must keep the same order, and a new tool needs
    // its text here or the loop reads past the end.
    const char* texts[] = {connectToolUuidText, sledgehammerUuidText, liftToolUuidText,
                           paintToolUuidText,   weldToolUuidText,     handbookUuidText};
    std::set<ItemUuid> distinct;
    for (std::size_t i = 0; i < toolItemUuids.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        const auto parsed = parseItemUuid(texts[i]);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, toolItemUuids[i]);
        EXPECT_EQ(itemUuidToString(toolItemUuids[i]), texts[i]);
        EXPECT_NE(toolItemUuids[i], nilItemUuid);
        EXPECT_TRUE(isToolItem(toolItemUuids[i]));
        distinct.insert(toolItemUuids[i]);
    }
    EXPECT_EQ(distinct.size(), 6u);
    EXPECT_FALSE(isToolItem(nilItemUuid));
    EXPECT_FALSE(isToolItem(*parseItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4")));
}
