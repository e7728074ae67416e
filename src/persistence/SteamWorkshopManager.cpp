#include "persistence/SteamWorkshopManager.h"

#include "app/GlobalHooks.h"
#include "app/TextFile.h"
#include "app/UserFolders.h"
#include "persistence/BlueprintDescription.h"
#include "platform/SteamApi.h"
#include "platform/WorkshopStore.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

SteamWorkshopManager* instance = nullptr;

std::wstring lowerCase(std::wstring text) {
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    return text;
}

void copyField(char* field, std::size_t capacity, const std::string& text) {
    const std::size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

SteamWorkshopManager::Setup setupOfThisRun() {
    SteamWorkshopManager::Setup setup;
    const UserPaths& paths = userPaths();
    setup.blueprintsFolder = paths.blueprintsFolder;
    setup.tempFolder = paths.tempFolder;
    if (SteamAPI_GetHSteamPipe() != 0 && SteamUser() != nullptr) {
        setup.steamId = SteamUser()->GetSteamID().ConvertToUint64();
        setup.personaName = SteamFriends() != nullptr ? SteamFriends()->GetPersonaName() : "";
        setup.storeFolder = WorkshopStore::defaultFolder();
    }
    return setup;
}

} // namespace

SteamWorkshopManager::SteamWorkshopManager() : SteamWorkshopManager(setupOfThisRun()) {}

SteamWorkshopManager::SteamWorkshopManager(Setup given)
    : setup(std::move(given)), itemsChangedCallback([] {}) {
    if (!setup.storeFolder.empty() && setup.steamId != 0) {
        store = std::make_unique<WorkshopStore>(setup.storeFolder);
    }
    std::error_code error;
    if (!setup.tempFolder.empty()) {
        // One folder per Steam id: another copy of the game running as another user keeps its
        // own icon copies while this one ends.
        workshopTempFolder = setup.tempFolder / "Workshop" / std::to_string(setup.steamId);
        fs::create_directories(workshopTempFolder, error);
    }
    if (!setup.blueprintsFolder.empty()) {
        blueprintTempFolder = setup.blueprintsFolder / "Temp";
        fs::create_directories(blueprintTempFolder, error);
    }
    instance = this;
}

SteamWorkshopManager::~SteamWorkshopManager() {
    if (instance == this) {
        instance = nullptr;
    }
    std::error_code error;
    if (!workshopTempFolder.empty()) {
        fs::remove_all(workshopTempFolder, error);
    }
    if (!blueprintTempFolder.empty()) {
        fs::remove_all(blueprintTempFolder, error);
    }
}

SteamWorkshopManager* SteamWorkshopManager::getInstance() {
    return instance;
}

void SteamWorkshopManager::setItemsChangedCallback(std::function<void()> callback) {
    itemsChangedCallback = callback ? std::move(callback) : [] {};
}

void SteamWorkshopManager::itemsChanged() {
    // The callback may replace itself.
    const std::function<void()> callback = itemsChangedCallback;
    callback();
}

SteamWorkshopManager::ItemPtr SteamWorkshopManager::makeRecord(const fs::path& folder, bool local) {
    auto item = std::make_shared<SteamWorkshopItem>();
    item->folder = folder;
    item->isLocal = local;
    findBlueprintFiles(folder, *item);
    return item;
}

void SteamWorkshopManager::refreshSubscribedItems() {
    ++refreshCount;
    scanLocalBlueprints();
    if (store) {
        knownSubscriptions = store->subscriptions(setup.steamId);
        for (uint64_t id : knownSubscriptions) {
            if ((store->itemState(setup.steamId, id) & WorkshopStore::StateInstalled) != 0) {
                addInstalledItem(id);
            } else if (store->download(setup.steamId, id)) {
                addInstalledItem(id);
            }
        }
    }
    queryItemDetails();
}

void SteamWorkshopManager::scanLocalBlueprints() {
    std::error_code error;
    if (setup.blueprintsFolder.empty() || !fs::is_directory(setup.blueprintsFolder, error)) {
        return;
    }
    for (fs::directory_iterator entries(setup.blueprintsFolder, error), end; !error && entries != end;
         entries.increment(error)) {
        std::error_code kind;
        if (!entries->is_directory(kind) || entries->path() == blueprintTempFolder ||
            hasItemFolder(entries->path())) {
            continue;
        }
        ItemPtr item = makeRecord(entries->path(), true);
        refreshItemIcon(*item);
        readBlueprintDescription(*item);
        items.push_back(std::move(item));
    }
}

void SteamWorkshopManager::updateOutdatedItems() {
    if (!store) {
        return;
    }
    for (const ItemPtr& item : std::vector<ItemPtr>(items)) {
        const uint32_t state = store->itemState(setup.steamId, item->fileId);
        if (!item->isLocal && (state & WorkshopStore::StateInstalled) != 0 &&
            (state & WorkshopStore::StateNeedsUpdate) != 0 && store->download(setup.steamId, item->fileId)) {
            addInstalledItem(item->fileId);
            itemsChanged();
        }
    }
}

