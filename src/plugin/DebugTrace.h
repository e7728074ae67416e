#pragma once

// The plug-in's allocation trace on the debugger output (standard error), one whole line per
// call: "<what> at Line <line> function <function> : <file name>". what is one of
// "single allocation made", "linear allocation made", "deallocated single" and
// "deallocated linear". The lines are counted nowhere.
void traceAllocation(const char* what, int line, const char* function, const char* file);

#define QUORVEL_TRACE(what, function) traceAllocation(what, __LINE__, function, __FILE__)
