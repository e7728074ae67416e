// Feeds received bytes to the audio manager's network sound reader, as a client's packet handler
// does with the body of message 160, then runs one frame of the manager so that the queued
// one-shot is carried out. The reader must stay inside the bytes, queue exactly one command for
// a record it accepts and none otherwise, and what it accepts must survive its writer; the frame
// must leave no command behind.

#include "FuzzInput.h"

#include "app/tasks/MutexManager.h"
#include "app/settings/TextFile.h"
#include "audio/AudioManager.h"
#include "audio/NetworkSoundRecord.h"
#include "platform/peer/BitStream.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

// A database whose events 1 to 3 have network ids and no banks: names resolve, nothing sounds.
const char* const Database = R"({
  "systemsettings": {"virtual_voices": 32, "doppler_scale": 1, "distance_factor": 1, "rolloff_scale": 1},
  "banks": [],
  "events": [
    {"game event": "Horn", "audio event": "event:/Horn", "network id": 1},
    {"game event": "Click", "audio event": "event:/Click", "network id": 2},
    {"audio event": "event:/Impact", "network id": 3}
  ],
  "audiogroups": []
})";

AudioManager& manager() {
    static MutexManager locks;
    static std::unique_ptr<AudioManager> audio = [] {
        setenv("ALSOFT_DRIVERS", "null", 0);
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("brasswick_fuzz_audio_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "Database");
        writeTextFile(folder / "Database" / "audio_database.json", Database);
        auto made = std::make_unique<AudioManager>();
        made->initialise(folder);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return made;
    }();
    return *audio;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AudioManager& audio = manager();
    BitStream stream(data, size, false);
    const size_t before = audio.getPendingCommandCount();
    const bool accepted = audio.receiveNetworkSound(stream);
    FUZZ_CHECK(stream.getReadOffset() <= stream.getNumberOfBitsUsed());
    FUZZ_CHECK(audio.getPendingCommandCount() == before + (accepted ? 1 : 0));
    if (accepted) {
        BitStream again(data, size, false);
        NetworkSoundRecord record;
        FUZZ_CHECK(record.deserialize(again));
        BitStream written;
        record.serialize(written);
        NetworkSoundRecord back;
        FUZZ_CHECK(back.deserialize(written) && back == record);
    }
    audio.synchronize(0.0f);
    audio.run(1.0f / 60.0f);
    FUZZ_CHECK(audio.getPendingCommandCount() == 0 && audio.getCommandCount() == 0);
    return 0;
}
