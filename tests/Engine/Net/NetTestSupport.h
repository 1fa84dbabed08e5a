#pragma once
// Shared pieces of the network tests: a system object that keeps what is
// printed, a hand-driven network clock, and free loopback ports.
#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>
#include "TestSystem.h"
#include "Engine/Net/Net.h"
#include "Engine/App/Cmd.h"

class CCaptureSystem : public CTestSystem
{
public:
    std::string mText;
    void mfPrintf(int level, const char* fmt, ...) override
    {
        char buf[4096];
        va_list a;
        va_start(a, fmt);
        vsnprintf(buf, sizeof buf, fmt, a);
        va_end(a);
        mText += buf;
        if (level <= 2)
            fputs(buf, stderr);             // fatal reports reach death tests
    }
};

// The network clock in tests: moved by hand.
extern double gdTestNetTime;
double TestNetClock();

// Plain UDP sockets on loopback for the tests' own peers.
// A port that nothing holds right now, outside the host and game ports.
int  FreeUdpPort();
int  RawOpen(int port);                           // bound to 127.0.0.1; 0 = any port
int  RawOpenAny(int port);                        // bound to every address
int  RawPort(int fd);
void RawClose(int fd);
int  RawSend(int fd, int port, const void* data, int len);
// Waits up to ms for a datagram; its length (-1 none) and the sender's port.
int  RawRecv(int fd, void* buf, int len, int ms, int* fromPort = nullptr);

// Sets the program arguments and the process command line together.
void SetNetArgs(const std::vector<std::string>& args);

// Installs the capture system and the test clock; restores both at the end.
class NetFixture : public testing::Test
{
protected:
    CCaptureSystem  mSys;
    CSystemDriver*  mpOldSystem = nullptr;
    double          (*mpfnOldClock)() = nullptr;

    void SetUp() override;
    void TearDown() override;
    // Advances the clock and runs one network frame.
    void Step(double seconds);
    std::string Printed() { return mSys.mText; }
};
