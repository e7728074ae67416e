#pragma once

#include <stdexcept>
#include <string>

// A world file that cannot be opened, loaded or converted. The text is meant for the player (the
// play state shows it as its error message); the file it names is left as it was.
//
// Derived from std::invalid_argument, which is what the play state catches around the world's
// opening, so every refusal reaches the player as a message.
class SaveFileError : public std::invalid_argument {
public:
    explicit SaveFileError(const std::string& text) : std::invalid_argument(text) {}
};
