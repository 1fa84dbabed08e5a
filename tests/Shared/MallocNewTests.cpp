/*
 * Checks that the global operators new and delete, in their plain, sized, nothrow and aligned
 * forms, draw on the engine allocator. The proof is its count of live blocks, read before, during
 * and after a matching pair of calls. Allocations made during static initialisation and inside the
 * C++ library are covered as well.
 */
#include "MallocTestSupport.h"
#include <dlfcn.h>
#include <stdexcept>

using T = CMallocWindowsTest;

namespace {
// The size rounds up to 128, a multiple of the alignment. Being over-aligned, the type makes a new
// expression pick the overload that takes an alignment.
struct alignas(64) SWide
{
    char bytes[100];
};
}

// Allocations from static initialisers, before main and before the system
// object exists.
static void* gpEarlyBlock = gpMalloc->Malloc(100, "test");
static std::string* gpEarlyText = new std::string(100, 'e');

TEST(MallocNew, StaticInitialisersCanAllocate)
{
    // A request for 100 bytes is served from the 112-byte size class.
    EXPECT_EQ(gpMalloc->GetAllocSize(gpEarlyBlock), 112u);
    EXPECT_GE(gpMalloc->GetAllocSize(gpEarlyText), sizeof(std::string));
    EXPECT_EQ(*gpEarlyText, std::string(100, 'e'));
}

// Every form of operator new takes one block of the engine allocator and its
// delete gives it back. Counters are read with nothing else in between.
TEST(MallocNew, EveryFormGoesThroughTheAllocator)
{
    // Lambdas without captures convert to plain function pointers, so each row carries its
    // matching pair. The size is a lower bound for the block, and an align of 1 lets the remainder
    // check pass for any address.
    struct
    {
        const char* name;
        size_t size, align;
        void* (*make)();
        void (*drop)(void*);
    } cases[] = {
        {"new", 24, 1, [] { return operator new(24); }, [](void* p) { operator delete(p); }},
        {"new[]", 300, 1, [] { return operator new[](300); }, [](void* p) { operator delete[](p); }},
        {"sized delete", 40, 1, [] { return operator new(40); }, [](void* p) { operator delete(p, 40); }},
        {"sized delete[]", 40, 1, [] { return operator new[](40); }, [](void* p) { operator delete[](p, 40); }},
        {"nothrow", 50000, 1, [] { return operator new(50000, std::nothrow); },
         [](void* p) { operator delete(p, std::nothrow); }},
        {"nothrow[]", 7, 1, [] { return operator new[](7, std::nothrow); },
         [](void* p) { operator delete[](p, std::nothrow); }},
        {"aligned", 20, 64, [] { return operator new(20, std::align_val_t(64)); },
         [](void* p) { operator delete(p, std::align_val_t(64)); }},
        {"aligned[]", 1000, 4096, [] { return operator new[](1000, std::align_val_t(4096)); },
         [](void* p) { operator delete[](p, std::align_val_t(4096)); }},
        {"aligned sized", 48, 32, [] { return operator new(48, std::align_val_t(32)); },
         [](void* p) { operator delete(p, 48, std::align_val_t(32)); }},
        {"aligned sized[]", 100, 1 << 20, [] { return operator new[](100, std::align_val_t(1 << 20)); },
         [](void* p) { operator delete[](p, 100, std::align_val_t(1 << 20)); }},
        {"aligned nothrow", 10, 128, [] { return operator new(10, std::align_val_t(128), std::nothrow); },
         [](void* p) { operator delete(p, std::align_val_t(128), std::nothrow); }},
        {"aligned nothrow[]", 10, 256, [] { return operator new[](10, std::align_val_t(256), std::nothrow); },
         [](void* p) { operator delete[](p, std::align_val_t(256), std::nothrow); }},
        {"new of a wide type", sizeof(SWide), alignof(SWide), [] { return (void*)new SWide; },
         [](void* p) { delete (SWide*)p; }},
    };
    for (auto& c : cases)
    {
        size_t before = T::Allocs(*gpMalloc);
        void* p = c.make();
        size_t during = T::Allocs(*gpMalloc);
        // Asked while the block is live, and ahead of the checks below, which may allocate
        // themselves.
        size_t size = gpMalloc->GetAllocSize(p);
        c.drop(p);
        size_t after = T::Allocs(*gpMalloc);
        EXPECT_EQ(during, before + 1) << c.name;
        EXPECT_EQ(after, before) << c.name;
        EXPECT_GE(size, c.size) << c.name;
        EXPECT_EQ((uintptr_t)p % c.align, 0u) << c.name;
    }
}

TEST(MallocNew, SizeZeroGivesDistinctSmallBlocks)
{
    // The blocks are held together until the end, so distinct addresses are required of them.
    void* a = operator new(0);
    void* b = operator new(0);
    char* c = new char[0];
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(gpMalloc->GetAllocSize(a), 8u);
    operator delete(a);
    operator delete(b);
    delete[] c;
    delete (int*)nullptr; // ignored
}

// The run time's own code, compiled outside the engine, allocates through
// the engine's operators too: they are exported from the program.
TEST(MallocNew, TheRunTimeLibraryAllocatesThroughTheEngine)
{
    // The typed pointer selects the overload that takes a single size. The string looked up is the
    // mangled name of that operator on 64-bit Linux, and both must lead to one address.
    void* (*plain)(size_t) = &operator new;
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "_Znwm"), (void*)plain);

    std::string text(200, 'x');
    size_t before = T::Allocs(*gpMalloc);
    auto* error = new std::runtime_error(text); // copies the text inside libstdc++
    size_t during = T::Allocs(*gpMalloc);
    delete error;
    size_t after = T::Allocs(*gpMalloc);
    // One block holds the exception object, the other its own copy of the 200 characters; the
    // local string was allocated before the first reading.
    EXPECT_EQ(during, before + 2);
    EXPECT_EQ(after, before);
}
