// The Windows Sockets layer beneath the LAN driver: which addresses the
// machine's own name lists, and which socket errors count as "would block".
#include <gtest/gtest.h>
#include "Platform/WinSock/WinSockBsd.h"
#include "NetTestSupport.h"
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Copies the four octets in written order, so the value is in network byte order in memory on any
// host and compares directly with socket addresses.
unsigned A(int a, int b, int c, int d)
{
    const unsigned char q[4] = { (unsigned char)a, (unsigned char)b, (unsigned char)c, (unsigned char)d };
    unsigned v;
    memcpy(&v, q, 4);
    return v;
}

struct SIf { unsigned addr; int up; int loopback; };

TEST(NetWinSock, OwnHostNameListsNetworkInterfacesBeforeLoopback)
{
    const unsigned lo = A(127, 0, 0, 1), lo1 = A(127, 0, 1, 1);
    struct Case
    {
        const char*           what;
        std::vector<SIf>      ifs;
        std::vector<unsigned> resolved;
        std::vector<unsigned> expect;
    } cases[] = {
        { "loopback only", { { lo, 1, 1 } }, { lo }, { lo } },
        { "host file's 127.0.1.1", { { lo, 1, 1 } }, { lo1 }, { lo1 } },
        { "network interface first", { { lo, 1, 1 }, { A(192, 168, 1, 5), 1, 0 } }, { lo1 }, { A(192, 168, 1, 5) } },
        { "interface that is down", { { lo, 1, 1 }, { A(10, 0, 0, 2), 0, 0 }, { A(10, 0, 0, 3), 1, 0 } }, {},
          { A(10, 0, 0, 3) } },
        { "interface order, each once, then resolved ones",
          { { A(10, 0, 0, 2), 1, 0 }, { A(172, 16, 0, 1), 1, 0 }, { A(10, 0, 0, 2), 1, 0 } },
          { A(10, 0, 0, 2), lo, A(198, 51, 100, 7) }, { A(10, 0, 0, 2), A(172, 16, 0, 1), A(198, 51, 100, 7) } },
        { "nothing at all", {}, {}, { lo } },
        { "resolved network address", { { lo, 1, 1 } }, { A(198, 51, 100, 7), lo }, { A(198, 51, 100, 7) } },
        { "loopback interfaces by flag or by address", { { A(10, 0, 0, 9), 1, 1 }, { A(127, 0, 0, 5), 1, 0 } }, {},
          { lo } },
        { "zero address", { { 0, 1, 0 } }, { lo }, { lo } },
    };
    for (const Case& c : cases)
    {
        std::vector<SBsdIfAddr> ifs;
        for (const SIf& i : c.ifs)
            ifs.push_back({ i.addr, i.up, i.loopback });
        unsigned out[8];
        memset(out, 0, sizeof out);
        int n = Bsd_OwnHostAddrs(ifs.data(), (int)ifs.size(), c.resolved.data(), (int)c.resolved.size(), out, 8);
        // A negative count is treated as zero, so a failed call shows up as an empty list instead
        // of forming an invalid range.
        EXPECT_EQ(std::vector<unsigned>(out, out + (n > 0 ? n : 0)), c.expect) << c.what;
    }

    // Three usable interfaces but room for two: the count returned is what was written, and the
    // earlier interfaces win.
    const SBsdIfAddr three[] = { { A(10, 0, 0, 1), 1, 0 }, { A(10, 0, 0, 2), 1, 0 }, { A(10, 0, 0, 3), 1, 0 } };
    unsigned out[2];
    EXPECT_EQ(Bsd_OwnHostAddrs(three, 3, nullptr, 0, out, 2), 2);   // no more than asked for
    EXPECT_EQ(out[1], A(10, 0, 0, 2));
}

TEST(NetWinSock, SignalsAndEmptyQueuesWouldBlock)
{
    // EINTR shares 10035 with EAGAIN, so a call interrupted by a signal reads as "try again" and
    // not as a socket failure. EBADF and ENOTSOCK likewise share one code.
    struct { int err; int wsa; } cases[] = {
        { EINTR, 10035 }, { EAGAIN, 10035 }, { ECONNREFUSED, 10061 }, { ENOTSOCK, 10038 },
        { EBADF, 10038 }, { EMSGSIZE, 10040 }, { EADDRINUSE, 10048 }, { ENETDOWN, 10050 },
    };
    for (auto& c : cases)
        EXPECT_EQ(Bsd_MapErrno(c.err), c.wsa) << strerror(c.err);
}

TEST(NetWinSock, BytesWaitingIsTheFirstDatagramAndLeavesItQueued)
{
    // A server asks this of its listening socket every frame: an empty
    // datagram must count, or it would block the queue behind it.
    int rx = RawOpen(0), tx = RawOpen(0);
    ASSERT_GE(rx, 0);
    ASSERT_GE(tx, 0);
    auto waiting = [&] {
        // Starts at 99, a value no check expects, so a call that succeeds without writing the
        // count is caught.
        unsigned n = 99;
        int err = 0;
        EXPECT_EQ(Bsd_BytesWaiting(rx, &n, &err), 0) << err;
        return n;
    };
    EXPECT_EQ(waiting(), 0u);
    const char text[] = "hello, server";
    // 13 is the text without its terminating zero.
    ASSERT_EQ(RawSend(tx, RawPort(rx), text, 13), 13);
    ASSERT_EQ(RawSend(tx, RawPort(rx), text, 0), 0);
    // This only shows that something has arrived, which is enough here because the next checks
    // concern the first datagram alone.
    ASSERT_TRUE(RawWaitReadable(rx, 10000));
    EXPECT_EQ(waiting(), 13u);
    EXPECT_EQ(waiting(), 13u);   // asking takes nothing
    char buf[64];
    EXPECT_EQ(RawRecv(rx, buf, sizeof buf, 10000), 13);
    // The empty datagram may arrive later than the first, so it gets its own wait before being
    // counted.
    ASSERT_TRUE(RawWaitReadable(rx, 10000));
    // It is reported as 1 although its length is 0, which keeps it distinct from an empty queue.
    // The read that follows returns 0 and removes it, and the count falls back to 0.
    EXPECT_EQ(waiting(), 1u);    // the empty one
    EXPECT_EQ(RawRecv(rx, buf, sizeof buf, 10000), 0);
    EXPECT_EQ(waiting(), 0u);
    unsigned n = 0;
    int err = 0;
    // A bad descriptor must give a negative result and a Windows error code, matching what EBADF
    // maps to above.
    EXPECT_LT(Bsd_BytesWaiting(-1, &n, &err), 0);
    EXPECT_EQ(err, 10038);       // not a socket
    RawClose(rx);
    RawClose(tx);
}

} // namespace
