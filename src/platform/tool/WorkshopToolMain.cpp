// brasswick-workshop: looks after the stand-in's Workshop store from the shell, acting as the
// Steam id in BRASSWICK_STEAM_ID (else the id the stand-in keeps for this user).
//
//   brasswick-workshop list
//   brasswick-workshop subscribe|unsubscribe|delete <id>

#include "platform/steam/SteamLocalUser.h"
#include "platform/steam/WorkshopStore.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

int usage() {
    std::cerr << "usage: brasswick-workshop list | subscribe <id> | unsubscribe <id> | delete <id>\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    const std::string command = argv[1];
    const SteamLocalUser user = SteamLocalUser::resolve(
        std::getenv("BRASSWICK_STEAM_ID"), std::getenv("BRASSWICK_PERSONA"), nullptr,
        SteamLocalUser::defaultFolder(), [](const std::string& text) { std::cerr << text << "\n"; });
    const std::filesystem::path folder = WorkshopStore::defaultFolder();
    if (folder.empty()) {
        std::cerr << "brasswick-workshop: no Workshop folder (set BRASSWICK_WORKSHOP_DIR or HOME)\n";
        return 1;
    }
    WorkshopStore store(folder);
    if (command == "list" && argc == 2) {
        const std::vector<uint64_t> subscribed = store.subscriptions(user.id);
        for (uint64_t id : store.listItems()) {
            const auto record = store.readItem(id);
            if (!record) {
                continue;
            }
            const bool mine = std::find(subscribed.begin(), subscribed.end(), id) != subscribed.end();
            std::cout << id << "\t" << record->owner << "\t" << (record->deleted ? "deleted" : "shared")
                      << "\t" << (mine ? "subscribed" : "-") << "\t" << record->title << "\n";
        }
        return 0;
    }
    if (argc != 3) {
        return usage();
    }
    const std::optional<uint64_t> id = SteamLocalUser::parseSteamId(argv[2]);
    if (!id) {
        std::cerr << "brasswick-workshop: not an item id: " << argv[2] << "\n";
        return 2;
    }
    bool done = false;
    if (command == "subscribe") {
        done = store.subscribe(user.id, *id);
    } else if (command == "unsubscribe") {
        done = store.unsubscribe(user.id, *id);
    } else if (command == "delete") {
        done = store.deleteItem(user.id, *id) == WorkshopStore::ResultOk;
    } else {
        return usage();
    }
    if (!done) {
        std::cerr << "brasswick-workshop: " << command << " " << *id << " failed\n";
        return 1;
    }
    return 0;
}
