// The library's list for two players of one machine sharing the stand-in's Workshop: local
// blueprints, publishing, subscribing and installing, outdated copies, unsubscribing and
// deleting, and the records' lifetime for those who hold them. Every Workshop call goes through
// the Steam stand-in; its answers arrive when the callbacks run.

#include "net/ReplicationTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

#include "app/settings/TextFile.h"
#include "objects/lift/Lift.h"
#include "persistence/BlueprintDescription.h"
#include "persistence/SteamWorkshopManager.h"
#include "platform/steam/SteamApi.h"
#include "platform/steam/SteamStandIn.h"
#include "platform/steam/WorkshopStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The store keeps subscriptions and install folders per Steam id, so the two ids must differ for
// the tests to tell the players apart.
constexpr uint64_t AdaId = 76561198000000001ull;
constexpr uint64_t BenId = 76561198000000002ull;

// Gives each name its own blueprints folder, while the Temp folder is the same for all. Tests that
// leave steam out also create no WorkshopUsers, so their managers run on a default context without
// Steam started.
SteamWorkshopManager::Setup player(const TempFolder& folder, const std::string& name, uint64_t id,
                                   SteamUserContext steam = {}) {
    SteamWorkshopManager::Setup setup;
    setup.blueprintsFolder = folder.path / name / "Blueprints";
    fs::create_directories(setup.blueprintsFolder);
    // Both copies of the game share the Temp folder beside the data folder.
    setup.tempFolder = folder.path / "Temp";
    setup.steamId = id;
    setup.personaName = name;
    setup.steam = steam;
    return setup;
}

// TempFolder::write is given paths relative to the test's folder, so the blueprint's full path is
// cut back to its part below folder.path first.
void writeBlueprint(const TempFolder& folder, const fs::path& blueprint, const std::string& text) {
    folder.write(fs::relative(blueprint / "blueprint.json", folder.path).string(), text);
}

// Ada is this process's Steam user, Ben one more local user; both see the Workshop store of
// the test's folder.
class WorkshopUsers {
public:
    explicit WorkshopUsers(const TempFolder& folder)
        : workshopDir("BRASSWICK_WORKSHOP_DIR", (folder.path / "Workshop").c_str()),
          steamId("BRASSWICK_STEAM_ID", std::to_string(AdaId).c_str()), persona("BRASSWICK_PERSONA", "Ada") {
        // Runs in the constructor's body, when every ScopedEnv member is already built, so Steam
        // starts with the test's Workshop folder, id and persona in place. Ben's local user is
        // added after that.
        EXPECT_TRUE(SteamAPI_Init());
        ben = SteamStandIn::createLocalUser(SteamLocalUser{BenId, "Ben", true});
    }
    // Ben's user ends before Steam shuts down, and the variables are restored only after this
    // body. Tests declare their managers after the WorkshopUsers object, so the managers are gone
    // before the contexts they were given.
    ~WorkshopUsers() {
        ben.reset();
        SteamAPI_Shutdown();
    }

    SteamUserContext ada() const { return SteamUserContext::process(); }
    SteamUserContext benContext() const { return ben->userContext(); }
    // Delivers what is queued, and what those deliveries queue in turn.
    static void pump() {
        // An answer's handler may make another call whose answer is queued again, so one round is
        // not enough. Four rounds are the limit: a longer chain of calls needs another pump(). The
        // same rounds serve Ada and Ben.
        for (int i = 0; i < 4; ++i) {
            SteamAPI_RunCallbacks();
        }
    }

    // Declared before the ScopedEnv members, so on its own it would be destroyed after them and
    // after the shutdown. The explicit reset in the destructor is what ends it in time.
    std::unique_ptr<SteamStandIn> ben;

private:
    ScopedEnv networking{"BRASSWICK_STEAM_NETWORKING", "0"};
    ScopedEnv fail{"BRASSWICK_STEAM_FAIL", nullptr};
    ScopedEnv loggedOff{"BRASSWICK_STEAM_LOGGED_OFF", nullptr};
    ScopedEnv workshopDir;
    ScopedEnv steamId;
    ScopedEnv persona;
};

} // namespace