void SteamWorkshopManager::addInstalledItem(uint64_t fileId) {
    if (!store || (store->itemState(setup.steamId, fileId) & WorkshopStore::StateInstalled) == 0) {
        return;
    }
    const fs::path folder = store->installFolder(setup.steamId, fileId);
    ItemPtr item;
    if (!hasItemFolder(folder)) {
        item = makeRecord(folder, false);
        items.push_back(item);
    } else {
        item = findItemByFileId(fileId);
        if (!item) {
            return;
        }
        findBlueprintFiles(folder, *item);
    }
    refreshItemIcon(*item);
    readBlueprintDescription(*item);
    item->fileId = fileId;
}

bool SteamWorkshopManager::hasItemFolder(const fs::path& folder) const {
    return std::any_of(items.begin(), items.end(),
                       [&](const ItemPtr& item) { return item->folder == folder; });
}

SteamWorkshopManager::ItemPtr SteamWorkshopManager::findItemByFileId(uint64_t fileId) const {
    for (const ItemPtr& item : items) {
        if (item->fileId == fileId) {
            return item;
        }
    }
    return nullptr;
}

SteamWorkshopManager::ItemPtr SteamWorkshopManager::findLocalItemByName(const std::wstring& name) const {
    const std::wstring wanted = lowerCase(name);
    for (const ItemPtr& item : items) {
        if (item->isLocal && lowerCase(item->name) == wanted) {
            return item;
        }
    }
    return nullptr;
}

void SteamWorkshopManager::refreshItemIcon(SteamWorkshopItem& item) {
    if (workshopTempFolder.empty()) {
        return;
    }
    std::error_code error;
    if (item.iconCopyFolder.empty()) {
        // Workshop install folders and local folders may share a last name: the copy folder
        // tells them apart.
        item.iconCopyFolder =
            workshopTempFolder / ((item.isLocal ? "local-" : "item-") + item.folder.filename().string());
        item.iconCopyFile = item.iconCopyFolder / BlueprintIconFileName;
        fs::create_directories(item.iconCopyFolder, error);
    }
    if (!item.iconFile.empty()) {
        fs::copy_file(item.iconFile, item.iconCopyFile, fs::copy_options::overwrite_existing, error);
        if (error) {
            consolePrint((error.message() + "\n").c_str());
            fs::remove_all(item.iconCopyFolder, error);
            item.iconCopyFolder.clear();
            item.iconCopyFile.clear();
        }
    }
}

void SteamWorkshopManager::saveItem(SteamWorkshopItem& item) {
    writeBlueprintDescription(item);
    refreshItemIcon(item);
}

void SteamWorkshopManager::queryItemDetails() {
    if (!store) {
        return;
    }
    bool any = false;
    for (const ItemPtr& item : items) {
        if (item->fileId == 0) {
            continue;
        }
        any = true;
        const std::optional<WorkshopStore::ItemRecord> record = store->readItem(item->fileId);
        if (!record || record->deleted) {
            if (item->isLocal) {
                item->fileId = 0;
            }
            continue;
        }
        SteamUGCDetails_t details;
        details.m_nPublishedFileId = record->id;
        details.m_eResult = WorkshopStore::ResultOk;
        copyField(details.m_rgchTitle, sizeof(details.m_rgchTitle), record->title);
        copyField(details.m_rgchDescription, sizeof(details.m_rgchDescription), record->description);
        details.m_ulSteamIDOwner = record->owner;
        details.m_rtimeCreated = record->created;
        details.m_rtimeUpdated = record->updated;
        item->setDetails(details);
        for (const auto& [key, value] : record->keyValueTags) {
            if (key == "creator_name") {
                try {
                    item->creatorName = utf8ToWide(value);
                } catch (const std::range_error&) {
                    item->creatorName.clear();
                }
            }
        }
    }
    if (any) {
        itemsChanged();
    }
}

void SteamWorkshopManager::removeItem(const ItemPtr& item) {
    const auto found = std::find(items.begin(), items.end(), item);
    if (found == items.end()) {
        return;
    }
    const ItemPtr held = *found;
    items.erase(found);
    if (held->isLocal) {
        std::error_code error;
        fs::remove_all(held->folder, error);
    } else if (store) {
        store->unsubscribe(setup.steamId, held->fileId);
        knownSubscriptions.erase(
            std::remove(knownSubscriptions.begin(), knownSubscriptions.end(), held->fileId),
            knownSubscriptions.end());
    }
}

