#pragma once
// A lossy, slow network for tests: installed as the sockets' receive hook,
// it holds each arriving datagram for a set delay and drops a set share of
// them, chosen by its own seeded generator. One per test process.

class CNetEmu
{
public:
    // Delay in seconds, drop share 0..1, generator seed. A second install
    // replaces the settings and forgets what was held.
    static void   mfInstall(double delay, double dropShare, unsigned seed);
    static void   mfRemove();
    // Datagrams seen, dropped and handed on since the install.
    static int    mfSeen();
    static int    mfDropped();
    static int    mfDelivered();
    // The clock the delays count by (monotonic seconds by default).
    static double (*mpfnClock)();
};
