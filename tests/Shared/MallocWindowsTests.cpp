/*
 * Exercises the engine's allocator from outside: block sizes and addresses, reallocation,
 * statistics, the printed report, heap checking, fatal errors, and use across threads and forks.
 * Small requests, up to 32768 bytes, share pools cut into equal blocks, while larger ones get a
 * region of their own. Where the fixture keeps no spare pools, system bytes falling to zero show
 * that regions really went back. Fatal errors are caught as text through a capture object, so a
 * test can go on after one.
 */
#include "MallocTestSupport.h"
#include <gmock/gmock.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <thread>
#include <sys/mman.h>
#include <unistd.h>
#include "ChildRun.h"

using testing::HasSubstr;
using T = CMallocWindowsTest;

// Does not need a power of two: 40000 in steps of 4096 gives 40960.
static size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// Asks the kernel about the page without touching it, so an address already given back can be
// tested: mincore fails on an unmapped page. It wants a page-aligned address, which the mask
// yields because page sizes are powers of two.
static bool IsMapped(const void* p)
{
    unsigned char v;
    uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    return mincore((void*)((uintptr_t)p & ~(page - 1)), 1, &v) == 0;
}

TEST_F(MallocFresh, RequestsGoToTheirSizeClass)
{
    // Each pair is the request and the size it really gets. Requests round up to the next class,
    // so 9 takes 10 and 28673 takes 32768; above 32768 the exact size is reported.
    struct { size_t size, block; } cases[] = {
        {0, 8}, {1, 8}, {8, 8}, {9, 10}, {10, 10}, {11, 12}, {13, 14}, {15, 16}, {17, 20},
        {100, 112}, {28672, 28672}, {28673, 32768}, {32768, 32768}, {32769, 32769}, {40000, 40000},
    };
    for (auto& c : cases)
    {
        void* p = m->Malloc(c.size, "test");
        EXPECT_EQ(m->GetAllocSize(p), c.block) << c.size;
        m->Free(p);
    }
    EXPECT_EQ(m->GetAllocSize(nullptr), 0u);
    EXPECT_EQ(T::Allocs(*m), 0u);
    EXPECT_EQ(T::Os(*m), 0u);
}

// The first block of a fresh pool is the last block that fits its region,
// for every one of the 49 classes.
TEST_F(MallocFresh, FirstBlockOfEachClassLiesAtTheEndOfItsRegion)
{
    for (int i = 0; i < 49; i++)
    {
        // Four classes per power of two: i = 0 to 3 give 8, 10, 12 and 14, i = 4 gives 4 << 2 =
        // 16, and i = 48 gives 4 << 13 = 32768.
        unsigned block = ((i % 4) + 4) << (i / 4 + 1);
        void* p = m->Malloc(block, "test");
        EXPECT_EQ(m->GetAllocSize(p), block);
        // For 10-byte blocks 6553 fit, so the first one handed out lies at 6552 * 10 = 65520; the
        // 6 bytes left over at the end of the slot belong to no block.
        EXPECT_EQ(SlotOffset(p), (65536 / block - 1) * block) << block;
        EXPECT_EQ(T::Os(*m), RoundUp(65536 / block * block, T::PageSize(*m))) << block;
        m->Free(p);
    }
    EXPECT_EQ(T::Os(*m), 0u);
}

TEST_F(MallocFresh, BlocksAreTakenFromTheEndOfAFreeEntry)
{
    void* a = m->Malloc(8, "test");
    void* b = m->Malloc(8, "test");
    EXPECT_EQ(SlotOffset(a), 65528u);
    EXPECT_EQ(SlotOffset(b), 65520u);
    EXPECT_EQ((uintptr_t)a >> 16, (uintptr_t)b >> 16);
    // A freed block heads the free list and is handed out next.
    m->Free(a);
    EXPECT_EQ(m->Malloc(8, "test"), a);
    m->Free(a);
    m->Free(b);
}

