#pragma once

#include <functional>
#include <string>
#include <vector>

// Messages that the player must see: what went wrong with a file of the player or of the game.
// They reach the player twice, in the game log (through the console print hooks) and on
// standard error.
//
// The game log is made late in the start-up, after the settings have been read. Until then the
// application holds the console print hooks with holdEarlyMessages: every message printed
// through them is kept, and releaseEarlyMessages writes the kept ones into the game log once it
// exists and sends any later one straight there, until the application binds the hooks to its
// console.

// Writes the text to standard error in one piece, with a final '\n' when it has none.
void printToTerminal(const std::string& text);

// The text through the console print hook (the game log), and on standard error.
void reportToPlayer(const std::string& text);

// Binds the three console print hooks to the early-message buffer, which starts empty.
void holdEarlyMessages();

// Writes the kept messages, in order, to the sink and empties the buffer; the early hooks then
// pass every further message straight to the sink.
void releaseEarlyMessages(std::function<void(const std::string& text)> sink);

// The messages kept so far (tests).
std::vector<std::string> heldEarlyMessages();
