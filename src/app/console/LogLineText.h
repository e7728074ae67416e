#pragma once

#include <string>
#include <string_view>

// The text that a message takes in a log file whose writer ends every entry with a line end of
// its own (the engine's logs, the game log): the message without the line ends that close it
// and without empty lines inside (a carriage return before a line feed goes with it). Lines of
// a message of several lines stay as they are. Empty when nothing but line ends is left: such
// a message is not written.
std::string logLineText(std::string_view message);