TEST_F(MallocFresh, FullPoolsMoveAsideAndEmptyPoolsGoBackToTheSystem)
{
    std::vector<void*> blocks;
    // 8192 blocks of 8 bytes fill the 65536 bytes of one pool exactly. They are taken downwards,
    // which is why the last one sits at offset 0.
    for (int i = 0; i < 8192; i++)
        blocks.push_back(m->Malloc(8, "test"));
    uintptr_t first = (uintptr_t)blocks[0] >> 16;
    for (void* p : blocks)
        ASSERT_EQ((uintptr_t)p >> 16, first);
    EXPECT_EQ(SlotOffset(blocks.back()), 0u);
    EXPECT_EQ(T::Os(*m), 65536u);
    // The pool is exhausted: the next block opens a second one.
    blocks.push_back(m->Malloc(8, "test"));
    EXPECT_NE((uintptr_t)blocks.back() >> 16, first);
    EXPECT_EQ(T::Os(*m), 2 * 65536u);
    m->HeapCheck();
    // A block freed in the exhausted pool makes it available again.
    m->Free(blocks[100]);
    m->HeapCheck();
    EXPECT_EQ(m->Malloc(8, "test"), blocks[100]);
    m->HeapCheck();

    void* second = blocks.back();
    // Taken out of the list so that the loop below does not free it a second time.
    blocks.pop_back();
    m->Free(second);
    EXPECT_FALSE(IsMapped(second));
    EXPECT_EQ(T::Os(*m), 65536u);
    for (void* p : blocks)
        m->Free(p);
    EXPECT_FALSE(IsMapped(blocks[0]));
    EXPECT_EQ(T::Os(*m), 0u);
    EXPECT_EQ(T::Used(*m), 0u);
    m->HeapCheck();
}

TEST_F(MallocFresh, ReallocKeepsTheBlockOnlyWhereItFits)
{
    size_t page = T::PageSize(*m);
    // A small block stays only while the new size belongs to the same class: 10 to 9 stays, 10 to
    // 8 moves although it would fit. A region of its own stays as long as its mapped pages hold
    // the new size, even down to 100 bytes. Two rows derive their limits from the page size, which
    // is known only at run time.
    struct { size_t from, to; bool same; } cases[] = {
        {8, 8, true}, {8, 1, true}, {8, 9, false}, {10, 9, true}, {9, 10, true}, {10, 8, false},
        {11, 12, true}, {32768, 32769, false}, {32769, 32768, true},
        {40000, 40960, 40960 <= RoundUp(40000, page)}, {40000, RoundUp(40000, page) + 1, false},
        {40000, 100, true}, {100, 40000, false},
    };
    for (auto& c : cases)
    {
        unsigned char* p = (unsigned char*)m->Malloc(c.from, "test");
        size_t keep = std::min(c.from, c.to);
        for (size_t i = 0; i < keep; i++)
            p[i] = (unsigned char)(i * 7 + 1);
        unsigned char* q = (unsigned char*)m->Realloc(p, c.to, "test");
        EXPECT_EQ(q == p, c.same) << c.from << " -> " << c.to;
        EXPECT_GE(m->GetAllocSize(q), c.to);
        // Mismatches are counted so that a damaged block gives one failure, not one per byte.
        size_t bad = 0;
        for (size_t i = 0; i < keep; i++)
            bad += q[i] != (unsigned char)(i * 7 + 1);
        EXPECT_EQ(bad, 0u) << c.from << " -> " << c.to;
        m->Free(q);
        EXPECT_EQ(T::Allocs(*m), 0u);
        EXPECT_EQ(T::Used(*m), 0u) << c.from << " -> " << c.to;
    }
    EXPECT_EQ(T::Os(*m), 0u);
}

TEST_F(MallocFresh, ReallocOfNullAndToZero)
{
    EXPECT_EQ(m->Realloc(nullptr, 0, "test"), nullptr);
    EXPECT_EQ(T::TotalAllocs(*m), 0u);
    void* p = m->Realloc(nullptr, 16, "test");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(T::Allocs(*m), 1u);
    EXPECT_EQ(m->Realloc(p, 0, "test"), nullptr);
    EXPECT_EQ(T::Allocs(*m), 0u);
    EXPECT_EQ(T::Os(*m), 0u);
}

