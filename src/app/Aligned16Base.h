#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

// Thrown when an aligned allocation fails. It is a std::bad_alloc, so callers that catch the
// standard type see it as usual; its text is "bad allocation".
class AlignedBadAlloc : public std::bad_alloc {
public:
    const char* what() const noexcept override;
};

// Aligned raw storage, on 16-byte boundaries or the larger power of two given.
// aligned16Allocate never returns null: it throws AlignedBadAlloc when the memory cannot be
// had (also for sizes too large to round up). aligned16Free releases what aligned16Allocate
// returned; null is ignored.
void* aligned16Allocate(std::size_t size, std::size_t alignment = 16);
void aligned16Free(void* p) noexcept;

// Root base of the classes that hold 16-byte-aligned vector math (game objects, tools, shapes,
// the physics world, the viewer). It has no data. Its objects are allocated on 16-byte
// boundaries by new, new[] and the shared pointers of makeAligned, and always freed by the
// matching aligned release, also through a deleting destructor of a derived class.
//
// The class is alignas(16), so every derived class has at least 16-byte alignment too: an
// object embedded in another object, on the stack or inside std::make_shared's control block
// is aligned as well. A derived class that also inherits another base with its own operator
// new (some physics-library classes) must say which one it uses, for example
// `using Aligned16Base::operator new; using Aligned16Base::operator delete;`.
class alignas(16) Aligned16Base {
public:
    static void* operator new(std::size_t size);
    static void* operator new[](std::size_t size);
    static void* operator new(std::size_t size, std::align_val_t alignment);
    static void* operator new[](std::size_t size, std::align_val_t alignment);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void* operator new[](std::size_t size, const std::nothrow_t&) noexcept;
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void* operator new[](std::size_t, void* where) noexcept { return where; }

    static void operator delete(void* p) noexcept;
    static void operator delete[](void* p) noexcept;
    static void operator delete(void* p, std::align_val_t alignment) noexcept;
    static void operator delete[](void* p, std::align_val_t alignment) noexcept;
    static void operator delete(void* p, const std::nothrow_t&) noexcept;
    static void operator delete[](void* p, const std::nothrow_t&) noexcept;
    static void operator delete(void*, void*) noexcept {}
    static void operator delete[](void*, void*) noexcept {}

protected:
    Aligned16Base() = default;
    ~Aligned16Base() = default;
    Aligned16Base(const Aligned16Base&) = default;
    Aligned16Base& operator=(const Aligned16Base&) = default;
};

// Standard allocator on the aligned storage (at least 16 bytes, more when T needs it).
// std::allocate_shared uses it for the object and its control block in one piece.
template <typename T>
struct Aligned16Allocator {
    using value_type = T;

    Aligned16Allocator() noexcept = default;
    template <typename U>
    Aligned16Allocator(const Aligned16Allocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw AlignedBadAlloc();
        }
        return static_cast<T*>(aligned16Allocate(n * sizeof(T), alignof(T)));
    }
    void deallocate(T* p, std::size_t) noexcept { aligned16Free(p); }

    template <typename U>
    bool operator==(const Aligned16Allocator<U>&) const noexcept {
        return true;
    }
};

// The way to make a shared pointer to an Aligned16Base class: object and control block come
// from the aligned storage and go back to it with the last owner; an allocation failure
// throws AlignedBadAlloc. (std::make_shared also yields aligned objects, because the class
// is alignas(16), but draws its storage from the global allocator.)
template <typename T, typename... Args>
std::shared_ptr<T> makeAligned(Args&&... args) {
    return std::allocate_shared<T>(Aligned16Allocator<T>(), std::forward<Args>(args)...);
}
