// Small allocations: the engine allocator against the C heap.
// Run: build/tests/bench/MallocBench
#include <benchmark/benchmark.h>
#include <cstdlib>
#include "Shared/Export.h"
#include "Shared/Malloc/MallocWindows.h"

// The engine objects import these from the launcher.
NORVA_EXPORT char* EXEget_lpCmdLine() { static char line[1] = ""; return line; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }

static void* EngineAlloc(size_t n) { return gpMalloc->Malloc(n, "bench"); }
static void EngineFree(void* p) { gpMalloc->Free(p); }
static void* HeapAlloc(size_t n) { return malloc(n); }
static void HeapFree(void* p) { free(p); }

// One block allocated and freed again, beside a block that keeps the pool.
template <void* (*Alloc)(size_t), void (*Release)(void*)>
static void BM_Pair(benchmark::State& state)
{
    size_t size = (size_t)state.range(0);
    void* keep = Alloc(size);
    for (auto _ : state)
    {
        void* p = Alloc(size);
        benchmark::DoNotOptimize(p);
        Release(p);
    }
    Release(keep);
}

// 1024 blocks of mixed small sizes, then all freed. With "kept", one block of
// every size stays allocated, so the engine's pools live on between rounds
// (else each round makes and releases its pools).
template <void* (*Alloc)(size_t), void (*Release)(void*), bool Kept>
static void BM_Batch(benchmark::State& state)
{
    size_t top = (size_t)state.range(0);
    static void* kept[4096];
    for (size_t i = 0; Kept && i < top; i++)
        kept[i] = Alloc(i + 1);
    void* blocks[1024];
    for (auto _ : state)
    {
        for (int i = 0; i < 1024; i++)
            blocks[i] = Alloc((size_t)(i * 37) % top + 1);
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < 1024; i++)
            Release(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
    for (size_t i = 0; Kept && i < top; i++)
        Release(kept[i]);
}

BENCHMARK_TEMPLATE(BM_Pair, EngineAlloc, EngineFree)->Arg(8)->Arg(64)->Arg(1024)->Arg(32768);
BENCHMARK_TEMPLATE(BM_Pair, HeapAlloc, HeapFree)->Arg(8)->Arg(64)->Arg(1024)->Arg(32768);
BENCHMARK_TEMPLATE(BM_Batch, EngineAlloc, EngineFree, false)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_TEMPLATE(BM_Batch, EngineAlloc, EngineFree, true)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_TEMPLATE(BM_Batch, HeapAlloc, HeapFree, false)->Arg(64)->Arg(512)->Arg(4096);

BENCHMARK_MAIN();
