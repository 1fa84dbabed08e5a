/*
 * Puts the network code under test control: a clock that moves only when a test moves it, one fake
 * interface, and known server and client state. SetUp saves the real clock and interface hooks
 * before replacing them, TearDown puts them back, and between the two Step drives the frames.
 */
#include "NetTestSupport.h"
#include "Engine/Net/NetDriverDgrm.h"
#include "Engine/Server/Server.h"
#include "Platform/WinSock/WinSockBsd.h"
extern unsigned gnNetLanBroadcastAddr;
#include <cstring>

double gdTestNetTime = 1000.0;
double TestNetClock() { return gdTestNetTime; }

int LoopbackInterfacesOnly(SBsdIfAddr* out, int max)
{
    if (max < 1)
        return 0;
    const unsigned char lo[4] = { 127, 0, 0, 1 };
    memcpy(&out[0].addr, lo, 4);
    out[0].up = 1;
    out[0].loopback = 1;
    return 1;
}

void SetNetArgs(const std::vector<std::string>& args)
{
    static std::vector<std::string> store;
    static std::vector<char*> argv;
    store = args;
    // The program name takes slot 0, so the joined line below starts at index 1: {"-a", "b"}
    // becomes "-a b".
    store.insert(store.begin(), "Norva");
    argv.clear();
    // The pointers are collected only after the insert, which can move the strings. Static storage
    // keeps them valid until the next call.
    for (auto& s : store)
        argv.push_back(s.data());
    StoreCommandLine((int)argv.size(), argv.data());
    std::string line;
    for (size_t i = 1; i < store.size(); i++)
        line += (i > 1 ? " " : "") + store[i];
    TestSetCmdLine(line.c_str());
}

void NetFixture::SetUp()
{
    mSys.mbFatalExits = true;
    mpfnOldClock = gpfnNetClock;
    gpfnNetClock = TestNetClock;
    gdTestNetTime = 1000.0;
    gNetHost = SNetHostLink();
    gServer.mnMaxClients = 8;
    gServer.mnSlotLimit = 16;
    gServer.mbActive = 0;
    gServer.mName[0] = 0;
    gServer.mnModels = 0;
    gClient.mState = 0;
    gClient.mChannel = nullptr;
    gClient.mSignon = 0;
    memset(gNetDriverDgrm.maRate, 0, sizeof gNetDriverDgrm.maRate);
    gnNetLanBroadcastAddr = 0x7fffffffu;    // 127.255.255.255: loopback only
    // The machine's own address is its host name's, whatever its interfaces.
    mpfnOldInterfaces = gpfnBsdInterfaces;
    gpfnBsdInterfaces = LoopbackInterfacesOnly;
    SetNetArgs({});
}

void NetFixture::TearDown()
{
    // Shutdown comes first, so it still runs on the test clock and interface list.
    gNet.mfShutdown();
    SetNetArgs({});
    gpfnNetClock = mpfnOldClock;
    gpfnBsdInterfaces = mpfnOldInterfaces;
}

void NetFixture::Step(double seconds)
{
    // Time moves before the frame, so the frame already sees the new time.
    gdTestNetTime += seconds;
    gNet.mfFrame();
}
