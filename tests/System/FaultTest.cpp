/*
 * Checks how processor faults become exception codes and a critical report. The first test calls
 * the mapping directly; the others raise real faults in death-test children, since each ends its
 * process. Report installs the filter and pushes a history entry before faulting, and the parent
 * matches the exit code and error output against the pattern from Expect.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include "Engine/App/EngineMain.h"
#include "System/Win32/SystemDriver.h"

using testing::ContainsRegex;
using testing::HasSubstr;

TEST(Fault, SignalCodesMapToExceptionCodes)
{
    // Both SIGSEGV codes share one result, as do both SIGILL codes, while for SIGFPE and SIGBUS
    // the signal's code decides.
    struct { int sig; int code; DWORD expect; } cases[] = {
        { SIGSEGV, SEGV_MAPERR, 0xC0000005u }, { SIGSEGV, SEGV_ACCERR, 0xC0000005u },
        { SIGILL, ILL_ILLOPN, 0xC000001Du },   { SIGILL, ILL_PRVOPC, 0xC000001Du },
        { SIGFPE, FPE_INTDIV, 0xC0000094u },   { SIGFPE, FPE_INTOVF, 0xC0000095u },
        { SIGFPE, FPE_FLTDIV, 0xC000008Eu },   { SIGFPE, FPE_FLTRES, 0xC000008Fu },
        { SIGFPE, FPE_FLTINV, 0xC0000090u },   { SIGFPE, FPE_FLTOVF, 0xC0000091u },
        { SIGFPE, FPE_FLTUND, 0xC0000093u },
        { SIGBUS, BUS_ADRALN, 0x80000002u },   { SIGBUS, BUS_ADRERR, 0xC0000006u },
        { SIGBUS, BUS_OBJERR, 0xC0000006u },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExceptionCodeFromSignal(c.sig, c.code), c.expect) << c.sig << "/" << c.code;
}

namespace {
// Volatile, so the compiler can neither work out the division in advance nor assume its outcome.
volatile int gnZero = 0;
int* volatile gpNull = nullptr;

// Hides from the compiler that the recursion has no end.
volatile int gnForever = 1;

// The volatile frame and the addition after the call keep this from becoming a loop. Each level
// takes at least 512 bytes, so 8 MB are used up within 16384 levels.
__attribute__((noinline)) int Recurse(int depth)
{
    volatile char frame[512];
    frame[0] = (char)depth;
    if (!gnForever)
        return 0;
    return Recurse(depth + 1) + frame[0];
}

void Report(const char* what)
{
    // A bounded stack, whatever the shell's limit.
    struct rlimit rl = { 8u << 20, 8u << 20 };
    setrlimit(RLIMIT_STACK, &rl);
    SetUnhandledExceptionFilter(NorvaExceptionFilter);
    gpSystem->mfPushHistory("%s", "CServer::mfFrame");
    if (!strcmp(what, "segv"))
        *gpNull = 1;
    else if (!strcmp(what, "fpe"))
        printf("%d", 7 / gnZero);
    else if (!strcmp(what, "ill"))
        __builtin_trap();
    else if (!strcmp(what, "bus"))
    {
        // A mapped page past the end of its file.
        FILE* f = tmpfile();
        // The mapping itself succeeds even though the file is empty; only the read below raises
        // SIGBUS.
        char* p = (char*)mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fileno(f), 0);
        printf("%d", p[4096]);
    }
    else if (!strcmp(what, "stack"))
        printf("%d", Recurse(0));
}

// The result is a regular expression, hence the escaped brackets and braces. The address varies,
// so only its form is checked.
std::string Expect(const char* code, const char* name)
{
    return std::string("Norva Critical Error!\nHistory:\nRunNorvaEngine --> CServer::mfFrame\n\n") +
           "\\(Exception Code: " + code + ": \\{ " + name + " \\},   Address: 0x[0-9a-f]{6,}\\)";
}
}

TEST(Fault, ProcessorFaultsEndInTheCriticalReport)
{
    // A stack overflow also arrives as SIGSEGV yet must be reported under its own code, and its
    // handler needs a separate stack to run on.
    struct { const char* what; const char* code; const char* name; } cases[] = {
        { "segv", "0xc0000005", "Access violation" },
        { "fpe", "0xc0000094", "Integer divide by zero" },
        { "ill", "0xc000001d", "Illegal instruction" },
        { "bus", "0xc0000006", "In page error" },
        { "stack", "0xc00000fd", "Stack overflow" },
    };
    for (const auto& c : cases)
        EXPECT_EXIT(Report(c.what), testing::ExitedWithCode(1), ContainsRegex(Expect(c.code, c.name))) << c.what;
}

TEST(Fault, SecondFaultInsideTheReportEndsAtOnce)
{
    // The filter itself faults. The empty pattern accepts any output, so what counts is that the
    // process exits with 1 instead of looping or hanging.
    EXPECT_EXIT({
        SetUnhandledExceptionFilter([](EXCEPTION_POINTERS*) -> LONG { *gpNull = 2; return EXCEPTION_EXECUTE_HANDLER; });
        *gpNull = 1;
    }, testing::ExitedWithCode(1), "");
}

TEST(Fault, WithoutFilterAFaultKeepsItsDefaultAction)
{
    // Installing the filter first shows that passing null really takes it out again.
    EXPECT_EXIT({
        SetUnhandledExceptionFilter(NorvaExceptionFilter);
        SetUnhandledExceptionFilter(nullptr);
        *gpNull = 1;
    }, testing::KilledBySignal(SIGSEGV), "");
}
