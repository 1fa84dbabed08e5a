#include "NetTestSupport.h"
#include "Engine/Net/NetDriverDgrm.h"
extern unsigned gnNetLanBroadcastAddr;
#include <cstring>

double gdTestNetTime = 1000.0;
double TestNetClock() { return gdTestNetTime; }

void SetNetArgs(const std::vector<std::string>& args)
{
    static std::vector<std::string> store;
    static std::vector<char*> argv;
    store = args;
    store.insert(store.begin(), "Norva");
    argv.clear();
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
    memset(gNetDriverDgrm.maRate, 0, sizeof gNetDriverDgrm.maRate);
    gnNetLanBroadcastAddr = 0x7fffffffu;    // 127.255.255.255: loopback only
    SetNetArgs({});
}

void NetFixture::TearDown()
{
    gNet.mfShutdown();
    SetNetArgs({});
    gpfnNetClock = mpfnOldClock;
}

void NetFixture::Step(double seconds)
{
    gdTestNetTime += seconds;
    gNet.mfFrame();
}
