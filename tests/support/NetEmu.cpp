/*
 * Sits between a socket and its reader: on each receive call Hook empties the socket into a queue
 * of its own, dropping a share of the datagrams on the way, and then hands out the oldest if its
 * time has come. Settings, counters and queues live together in gEmu, which both mfInstall and
 * mfRemove reset.
 */
#include "NetEmu.h"
#include "Platform/WinSock/WinSock.h"
#include "Platform/WinSock/WinSockBsd.h"
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

namespace {

struct SHeld
{
    double                     due;
    std::vector<unsigned char> data;
    unsigned                   addr;
    unsigned short             port;
};

struct SEmu
{
    double   delay = 0;
    double   share = 0;
    unsigned seed = 1;
    int      seen = 0, dropped = 0, delivered = 0;
    std::map<int, std::deque<SHeld>> queues;

    double Random()                         // 0..1, its own generator
    {
        // The 24 bits used give 0 up to just below 1, so a share of 0 drops nothing and a share of
        // 1 drops everything. The same seed repeats the same choices.
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 8) & 0xffffff) / 16777216.0;
    }
};

SEmu gEmu;

double SteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Takes every datagram the socket holds into its queue.
void Drain(int s)
{
    static unsigned char buf[65536];
    for (;;)
    {
        unsigned addr = 0; unsigned short port = 0; int err = 0;
        int n = Bsd_RecvFrom(s, buf, sizeof buf, &addr, &port, &err);
        // A result of 0 is an empty datagram and is held like the others; only a negative one ends
        // the loop.
        if (n < 0)
            return;
        gEmu.seen++;
        if (gEmu.Random() < gEmu.share)
        {
            gEmu.dropped++;
            continue;
        }
        SHeld h;
        // The delay runs from the receive call that took the datagram off the socket, not from its
        // arrival there.
        h.due = CNetEmu::mpfnClock() + gEmu.delay;
        h.data.assign(buf, buf + n);
        h.addr = addr;
        h.port = port;
        gEmu.queues[s].push_back(std::move(h));
    }
}

int Hook(SOCKET s, char* buf, int len, unsigned* addr, unsigned short* port, int* err)
{
    Drain(s);
    auto& q = gEmu.queues[s];
    if (q.empty() || q.front().due > CNetEmu::mpfnClock())
    {
        // A null buffer only asks whether something is ready; nothing is removed.
        if (!buf)
            return 0;
        *err = WSAEWOULDBLOCK;
        return -1;
    }
    SHeld& h = q.front();
    int n = (int)h.data.size();
    // An empty datagram answers 1, since 0 would say that nothing is ready.
    if (!buf)
        return n > 0 ? n : 1;
    if (addr) *addr = h.addr;
    if (port) *port = h.port;
    // A datagram too long for the buffer is lost whole and not counted as delivered.
    if (n > len)
    {
        q.pop_front();
        *err = WSAEMSGSIZE;
        return -1;
    }
    memcpy(buf, h.data.data(), n);
    q.pop_front();
    gEmu.delivered++;
    return n;
}

} // namespace

double (*CNetEmu::mpfnClock)() = SteadySeconds;

void CNetEmu::mfInstall(double delay, double dropShare, unsigned seed)
{
    gEmu = SEmu();
    gEmu.delay = delay;
    gEmu.share = dropShare;
    // Seed 0 is taken as 1, so both make the same choices.
    gEmu.seed = seed ? seed : 1;
    gpfnWinSockRecvHook = Hook;
}

void CNetEmu::mfRemove()
{
    gpfnWinSockRecvHook = nullptr;
    // Datagrams still held are lost and the counters return to 0, so a test reads them before this
    // call.
    gEmu = SEmu();
}

int CNetEmu::mfSeen() { return gEmu.seen; }
int CNetEmu::mfDropped() { return gEmu.dropped; }
int CNetEmu::mfDelivered() { return gEmu.delivered; }
