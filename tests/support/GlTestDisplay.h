#pragma once

// Every test program of the label "gl" runs its cases on an X server of its own (XvfbDisplay),
// started before the first case and ended after the last; CTest runs each case in a process of
// its own, so each case has its display. A failing case reports that display and, when the case
// named one, the folder of the game's logs with the last lines of its newest game log. Each
// test process also has a runtime folder ($XDG_RUNTIME_DIR) of its own, where the programs of
// its case find each other's Steam stand-in.

#include <filesystem>
#include <string>

// The display of this test process (":N").
std::string glTestDisplay();

// The Logs folder of the game that the current case runs; a failure report names it and shows
// the end of its newest game log. Forgotten when the case ends.
void reportGameLogsOnFailure(const std::filesystem::path& logsFolder);

// The failure report of the current case: the display, the Logs folder and the last lines of its
// newest game log.
std::string glFailureReport();