TEST_F(MallocFresh, StatisticsCountBlocksRegionsAndPeaks)
{
    size_t page = T::PageSize(*m);
    void* a = m->Malloc(9, "test");
    EXPECT_EQ(T::Used(*m), 10u);
    // The region covers whole blocks only: 65536 / 10 = 6553 blocks, or 65530 bytes, rounded up to
    // pages.
    EXPECT_EQ(T::Os(*m), RoundUp(65530, page));
    void* b = m->Malloc(40000, "test");
    EXPECT_EQ(T::Used(*m), 40010u);
    EXPECT_EQ(T::Os(*m), RoundUp(65530, page) + RoundUp(40000, page));
    EXPECT_EQ(T::Allocs(*m), 2u);
    // Growing a region in place counts the new size.
    b = m->Realloc(b, RoundUp(40000, page), "test");
    EXPECT_EQ(T::Used(*m), 10 + RoundUp(40000, page));
    m->Free(a);
    m->Free(b);
    EXPECT_EQ(T::Used(*m), 0u);
    EXPECT_EQ(T::Os(*m), 0u);
    EXPECT_EQ(T::Allocs(*m), 0u);
    // Still 2, because the reallocation in place made no new block.
    EXPECT_EQ(T::TotalAllocs(*m), 2u);
    EXPECT_EQ(T::UsedPeak(*m), 10 + RoundUp(40000, page));
    EXPECT_EQ(T::OsPeak(*m), RoundUp(65530, page) + RoundUp(40000, page));
}

TEST_F(MallocFresh, RegionsStartOn64KBoundaries)
{
    std::vector<void*> blocks;
    size_t sizes[] = {32769, 65536, 65537, 100000, 1 << 20, 3 << 20, 5000, 32768, 123457};
    for (int round = 0; round < 8; round++)
        for (size_t s : sizes)
        {
            void* p = m->Malloc(s, "test");
            blocks.push_back(p);
            if (s > 32768)
            {
                EXPECT_EQ(SlotOffset(p), 0u) << s;
            }
            // Writing the full length would fault if part of the block were not mapped.
            memset(p, 0xAB, s);
        }
    for (void* p : blocks)
        m->Free(p);
    EXPECT_EQ(T::Os(*m), 0u);
}

TEST_F(MallocFresh, AlignedBlocks)
{
    // Size alone does not give alignment: the first 24-byte block of a pool lies at 2729 * 24 =
    // 65496, which is 8 past a multiple of 16. The later rows go beyond 64 KB, which slot
    // boundaries cannot supply by themselves.
    struct { size_t size, align; } cases[] = {
        {0, 16}, {1, 16}, {20, 16}, {24, 16}, {48, 32}, {100, 64}, {1000, 4096}, {10, 32768},
        {40000, 65536}, {100, 1 << 20}, {1 << 20, 1 << 21},
    };
    for (auto& c : cases)
    {
        void* p = m->MallocAligned(c.size, c.align, "test");
        EXPECT_EQ((uintptr_t)p % c.align, 0u) << c.size << " / " << c.align;
        EXPECT_GE(m->GetAllocSize(p), c.size);
        memset(p, 1, c.size);
        m->Free(p);
    }
    EXPECT_EQ(T::Allocs(*m), 0u);
    EXPECT_EQ(T::Used(*m), 0u);
    EXPECT_EQ(T::Os(*m), 0u);
}

static std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line + "\n");
    return lines;
}

TEST_F(MallocFresh, ReportOfAnEmptyAllocator)
{
    CCaptureSystem sys;
    m->DumpAllocs();
    auto lines = Lines(sys.mfTextOf(4));
    // Six heading lines, one line for each of the 49 classes and one for the total.
    ASSERT_EQ(lines.size(), 56u);
    EXPECT_EQ(lines[0], "Memory Allocation Status\n");
    EXPECT_EQ(lines[1], "Curr Memory  0.000M /  0.000M\n");
    EXPECT_EQ(lines[2], "Peak Memory  0.000M /  0.000M\n");
    EXPECT_EQ(lines[3], "Allocs           0 Current /      0 Total\n");
    EXPECT_EQ(lines[4], "Block Size Num Pools Cur Allocs Total Allocs Mem Used Mem Waste Efficiency\n");
    EXPECT_EQ(lines[5], "---------- --------- ---------- ------------ -------- --------- ----------\n");
    EXPECT_EQ(lines[6], "         8         0          0           0K       0K        0K    100.00%\n");
    EXPECT_EQ(lines[7], "        10         0          0           0K       0K        0K    100.00%\n");
    EXPECT_EQ(lines[53], "     28672         0          0           0K       0K        0K    100.00%\n");
    EXPECT_EQ(lines[54], "     32768         0          0           0K       0K        0K    100.00%\n");
    EXPECT_EQ(lines[55], "BlkOverall         0          0           0K       0K        0K    100.00%\n");
    for (int i = 6; i < 55; i++)
        EXPECT_THAT(lines[i], testing::EndsWith("    100.00%\n")) << i;
}