// Follows one item from publishing to deletion. Each stage builds on the one before: the id from
// publishing is what Ben subscribes to, and his installed copy is what later becomes outdated, so
// the stages cannot be reordered.
TEST(SteamWorkshopManager, ABlueprintSharedByOnePlayerIsInstalledForTheOther) {
    TempFolder folder;
    WorkshopUsers users(folder);
    SteamWorkshopManager::Setup adaSetup = player(folder, "Ada", AdaId, users.ada());
    const fs::path cart = adaSetup.blueprintsFolder / "Cart";
    writeBlueprint(folder, cart, "{\"bodies\":[]}");
    folder.write(fs::relative(cart / "description.json", folder.path).string(),
                 R"({"name":"Cart","description":"Four wheels"})");
    folder.write(fs::relative(cart / "icon.png", folder.path).string(), "PNG");
    const fs::path preview = folder.write("preview.jpg", "JPEG");

    // Held by pointer so that Ben's manager can be ended in the middle of the test while Ada's
    // goes on.
    auto ada = std::make_unique<SteamWorkshopManager>(adaSetup);
    auto ben = std::make_unique<SteamWorkshopManager>(player(folder, "Ben", BenId, users.benContext()));
    ada->refreshSubscribedItems();
    ada->refreshSubscribedItems();
    ben->refreshSubscribedItems();
    ASSERT_EQ(ada->getItems().size(), 1u) << "the Temp folder and a second scan add nothing";
    EXPECT_TRUE(ben->getItems().empty());
    // This shared pointer stays on the same record to the end, so the id set on publishing and its
    // clearing on deletion are both seen through it.
    const SteamWorkshopManager::ItemPtr adaCart = ada->getItems()[0];
    EXPECT_TRUE(adaCart->isLocal);
    EXPECT_EQ(adaCart->name, L"Cart");
    // The icon was written as "PNG" without a line end; the text comes back with one, here and in
    // the blueprint checks below.
    EXPECT_EQ(readTextFile(adaCart->iconCopyFile), "PNG\n");
    // The lookup ignores case: "cART" finds the record named "Cart".
    EXPECT_EQ(ada->findLocalItemByName(L"cART"), adaCart);

    // Publishing: the id comes with the answer, which waits for the callbacks to run.
    std::weak_ptr<SteamWorkshopItem> asking = adaCart;
    // createItem only hands over the new id; storing it in the record is the caller's job. The
    // weak pointer keeps the waiting callback from holding the record alive, and an answer for a
    // record that has gone is dropped.
    ada->createItem([asking](uint64_t id) {
        if (const auto item = asking.lock()) {
            item->fileId = id;
        }
    });
    EXPECT_EQ(adaCart->fileId, 0u);
    users.pump();
    ASSERT_NE(adaCart->fileId, 0u);
    const uint64_t id = adaCart->fileId;
    // The callback changed the id in memory only. Saving the record is a step of its own, taken
    // here before the upload.
    ada->saveItem(*adaCart);
    const UGCUpdateHandle_t upload = ada->updateItem(*adaCart, preview);
    ASSERT_NE(upload, k_UGCUpdateHandleInvalid);
    uint64_t processed = 1;
    // Starts at 0, so the check for more than 0 can pass only if the progress call fills it in.
    uint64_t total = 0;
    ISteamUGC* adaUgc = users.ada().ugc;
    EXPECT_EQ(adaUgc->GetItemUpdateProgress(upload, &processed, &total), k_EItemUpdateStatusUploadingContent);
    EXPECT_GT(total, 0u) << "the folder's and the picture's bytes";
    EXPECT_TRUE(ada->getOpenedPages().empty()) << "the page opens with the answer";
    users.pump();
    // Once the answer is delivered the upload is over and its handle has no progress left, which
    // shows as the invalid status.
    EXPECT_EQ(adaUgc->GetItemUpdateProgress(upload, &processed, &total), k_EItemUpdateStatusInvalid);
    ASSERT_EQ(ada->getOpenedPages().size(), 1u);
    EXPECT_NE(ada->getOpenedPages()[0].find("/sharedfiles/filedetails/?id=" + std::to_string(id)),
              std::string::npos);
    EXPECT_EQ(SteamStandIn::instance()->overlayWebPages(), ada->getOpenedPages());

    // Ben subscribes from the shell: his stand-in notices it within a second and installs it,
    // with its creator.
    WorkshopStore store(folder.path / "Workshop");
    ASSERT_TRUE(store.subscribe(BenId, id));
    int changes = 0;
    ben->setItemsChangedCallback([&] { ++changes; });
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    users.pump();
    EXPECT_GT(changes, 0);
    ASSERT_EQ(ben->getItems().size(), 1u);
    const SteamWorkshopManager::ItemPtr benCart = ben->getItems()[0];
    EXPECT_FALSE(benCart->isLocal);
    EXPECT_EQ(benCart->fileId, id);
    EXPECT_EQ(benCart->name, L"Cart");
    EXPECT_EQ(benCart->creatorId, AdaId);
    EXPECT_EQ(benCart->creatorName, L"Ada");
    EXPECT_EQ(readTextFile(benCart->blueprintFile), "{\"bodies\":[]}\n");
    EXPECT_TRUE(ada->getItems().size() == 1u) << "Ada's list does not take her own item twice";

    // Ada changes the creation and shares again: Ben's library brings the newer copy.
    writeBlueprint(folder, cart, "{\"bodies\":[{}]}");
    // The record already has its id, so no createItem is needed: this uploads a newer version of
    // the same item.
    ada->updateItem(*adaCart, preview);
    users.pump();
    ISteamUGC* benUgc = users.benContext().ugc;
    // The older copy stays installed while a newer one exists, so all three flags are set
    // together. Only the needs-update flag goes once the download is done.
    EXPECT_EQ(benUgc->GetItemState(id),
              k_EItemStateSubscribed | k_EItemStateInstalled | k_EItemStateNeedsUpdate);
    ben->updateOutdatedItems();
    users.pump();
    EXPECT_EQ(benUgc->GetItemState(id), k_EItemStateSubscribed | k_EItemStateInstalled);
    EXPECT_EQ(readTextFile(benCart->blueprintFile), "{\"bodies\":[{}]}\n");
    EXPECT_EQ(ben->getItems().size(), 1u);

    // Ben may not update Ada's item: nothing changes and no page opens.
    benCart->name = L"Mine now";
    // The call itself still returns a valid handle; the refusal comes only with the answer, so the
    // checks wait for the pump.
    EXPECT_NE(ben->updateItem(*benCart, preview), k_UGCUpdateHandleInvalid);
    users.pump();
    EXPECT_TRUE(ben->getOpenedPages().empty());
    ASSERT_TRUE(store.readItem(id));
    EXPECT_EQ(store.readItem(id)->title, "Cart");

    // A notice of another application is not for this game.
    SteamStandIn::instance()->post(RemoteStoragePublishedFileDeleted_t{id, SteamStandIn::AppId + 1});
    users.pump();
    EXPECT_EQ(adaCart->fileId, id);

    // Ben's copy of the game ends first: Ada's icon copies stay.
    const fs::path adaIcons = ada->getWorkshopTempFolder();
    // The callback refers to a local variable of this test and must not be called after that is
    // gone.
    ben->setItemsChangedCallback(nullptr);
    std::weak_ptr<SteamWorkshopItem> benHeld = benCart;
    benUgc->UnsubscribeItem(id);
    users.pump();
    EXPECT_TRUE(ben->getItems().empty());
    // benCart shares ownership, so the record outlives its removal from the list. It expires only
    // when the last shared holder lets go.
    EXPECT_FALSE(benHeld.expired()) << "still held here";
    ben.reset();
    EXPECT_TRUE(fs::exists(adaCart->iconCopyFile));
    EXPECT_TRUE(fs::exists(adaIcons));

    // Ada deletes the item: her record is unpublished and says so on disk.
    adaUgc->DeleteItem(id);
    users.pump();
    EXPECT_EQ(adaCart->fileId, 0u);
    // Only the path is set in this fresh record, so the name "Cart" below proves that the file was
    // really read and the 0 is not just an unread field.
    SteamWorkshopItem onDisk;
    onDisk.descriptionFile = adaCart->descriptionFile;
    ASSERT_TRUE(readBlueprintDescription(onDisk));
    EXPECT_EQ(onDisk.fileId, 0u);
    EXPECT_EQ(onDisk.name, L"Cart");
}

