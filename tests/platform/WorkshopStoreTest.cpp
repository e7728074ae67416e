// The stand-in's Workshop store as two users of the machine share it: publishing, updating,
// subscribing, installing, outdated copies, unsubscribing, deleting, and the records read back
// as untrusted.

#include "support/TempFolder.h"

#include "BrasswickPaths.h"
#include "platform/steam/WorkshopStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t Ada = 76561198000000001ull;
constexpr uint64_t Ben = 76561198000000002ull;

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(WorkshopStore, ASharedItemReachesTheOtherUser) {
    TempFolder folder;
    // Two copies of the game, one store.
    WorkshopStore adaStore(folder.path / "Workshop");
    WorkshopStore benStore(folder.path / "Workshop");
    folder.write("Cart/blueprint.json", "{\"bodies\":[]}");
    folder.write("Cart/description.json", "{}");
    folder.write("Cart/sub/part.txt", "x");
    const fs::path preview = folder.write("preview.jpg", "JPEG");

    const uint64_t id = adaStore.createItem(Ada);
    ASSERT_NE(id, 0u);
    EXPECT_NE(adaStore.createItem(Ada), id);

    WorkshopStore::ItemUpdate update;
    update.title = "Cart";
    update.description = "Four wheels";
    update.tags = std::vector<std::string>{"Blueprint"};
    update.addKeyValueTags = {{"creator_name", "Ada"}};
    update.content = folder.path / "Cart";
    update.preview = preview;
    EXPECT_EQ(benStore.submitUpdate(Ben, id, update), WorkshopStore::ResultAccessDenied);
    ASSERT_EQ(adaStore.submitUpdate(Ada, id, update), WorkshopStore::ResultOk);

    const auto record = benStore.readItem(id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->owner, Ada);
    EXPECT_EQ(record->title, "Cart");
    ASSERT_EQ(record->keyValueTags.size(), 1u);
    EXPECT_EQ(record->keyValueTags[0].first, "creator_name");
    EXPECT_EQ(record->keyValueTags[0].second, "Ada");
    EXPECT_EQ(fileText(benStore.previewFile(id)), "JPEG");

    EXPECT_EQ(benStore.itemState(Ben, id), 0u);
    ASSERT_TRUE(benStore.subscribe(Ben, id));
    EXPECT_EQ(benStore.subscriptions(Ben), std::vector<uint64_t>{id});
    EXPECT_TRUE(benStore.subscriptions(Ada).empty());
    EXPECT_EQ(benStore.itemState(Ben, id), WorkshopStore::StateSubscribed);

    ASSERT_TRUE(benStore.download(Ben, id));
    EXPECT_FALSE(benStore.download(Ben, id)) << "the copy is current";
    EXPECT_EQ(benStore.itemState(Ben, id), WorkshopStore::StateSubscribed | WorkshopStore::StateInstalled);
    const fs::path installed = benStore.installFolder(Ben, id);
    EXPECT_EQ(fileText(installed / "blueprint.json"), "{\"bodies\":[]}");
    EXPECT_EQ(fileText(installed / "sub" / "part.txt"), "x");

    // Ada changes her creation: Ben's copy is outdated until he downloads again.
    folder.write("Cart/blueprint.json", "{\"bodies\":[{}]}");
    WorkshopStore::ItemUpdate second;
    second.content = folder.path / "Cart";
    ASSERT_EQ(adaStore.submitUpdate(Ada, id, second), WorkshopStore::ResultOk);
    EXPECT_EQ(benStore.itemState(Ben, id), WorkshopStore::StateSubscribed | WorkshopStore::StateInstalled |
                                               WorkshopStore::StateNeedsUpdate);
    ASSERT_TRUE(benStore.download(Ben, id));
    EXPECT_EQ(fileText(installed / "blueprint.json"), "{\"bodies\":[{}]}");
    EXPECT_EQ(benStore.readItem(id)->title, "Cart") << "an update without a title keeps it";

    ASSERT_TRUE(benStore.unsubscribe(Ben, id));
    EXPECT_TRUE(benStore.subscriptions(Ben).empty());
    EXPECT_FALSE(fs::exists(installed));
    EXPECT_EQ(benStore.itemState(Ben, id), 0u);

    EXPECT_EQ(benStore.deleteItem(Ben, id), WorkshopStore::ResultAccessDenied);
    ASSERT_EQ(adaStore.deleteItem(Ada, id), WorkshopStore::ResultOk);
    EXPECT_TRUE(adaStore.readItem(id)->deleted);
    EXPECT_FALSE(benStore.subscribe(Ben, id));
    EXPECT_FALSE(benStore.download(Ben, id));
    EXPECT_EQ(adaStore.submitUpdate(Ada, id, update), WorkshopStore::ResultFileNotFound);
}

