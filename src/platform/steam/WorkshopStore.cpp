#include "platform/steam/WorkshopStore.h"

#include "platform/steam/SteamLocalUser.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// An exclusive lock of the store, held while it lives; waits for other processes.
class StoreLock {
public:
    explicit StoreLock(const fs::path& root) {
        std::error_code error;
        fs::create_directories(root, error);
        descriptor = ::open((root / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor >= 0) {
            while (::flock(descriptor, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~StoreLock() {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool held() const { return descriptor >= 0; }

private:
    int descriptor = -1;
};

std::string readBounded(const fs::path& path, std::size_t limit) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > limit) {
        return std::string();
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes beside the target, then renames over it.
bool replaceFile(const fs::path& path, const std::string& text) {
    static std::atomic<unsigned> counter{0};
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    const fs::path temporary =
        path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid()) + "." +
                              std::to_string(counter.fetch_add(1)));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            fs::remove(temporary, error);
            return false;
        }
    }
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

std::optional<Json::Value> parseJson(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = 32;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string problems;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &problems)) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return root;
}

std::string jsonText(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value) + "\n";
}

bool readText(const Json::Value& object, const char* name, std::size_t limit, std::string& out) {
    const Json::Value& value = object[name];
    if (value.isNull()) {
        out.clear();
        return true;
    }
    if (!value.isString() || value.asString().size() > limit) {
        return false;
    }
    out = value.asString();
    return true;
}

uint32_t now() {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// Copies the regular files of a folder tree, refusing links, special files and anything past
// the bounds. False leaves `to` partly written; the caller throws it away.
bool copyBounded(const fs::path& from, const fs::path& to, std::size_t& files, std::uintmax_t& bytes) {
    std::error_code error;
    fs::create_directories(to, error);
    if (error) {
        return false;
    }
    for (fs::directory_iterator entries(from, error), end; entries != end; entries.increment(error)) {
        if (error) {
            return false;
        }
        const fs::file_status status = entries->symlink_status(error);
        if (error) {
            return false;
        }
        const fs::path target = to / entries->path().filename();
        if (fs::is_directory(status)) {
            if (!copyBounded(entries->path(), target, files, bytes)) {
                return false;
            }
        } else if (fs::is_regular_file(status)) {
            const std::uintmax_t size = entries->file_size(error);
            if (error || ++files > WorkshopStore::MaxContentFiles ||
                size > WorkshopStore::MaxContentBytes - bytes) {
                return false;
            }
            bytes += size;
            fs::copy_file(entries->path(), target, fs::copy_options::overwrite_existing, error);
            if (error) {
                return false;
            }
        }
    }
    return !error;
}

} // namespace

fs::path WorkshopStore::defaultFolder() {
    const char* configured = std::getenv("BRASSWICK_WORKSHOP_DIR");
    if (configured != nullptr && *configured != '\0') {
        return fs::path(configured);
    }
    const std::optional<fs::path> standIn = SteamLocalUser::defaultFolder();
    return standIn ? *standIn / "Workshop" : fs::path();
}

WorkshopStore::WorkshopStore(fs::path root) : folder(std::move(root)) {}

fs::path WorkshopStore::itemFolder(uint64_t id) const {
    return folder / "items" / std::to_string(id);
}

fs::path WorkshopStore::userFolder(uint64_t user) const {
    return folder / "users" / std::to_string(user);
}

fs::path WorkshopStore::previewFile(uint64_t id) const {
    return itemFolder(id) / "preview";
}

fs::path WorkshopStore::contentFolder(uint64_t id) const {
    return itemFolder(id) / "content";
}

fs::path WorkshopStore::installFolder(uint64_t user, uint64_t id) const {
    return userFolder(user) / "installed" / std::to_string(id);
}