TEST_F(MallocFresh, ReportCountsPoolsBlocksAndWaste)
{
    void* one = m->Malloc(8, "test");
    std::vector<void*> full;
    for (int i = 0; i < 6553; i++)
        full.push_back(m->Malloc(10, "test"));
    void* big = m->Malloc(100000, "test");
    {
        CCaptureSystem sys;
        m->DumpAllocs();
        auto lines = Lines(sys.mfTextOf(4));
        ASSERT_EQ(lines.size(), 56u);
        // In use are 8 + 65530 + 100000 = 165538 bytes, or 0.158M. With 4 KB pages the system gave
        // 65536 + 65536 + 102400 = 233472 bytes, or 0.223M.
        EXPECT_EQ(lines[1], "Curr Memory  0.158M /  0.223M\n");
        EXPECT_EQ(lines[3], "Allocs        6555 Current /   6555 Total\n");
        // The percentage is pool bytes over pool bytes plus waste: 65536 / (65536 + 65528) gives
        // 50%, and for the total 131066 / (131066 + 65528) gives 66.67%. The K columns cut off
        // fractions, so 65528 bytes print as 63K.
        EXPECT_EQ(lines[6], "         8         1          1           0K      64K       63K     50.00%\n");
        EXPECT_EQ(lines[7], "        10         1       6553           0K      63K        0K    100.00%\n");
        EXPECT_EQ(lines[8], "        12         0          0           0K       0K        0K    100.00%\n");
        EXPECT_EQ(lines[55], "BlkOverall         2       6554           0K     127K       63K     66.67%\n");
    }
    m->Free(one);
    m->Free(big);
    for (void* p : full)
        m->Free(p);
    CCaptureSystem sys;
    m->DumpAllocs();
    auto lines = Lines(sys.mfTextOf(4));
    ASSERT_EQ(lines.size(), 56u);
    EXPECT_EQ(lines[1], "Curr Memory  0.000M /  0.000M\n");
    EXPECT_EQ(lines[2], "Peak Memory  0.158M /  0.223M\n");
    EXPECT_EQ(lines[3], "Allocs           0 Current /   6555 Total\n");
    EXPECT_EQ(lines[6], "         8         0          0           0K       0K        0K    100.00%\n");
}

TEST_F(MallocFresh, HeapCheckFindsAFreeListWrittenAfterFree)
{
    void* a = m->Malloc(16, "test");
    void* b = m->Malloc(16, "test");
    void* c = m->Malloc(16, "test");
    m->HeapCheck();
    // The neighbours stay allocated, so the pool keeps its region and the write below lands in
    // mapped memory.
    m->Free(b);
    memset(b, 0, 16);
    CCaptureSystem sys;
    std::string text = FatalText([&] { m->HeapCheck(); });
    EXPECT_THAT(text, testing::MatchesRegex("Assert: Norva fatal error <Free->Blocks>0>\\. "
                                            "Module: <Shared/Malloc/MallocWindows>\\. Line: [0-9]+"));
    EXPECT_EQ(sys.mHistory, std::vector<std::string>{"CMallocWindows::HeapCheck"});
    (void)a;
    (void)c;
}