TEST(WorkshopStore, UploadsCopyBoundedRegularFilesOnly) {
    TempFolder folder;
    WorkshopStore store(folder.path / "Workshop");
    const uint64_t id = store.createItem(Ada);
    folder.write("Cart/blueprint.json", "{}");
    const fs::path secret = folder.write("secret.txt", "private");
    fs::create_symlink(secret, folder.path / "Cart" / "link.txt");
    WorkshopStore::ItemUpdate update;
    update.content = folder.path / "Cart";
    ASSERT_EQ(store.submitUpdate(Ada, id, update), WorkshopStore::ResultOk);
    EXPECT_TRUE(fs::exists(store.contentFolder(id) / "blueprint.json"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(store.contentFolder(id) / "link.txt")));

    for (std::size_t i = 0; i <= WorkshopStore::MaxContentFiles; ++i) {
        folder.write("Many/f" + std::to_string(i), "x");
    }
    update.content = folder.path / "Many";
    EXPECT_EQ(store.submitUpdate(Ada, id, update), WorkshopStore::ResultLimitExceeded);
    EXPECT_TRUE(fs::exists(store.contentFolder(id) / "blueprint.json"))
        << "a refused upload keeps the old content";

    update.content = folder.path / "missing";
    EXPECT_EQ(store.submitUpdate(Ada, id, update), WorkshopStore::ResultLimitExceeded);
    update.content.reset();
    update.title = std::string(WorkshopStore::MaxTitleBytes + 1, 'a');
    EXPECT_EQ(store.submitUpdate(Ada, id, update), WorkshopStore::ResultLimitExceeded);
}

TEST(WorkshopStore, RecordsThatDoNotFitReadAsMissing) {
    WorkshopStore::ItemRecord record;
    record.id = 12;
    record.owner = Ada;
    record.title = "Gr\xc3\xbcn";
    record.tags = {"Blueprint"};
    record.keyValueTags = {{"creator_name", "Ada"}};
    record.revision = 3;
    const auto back = WorkshopStore::parseRecord(WorkshopStore::recordText(record));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, record.title);
    EXPECT_EQ(back->revision, 3u);
    EXPECT_EQ(back->keyValueTags, record.keyValueTags);

    for (const std::string& text : {
             std::string(""),
             std::string("[]"),
             std::string(R"({"owner":1})"),
             std::string(R"({"id":0,"owner":1})"),
             std::string(R"({"id":-4,"owner":1})"),
             std::string(R"({"id":4,"owner":"1"})"),
             std::string(R"({"id":4,"owner":1,"title":7})"),
             std::string(R"({"id":4,"owner":1,"tags":"Blueprint"})"),
             std::string(R"({"id":4,"owner":1,"keyValueTags":[{"key":1}]})"),
             std::string(R"({"id":4,"owner":1,"deleted":"yes"})"),
             std::string(R"({"id":4,"owner":1,"title":")") + std::string(200, 'a') + "\"}",
             std::string(40, '[') + std::string(40, ']'),
         }) {
        EXPECT_FALSE(WorkshopStore::parseRecord(text)) << text;
    }

    TempFolder folder;
    WorkshopStore store(folder.path);
    folder.write("items/5/item.json", R"({"id":6,"owner":1})");
    folder.write("items/7/item.json", "not json");
    folder.write("items/8/item.json", R"({"id":8,"owner":1})");
    EXPECT_FALSE(store.readItem(5)) << "a record filed under another id";
    EXPECT_EQ(store.listItems(), std::vector<uint64_t>{8});
    folder.write("users/1/subscriptions.json", R"([8, "9", -1, 8, 0, 10])");
    EXPECT_EQ(store.subscriptions(1), (std::vector<uint64_t>{8, 10}));
}

TEST(WorkshopStore, TheShellToolActsAsTheConfiguredUser) {
    TempFolder folder;
    WorkshopStore store(folder.path / "Workshop");
    const uint64_t id = store.createItem(Ada);
    WorkshopStore::ItemUpdate update;
    update.title = "Cart";
    ASSERT_EQ(store.submitUpdate(Ada, id, update), WorkshopStore::ResultOk);

    const std::string environment = "BRASSWICK_WORKSHOP_DIR='" + (folder.path / "Workshop").string() +
                                    "' BRASSWICK_STEAM_ID=" + std::to_string(Ben) + " ";
    const std::string tool = std::string("'") + BRASSWICK_WORKSHOP_TOOL + "'";
    const fs::path listing = folder.path / "list.txt";
    auto run = [&](const std::string& arguments) {
        return std::system(
            (environment + tool + " " + arguments + " >'" + listing.string() + "' 2>&1").c_str());
    };
    ASSERT_EQ(run("subscribe " + std::to_string(id)), 0);
    EXPECT_EQ(store.subscriptions(Ben), std::vector<uint64_t>{id});
    ASSERT_EQ(run("list"), 0);
    EXPECT_NE(fileText(listing).find(std::to_string(id) + "\t" + std::to_string(Ada) +
                                     "\tshared\tsubscribed\tCart"),
              std::string::npos)
        << fileText(listing);
    EXPECT_NE(run("delete " + std::to_string(id)), 0) << "only the owner deletes";
    EXPECT_FALSE(store.readItem(id)->deleted);
    ASSERT_EQ(run("unsubscribe " + std::to_string(id)), 0);
    EXPECT_TRUE(store.subscriptions(Ben).empty());
    EXPECT_NE(run("subscribe 12x"), 0);
}