bool SteamWorkshopManager::dropUnusableItems() {
    const std::size_t before = items.size();
    std::vector<ItemPtr> kept;
    for (const ItemPtr& item : items) {
        std::error_code error;
        const fs::path file = item->folder / BlueprintFileName;
        const fs::file_status status = fs::status(file, error);
        if (fs::is_regular_file(status) && ::access(file.c_str(), R_OK) == 0) {
            kept.push_back(item);
            continue;
        }
        if (!item->isLocal && store && status.type() == fs::file_type::not_found) {
            store->unsubscribe(setup.steamId, item->fileId);
            knownSubscriptions.erase(
                std::remove(knownSubscriptions.begin(), knownSubscriptions.end(), item->fileId),
                knownSubscriptions.end());
        }
    }
    items.swap(kept);
    return items.size() != before;
}

void SteamWorkshopManager::createItem(std::function<void(uint64_t)> callback) {
    createdIds.push_back(store ? store->createItem(setup.steamId) : 0);
    createCallbacks.push_back(std::move(callback));
}

int32_t SteamWorkshopManager::updateItem(SteamWorkshopItem& item, const fs::path& preview) {
    if (!store) {
        return WorkshopStore::ResultFail;
    }
    WorkshopStore::ItemUpdate update;
    try {
        update.title = wideToUtf8(item.name);
        update.description = wideToUtf8(item.description);
    } catch (const std::range_error&) {
        return WorkshopStore::ResultFail;
    }
    update.content = item.folder;
    update.preview = preview;
    update.tags = std::vector<std::string>{"Blueprint"};
    update.addKeyValueTags = {{"creator_name", setup.personaName}};
    const int32_t result = store->submitUpdate(setup.steamId, item.fileId, update);
    if (result == WorkshopStore::ResultOk) {
        openWorkshopItemPage(item.fileId);
    }
    return result;
}

void SteamWorkshopManager::openWorkshopItemPage(uint64_t fileId) {
    openPage("https://workshop.brasswick.invalid/sharedfiles/filedetails/?id=" + std::to_string(fileId));
}

void SteamWorkshopManager::openWorkshopBrowsePage() {
    openPage("https://workshop.brasswick.invalid/workshop/browse/?browsesort=trend&section=readytouseitems");
}

void SteamWorkshopManager::openPage(const std::string& page) {
    openedPages.push_back(page);
    if (SteamAPI_GetHSteamPipe() != 0 && SteamFriends() != nullptr) {
        SteamFriends()->ActivateGameOverlayToWebPage(page.c_str());
    } else {
        consolePrint(("Workshop page: " + page + "\n").c_str());
    }
}

void SteamWorkshopManager::poll() {
    // Answers of create calls, in the order asked.
    std::vector<std::function<void(uint64_t)>> callbacks;
    std::vector<uint64_t> ids;
    callbacks.swap(createCallbacks);
    ids.swap(createdIds);
    for (std::size_t i = 0; i < callbacks.size(); ++i) {
        if (callbacks[i]) {
            callbacks[i](ids[i]);
        }
    }
    if (!store) {
        return;
    }
    const std::vector<uint64_t> now = store->subscriptions(setup.steamId);
    const std::vector<uint64_t> before = knownSubscriptions;
    knownSubscriptions = now;
    for (uint64_t id : now) {
        if (std::find(before.begin(), before.end(), id) == before.end()) {
            onWorkshopItemSubscribed(id);
        }
    }
    for (uint64_t id : before) {
        if (std::find(now.begin(), now.end(), id) == now.end()) {
            onWorkshopItemUnsubscribed(id);
        }
    }
    for (const ItemPtr& item : std::vector<ItemPtr>(items)) {
        if (item->fileId == 0) {
            continue;
        }
        const std::optional<WorkshopStore::ItemRecord> record = store->readItem(item->fileId);
        if (record && record->deleted) {
            onWorkshopItemDeleted(item->fileId);
        }
    }
}

void SteamWorkshopManager::update(float dt) {
    sincePoll += dt;
    if (sincePoll >= 1.0f) {
        sincePoll = 0.0f;
        poll();
    }
}

void SteamWorkshopManager::onWorkshopItemSubscribed(uint64_t fileId) {
    if (!store) {
        return;
    }
    // A download brings the item in; a copy already current is added at once.
    store->download(setup.steamId, fileId);
    addInstalledItem(fileId);
    queryItemDetails();
    itemsChanged();
}

void SteamWorkshopManager::onWorkshopItemUnsubscribed(uint64_t fileId) {
    const auto found = std::find_if(items.begin(), items.end(), [&](const ItemPtr& item) {
        return !item->isLocal && item->fileId == fileId;
    });
    if (found == items.end()) {
        return;
    }
    items.erase(found);
    itemsChanged();
}

void SteamWorkshopManager::onWorkshopItemDeleted(uint64_t fileId) {
    const ItemPtr item = findItemByFileId(fileId);
    if (!item) {
        return;
    }
    item->fileId = 0;
    writeBlueprintDescription(*item);
    refreshItemIcon(*item);
    itemsChanged();
}