// A free list that loops back on itself or leaves the pool ends the check
// with an assertion instead of a hang or a stray read.
TEST_F(MallocFresh, HeapCheckStopsAtABrokenLink)
{
    // Stays allocated to hold the pool's region while the other two are free.
    void* keep = m->Malloc(16, "test");
    void* a = m->Malloc(16, "test");
    void* b = m->Malloc(16, "test");
    m->Free(b);
    m->Free(a); // a's entry links to b's
    unsigned char savedA[16], savedB[16];
    memcpy(savedA, a, 16);
    memcpy(savedB, b, 16);
    CCaptureSystem sys;
    memcpy(b, a, 16); // b links to b: a loop
    // The copied link leads back to the same entry, so the walk has no end of its own. Counting
    // stops it: more entries than the pool has blocks can only mean a loop.
    EXPECT_THAT(FatalText([&] { m->HeapCheck(); }), HasSubstr("<++Entries<=Pool->Bytes/Table->BlockSize>"));
    memset(a, 0xF1, 16); // odd offset, count kept positive
    EXPECT_THAT(FatalText([&] { m->HeapCheck(); }), HasSubstr("<Free->Next==NO_FREE||"));
    // Both entries are put back before the last check and the last free, which need a whole list
    // again.
    memcpy(a, savedA, 16);
    memcpy(b, savedB, 16);
    m->HeapCheck();
    m->Free(keep);
}

TEST_F(MallocFresh, CallerErrorsAreFatalAssertions)
{
    // This address lies in no region of the allocator, so the record looked up for it holds zero
    // bytes.
    int onStack = 0;
    void* big = m->Malloc(50000, "test");
    struct { const char* name; std::function<void()> call; const char* expr; } cases[] = {
        {"free of null", [&] { m->Free(nullptr); }, "<Ptr>"},
        {"free of a foreign block", [&] { m->Free(&onStack); }, "<Pool->Bytes!=0>"},
        {"free inside a region", [&] { m->Free((char*)big + 16); }, "<!((uintptr_t)Ptr&65535)>"},
        {"realloc of a foreign block", [&] { m->Realloc(&onStack, 10, "test"); }, "<Pool->Bytes!=0>"},
        {"size of a foreign block", [&] { m->GetAllocSize(&onStack); }, "<Pool->Bytes!=0>"},
        {"second init", [&] { m->Init(); }, "<!MemInit>"},
    };
    CCaptureSystem sys;
    for (auto& c : cases)
    {
        std::string text = FatalText(c.call);
        EXPECT_THAT(text, HasSubstr(std::string("Assert: Norva fatal error ") + c.expr)) << c.name;
        EXPECT_THAT(text, HasSubstr(". Module: <Shared/Malloc/MallocWindows>. Line: ")) << c.name;
    }
    m->Free(big);
    EXPECT_EQ(T::Os(*m), 0u);
}

TEST_F(MallocFresh, ReallocNamesItsBlockInTheHistory)
{
    int onStack = 0;
    CCaptureSystem sys;
    FatalText([&] { m->Realloc(&onStack, 100, "sizebuf"); });
    ASSERT_EQ(sys.mHistory.size(), 2u);
    EXPECT_EQ(sys.mHistory[0], "CMallocWindows::Realloc");
    char expect[64];
    snprintf(expect, sizeof expect, "%08zX 100 sizebuf", (size_t)(uintptr_t)&onStack);
    EXPECT_EQ(sys.mHistory[1], expect);
    // The width of 8 in the format is a minimum and cuts nothing. The position of the first space
    // equals the number of hex digits, so more than 8 shows that the upper half was printed.
    EXPECT_GT(sys.mHistory[1].find(' '), 8u); // the whole 64-bit address
}

TEST_F(MallocFresh, OutOfMemoryIsFatal)
{
    CCaptureSystem sys;
    // The first size is far more than can be mapped; the second would wrap round to a tiny value
    // if it were simply rounded up to pages.
    for (size_t size : {(size_t)1 << 62, ~(size_t)0})
    {
        sys.mHistory.clear();
        EXPECT_EQ(FatalText([&] { m->Malloc(size, "test"); }), "OutOfMemory");
        EXPECT_EQ(sys.mHistory, (std::vector<std::string>{"OutOfMemory", "CMallocWindows::Malloc"}));
    }
}

