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

enum EInput { INPUT_OPEN, INPUT_CLOSED_AFTER, INPUT_EMPTY_FILE, INPUT_NONE };

struct SChild
{
    int         status = -1;
    std::string out;
};

// Runs body in a child process whose standard output is a pipe to us and
// whose standard input is a pipe from us (or an empty file, or closed). Its
// result is the child's exit code; an alarm ends a child that blocks.
SChild RunChild(bool dedicated, EInput input, const std::string& text, const std::function<int()>& body)
{
    SChild r;
    int in[2], out[2];
    if (pipe(in) || pipe(out))
        return r;
    // The input is in the pipe before the child runs, so no write races its end.
    if (!text.empty() && write(in[1], text.data(), text.size()) != (ssize_t)text.size())
        r.out = "write failed";
    // Closed before the child runs too: its first poll already meets the end.
    if (input == INPUT_CLOSED_AFTER) {
        close(in[1]);
        in[1] = -1;
    }
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        close(in[1]);
        if (input == INPUT_EMPTY_FILE) {
            // What a server started from /dev/null reads; a file of our own,
            // since a machine's /dev/null may be a plain file others write to.
            FILE* empty = tmpfile();
            if (!empty)
                _exit(99);
            dup2(fileno(empty), STDIN_FILENO);
            fclose(empty);
        } else if (input == INPUT_NONE) {
            close(STDIN_FILENO);
        } else {
            dup2(in[0], STDIN_FILENO);
        }
        close(in[0]);
        static char arg0[] = "", arg1[] = "-dedicated";
        static char* argv[] = {arg0, arg1, nullptr};
        StoreCommandLine(dedicated ? 2 : 1, argv);
        // The test's own system object may have made a window already.
        DestroyConsoleWindow();
        int code = body();
        fflush(stdout);
        _exit(code);
    }
    close(in[0]);
    close(out[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        r.out.append(buf, n);
    close(out[0]);
    if (in[1] >= 0)
        close(in[1]);
    waitpid(pid, &r.status, 0);
    return r;
}

std::string Pending() { return std::string((const char*)gCmd.mText.mpData, gCmd.mText.mnCurSize); }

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
        SChild c = RunChild(dedicated, INPUT_EMPTY_FILE, "", [] {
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
    // The pipe stays open: every poll returns at once, a part line waits.
    SChild c = RunChild(true, INPUT_OPEN, "echo one\nech", [] {
        gCmd.mfInit();
        CreateConsoleWindow();
        for (int i = 0; i < 1000; i++)
            PollConsoleInput();
        return Pending() == "echo one\n" ? 0 : 1;
    });
    EXPECT_EQ(ExitCode(c), 0);
}

TEST(ConsoleWindow, OverlongPipedLineIsCut)
{
    std::string line(3000, 'x');
    SChild c = RunChild(true, INPUT_CLOSED_AFTER, line + "\nnext\n", [] {
        gCmd.mfInit();
        CreateConsoleWindow();
        PollConsoleInput();
        return Pending() == std::string(1023, 'x') + "\nnext\n" ? 0 : 1;
    });
    EXPECT_EQ(ExitCode(c), 0);
}

TEST(ConsoleWindow, LinesBeyondTheCommandBufferWaitForLaterFrames)
{
    // Far more than the buffer takes at once; each frame runs what it got.
    std::string text;
    for (int i = 0; i < 3000; i++)
        text += "echo " + std::to_string(10000 + i) + "\n";
    SChild c = RunChild(true, INPUT_CLOSED_AFTER, text, [text] {
        gCmd.mfInit();
        CreateConsoleWindow();
        std::string ran;
        for (int frame = 0; frame < 100 && ran.size() < text.size(); frame++) {
            PollConsoleInput();
            std::string got = Pending();
            if (got.size() >= (size_t)CCmd::TEXT_SIZE || (!got.empty() && got.back() != '\n'))
                return 1;  // more than fits, or a line cut
            ran += got;
            MSG_Clear(&gCmd.mText);
        }
        return ran == text ? 0 : 2;
    });
    EXPECT_EQ(ExitCode(c), 0);
}

TEST(ConsoleWindow, NormalEngineReadsNoInput)
{
    SChild c = RunChild(false, INPUT_CLOSED_AFTER, "quit\n", [] {
        gCmd.mfInit();
        CreateConsoleWindow();
        PollConsoleInput();
        return Pending().empty() ? 0 : 1;
    });
    EXPECT_EQ(ExitCode(c), 0);
    EXPECT_EQ(c.out, "QB Log\n");
}

TEST(ConsoleWindow, EndOfInputStopsReadingQuietly)
{
    for (EInput input : {INPUT_CLOSED_AFTER, INPUT_EMPTY_FILE, INPUT_NONE}) {
        SCOPED_TRACE(input);
        SChild c = RunChild(true, input, "status\r\n\tsay  hi\n\nunfinished", [input] {
            gCmd.mfInit();
            CreateConsoleWindow();
            // Reading up to the end takes one poll; then nothing is read again.
            PollConsoleInput();
            long before = ReadCalls();
            for (int i = 0; i < 100; i++)
                PollConsoleInput();
            long after = ReadCalls();
            if (before < 0 || after - before > 1)  // one read: /proc itself
                return 1;
            // Whole lines go to the command buffer, the last one too.
            std::string want = input == INPUT_CLOSED_AFTER ? "status\n say  hi\n\nunfinished\n" : "";
            return Pending() == want ? 0 : 2;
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

#include <cstdlib>
#include <poll.h>
#include <termios.h>

namespace {

// Reads what the terminal shows until it holds the wanted text (bounded).
bool ReadUntil(int fd, std::string& seen, const std::string& want)
{
    for (int i = 0; i < 200 && seen.find(want) == std::string::npos; i++) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            char buf[512];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                return false;
            seen.append(buf, n);
        }
    }
    return seen.find(want) != std::string::npos;
}

} // namespace

TEST(ConsoleWindow, TerminalEditsInPlaceAndIsRestored)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        setsid();
        int fd = open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
        dup2(fd, STDIN_FILENO);
        dup2(fd, STDOUT_FILENO);
        close(fd);
        close(master);
        static char arg0[] = "", arg1[] = "-dedicated";
        static char* argv[] = {arg0, arg1, nullptr};
        StoreCommandLine(2, argv);
        DestroyConsoleWindow();
        gCmd.mfInit();
        gCmd.mfAddCommand("connect", [] {});
        CreateConsoleWindow();
        gnQuitRequest = 0;
        // Ctrl-C on the terminal closes the window.
        while (!gnQuitRequest) {
            PollConsoleInput();
            usleep(1000);
        }
        DestroyConsoleWindow();
        struct termios t;
        tcgetattr(STDIN_FILENO, &t);
        if (!(t.c_lflag & ICANON) || !(t.c_lflag & ECHO))
            _exit(1);
        _exit(Pending() == "abc\nconnect\nec\n" ? 0 : 2);
    }
    std::string seen;
    EXPECT_TRUE(ReadUntil(master, seen, "QB Dedicated Server\r\n"));
    // Typed keys are echoed by the window itself; backspace takes one back.
    ASSERT_EQ(write(master, "abx\x7f", 4), 4);
    EXPECT_TRUE(ReadUntil(master, seen, "\r\x1b[Kab"));
    ASSERT_EQ(write(master, "c\x1b[D\r", 5), 5);
    EXPECT_TRUE(ReadUntil(master, seen, "abc\r\n"));
    // A command's start completes in place, the completed part selected...
    ASSERT_EQ(write(master, "con", 3), 3);
    EXPECT_TRUE(ReadUntil(master, seen, "con\x1b[7mnect\x1b[0m"));
    ASSERT_EQ(write(master, "\r", 1), 1);
    EXPECT_TRUE(ReadUntil(master, seen, "connect\r\n"));
    // ...and backspace takes the completion away.
    ASSERT_EQ(write(master, "ec", 2), 2);
    EXPECT_TRUE(ReadUntil(master, seen, "ec\x1b[7mho\x1b[0m"));
    ASSERT_EQ(write(master, "\x7f\r", 2), 2);
    EXPECT_TRUE(ReadUntil(master, seen, "\r\x1b[Kec\r\n"));
    ASSERT_EQ(write(master, "\x03", 1), 1);
    int status = -1;
    bool done = false;
    for (int i = 0; i < 500 && !(done = waitpid(pid, &status, WNOHANG) == pid); i++) {
        char buf[512];
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0 && read(master, buf, sizeof buf) <= 0)
            usleep(10000);
    }
    if (!done) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
