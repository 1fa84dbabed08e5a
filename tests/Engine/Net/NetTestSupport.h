#pragma once
// Shared pieces of the network tests: a hand-driven network clock, free
// loopback ports, and a fixture whose system object keeps what is printed.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "CaptureSystem.h"
#include "Engine/Net/Net.h"
#include "Engine/Client/Client.h"
#include "Engine/App/Cmd.h"
#include "Engine/Server/Server.h"

struct SBsdIfAddr;
// An interface list of the loopback interface alone.
int LoopbackInterfacesOnly(SBsdIfAddr* out, int max);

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
// Waits until a datagram sent on loopback has reached the socket, without
// reading it: under load the kernel can deliver it after the send returns.
bool RawWaitReadable(int fd, int ms = 1000);

// Sets the program arguments and the process command line together.
void SetNetArgs(const std::vector<std::string>& args);

// Installs the capture system and the test clock; restores both at the end.
// A fatal error ends the process, for death tests, with its text on stderr.
class NetFixture : public testing::Test
{
protected:
    CCaptureSystem  mSys;
    double          (*mpfnOldClock)() = nullptr;
    int             (*mpfnOldInterfaces)(SBsdIfAddr*, int) = nullptr;

    void SetUp() override;
    void TearDown() override;
    // Advances the clock and runs one network frame.
    void Step(double seconds);
    std::string Printed() { return mSys.mText; }
};
