/*
 * Checks the addresses and the failure behaviour of the aligned allocation functions, through
 * single objects, arrays, shared pointers, placement new and raw storage. Small counts its living
 * objects in liveObjects, which all tests here share, so a test has to destroy every Small or
 * Derived it makes or the counts in later tests are off.
 */
#include "app/Aligned16Base.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace {

bool aligned(const void* p, std::uintptr_t alignment = 16) {
    return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

int liveObjects = 0;

// A small class whose natural alignment is below 16, with an odd size, a virtual destructor
// and a non-trivial destructor (so new[] keeps an element count in front of the array).
class Small : public Aligned16Base {
public:
    Small() { ++liveObjects; }
    virtual ~Small() { --liveObjects; }
    char tag = 'x';
};

// Counted in liveObjects through the constructor and destructor of Small. Its extra members give
// it a different size from Small, so mixed allocations do not all ask for the same amount.
class Derived : public Small {
public:
    ~Derived() override = default;
    float vector[3] = {1, 2, 3};
    char more[5] = {};
};

// Asks for more than the base's 16 bytes. It does not derive from Small, so liveObjects ignores
// it.
class alignas(32) Wide : public Aligned16Base {
public:
    double values[5] = {};
};

static_assert(alignof(Small) >= 16);
static_assert(alignof(Derived) >= 16);

} // namespace

TEST(Aligned16Base, NewAndDeleteThroughTheBaseAreAligned) {
    std::vector<Small*> objects;
    // All 64 objects stay alive together, so the addresses are distinct and a correct alignment is
    // unlikely to be luck.
    for (int i = 0; i < 64; ++i) {
        objects.push_back(i % 2 == 0 ? new Small : new Derived);
        EXPECT_TRUE(aligned(objects.back()));
    }
    EXPECT_EQ(liveObjects, 64);
    for (Small* object : objects) {
        delete object; // deleting destructor of the dynamic type, aligned release
    }
    EXPECT_EQ(liveObjects, 0);
}

TEST(Aligned16Base, ArrayElementsAreAligned) {
    // With a destructor to run, new[] stores the element count in front of the first element, so
    // the array does not start where the allocation does. Later elements also need a size that is
    // a multiple of the alignment.
    for (int n : {1, 3, 7}) {
        Derived* array = new Derived[n];
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(aligned(&array[i])) << "n=" << n << " i=" << i;
        }
        delete[] array;
    }
    EXPECT_EQ(liveObjects, 0);
}

TEST(Aligned16Base, LargerAlignmentOfADerivedClassIsKept) {
    for (int i = 0; i < 16; ++i) {
        auto* wide = new Wide;
        EXPECT_TRUE(aligned(wide, 32));
        delete wide;
    }
    auto* array = new Wide[3];
    EXPECT_TRUE(aligned(&array[0], 32));
    EXPECT_TRUE(aligned(&array[2], 32));
    delete[] array;
}

TEST(Aligned16Base, SharedPointersAreAligned) {
    std::vector<std::shared_ptr<Small>> objects;
    for (int i = 0; i < 32; ++i) {
        objects.push_back(makeAligned<Derived>());
        // make_shared places the object beside its control block and does not call the class's
        // operator new, so here the alignment comes from the type alone.
        objects.push_back(std::make_shared<Derived>());
        objects.push_back(std::shared_ptr<Small>(new Derived));
        objects.push_back(makeAligned<Small>());
    }
    for (const auto& object : objects) {
        EXPECT_TRUE(aligned(object.get()));
    }
    auto wide = makeAligned<Wide>();
    EXPECT_TRUE(aligned(wide.get(), 32));
    // Four counted objects per round make 128; the Wide that is alive as well is not counted.
    EXPECT_EQ(liveObjects, 32 * 4);
    objects.clear();
    EXPECT_EQ(liveObjects, 0);
}

TEST(Aligned16Base, PlacementNewUsesTheGivenStorage) {
    alignas(16) unsigned char storage[sizeof(Derived)];
    Derived* object = new (storage) Derived;
    EXPECT_EQ(static_cast<void*>(object), static_cast<void*>(storage));
    EXPECT_EQ(liveObjects, 1);
    // The storage is a local array, so the destructor is called by hand and nothing is freed.
    object->~Derived();
    EXPECT_EQ(liveObjects, 0);
}

TEST(Aligned16Base, AllocationFailureThrowsBadAllocation) {
    // So close to the limit that rounding up would wrap: adding 15 to SIZE_MAX - 4 gives 10, and a
    // small block would be returned for a huge request.
    const std::size_t huge = SIZE_MAX - 4;
    try {
        (void)Aligned16Base::operator new(huge);
        FAIL() << "no exception";
    } catch (const std::bad_alloc& e) {
        EXPECT_STREQ(e.what(), "bad allocation");
    }
    EXPECT_THROW((void)Aligned16Base::operator new[](huge), AlignedBadAlloc);
    EXPECT_THROW((void)Aligned16Base::operator new (huge, std::align_val_t{64}), AlignedBadAlloc);
    EXPECT_THROW((void)aligned16Allocate(huge), AlignedBadAlloc);
    // One element more than fits into SIZE_MAX bytes, so the product of count and element size
    // overflows unless it is checked first.
    EXPECT_THROW((void)Aligned16Allocator<Derived>().allocate(SIZE_MAX / sizeof(Derived) + 1),
                 AlignedBadAlloc);
    EXPECT_EQ(Aligned16Base::operator new(huge, std::nothrow), nullptr);
}

TEST(Aligned16Base, RawStorageIsAlignedForAnySize) {
    for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 100u, 4097u}) {
        void* p = aligned16Allocate(size);
        EXPECT_TRUE(aligned(p)) << size;
        aligned16Free(p);
    }
    void* p = aligned16Allocate(10, 64);
    EXPECT_TRUE(aligned(p, 64));
    aligned16Free(p);
    // Null is accepted, as it is by free and delete.
    aligned16Free(nullptr);
}