TEST(MallocFatal, WithoutASystemObjectGoesToStandardError)
{
    // The statement runs in a child process, so clearing the pointer there leaves this process's
    // system object alone.
    EXPECT_EXIT(
        {
            gpSystem = nullptr;
            gpMalloc->Free(nullptr);
        },
        testing::ExitedWithCode(1),
        "Assert: Norva fatal error <Ptr>\\. Module: <Shared/Malloc/MallocWindows>\\. Line: [0-9]+");
}

// Threads share the global allocator; blocks carry a pattern that must
// survive until they are freed.
TEST(MallocThreads, ConcurrentAllocationsKeepTheHeapWhole)
{
    // The generator is seeded per thread, so each thread goes through the same steps on every run.
    // A slot found full is checked and freed, an empty one is filled.
    auto work = [](unsigned seed, int* bad) {
        void* live[64] = {};
        size_t size[64] = {};
        for (int n = 0; n < 20000; n++)
        {
            seed = seed * 1103515245 + 12345;
            int slot = (seed >> 8) & 63;
            if (live[slot])
            {
                unsigned char* p = (unsigned char*)live[slot];
                *bad += p[0] != (unsigned char)slot || p[size[slot] - 1] != (unsigned char)slot;
                // The parity here is unrelated to the one at allocation, so a block from new may
                // end in Free and the other way round. That works only because both lead to the
                // same allocator.
                if (n & 1)
                    gpMalloc->Free(p);
                else
                    delete[] (unsigned char*)p;
                live[slot] = nullptr;
            }
            else
            {
                size[slot] = (seed >> 16) % 3000 + 1;
                // True for slots 0, 16, 32 and 48, since these bits are the low four of the slot
                // number; the added 40000 lifts the size past the pool limit of 32768.
                if ((seed & 0xF00) == 0)
                    size[slot] += 40000;
                live[slot] = (n & 1) ? gpMalloc->Malloc(size[slot], "test") : new unsigned char[size[slot]];
                memset(live[slot], slot, size[slot]);
            }
        }
        for (int i = 0; i < 64; i++)
            if (live[i])
                gpMalloc->Free(live[i]);
    };
    int bad[4] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; i++)
        threads.emplace_back(work, 17u + i, &bad[i]);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(bad[0] + bad[1] + bad[2] + bad[3], 0);
    gpMalloc->HeapCheck();
}

// A fork copies the allocator's lock as it stands. A child forked while
// another thread held it has no thread that could let it go, and its first
// allocation (a test harness's, between fork and exec) must not wait for
// it: the fork waits for the lock instead. Here a thread holds the lock in a
// fatal error's report until the fork is through, or for a second after it
// began (a fork that waits for the lock goes on then).
static std::atomic<int> gnForkStage{ 0 }; // 1: a fork began, 2: it is through, 3: forks after the test
// Guards changes of the stage, so a waiter cannot miss one between its test and its sleep. The
// stage itself is atomic because the fork handler reads it without the mutex.
static std::mutex              gForkStageMutex;
static std::condition_variable gForkStageMoved;

static void SetForkStage(int stage)
{
    {
        std::lock_guard<std::mutex> hold(gForkStageMutex);
        gnForkStage = stage;
    }
    gForkStageMoved.notify_all();
}

// Parks the failing thread inside its fatal report, and with it the lock it holds at that point,
// until the fork has had its chance.
class CHoldingSystem : public CCaptureSystem
{
public:
    std::atomic<bool> mbHolding{ false };
    [[noreturn]] void mfFatal(const char*, ...) override
    {
        mbHolding = true;
        mbHolding.notify_all();
        {
            std::unique_lock<std::mutex> hold(gForkStageMutex);
            gForkStageMoved.wait(hold, [] { return gnForkStage != 0; });
            // A fork that waits for the lock cannot reach stage 2 before this thread moves on, so
            // the time limit is what ends this wait; without it the two would wait for each other.
            gForkStageMoved.wait_for(hold, std::chrono::seconds(1), [] { return gnForkStage == 2; });
        }
        CCaptureSystem::mfFatal("%s", "held");
    }
};

