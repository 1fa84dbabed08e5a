// Processor exceptions: fault signals become exception records for the
// unhandled-exception filter, which runs on a stack of its own.
#include "Platform/Win32/Win32.h"
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

// Turns four fault signals into an exception record and hands it to the one filter that is set.
// The first filter that is not null makes the signal stack, notes the thread's stack bounds and
// hooks the signals; null puts the default actions back. On a fault the handler starts a watchdog,
// fills the static record and calls the filter, whose answer either ends the process or lets the
// fault repeat unhandled.
static LPTOP_LEVEL_EXCEPTION_FILTER gpfnFilter = nullptr;
static bool gbInstalled = false;
static bool gbAltStack = false;
static volatile sig_atomic_t gnInFault = 0;
static char* gpStackLow = nullptr;      // lowest address the main stack may reach
// Static, so building a report needs no allocation inside the signal handler.
static EXCEPTION_RECORD gRecord;
static EXCEPTION_POINTERS gPointers;

static const size_t kAltStackSize = 256 * 1024;
static const size_t kGuardZone = 1024 * 1024;  // gap below the stack plus slack
static const unsigned kWatchdogSeconds = 30;
static const int kFaultSignals[] = { SIGSEGV, SIGILL, SIGFPE, SIGBUS };

DWORD ExceptionCodeFromSignal(int sig, int code)
{
    switch (sig)
    {
    case SIGSEGV: return EXCEPTION_ACCESS_VIOLATION;
    case SIGILL:  return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGBUS:  return code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR;
    case SIGFPE:
        switch (code)
        {
        case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTINV: return EXCEPTION_FLT_INVALID_OPERATION;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTSUB: return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        }
        return 0;
    }
    return 0;
}

static void Watchdog(int)
{
    _exit(1);
}

// A memory fault just below the stack pointer, or at the lowest reach of the
// stack, is its overflow: stack memory above that is always there.
static bool IsStackOverflow(const char* addr, const char* sp)
{
    // With sp at 0x100000, fault addresses 0xF0000 to 0x1000FF count as overflow: 64 KiB below the
    // pointer to just under 256 bytes above it.
    if (sp && addr < sp + 256 && addr + 64 * 1024 >= sp)
        return true;
    // Null means that the bounds could not be read, and only the test above applies.
    if (!gpStackLow)
        return false;
    const char* lo = gpStackLow - kGuardZone;
    const char* hi = gpStackLow + 64 * 1024;
    // Either the address or the stack pointer in the zone is enough. The zone runs from 1 MiB
    // below the low end to 64 KiB above it.
    return (addr >= lo && addr < hi) || (sp >= lo && sp < hi);
}

static void FaultHandler(int sig, siginfo_t* si, void* context)
{
    // A second fault, for instance inside the filter, ends the process instead of recursing. _exit
    // skips exit handlers and stream flushing, which must not run in a signal handler.
    if (gnInFault)
        _exit(1);
    gnInFault = 1;
    // A report that hangs (a fault inside a lock it needs) still ends.
    signal(SIGALRM, Watchdog);
    alarm(kWatchdogSeconds);

    ucontext_t* uc = (ucontext_t*)context;
    void* ip = nullptr;
    const char* sp = nullptr;
#if defined(__x86_64__)
    ip = (void*)uc->uc_mcontext.gregs[REG_RIP];
    sp = (const char*)uc->uc_mcontext.gregs[REG_RSP];
#elif defined(__aarch64__)
    ip = (void*)uc->uc_mcontext.pc;
    sp = (const char*)uc->uc_mcontext.sp;
#endif
    memset(&gRecord, 0, sizeof gRecord);
    gRecord.ExceptionCode = ExceptionCodeFromSignal(sig, si->si_code);
    // On processors without a case above ip stays null, and the address given with the signal
    // takes its place.
    gRecord.ExceptionAddress = ip ? ip : si->si_addr;
    if (sig == SIGSEGV || sig == SIGBUS)
    {
        gRecord.NumberParameters = 2;
        // Element 0 stays 0 from the memset; element 1 carries the address that was touched.
        gRecord.ExceptionInformation[1] = (uintptr_t)si->si_addr;
        if (sig == SIGSEGV && IsStackOverflow((const char*)si->si_addr, sp))
            gRecord.ExceptionCode = EXCEPTION_STACK_OVERFLOW;
    }
    gPointers.ExceptionRecord = &gRecord;
    gPointers.ContextRecord = context;

    LPTOP_LEVEL_EXCEPTION_FILTER filter = gpfnFilter;
    if (filter && filter(&gPointers) == EXCEPTION_EXECUTE_HANDLER)
        _exit(1);

    // Nobody handles it: the default action, once the fault repeats.
    alarm(0);
    gnInFault = 0;
    // Returning runs the faulting instruction again, and the process now dies by the original
    // signal. The alarm is off by then, so the watchdog cannot cut in.
    signal(sig, SIG_DFL);
}

static void Install()
{
    // After a stack overflow the ordinary stack has no room for a handler. This stack and the
    // bounds read below are those of the calling thread, and the stack is kept when the filter is
    // removed.
    if (!gbAltStack)
    {
        stack_t ss;
        memset(&ss, 0, sizeof ss);
        void* mem = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // Giving up leaves gbInstalled false, so the next filter set tries again.
        if (mem == MAP_FAILED)
            return;
        ss.ss_sp = mem;
        ss.ss_size = kAltStackSize;
        if (sigaltstack(&ss, nullptr) != 0)
        {
            munmap(mem, kAltStackSize);
            return;
        }
        gbAltStack = true;
    }

    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0)
    {
        void* addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0)
            gpStackLow = (char*)addr;
        pthread_attr_destroy(&attr);
    }

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = FaultHandler;
    // SA_ONSTACK selects the separate stack, SA_SIGINFO supplies address and registers, and
    // SA_NODEFER lets a fault inside the filter come back to the handler, where gnInFault catches
    // it.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int sig : kFaultSignals)
        sigaction(sig, &sa, nullptr);
    gbInstalled = true;
}

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter)
{
    LPTOP_LEVEL_EXCEPTION_FILTER old = gpfnFilter;
    gpfnFilter = filter;
    // Replacing one filter by another changes only the pointer; the signals stay hooked.
    if (filter && !gbInstalled)
        Install();
    else if (!filter && gbInstalled)
    {
        for (int sig : kFaultSignals)
            signal(sig, SIG_DFL);
        gbInstalled = false;
    }
    return old;
}
