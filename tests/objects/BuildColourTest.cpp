#include "objects/database/ShapeManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The inventory's colour field sets the build colour on the main thread while the building code
// reads it in the world task (the ThreadSanitizer build runs this).
TEST(BuildColourTest, TheColourFieldWritesWhileTheWorldTaskReads) {
    ShapeManager database;
    std::atomic<bool> done{false};
    std::thread world([&] {
        while (!done) {
            const uint32_t colour = database.getBuildColour();
            EXPECT_TRUE(colour == 0 || colour == 0xFF0080FFu) << colour;
        }
    });
    for (int i = 0; i < 5000; ++i) {
        database.setBuildColourText(i % 2 == 0 ? "ff8000" : "ff800");
    }
    done = true;
    world.join();
    database.setBuildColourText("ff8000");
    EXPECT_EQ(database.getBuildColour(), 0xFF0080FFu);
}
