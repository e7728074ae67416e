// The description file of a blueprint folder, the search for a folder's three files and the
// record's Workshop details.

#include "support/TempFolder.h"

#include "app/settings/TextFile.h"
#include "persistence/BlueprintDescription.h"
#include "persistence/SteamWorkshopItem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

// Runs the blueprint record through its JSON description file and through the steps around it:
// finding a folder's files, taking over Workshop details and converting UTF-8. The file cases set
// descriptionFile on a record, call the reader or writer and check both the returned flag and the
// fields. They hold the reader to one division: a file whose root is an object succeeds and sets
// all four values, with defaults where needed, while any other file fails and changes nothing.
TEST(BlueprintDescription, WritesAndReadsBackTheFourValuesOutsideAscii) {
    TempFolder folder;
    SteamWorkshopItem written;
    written.descriptionFile = folder.path / "description.json";
    written.name = L"Fl\u00fcgel \u98db\u884c\u6a5f \U0001F680";
    written.description = L"Zwei Zeilen\n\"zitiert\"";
    // The largest 64-bit value: an id that passed through a signed or floating-point number would
    // come back changed.
    written.fileId = 18446744073709551615ull;
    written.creatorId = 76561198000000001ull;
    ASSERT_TRUE(writeBlueprintDescription(written));

    const std::string text = readTextFile(written.descriptionFile);
    // Keys are expected in alphabetical order. A missing first key also fails, because npos is
    // larger than any position.
    EXPECT_LT(text.find("\"creatorId\""), text.find("\"description\""));
    EXPECT_LT(text.find("\"fileId\""), text.find("\"name\""));
    EXPECT_NE(text.find("Fl\xc3\xbcgel"), std::string::npos);

    SteamWorkshopItem read;
    read.descriptionFile = written.descriptionFile;
    ASSERT_TRUE(readBlueprintDescription(read));
    EXPECT_EQ(read.name, written.name);
    EXPECT_EQ(read.description, written.description);
    EXPECT_EQ(read.fileId, written.fileId);
    EXPECT_EQ(read.creatorId, written.creatorId);
}

// Members are judged one by one, so a bad one does not spoil its neighbours. As fileId, the text
// "12" and the number 1.5 both give 0; a byte order mark before the object is skipped and 12 is
// read.
TEST(BlueprintDescription, MissingOrMistypedMembersTakeTheirDefaults) {
    TempFolder folder;
    const struct {
        const char* text;
        const wchar_t* name;
        const wchar_t* description;
        uint64_t fileId;
        uint64_t creatorId;
    } cases[] = {
        {R"({"name":"Cart"})", L"Cart", L"No description found", 0, 0},
        {"\xEF\xBB\xBF{\"name\":\"Cart\",\"fileId\":12}", L"Cart", L"No description found", 12, 0},
        {R"({"name":7,"description":["x"],"fileId":"12","creatorId":-5})", L"No name found",
         L"No description found", 0, 0},
        {R"({"name":{"a":1},"description":null,"fileId":1.5,"creatorId":true})", L"No name found",
         L"No description found", 0, 0},
        {R"({"name":"\u00e9","description":"d","extra":[1,2],"creatorId":3})", L"\u00e9", L"d", 0, 3},
    };
    for (const auto& entry : cases) {
        SteamWorkshopItem item;
        item.descriptionFile = folder.write("description.json", entry.text);
        EXPECT_TRUE(readBlueprintDescription(item)) << entry.text;
        EXPECT_EQ(item.name, entry.name) << entry.text;
        EXPECT_EQ(item.description, entry.description) << entry.text;
        EXPECT_EQ(item.fileId, entry.fileId) << entry.text;
        EXPECT_EQ(item.creatorId, entry.creatorId) << entry.text;
    }
}

TEST(BlueprintDescription, UnreadableFilesKeepTheRecord) {
    TempFolder folder;
    // The last two texts are valid JSON, but their root is not an object.
    for (const std::string text : {"", "{name", "[1,2]", "\"text\""}) {
        SteamWorkshopItem item;
        // Set beforehand so that a reader falling back to its defaults here would show up as a
        // changed name and id.
        item.name = L"kept";
        item.fileId = 9;
        item.descriptionFile = folder.write("description.json", text);
        EXPECT_FALSE(readBlueprintDescription(item)) << text;
        EXPECT_EQ(item.name, L"kept");
        EXPECT_EQ(item.fileId, 9u);
    }
    SteamWorkshopItem noPath;
    noPath.name = L"kept";
    EXPECT_FALSE(readBlueprintDescription(noPath));
    EXPECT_FALSE(writeBlueprintDescription(noPath));
    EXPECT_EQ(noPath.name, L"kept");
}

TEST(BlueprintDescription, FindsOnlyTheThreeExactNames) {
    TempFolder folder;
    folder.write("Cart/blueprint.json", "{}");
    folder.write("Cart/Description.json", "{}");
    folder.write("Cart/ICON.PNG", "x");
    folder.write("Cart/inner/icon.png", "x");
    SteamWorkshopItem item;
    // No exact match exists for the icon yet, so the search must leave this earlier path alone.
    item.iconFile = "/kept/icon.png";
    findBlueprintFiles(folder.path / "Cart", item);
    EXPECT_EQ(item.blueprintFile, folder.path / "Cart" / "blueprint.json");
    EXPECT_TRUE(item.descriptionFile.empty());
    EXPECT_EQ(item.iconFile, "/kept/icon.png");

    // The exact names now join the differently cased ones, which needs a case-sensitive file
    // system.
    folder.write("Cart/description.json", "{}");
    folder.write("Cart/icon.png", "x");
    findBlueprintFiles(folder.path / "Cart", item);
    EXPECT_EQ(item.descriptionFile, folder.path / "Cart" / "description.json");
    EXPECT_EQ(item.iconFile, folder.path / "Cart" / "icon.png");
}

TEST(BlueprintDescription, DetailsReplaceTheWorkshopValuesOnly) {
    SteamWorkshopItem item;
    item.folder = "/blueprints/cart";
    item.creatorName = L"Ada";
    SteamUGCDetails_t details;
    details.m_nPublishedFileId = 44;
    std::strcpy(details.m_rgchTitle, "Gr\xc3\xbcn");
    std::strcpy(details.m_rgchDescription, "bad \xff byte");
    details.m_ulSteamIDOwner = 7;
    item.setDetails(details);
    EXPECT_EQ(item.fileId, 44u);
    EXPECT_EQ(item.name, L"Gr\u00fcn");
    // The byte FF cannot occur in UTF-8; the whole text is dropped, not just that byte.
    EXPECT_EQ(item.description, L"");
    EXPECT_EQ(item.creatorId, 7u);
    EXPECT_EQ(item.creatorName, L"Ada");
    EXPECT_EQ(item.folder, "/blueprints/cart");
}

TEST(Utf8ToWide, ConvertsAndRefusesMalformedText) {
    // One character each of one, two, three and four bytes.
    EXPECT_EQ(utf8ToWide("a\xc3\xa9\xe6\x97\xa5\xf0\x9f\x9a\x80"), std::wstring(L"a\u00e9\u65e5\U0001F680"));
    EXPECT_EQ(wideToUtf8(utf8ToWide("\xe6\x97\xa5")), "\xe6\x97\xa5");
    // In order: a lead byte alone, a continuation byte alone, an overlong slash, the surrogate
    // D800, a value past 10FFFF, and a lead byte followed by plain letters.
    for (const char* bad : {"\xc3", "\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe6\x41\x41"}) {
        EXPECT_THROW(utf8ToWide(bad), std::range_error) << bad;
    }
}