// The record first takes the id from its description file. The refresh also asks for the item's
// details, and the answer, delivered by the pump, clears the id because the item no longer exists.
TEST(SteamWorkshopManager, ADetailsQueryUnpublishesALocalBlueprintWhoseItemIsGone) {
    TempFolder folder;
    WorkshopUsers users(folder);
    SteamWorkshopManager::Setup setup = player(folder, "Ada", AdaId, users.ada());
    WorkshopStore store(folder.path / "Workshop");
    // Creating and then deleting the item gives an id that the store really handed out but that
    // names nothing any more.
    const uint64_t gone = store.createItem(AdaId);
    ASSERT_EQ(store.deleteItem(AdaId, gone), WorkshopStore::ResultOk);
    const fs::path cart = setup.blueprintsFolder / "Cart";
    writeBlueprint(folder, cart, "{}");
    folder.write(fs::relative(cart / "description.json", folder.path).string(),
                 R"({"name":"Cart","fileId":)" + std::to_string(gone) + "}");
    SteamWorkshopManager manager(setup);
    manager.refreshSubscribedItems();
    ASSERT_EQ(manager.getItems().size(), 1u);
    ASSERT_EQ(manager.getItems()[0]->fileId, gone);
    users.pump();
    EXPECT_EQ(manager.getItems()[0]->fileId, 0u);
    EXPECT_EQ(manager.getItems()[0]->name, L"Cart") << "the record keeps its own name";
}

