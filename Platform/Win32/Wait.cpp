// Descriptor waits and precise sleeps over ppoll.
#include "Platform/Win32/Wait.h"
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/prctl.h>

enum { MAX_WAIT_HANDLES = 64 };

static struct timespec Duration(double seconds)
{
    // Written as a negated test so that NaN also becomes 0, along with negative times.
    if (!(seconds > 0))
        seconds = 0;
    // The cap, about eleven and a half days, keeps the conversion to time_t in range even for
    // infinity.
    if (seconds > 1e6)
        seconds = 1e6;
    struct timespec ts;
    ts.tv_sec = (time_t)seconds;
    ts.tv_nsec = (long)((seconds - (double)ts.tv_sec) * 1e9);
    if (ts.tv_nsec >= 1000000000l)
    {
        ts.tv_sec++;
        ts.tv_nsec -= 1000000000l;
    }
    return ts;
}

DWORD WaitForReadable(SWaitHandle* handles, int count, double seconds)
{
    struct pollfd fds[MAX_WAIT_HANDLES];
    int index[MAX_WAIT_HANDLES];
    int n = 0;
    for (int i = 0; i < count; i++)
    {
        if (!handles)
            break;
        // Clears the flag before any skip, so an entry left out of the poll does not show an old
        // result.
        handles[i].mbReady = 0;
        if (handles[i].mnHandle < 0 || n >= MAX_WAIT_HANDLES)
            continue;
        fds[n].fd = handles[i].mnHandle;
        fds[n].events = POLLIN;
        fds[n].revents = 0;
        // Skipped handles make the poll set denser than the caller's array, so index maps back:
        // with handles -1 and 7, fds[0] belongs to entry 1.
        index[n++] = i;
    }
    // The system may let a timed wait run up to its timer slack (50 us by
    // default) longer; the frames want it to end on time.
    static bool sbSlack;
    if (!sbSlack)
    {
        sbSlack = true;
        prctl(PR_SET_TIMERSLACK, 1ul, 0ul, 0ul, 0ul);
    }
    struct timespec ts = Duration(seconds);
    int r = ppoll(fds, (nfds_t)n, &ts, nullptr);
    if (r < 0)
        return errno == EINTR ? WAIT_IO_COMPLETION : WAIT_FAILED;
    if (r == 0)
        return WAIT_TIMEOUT;
    for (int k = 0; k < n; k++)
        if (fds[k].revents)
            handles[index[k]].mbReady = 1;
    return WAIT_OBJECT_0;
}

DWORD SleepSeconds(double seconds)
{
    return WaitForReadable(nullptr, 0, seconds) == WAIT_IO_COMPLETION ? WAIT_IO_COMPLETION : WAIT_TIMEOUT;
}
