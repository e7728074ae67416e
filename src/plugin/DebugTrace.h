#pragma once

// The plug-in's allocation trace on the debugger output (standard error), one whole line per
// call: "<what> at Line <line> function <function> : <file name>". what is one of
// "single allocation made", "linear allocation made", "deallocated single" and
// "deallocated linear". The lines are counted nowhere. Written only while switched on: the
// game switches it on at start-up when a debugger is attached, so a player's standard error
// never carries it.
void traceAllocation(const char* what, int line, const char* function, const char* file);
void setAllocationTraceEnabled(bool enabled);
bool isAllocationTraceEnabled();

#define QUORVEL_TRACE(what, function) traceAllocation(what, __LINE__, function, __FILE__)