std::string WorkshopStore::recordText(const ItemRecord& record) {
    Json::Value root(Json::objectValue);
    root["id"] = Json::UInt64(record.id);
    root["owner"] = Json::UInt64(record.owner);
    root["title"] = record.title;
    root["description"] = record.description;
    Json::Value tags(Json::arrayValue);
    for (const std::string& tag : record.tags) {
        tags.append(tag);
    }
    root["tags"] = tags;
    Json::Value keyValues(Json::arrayValue);
    for (const auto& [key, value] : record.keyValueTags) {
        Json::Value pair(Json::objectValue);
        pair["key"] = key;
        pair["value"] = value;
        keyValues.append(pair);
    }
    root["keyValueTags"] = keyValues;
    root["created"] = Json::UInt(record.created);
    root["updated"] = Json::UInt(record.updated);
    root["revision"] = Json::UInt64(record.revision);
    root["deleted"] = record.deleted;
    return jsonText(root);
}

std::optional<WorkshopStore::ItemRecord> WorkshopStore::parseRecord(const std::string& text) {
    if (text.size() > MaxRecordBytes) {
        return std::nullopt;
    }
    const std::optional<Json::Value> root = parseJson(text);
    if (!root || !root->isObject()) {
        return std::nullopt;
    }
    ItemRecord record;
    const Json::Value& id = (*root)["id"];
    const Json::Value& owner = (*root)["owner"];
    if (!id.isUInt64() || id.asUInt64() == 0 || !owner.isUInt64()) {
        return std::nullopt;
    }
    record.id = id.asUInt64();
    record.owner = owner.asUInt64();
    if (!readText(*root, "title", MaxTitleBytes, record.title) ||
        !readText(*root, "description", MaxDescriptionBytes, record.description)) {
        return std::nullopt;
    }
    const Json::Value& tags = (*root)["tags"];
    if (!tags.isNull()) {
        if (!tags.isArray() || tags.size() > MaxTags) {
            return std::nullopt;
        }
        for (const Json::Value& tag : tags) {
            if (!tag.isString() || tag.asString().size() > MaxTagBytes) {
                return std::nullopt;
            }
            record.tags.push_back(tag.asString());
        }
    }
    const Json::Value& keyValues = (*root)["keyValueTags"];
    if (!keyValues.isNull()) {
        if (!keyValues.isArray() || keyValues.size() > MaxTags) {
            return std::nullopt;
        }
        for (const Json::Value& pair : keyValues) {
            std::string key;
            std::string value;
            if (!pair.isObject() || !readText(pair, "key", MaxTagBytes, key) ||
                !readText(pair, "value", MaxTagBytes, value)) {
                return std::nullopt;
            }
            record.keyValueTags.emplace_back(std::move(key), std::move(value));
        }
    }
    const Json::Value& created = (*root)["created"];
    const Json::Value& updated = (*root)["updated"];
    const Json::Value& revision = (*root)["revision"];
    const Json::Value& deleted = (*root)["deleted"];
    if ((!created.isNull() && !created.isUInt()) || (!updated.isNull() && !updated.isUInt()) ||
        (!revision.isNull() && !revision.isUInt64()) || (!deleted.isNull() && !deleted.isBool())) {
        return std::nullopt;
    }
    record.created = created.isNull() ? 0 : created.asUInt();
    record.updated = updated.isNull() ? 0 : updated.asUInt();
    record.revision = revision.isNull() ? 0 : revision.asUInt64();
    record.deleted = !deleted.isNull() && deleted.asBool();
    return record;
}

bool WorkshopStore::writeRecord(const ItemRecord& record) const {
    return replaceFile(itemFolder(record.id) / "item.json", recordText(record));
}

std::optional<WorkshopStore::ItemRecord> WorkshopStore::readItem(uint64_t id) const {
    std::optional<ItemRecord> record = parseRecord(readBounded(itemFolder(id) / "item.json", MaxRecordBytes));
    if (record && record->id != id) {
        return std::nullopt;
    }
    return record;
}

std::vector<uint64_t> WorkshopStore::listItems() const {
    std::vector<uint64_t> ids = itemFolderIds();
    std::erase_if(ids, [&](uint64_t id) { return !readItem(id); });
    return ids;
}

