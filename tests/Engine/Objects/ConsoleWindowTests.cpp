#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include "Engine/App/Cmd.h"
#include "System/Win32/ConsoleWindow.h"
#include "System/Win32/SystemDriver.h"

namespace {

enum EInput { INPUT_OPEN, INPUT_CLOSED_AFTER, INPUT_DEVNULL, INPUT_NONE };

struct SChild
{
    int         status = -1;
    std::string out;
};

// Runs body in a child process whose standard output is a pipe to us and
// whose standard input is a pipe from us (or /dev/null, or closed). Its
// result is the child's exit code; an alarm ends a child that blocks.
SChild RunChild(bool dedicated, EInput input, const std::string& text, const std::function<int()>& body)
{
    SChild r;
    int in[2], out[2];
    if (pipe(in) || pipe(out))
        return r;
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        close(in[1]);
        if (input == INPUT_DEVNULL) {
            int fd = open("/dev/null", O_RDONLY);
            dup2(fd, STDIN_FILENO);
            close(fd);
        } else if (input == INPUT_NONE) {
            close(STDIN_FILENO);
        } else {
            dup2(in[0], STDIN_FILENO);
        }
        close(in[0]);
        static char arg0[] = "", arg1[] = "-dedicated";
        static char* argv[] = {arg0, arg1, nullptr};
        StoreCommandLine(dedicated ? 2 : 1, argv);
        int code = body();
        fflush(stdout);
        _exit(code);
    }
    close(in[0]);
    close(out[1]);
    if (!text.empty() && write(in[1], text.data(), text.size()) != (ssize_t)text.size())
        r.out = "write failed";
    if (input == INPUT_CLOSED_AFTER)
        close(in[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        r.out.append(buf, n);
    close(out[0]);
    if (input != INPUT_CLOSED_AFTER)
        close(in[1]);
    waitpid(pid, &r.status, 0);
    return r;
}

int ExitCode(const SChild& c) { return WIFEXITED(c.status) ? WEXITSTATUS(c.status) : 128 + WTERMSIG(c.status); }

// Read calls this process has made so far.
long ReadCalls()
{
    FILE* f = fopen("/proc/self/io", "r");
    if (!f)
        return -1;
    char line[128];
    long n = -1;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "syscr: %ld", &n) == 1)
            break;
    fclose(f);
    return n;
}

} // namespace

TEST(ConsoleWindow, TitleFirstThenTextAsItStands)
{
    for (bool dedicated : {true, false}) {
        SChild c = RunChild(dedicated, INPUT_DEVNULL, "", [] {
            if (ConsoleWindowOutput("dropped\n") != -1)
                return 1;
            CreateConsoleWindow();
            if (ConsoleWindowOutput("100% done\n") != 10)
                return 2;
            PollConsoleInput();
            DestroyConsoleWindow();
            return ConsoleWindowOutput("after\n") == -1 ? 0 : 3;
        });
        EXPECT_EQ(ExitCode(c), 0);
        EXPECT_EQ(c.out, std::string(dedicated ? "QB Dedicated Server\n" : "QB Log\n") + "100% done\n");
    }
}

TEST(ConsoleWindow, PollDoesNotWaitForInput)
{
    // The pipe stays open and empty: every poll returns at once.
    SChild c = RunChild(true, INPUT_OPEN, "", [] {
        CreateConsoleWindow();
        for (int i = 0; i < 1000; i++)
            PollConsoleInput();
        return 0;
    });
    EXPECT_EQ(ExitCode(c), 0);
}

TEST(ConsoleWindow, EndOfInputStopsReadingQuietly)
{
    for (EInput input : {INPUT_CLOSED_AFTER, INPUT_DEVNULL, INPUT_NONE}) {
        SCOPED_TRACE(input);
        SChild c = RunChild(true, input, "status\nunfinished", [] {
            CreateConsoleWindow();
            // Reading up to the end takes one poll; then nothing is read again.
            PollConsoleInput();
            long before = ReadCalls();
            for (int i = 0; i < 100; i++)
                PollConsoleInput();
            long after = ReadCalls();
            return before >= 0 && after - before <= 1 ? 0 : 1;  // one read: /proc itself
        });
        EXPECT_EQ(ExitCode(c), 0);
        EXPECT_EQ(c.out, "QB Dedicated Server\n");
    }
}

TEST(ConsoleWindow, CloseSignalsQuitADedicatedServer)
{
    SChild c = RunChild(true, INPUT_OPEN, "", [] {
        CreateConsoleWindow();
        gnQuitRequest = 0;
        raise(SIGTERM);
        if (gnQuitRequest != 1)
            return 1;
        gnQuitRequest = 0;
        raise(SIGINT);
        return gnQuitRequest == 1 ? 0 : 2;
    });
    EXPECT_EQ(ExitCode(c), 0);
}
