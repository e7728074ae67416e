#pragma once

#include "audio/AudioManager.h"

#include <string>
#include <vector>

// The one-shot sounds asked of the audio manager since the last call, in order: the frame's
// hand-over moves them to the audio thread's queue, where they are read and then dropped (the
// manager in these tests runs silent).
inline std::vector<std::string> takeSounds(AudioManager& audio) {
    audio.synchronize(0.0f);
    std::vector<std::string> names;
    const auto& commands = audio.getCommands();
    for (size_t i = 0; i < commands.size(); ++i) {
        names.push_back(commands[static_cast<std::ptrdiff_t>(i)].eventName);
    }
    audio.run(0.0f);
    return names;
}
