// Under the thread sanitizer: OpenAL Soft is not instrumented, and its mixing thread hands
// source and listener changes over through its own lock-free queues, which the sanitizer cannot
// see; every report inside the library is therefore a false one. Our own locking stays checked.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libopenal.so.1\n"
           "called_from_lib:libopenal.so.1\n";
}
