#include "app/Aligned16Base.h"

#include <cstdint>
#include <cstdlib>

const char* AlignedBadAlloc::what() const noexcept {
    return "bad allocation";
}

namespace {

void* tryAllocate(std::size_t size, std::size_t alignment) noexcept {
    if ((alignment & (alignment - 1)) != 0) {
        return nullptr;
    }
    if (alignment < 16) {
        alignment = 16;
    }
    if (size == 0) {
        size = 1;
    }
    // aligned_alloc wants a size that is a multiple of the alignment; refuse sizes that would
    // wrap round while rounding up.
    if (size > SIZE_MAX - (alignment - 1)) {
        return nullptr;
    }
    size = (size + alignment - 1) & ~(alignment - 1);
    return std::aligned_alloc(alignment, size);
}

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
    void* p = tryAllocate(size, alignment);
    if (p == nullptr) {
        throw AlignedBadAlloc();
    }
    return p;
}

} // namespace

void* aligned16Allocate(std::size_t size, std::size_t alignment) {
    return allocateOrThrow(size, alignment);
}

void aligned16Free(void* p) noexcept {
    std::free(p);
}

void* Aligned16Base::operator new(std::size_t size) {
    return allocateOrThrow(size, 16);
}

void* Aligned16Base::operator new[](std::size_t size) {
    return allocateOrThrow(size, 16);
}

void* Aligned16Base::operator new(std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}

void* Aligned16Base::operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}

void* Aligned16Base::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return tryAllocate(size, 16);
}

void* Aligned16Base::operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return tryAllocate(size, 16);
}

void Aligned16Base::operator delete(void* p) noexcept {
    std::free(p);
}

void Aligned16Base::operator delete[](void* p) noexcept {
    std::free(p);
}

void Aligned16Base::operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}

void Aligned16Base::operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}

void Aligned16Base::operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

void Aligned16Base::operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
