// Saves a world through the background writer, generation after generation, until it is
// killed. Generation g adds body g with PartsPerBody blocks and removes body g - 2 with its
// blocks, all in one job; after the job is committed the generation number is written to the
// pipe (4 bytes, native order). Generation 0 is reported once the new file exists.
//
//   save_crash_child <world file> <pipe fd>

#include "net/ReplicationTestSupport.h"
#include "persistence/DatabaseManager.h"
#include "persistence/SaveFileError.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <unistd.h>

namespace {

constexpr int PartsPerBody = 100;

bool report(int fd, int32_t generation) {
    return ::write(fd, &generation, sizeof(generation)) == sizeof(generation);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: save_crash_child <world file> <pipe fd>\n");
        return 2;
    }
    const int fd = std::atoi(argv[2]);
    repltest::PartDatabase parts;
    repltest::Host host;
    GOMBase& registry = host.registry();
    DatabaseManager writer;
    writer.createDatabase();
    try {
        if (!writer.open(argv[1])) {
            std::fprintf(stderr, "save_crash_child: the world file already existed\n");
            return 2;
        }
    } catch (const SaveFileError& e) {
        std::fprintf(stderr, "save_crash_child: %s\n", e.what());
        return 2;
    }
    if (!report(fd, 0)) {
        return 2;
    }
    std::deque<std::pair<std::shared_ptr<RigidBody>, std::vector<std::shared_ptr<ChildShape>>>> bodies;
    for (int32_t generation = 1;; ++generation) {
        auto body = registry.createStaticBody(repltest::at(float(generation), 0.0f, 0.0f));
        std::vector<std::shared_ptr<ChildShape>> blocks;
        for (int i = 0; i < PartsPerBody; ++i) {
            // Two cells apart: neighbouring blocks of one item would merge into one.
            blocks.push_back(host.addBlock(body, {2 * i, 0, 0}));
        }
        bodies.emplace_back(body, blocks);
        if (bodies.size() > 2) {
            auto& [old, oldBlocks] = bodies.front();
            for (auto& block : oldBlocks) {
                registry.detachChildShape(old, block);
                block->setRevision(-1);
            }
            old->setRevision(-1);
            bodies.pop_front();
        }
        registry.synchronizedUpdate(0.0f);
        writer.update(0.016f, false);
        host.manager.afterCreatesSent();
        if (!writer.waitUntilIdle() || writer.getFailedWriteCount() != 0) {
            std::fprintf(stderr, "save_crash_child: generation %d was not written\n", int(generation));
            return 1;
        }
        if (!report(fd, generation)) {
            return 2;
        }
    }
}
