// The Workshop stand-in's once-a-second look at the store on the main thread: the user's
// subscriptions and the deleted flags of every item it owns or is subscribed to, for stores of
// a growing number of items.
#include "platform/steam/SteamUgc.h"
#include "platform/steam/WorkshopStore.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t Ada = 76561198000000001ull;
constexpr std::uint64_t Ben = 76561198000000002ull;

void pollStore(benchmark::State& state) {
    const fs::path folder =
        fs::temp_directory_path() / ("brasswick-workshop-bench-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    WorkshopStore store(folder);
    const auto items = static_cast<int>(state.range(0));
    for (int i = 0; i < items; ++i) {
        // Half are Ada's own, the other half Ben's, every fourth of those subscribed by Ada.
        const std::uint64_t id = store.createItem(i % 2 == 0 ? Ada : Ben);
        if (i % 8 == 1) {
            store.subscribe(Ada, id);
        }
    }
    std::size_t notices = 0;
    SteamUgc ugc(Ada, 1, folder, [&](int, const void*, std::size_t, SteamAPICall_t) { ++notices; });
    for (auto _ : state) {
        ugc.pollStore();
    }
    state.counters["items"] = items;
    state.counters["notices"] = static_cast<double>(notices);
    fs::remove_all(folder);
}
BENCHMARK(pollStore)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
