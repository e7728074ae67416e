// Fuzzes the reading of a blueprint's description file: any bytes leave a record whose texts
// are valid Unicode (they are written back as UTF-8) and never throw.

#include "FuzzInput.h"
#include "FuzzScratchFolder.h"

#include "app/settings/TextFile.h"
#include "persistence/BlueprintDescription.h"
#include "persistence/SteamWorkshopItem.h"

#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzScratchFolder scratch("brasswick-fuzz-description-");
    SteamWorkshopItem item;
    item.descriptionFile = scratch.path / "description.json";
    {
        std::ofstream out(item.descriptionFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    if (readBlueprintDescription(item)) {
        FUZZ_CHECK(wideToUtf8(utf8ToWide(wideToUtf8(item.name))) == wideToUtf8(item.name));
        FUZZ_CHECK(writeBlueprintDescription(item));
        SteamWorkshopItem back;
        back.descriptionFile = item.descriptionFile;
        FUZZ_CHECK(readBlueprintDescription(back));
        FUZZ_CHECK(back.name == item.name && back.description == item.description);
        FUZZ_CHECK(back.fileId == item.fileId && back.creatorId == item.creatorId);
    }
    return 0;
}
