// Fuzzes the library's preview reading of a blueprint file: any text gives outputs whose
// records hold only cells within the lift's limit and sizes of blocks the game can make, or a
// runtime_error the library reports.

#include "FuzzInput.h"
#include "FuzzScratchFolder.h"

#include "app/console/GlobalHooks.h"
#include "net/ReplicationTestSupport.h"
#include "objects/geometry/BlockBox.h"
#include "objects/lift/Lift.h"
#include "persistence/blueprint/BlueprintPreviewReader.h"

#include <cmath>
#include <fstream>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static repltest::PartDatabase* const parts = [] {
        consolePrintHook = [](const char*) {};
        return new repltest::PartDatabase();
    }();
    (void)parts;
    static FuzzScratchFolder scratch("brasswick-fuzz-preview-");
    const std::filesystem::path file = scratch.path / "blueprint.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    BlueprintPartCounts counts;
    BlueprintPreviewBodies bodies;
    Vec3i minimum;
    Vec3i maximum;
    try {
        readBlueprintForImport(counts, file, bodies, minimum, maximum);
    } catch (const std::runtime_error&) {
        return 0;
    }
    for (const auto& [uuid, count] : counts) {
        FUZZ_CHECK(count > 0);
    }
    for (const auto& body : bodies) {
        for (const auto& box : body->boxes) {
            FUZZ_CHECK(isValidBlockSize(box.extents));
            for (int axis = 0; axis < 3; ++axis) {
                FUZZ_CHECK(std::abs(int64_t(box.cell[axis])) <= Lift::CellLimit);
            }
        }
        for (const auto& mesh : body->meshes) {
            for (float value : mesh.origin) {
                FUZZ_CHECK(std::isfinite(value));
            }
        }
    }
    return 0;
}
