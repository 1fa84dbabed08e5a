// Standard input and output over POSIX descriptors and termios.
#include "Platform/Win32/Console.h"
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// Switches the terminal to raw input and back, polls standard input and routes two signals to one
// handler. gbRaw and gSaved tie the switch to its restore, which runs on request and at exit;
// gOldInt and gOldTerm do the same for the signals.
static bool             gbRaw;
static struct termios   gSaved;
static void           (*gpfnClose)();
static struct sigaction gOldInt, gOldTerm;

int ConsoleOutputOpen() { return fcntl(STDOUT_FILENO, F_GETFL) != -1; }

int ConsoleInputOpen()
{
    int fl = fcntl(STDIN_FILENO, F_GETFL);
    // The access mode is a field, not separate bits, so it is masked and compared; read-only and
    // read-write both pass.
    return fl != -1 && (fl & O_ACCMODE) != O_WRONLY;
}

int ConsoleIsTerminal() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

static void RestoreTerminal()
{
    if (gbRaw)
    {
        tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
        gbRaw = false;
    }
}

int ConsoleSetRawInput(int on)
{
    if (!on)
    {
        RestoreTerminal();
        return 0;
    }
    if (gbRaw)
        return 1;
    if (!ConsoleIsTerminal() || tcgetattr(STDIN_FILENO, &gSaved) != 0)
        return 0;
    struct termios t = gSaved;
    // ISIG is left on, so Ctrl-C still raises SIGINT and reaches the close handler.
    t.c_lflag &= ~(ICANON | ECHO | IEXTEN);
    t.c_iflag |= ICRNL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0)
        return 0;
    gbRaw = true;
    static bool registered;
    if (!registered)
    {
        registered = true;
        atexit(RestoreTerminal);
    }
    return 1;
}

int ConsoleRead(char* buffer, int size)
{
    for (;;)
    {
        struct pollfd p = { STDIN_FILENO, POLLIN, 0 };
        int r = poll(&p, 1, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return 0;
        // poll reports a closed descriptor as an event with a positive result, not as an error.
        if (p.revents & POLLNVAL)
            return CONSOLE_CLOSED;
        // The size must be above zero: a read of 0 bytes is taken as the end of the input.
        ssize_t n = read(STDIN_FILENO, buffer, (size_t)size);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return 0;
        return n > 0 ? (int)n : CONSOLE_END;
    }
}

int ConsoleInputHandle() { return STDIN_FILENO; }

static void OnCloseSignal(int)
{
    if (gpfnClose)
        gpfnClose();
}

void ConsoleSetCloseHandler(void (*handler)())
{
    // The signals are hooked only for the first handler. Hooking again would save OnCloseSignal
    // itself as the old action, and null could no longer restore the real one.
    if (handler && !gpfnClose)
    {
        gpfnClose = handler;
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = OnCloseSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, &gOldInt);
        sigaction(SIGTERM, &sa, &gOldTerm);
    }
    else if (handler)
        gpfnClose = handler;
    else if (gpfnClose)
    {
        sigaction(SIGINT, &gOldInt, nullptr);
        sigaction(SIGTERM, &gOldTerm, nullptr);
        gpfnClose = nullptr;
    }
}