TEST(SteamWorkshopManager, RemovedRecordsExpireForTheirHolders) {
    TempFolder folder;
    SteamWorkshopManager::Setup setup = player(folder, "Ada", AdaId);
    writeBlueprint(folder, setup.blueprintsFolder / "Cart", "{}");
    writeBlueprint(folder, setup.blueprintsFolder / "Boat", "{}");
    SteamWorkshopManager manager(setup);
    manager.refreshSubscribedItems();
    ASSERT_EQ(manager.getItems().size(), 2u);

    // Must be weak: a shared pointer kept here would hold the record alive and the expiry checks
    // below would fail. Which of the two blueprints comes first does not matter.
    std::weak_ptr<SteamWorkshopItem> held = manager.getItems()[0];
    // Remembered now, because the record that knows its folder is gone after the removal.
    const fs::path removedFolder = held.lock()->folder;
    manager.pendingBuildItem = held;
    repltest::PartDatabase parts;
    repltest::Host host;
    const auto lift = host.registry().createLift(AdaId, btVector3(0.0f, 0.0f, 0.0f), 0);
    ASSERT_TRUE(lift);
    lift->setLibraryItem(held);
    // The temporary from lock() lives until the end of this statement, so the record expires right
    // after it. Unlike dropUnusableItems, removeItem also deletes the blueprint's folder from
    // disk.
    manager.removeItem(held.lock());
    EXPECT_TRUE(held.expired());
    EXPECT_TRUE(manager.pendingBuildItem.expired());
    EXPECT_TRUE(lift->getLibraryItem().expired());
    EXPECT_FALSE(fs::exists(removedFolder));
    ASSERT_EQ(manager.getItems().size(), 1u);

    // An item the list no longer holds changes nothing.
    manager.removeItem(std::make_shared<SteamWorkshopItem>());
    EXPECT_EQ(manager.getItems().size(), 1u);
}

// Both setups name the same Temp folder, so the managers must derive separate folders below it
// from the Steam ids. Otherwise the end of one would clear away the other's files.
TEST(SteamWorkshopManager, EachSteamIdKeepsItsOwnTemporaryFolder) {
    TempFolder folder;
    auto ada = std::make_unique<SteamWorkshopManager>(player(folder, "Ada", AdaId));
    auto ben = std::make_unique<SteamWorkshopManager>(player(folder, "Ben", BenId));
    EXPECT_NE(ada->getWorkshopTempFolder(), ben->getWorkshopTempFolder());
    const fs::path benTemp = ben->getWorkshopTempFolder();
    ASSERT_TRUE(fs::is_directory(benTemp));
    ada.reset();
    EXPECT_TRUE(fs::is_directory(benTemp));
    EXPECT_EQ(SteamWorkshopManager::getInstance(), ben.get()) << "the newest is Ben's; Ada's end leaves it";
}

TEST(SteamWorkshopManager, UnusableBlueprintsLeaveTheListButNotTheDisk) {
    TempFolder folder;
    WorkshopUsers users(folder);
    SteamWorkshopManager::Setup setup = player(folder, "Ada", AdaId, users.ada());
    const fs::path good = setup.blueprintsFolder / "Good";
    const fs::path missing = setup.blueprintsFolder / "Missing";
    const fs::path unreadable = setup.blueprintsFolder / "Unreadable";
    writeBlueprint(folder, good, "{}");
    folder.write(fs::relative(missing / "description.json", folder.path).string(), R"({"name":"Kept"})");
    // A blueprint file that is no file.
    fs::create_directories(unreadable / "blueprint.json");

    WorkshopStore store(folder.path / "Workshop");
    const uint64_t broken = store.createItem(BenId);
    const uint64_t odd = store.createItem(BenId);
    for (const uint64_t id : {broken, odd}) {
        // The update sets a title and no content, so the installed copies come without a
        // blueprint.json. That is the fault of the item called broken; odd gets a directory of
        // that name further down.
        WorkshopStore::ItemUpdate update;
        update.title = "Item";
        ASSERT_EQ(store.submitUpdate(BenId, id, update), WorkshopStore::ResultOk);
        ASSERT_TRUE(store.subscribe(AdaId, id));
    }
    SteamWorkshopManager manager(setup);
    manager.refreshSubscribedItems();
    EXPECT_EQ(manager.getItems().size(), 3u) << "the subscribed items come with their downloads";
    users.pump();
    // Three local blueprints and the two subscribed items; dropping the unusable ones leaves only
    // Good.
    ASSERT_EQ(manager.getItems().size(), 5u);
    fs::create_directories(store.installFolder(AdaId, odd) / "blueprint.json");

    // Returns true when something was dropped, so the second call at the end gives false. Local
    // folders stay on disk. A Workshop item with no blueprint.json loses its subscription too,
    // while one whose blueprint.json is there but unreadable only leaves the list.
    EXPECT_TRUE(manager.dropUnusableItems());
    ASSERT_EQ(manager.getItems().size(), 1u);
    EXPECT_EQ(manager.getItems()[0]->folder, good);
    EXPECT_TRUE(fs::exists(missing / "description.json"));
    EXPECT_TRUE(fs::is_directory(unreadable));
    EXPECT_EQ(store.subscriptions(AdaId), std::vector<uint64_t>{odd})
        << "only the item without its file is dropped";
    EXPECT_FALSE(manager.dropUnusableItems());
}

