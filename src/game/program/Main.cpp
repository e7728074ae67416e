// The game program Brasswick.
#include "game/window/ProgramEntry.h"

#include <clocale>
#include <cstdint>
#include <string>

// Ask hybrid-graphics drivers to run the program on the discrete graphics processor. Exported
// from the program file (see exports.map).
extern "C" {
__attribute__((visibility("default"), used)) int32_t NvOptimusEnablement = 1;
__attribute__((visibility("default"), used)) int32_t AmdPowerXpressRequestHighPerformance = 1;
}

int main(int argc, char** argv) {
    // The character classes of the user's locale, once, before any thread starts: the chat's
    // input box reads typed characters through them.
    std::setlocale(LC_CTYPE, "");
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            commandLine += ' ';
        }
        commandLine += argv[i];
    }
    return exitStatus(runProgram(commandLine));
}
