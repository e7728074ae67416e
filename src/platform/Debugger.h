#pragma once

#include <string_view>

// Debugger queries and debugger output.
//
// A debugger is attached when the kernel names a tracer for this process (a non-zero
// "TracerPid" in /proc/self/status): gdb, lldb and strace all count. Debugger output goes to
// standard error, which is where a developer running the game from a terminal or a debugger
// sees it; it is written exactly as given (no line end is added).

// True when a debugger (any tracer) is attached to this process.
bool isDebuggerPresent();

// The tracer's process id from the text of a /proc/<pid>/status file; 0 when there is none or
// the line is missing or unreadable.
int tracerPidFromStatus(std::string_view statusText);

// Writes the text unchanged to the debugger output (standard error). Safe from any thread.
void outputDebugString(std::string_view text);

// Developer trace lines (the allocation traces of the box merger and the timer): written like
// outputDebugString, but only while tracing is on. It is on when a debugger was attached the
// first time it was asked, so a player's standard error never carries them.
bool isDebugTraceEnabled();
void setDebugTraceEnabled(bool enabled);
void outputDebugTrace(std::string_view text);