std::vector<uint64_t> WorkshopStore::itemFolderIds() const {
    std::vector<uint64_t> ids;
    std::error_code error;
    for (fs::directory_iterator entries(folder / "items", error), end; !error && entries != end;
         entries.increment(error)) {
        const std::optional<uint64_t> id = SteamLocalUser::parseSteamId(entries->path().filename().string());
        if (id) {
            ids.push_back(*id);
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

uint64_t WorkshopStore::createItem(uint64_t owner) {
    StoreLock lock(folder);
    if (!lock.held()) {
        return 0;
    }
    const std::optional<uint64_t> last = SteamLocalUser::parseSteamId(readBounded(folder / "last_id", 32));
    uint64_t id = last ? *last + 1 : 1000001;
    std::error_code error;
    while (fs::exists(itemFolder(id), error)) {
        ++id;
    }
    ItemRecord record;
    record.id = id;
    record.owner = owner;
    record.created = now();
    record.updated = record.created;
    if (!replaceFile(folder / "last_id", std::to_string(id)) || !writeRecord(record)) {
        return 0;
    }
    return id;
}

int32_t WorkshopStore::submitUpdate(uint64_t user, uint64_t id, const ItemUpdate& update) {
    StoreLock lock(folder);
    std::optional<ItemRecord> record = readItem(id);
    if (!lock.held()) {
        return ResultFail;
    }
    if (!record || record->deleted) {
        return ResultFileNotFound;
    }
    if (record->owner != user) {
        return ResultAccessDenied;
    }
    if ((update.title && update.title->size() > MaxTitleBytes) ||
        (update.description && update.description->size() > MaxDescriptionBytes) ||
        (update.tags && update.tags->size() > MaxTags)) {
        return ResultLimitExceeded;
    }
    std::error_code error;
    const fs::path staging = itemFolder(id) / (".staging." + std::to_string(::getpid()));
    fs::remove_all(staging, error);
    if (update.content) {
        std::size_t files = 0;
        std::uintmax_t bytes = 0;
        if (!fs::is_directory(*update.content, error) ||
            !copyBounded(*update.content, staging, files, bytes)) {
            fs::remove_all(staging, error);
            return ResultLimitExceeded;
        }
    }
    if (update.preview) {
        const std::uintmax_t size = fs::file_size(*update.preview, error);
        if (error || size > MaxPreviewBytes || !fs::is_regular_file(*update.preview, error)) {
            fs::remove_all(staging, error);
            return ResultLimitExceeded;
        }
        fs::copy_file(*update.preview, itemFolder(id) / ".preview.new", fs::copy_options::overwrite_existing,
                      error);
        if (error) {
            fs::remove_all(staging, error);
            return ResultFail;
        }
        fs::rename(itemFolder(id) / ".preview.new", previewFile(id), error);
    }
    if (update.content) {
        const fs::path old = itemFolder(id) / ".content.old";
        fs::remove_all(old, error);
        fs::rename(contentFolder(id), old, error);
        fs::rename(staging, contentFolder(id), error);
        if (error) {
            return ResultFail;
        }
        fs::remove_all(old, error);
    }
    if (update.title) {
        record->title = *update.title;
    }
    if (update.description) {
        record->description = *update.description;
    }
    if (update.tags) {
        record->tags = *update.tags;
    }
    for (const auto& pair : update.addKeyValueTags) {
        if (pair.first.size() > MaxTagBytes || pair.second.size() > MaxTagBytes) {
            return ResultLimitExceeded;
        }
        auto same = std::find_if(record->keyValueTags.begin(), record->keyValueTags.end(),
                                 [&](const auto& held) { return held.first == pair.first; });
        if (same != record->keyValueTags.end()) {
            same->second = pair.second;
        } else if (record->keyValueTags.size() < MaxTags) {
            record->keyValueTags.push_back(pair);
        }
    }
    record->updated = now();
    ++record->revision;
    return writeRecord(*record) ? ResultOk : ResultFail;
}

int32_t WorkshopStore::deleteItem(uint64_t user, uint64_t id) {
    StoreLock lock(folder);
    std::optional<ItemRecord> record = readItem(id);
    if (!record || record->deleted) {
        return ResultFileNotFound;
    }
    if (record->owner != user) {
        return ResultAccessDenied;
    }
    record->deleted = true;
    return writeRecord(*record) ? ResultOk : ResultFail;
}

std::vector<uint64_t> WorkshopStore::subscriptions(uint64_t user) const {
    std::vector<uint64_t> ids;
    const std::optional<Json::Value> root =
        parseJson(readBounded(userFolder(user) / "subscriptions.json", MaxSubscriptions * 24 + 64));
    if (!root || !root->isArray()) {
        return ids;
    }
    for (const Json::Value& id : *root) {
        if (id.isUInt64() && id.asUInt64() != 0 && ids.size() < MaxSubscriptions &&
            std::find(ids.begin(), ids.end(), id.asUInt64()) == ids.end()) {
            ids.push_back(id.asUInt64());
        }
    }
    return ids;
}

bool WorkshopStore::writeSubscriptions(uint64_t user, const std::vector<uint64_t>& ids) const {
    Json::Value root(Json::arrayValue);
    for (uint64_t id : ids) {
        root.append(Json::UInt64(id));
    }
    return replaceFile(userFolder(user) / "subscriptions.json", jsonText(root));
}

bool WorkshopStore::subscribe(uint64_t user, uint64_t id) {
    StoreLock lock(folder);
    const std::optional<ItemRecord> record = readItem(id);
    if (!record || record->deleted) {
        return false;
    }
    std::vector<uint64_t> ids = subscriptions(user);
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
        return true;
    }
    if (ids.size() >= MaxSubscriptions) {
        return false;
    }
    ids.push_back(id);
    return writeSubscriptions(user, ids);
}

bool WorkshopStore::unsubscribe(uint64_t user, uint64_t id) {
    StoreLock lock(folder);
    std::vector<uint64_t> ids = subscriptions(user);
    const auto found = std::find(ids.begin(), ids.end(), id);
    if (found == ids.end()) {
        return false;
    }
    ids.erase(found);
    std::error_code error;
    fs::remove_all(installFolder(user, id), error);
    fs::remove(installFolder(user, id).parent_path() / (std::to_string(id) + ".revision"), error);
    return writeSubscriptions(user, ids);
}

uint64_t WorkshopStore::installedRevision(uint64_t user, uint64_t id) const {
    const std::optional<uint64_t> revision = SteamLocalUser::parseSteamId(
        readBounded(installFolder(user, id).parent_path() / (std::to_string(id) + ".revision"), 32));
    return revision.value_or(0);
}

uint32_t WorkshopStore::itemState(uint64_t user, uint64_t id) const {
    uint32_t state = 0;
    const std::vector<uint64_t> ids = subscriptions(user);
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
        state |= StateSubscribed;
    }
    const uint64_t installed = installedRevision(user, id);
    if (installed != 0) {
        state |= StateInstalled;
        const std::optional<ItemRecord> record = readItem(id);
        if (record && !record->deleted && record->revision > installed) {
            state |= StateNeedsUpdate;
        }
    }
    return state;
}

bool WorkshopStore::download(uint64_t user, uint64_t id) {
    StoreLock lock(folder);
    const std::optional<ItemRecord> record = readItem(id);
    if (!record || record->deleted) {
        return false;
    }
    const uint64_t installed = installedRevision(user, id);
    if (installed != 0 && installed >= std::max<uint64_t>(record->revision, 1)) {
        return false;
    }
    std::error_code error;
    const fs::path target = installFolder(user, id);
    const fs::path staging = target.parent_path() / ("." + std::to_string(id) + ".staging");
    fs::remove_all(staging, error);
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
    if (fs::is_directory(contentFolder(id), error) &&
        !copyBounded(contentFolder(id), staging, files, bytes)) {
        fs::remove_all(staging, error);
        return false;
    }
    fs::create_directories(staging, error);
    fs::remove_all(target, error);
    fs::rename(staging, target, error);
    if (error) {
        return false;
    }
    return replaceFile(target.parent_path() / (std::to_string(id) + ".revision"),
                       std::to_string(std::max<uint64_t>(record->revision, 1)));
}
