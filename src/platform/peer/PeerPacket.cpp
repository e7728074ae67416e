#include "platform/peer/PeerPacket.h"

#include <enet/enet.h>

#include <cstring>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PEER_PACKET_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PEER_PACKET_ASAN 1
#endif
#if defined(PEER_PACKET_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Freed blocks kept by one thread at most: a round's worth of small messages and more. Blocks
// beyond it go back to the heap, so a thread that frees what another received keeps no more.
constexpr size_t KeptBlocksPerThread = 1024;

struct FreeBlock {
    FreeBlock* next;
};

// Whether this thread's cache was destroyed (a packet freed later in the thread's exit goes
// straight back to the heap). Trivially destructible, so it outlives the cache.
thread_local bool cacheClosed = false;

struct BlockCache {
    FreeBlock* head = nullptr;
    size_t count = 0;

    ~BlockCache() {
        cacheClosed = true;
        while (head != nullptr) {
            FreeBlock* next = take();
            ::operator delete(head);
            head = next;
        }
        count = 0;
    }

    // The first block's successor; the block's bytes are open again.
    FreeBlock* take() {
#if defined(PEER_PACKET_ASAN)
        ASAN_UNPOISON_MEMORY_REGION(head, sizeof(PeerPacket));
#endif
        return head->next;
    }

    void put(void* block) {
        auto* freed = static_cast<FreeBlock*>(block);
        freed->next = head;
        head = freed;
        ++count;
#if defined(PEER_PACKET_ASAN)
        // A packet used after it was freed shows up as it would with the heap's own blocks.
        ASAN_POISON_MEMORY_REGION(block, sizeof(PeerPacket));
#endif
    }
};

thread_local BlockCache cache;

} // namespace

PeerPacket::PeerPacket(const uint8_t* bytes, uint32_t size, uint64_t guid_, PeerAddress address)
    : length(size), guid(guid_), systemAddress(address) {
    if (size <= InlineBytes) {
        std::memcpy(inlineBytes, bytes, size);
        data = inlineBytes;
    } else {
        own.assign(bytes, bytes + size);
        data = own.data();
    }
}

PeerPacket::PeerPacket(_ENetPacket* packet_, uint64_t guid_, PeerAddress address)
    : data(packet_->data), length(uint32_t(packet_->dataLength)), guid(guid_), systemAddress(address),
      packet(packet_) {}

PeerPacket::~PeerPacket() {
    if (packet != nullptr) {
        enet_packet_destroy(packet);
    }
}

void* PeerPacket::operator new(size_t size) {
    if (size == sizeof(PeerPacket) && !cacheClosed && cache.head != nullptr) {
        FreeBlock* block = cache.head;
        cache.head = cache.take();
        --cache.count;
        return block;
    }
    return ::operator new(size);
}

void PeerPacket::operator delete(void* block, size_t size) {
    if (block == nullptr) {
        return;
    }
    if (size == sizeof(PeerPacket) && !cacheClosed && cache.count < KeptBlocksPerThread) {
        cache.put(block);
        return;
    }
    ::operator delete(block);
}
