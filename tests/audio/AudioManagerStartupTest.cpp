#include "AudioTestSupport.h"

#include "BrasswickPaths.h"
#include "app/settings/JsonFile.h"
#include "audio/AudioEventManager.h"
#include "audio/AudioManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

using audiotest::AudioFixture;

namespace {

const std::filesystem::path gameAudio = std::filesystem::path(BRASSWICK_RUN_DIR) / "Data" / "Audio";

} // namespace

// The manager as the program starts it, from the game's own audio data on the silent output.
TEST_F(AudioFixture, GameDataStartsWithoutAFailureLineAndItsEventsPlay) {
    AudioManager audio;
    audio.initialise(gameAudio);
    ASSERT_TRUE(audio.isRunning());
    Json::Value database;
    ASSERT_TRUE(readJsonDataFile(gameAudio / "Database" / "audio_database.json", database));
    EXPECT_EQ(audio.getBankCount(), database["banks"].size());
    EXPECT_EQ(audio.getGroups().size(), database["audiogroups"].size());
    for (const AudioGroup& group : audio.getGroups()) {
        EXPECT_NE(group.bus, nullptr) << group.name;
    }
    EXPECT_FALSE(audio.getAttachedEvents().empty());

    // Every event the database names makes an instance and plays through the hook the game uses.
    std::vector<std::shared_ptr<AudioEventInterface>> events;
    for (const Json::Value& entry : database["events"]) {
        events.push_back(createAudioEvent(entry["game event"].asCString()));
        events.back()->start();
    }
    for (int i = 0; i < 4; ++i) {
        audio.synchronize(1.0f / 60.0f);
        audio.run(1.0f / 60.0f);
    }
    audio.synchronize(1.0f / 60.0f);
    EXPECT_EQ(audio.getEventManager()->getEvents().size(), events.size() + audio.getAttachedEvents().size());
    EXPECT_TRUE(audio.getAttachedEvents()[0]->isPlaying());
    for (const std::string& line : log) {
        ADD_FAILURE() << "log line: " << line;
    }
}
