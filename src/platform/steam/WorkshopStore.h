#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The Workshop of the Steamworks stand-in: a folder store shared by every copy of the game and
// every Steam id of the machine's user.
//
//   items/<id>/item.json    owner, title, description, tags, key-value tags, times, revision,
//                           deleted flag
//   items/<id>/content/     the uploaded folder's regular files
//   items/<id>/preview      the uploaded picture
//   users/<steam id>/subscriptions.json   the subscribed ids
//   users/<steam id>/installed/<id>/      the installed copy, with .revision
//
// Changes are made under an exclusive lock of the store's lock file and land by rename, so a
// reader never sees half a record. Everything read back is untrusted: records are bounded and
// checked, and a record that does not read is treated as missing.
class WorkshopStore {
public:
    struct ItemRecord {
        uint64_t id = 0;
        uint64_t owner = 0;
        std::string title;
        std::string description;
        std::vector<std::string> tags;
        std::vector<std::pair<std::string, std::string>> keyValueTags;
        uint32_t created = 0;
        uint32_t updated = 0;
        // Raised by every accepted update; an installed copy of an older revision is outdated.
        uint64_t revision = 0;
        bool deleted = false;
    };

    struct ItemUpdate {
        std::optional<std::string> title;
        std::optional<std::string> description;
        std::optional<std::vector<std::string>> tags;
        std::vector<std::pair<std::string, std::string>> addKeyValueTags;
        std::optional<std::filesystem::path> content;
        std::optional<std::filesystem::path> preview;
    };

    // Result codes of the store, as the Workshop reports them.
    static constexpr int32_t ResultOk = 1;
    static constexpr int32_t ResultFail = 2;
    static constexpr int32_t ResultFileNotFound = 9;
    static constexpr int32_t ResultAccessDenied = 15;
    static constexpr int32_t ResultLimitExceeded = 25;

    // Item state bits.
    static constexpr uint32_t StateSubscribed = 1;
    static constexpr uint32_t StateInstalled = 4;
    static constexpr uint32_t StateNeedsUpdate = 8;

    // Bounds of what is stored and read back.
    static constexpr std::size_t MaxRecordBytes = 64 * 1024;
    static constexpr std::size_t MaxTitleBytes = 128;
    static constexpr std::size_t MaxDescriptionBytes = 7999;
    static constexpr std::size_t MaxTags = 32;
    static constexpr std::size_t MaxTagBytes = 255;
    static constexpr std::size_t MaxContentFiles = 256;
    static constexpr std::uintmax_t MaxContentBytes = 64u * 1024u * 1024u;
    static constexpr std::uintmax_t MaxPreviewBytes = 16u * 1024u * 1024u;
    static constexpr std::size_t MaxSubscriptions = 4096;

    // BRASSWICK_WORKSHOP_DIR when set, else "Workshop" in the stand-in's folder; empty when
    // there is neither.
    static std::filesystem::path defaultFolder();

    explicit WorkshopStore(std::filesystem::path root);

    const std::filesystem::path& root() const { return folder; }

    // A new, empty item owned by the user; 0 when the store cannot be written.
    uint64_t createItem(uint64_t owner);
    // Applies an update of the owner; ResultAccessDenied for anyone else, ResultFileNotFound
    // for an unknown or deleted item, ResultLimitExceeded for content beyond the bounds.
    int32_t submitUpdate(uint64_t user, uint64_t id, const ItemUpdate& update);
    // Marks the owner's item deleted; its subscribers lose it at their next poll.
    int32_t deleteItem(uint64_t user, uint64_t id);

    std::optional<ItemRecord> readItem(uint64_t id) const;
    // Every item id of the store, ascending.
    std::vector<uint64_t> listItems() const;
    // The ids named by the item folders, ascending, without reading their records (cheap; an
    // id may still lack a readable record).
    std::vector<uint64_t> itemFolderIds() const;
    std::filesystem::path previewFile(uint64_t id) const;
    std::filesystem::path contentFolder(uint64_t id) const;

    bool subscribe(uint64_t user, uint64_t id);
    bool unsubscribe(uint64_t user, uint64_t id);
    std::vector<uint64_t> subscriptions(uint64_t user) const;

    uint32_t itemState(uint64_t user, uint64_t id) const;
    std::filesystem::path installFolder(uint64_t user, uint64_t id) const;
    // Copies the item's content into the user's install folder. False when the copy is already
    // current, or the item is gone.
    bool download(uint64_t user, uint64_t id);

    // The text of a record, and its reading (untrusted: nothing for a text that does not fit).
    static std::string recordText(const ItemRecord& record);
    static std::optional<ItemRecord> parseRecord(const std::string& text);

private:
    std::filesystem::path itemFolder(uint64_t id) const;
    std::filesystem::path userFolder(uint64_t user) const;
    bool writeRecord(const ItemRecord& record) const;
    bool writeSubscriptions(uint64_t user, const std::vector<uint64_t>& ids) const;
    uint64_t installedRevision(uint64_t user, uint64_t id) const;

    std::filesystem::path folder;
};
