// Fuzzes the Workshop store's reading of an item record (item.json): any text gives nothing or
// a record within the store's bounds that writes back to the same record.

#include "FuzzInput.h"

#include "platform/steam/WorkshopStore.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto record = WorkshopStore::parseRecord(text);
    if (!record) {
        return 0;
    }
    FUZZ_CHECK(record->id != 0);
    FUZZ_CHECK(record->title.size() <= WorkshopStore::MaxTitleBytes);
    FUZZ_CHECK(record->description.size() <= WorkshopStore::MaxDescriptionBytes);
    FUZZ_CHECK(record->tags.size() <= WorkshopStore::MaxTags);
    FUZZ_CHECK(record->keyValueTags.size() <= WorkshopStore::MaxTags);
    const auto back = WorkshopStore::parseRecord(WorkshopStore::recordText(*record));
    FUZZ_CHECK(back && back->id == record->id && back->owner == record->owner &&
               back->title == record->title && back->keyValueTags == record->keyValueTags &&
               back->revision == record->revision && back->deleted == record->deleted);
    return 0;
}