// Another player's Workshop item is read within the bounds of the player's own blueprints: a
// picture beyond the picture bound is not copied for the library and a description beyond its
// bound is not read, for the local folder and the installed item alike, while pictures and
// descriptions within them are.
TEST(SteamWorkshopManager, AWorkshopItemsFilesAreReadWithinTheBoundsOfTheOwnOnes) {
    TempFolder folder;
    WorkshopUsers users(folder);
    SteamWorkshopManager::Setup setup = player(folder, "Ada", AdaId, users.ada());
    WorkshopStore store(folder.path / "Workshop");
    const uint64_t id = store.createItem(BenId);
    WorkshopStore::ItemUpdate update;
    update.title = "Ben's cart";
    ASSERT_EQ(store.submitUpdate(BenId, id, update), WorkshopStore::ResultOk);
    ASSERT_TRUE(store.subscribe(AdaId, id));
    SteamWorkshopManager manager(setup);
    manager.refreshSubscribedItems();
    users.pump();
    const fs::path installed = store.installFolder(AdaId, id);
    ASSERT_TRUE(fs::is_directory(installed));

    // Spaces before the closing brace are valid JSON, so nothing but the size can rule the file
    // out. The other characters add 20 bytes, which puts it 20 over the bound.
    const std::string oversizedName =
        R"({"name":"Too large")" + std::string(BlueprintDescriptionMaxBytes, ' ') + "}";
    struct Case {
        const char* what;
        std::string icon;
        std::string description;
        bool iconCopied;
        // Null when the description must not be read: the test then asks only that its name was
        // not taken, whatever name the record has instead.
        const wchar_t* name;
    };
    const Case cases[] = {
        {"within the bounds", "PNG", R"({"name":"Cart"})", true, L"Cart"},
        {"beyond the bounds", std::string(BlueprintIconMaxBytes + 1, 'P'), oversizedName, false, nullptr},
    };
    // The local folder is new for each case, but the installed one is used again. The second case
    // therefore also checks that the icon copy and name from the first do not linger in the
    // Workshop item's record.
    for (const Case& c : cases) {
        const fs::path local = setup.blueprintsFolder / (std::string("Local ") + c.what);
        for (const fs::path& blueprint : {local, installed}) {
            writeBlueprint(folder, blueprint, "{}");
            folder.write(fs::relative(blueprint / "icon.png", folder.path).string(), c.icon);
            folder.write(fs::relative(blueprint / "description.json", folder.path).string(), c.description);
        }
        // Both calls come after the files are written, since they are what makes the manager read
        // the two folders again.
        manager.scanLocalBlueprints();
        manager.addInstalledItem(id);
        const SteamWorkshopManager::ItemPtr workshopItem = manager.findItemByFileId(id);
        SteamWorkshopManager::ItemPtr localItem;
        // Found by its folder, because its name is not known in advance when the description is
        // too large to be read.
        for (const auto& item : manager.getItems()) {
            if (item->folder == local) {
                localItem = item;
            }
        }
        ASSERT_TRUE(workshopItem && localItem) << c.what;
        for (const auto& item : {localItem, workshopItem}) {
            const char* kind = item->isLocal ? "local" : "workshop";
            // An empty path and a path without a file behind it both count as no copy.
            EXPECT_EQ(!item->iconCopyFile.empty() && fs::is_regular_file(item->iconCopyFile), c.iconCopied)
                << c.what << ", " << kind;
            if (c.name != nullptr) {
                EXPECT_EQ(item->name, c.name) << c.what << ", " << kind;
            } else {
                EXPECT_NE(item->name, L"Too large") << c.what << ", " << kind;
            }
        }
    }
}