TEST_F(MallocFresh, AChildForkedWhileAnotherThreadHoldsTheLockAllocates)
{
    // Fork handlers registered later run their preparation first: this one
    // sees the fork begin before the allocator's waits for the lock.
    static std::once_flag once;
    // Fork handlers cannot be taken back, so they are registered once even if the test is
    // repeated. The check for stage 0 keeps the handler from acting on later forks.
    std::call_once(once, [] { pthread_atfork([] { if (gnForkStage == 0) SetForkStage(1); }, nullptr, nullptr); });
    SetForkStage(0);
    CHoldingSystem sys;
    std::string fatal;
    std::thread holder([&] { fatal = FatalText([&] { m->Free(nullptr); }); });
    // Returns once the holder is inside its report, so the fork below meets a held lock.
    sys.mbHolding.wait(false);
    pid_t child = fork();
    if (child == 0)
    {
        // Allocates through the global operators, then leaves by _exit, which skips destructors
        // and exit handlers; the holder thread does not exist in this process.
        char* p = new char[100];
        p[99] = 1;
        delete[] p;
        _exit(0);
    }
    SetForkStage(2);
    // The holder writes the captured text, so it may be read only after the join.
    holder.join();
    EXPECT_EQ(fatal, "held");
    ASSERT_GT(child, 0);
    EXPECT_EQ(WaitChild(child, 30), 0) << "the child waited for a lock no thread of its own holds";
    SetForkStage(3);   // the death tests' forks leave it alone
}

TEST_F(MallocFresh, BlocksFreedOnAnotherThread)
{
    std::vector<void*> mine, theirs;
    for (int i = 0; i < 1000; i++)
        mine.push_back(m->Malloc(i % 200 + 1, "test"));
    // Joining at once hands both vectors over without a lock, as the two threads do not touch them
    // at the same time.
    std::thread([&] {
        for (void* p : mine)
            m->Free(p);
        for (int i = 0; i < 1000; i++)
            theirs.push_back(m->Malloc(i % 300 + 1, "test"));
    }).join();
    for (void* p : theirs)
        m->Free(p);
    EXPECT_EQ(T::Allocs(*m), 0u);
    EXPECT_EQ(T::Os(*m), 0u);
    m->HeapCheck();
}

TEST_F(MallocSpare, AnEmptiedPoolIsKeptAndItsBlocksReused)
{
    void* a = m->Malloc(100, "test");
    size_t os = T::Os(*m);
    m->Free(a);
    // The region stays mapped and counted, whole again: the next block of
    // the class is the same first block, without a new region.
    EXPECT_TRUE(IsMapped(a));
    EXPECT_EQ(T::Os(*m), os);
    // A kept pool counts as spare and as system memory at once, but not as used.
    EXPECT_EQ(T::Spare(*m), os);
    EXPECT_EQ(T::Used(*m), 0u);
    void* b = m->Malloc(100, "test");
    EXPECT_EQ(b, a);
    EXPECT_EQ(T::Spare(*m), 0u);
    EXPECT_EQ(T::OsPeak(*m), os);
    m->Free(b);
    m->HeapCheck();
}

TEST_F(MallocSpare, PoolsPastTheBudgetGoBackToTheSystem)
{
    // Two full 8-byte pools and 4 MB of 32 KB pools: emptied in turn, the
    // ones past the budget are released and the kept ones fit in it.
    std::vector<void*> blocks;
    for (int i = 0; i < 8192 * 2; i++)
        blocks.push_back(m->Malloc(8, "test"));
    // A pool holds two blocks of 32768, so these make 80 pools.
    for (int i = 0; i < 160; i++)
        blocks.push_back(m->Malloc(32768, "test"));
    for (void* p : blocks)
        m->Free(p);
    EXPECT_LE(T::Spare(*m), T::SpareMax);
    EXPECT_GT(T::Spare(*m), 0u);
    EXPECT_EQ(T::Os(*m), T::Spare(*m));
    // This block was freed last, in the last pool to empty, when the budget was already spent.
    EXPECT_FALSE(IsMapped(blocks.back()));
    EXPECT_EQ(T::Used(*m), 0u);
    m->HeapCheck();
    // Blocks after that come from the kept pools first.
    size_t os = T::Os(*m);
    // The 8-byte pools were emptied first, while there was still budget to keep them, so this
    // block needs no new region.
    void* p = m->Malloc(8, "test");
    EXPECT_EQ(T::Os(*m), os);
    m->Free(p);
}
