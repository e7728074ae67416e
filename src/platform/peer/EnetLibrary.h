#pragma once

#include <cstdint>

// Keeps the ENet library initialised while at least one holder lives. Every user of ENet in
// the process (the UDP peer, the Steam stand-in's peer-to-peer link) holds one, so the library
// is set up once and torn down after the last user. Any thread.
class EnetLibrary {
public:
    // Initialises the library on the first holder. Throws std::runtime_error when ENet cannot
    // be initialised.
    EnetLibrary();
    ~EnetLibrary();
    EnetLibrary(const EnetLibrary&) = delete;
    EnetLibrary& operator=(const EnetLibrary&) = delete;

    // Blocks of memory ENet holds in the whole process (hosts, peers' queues, packets): what a
    // peer sends the process is freed again once it is handled or refused, so this returns to
    // where it was when the links it came over are gone.
    static int64_t liveAllocations();
};
