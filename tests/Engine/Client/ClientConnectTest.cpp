// Whole sign-ons against a scripted server: the server end reads the
// client's packets and answers from a table of server messages, over
// loopback sockets, the local loop (-notcp) and a slow, lossy network.
#include "ClientTestSupport.h"
#include "NetEmu.h"
#include "Engine/App/RealNorvaApp.h"
#include <chrono>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the scripted server sends when the client's text arrives.
struct SStep
{
    const char* heard;          // the op-5 text that moves the script on
    int         stage;          // sign-on stage sent reliably, 0 none
    bool        context;        // the game context goes with it
};

const SStep gScript[] = {
    { "",           1, false },  // on connect
    { "prespawn",   2, false },
    { "spawn",      3, true },   // after "name" and "color"
    { "begin",      0, false },  // from here snapshots, the first ones still not active
};

class ScriptedServer
{
public:
    SSocket*                 mpSock = nullptr;
    int                      mnStep = 0;
    std::vector<std::string> mHeard;
    int                      mnSnapshot = 0;
    int                      mnInactive = 3;      // snapshots with the not-active bit
    float                    mTime = 50;
    bool                     mbSpoken = false;
    double                   mdLastSend = 0;
    // The last snapshot the client has read: the next one waits for it, so
    // that the client meets each snapshot alone however late it reads.
    int                      mnClientSeen = INT_MAX;
    std::vector<std::vector<unsigned char>> mRecorded;   // what it sent, for the fuzzer's seeds

    void Send(const CMsg& m, bool reliable)
    {
        SSizeBuf b = m.mBuf;
        mRecorded.push_back(m.Bytes());
        if (reliable)
            gNet.mfSendReliable(mpSock, &b);
        else
            gNet.mfSendUnreliable(mpSock, &b);
    }
    void Run(const SStep& s)
    {
        CMsg m;
        if (s.context)
            m.GameContext();
        if (s.stage)
            m.Byte(19).Byte(s.stage);
        if (m.Size())
            Send(m, true);
    }
    // One server frame: reads what came, answers, sends a snapshot once begun.
    void Frame()
    {
        // New connections are looked for every frame: a repeated request is
        // answered by the network layer, a new one starts the script again.
        if (mpSock && mpSock->mbDisconnected)
            mpSock = nullptr;                        // the network layer dropped it
        SSocket* s = gNet.mfCheckNewConnections();
        if (s && s != mpSock)
        {
            if (mpSock)
                gNet.mfCloseSocket(mpSock);
            mpSock = s;
            mnStep = 0;
            mbSpoken = false;
            mHeard.clear();
            Run(gScript[mnStep++]);
            gNet.mfTransmit(mpSock, 0, nullptr);
            return;
        }
        if (!mpSock)
            return;
        while (gNet.mfGetMessage(mpSock) > 0)
        {
            mbSpoken = true;
            SSizeBuf* m = &mpSock->mReceive;
            for (int op; (op = gNet.mfMSG_ReadByte(m)) != -1 && !m->mbBadRead;)
            {
                if (op == 5)
                {
                    std::string t = gNet.mfMSG_ReadString(m);
                    mHeard.push_back(t);
                    if (mnStep < (int)(sizeof gScript / sizeof *gScript) && t.rfind(gScript[mnStep].heard, 0) == 0)
                        Run(gScript[mnStep++]);
                }
                else if (op == 7)
                    gNet.mfMSG_ReadLong(m), gNet.mfMSG_ReadLong(m), gNet.mfMSG_ReadLong(m);
                else if (op == 3 || op == 4)
                {
                    int n = gNet.mfMSG_ReadByte(m);
                    SUCmd from = {}, c;
                    for (int i = 0; i < n; i++, from = c)
                        gNet.mfMSG_ReadDeltaUserCmd(m, &from, &c);
                }
                else if (op == 2)
                {
                    gNet.mfMSG_ReadByte(m);
                    mHeard.push_back(std::string("disconnect ") + gNet.mfMSG_ReadString(m));
                    gNet.mfCloseSocket(mpSock);      // the server drops the client
                    mpSock = nullptr;
                    return;
                }
                else
                    break;
            }
        }
        // (The number the client holds before its first snapshot may be
        // one of an earlier connection's.)
        const bool read = mnClientSeen == INT_MAX || mnSnapshot == 0 || mnClientSeen == mnSnapshot;
        if (mnStep >= (int)(sizeof gScript / sizeof *gScript) && read)
        {
            mTime += 0.05f;
            CMsg s;
            s.Snapshot(++mnSnapshot, mTime, 0, mnInactive-- > 0 ? 0x1 : 0);
            Send(s, false);
        }
        // Once the client speaks on the connection, the server sends at least
        // twenty packets a second, as a server's frames do.
        double now = gpfnNetClock();
        if (gNet.mfNeedReliableSend(mpSock) || mpSock->mMessage.mnCurSize || (mbSpoken && now - mdLastSend > 0.05))
        {
            mdLastSend = now;
            gNet.mfTransmit(mpSock, mpSock->mMessage.mnCurSize, mpSock->mMessage.mpData);
        }
        MSG_Clear(&mpSock->mMessage);
    }
};

class SignOn : public NetFixture
{
protected:
    ScriptedServer mServer;
    std::vector<int> mSignonSeen;
    int            mActiveAtSnapshot = -1;
    // Snapshots one at a time, each once the client has read the one
    // before (a lost one would hold them for good on a lossy network).
    bool           mbInStep = true;

    void Start(const std::vector<std::string>& args)
    {
        gCmd.mfInit();
        RegisterAppCommands();
        ResetClient();
        SetNetArgs(args);
        gClient.mState = 1;
        gNet.mfInit();
        gpfnNetClock = RealClock;
    }
    static double RealClock()
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    void TearDown() override
    {
        CNetEmu::mfRemove();
        if (gClient.mState == 2)
            gClient.mfDisconnect("Remove", 0);
        gClient.mChannel = nullptr;
        gClient.mState = 0;
        ResetClientLink();
        NetFixture::TearDown();
    }
    // Runs server and client frames at the pace of the real clock until the
    // client is active and sending, or the time is up.
    bool RunUntilActive(double seconds)
    {
        double start = RealClock(), last = start;
        while (RealClock() - start < seconds)
        {
            mServer.mnClientSeen = mbInStep ? gClient.mClParse.mLastPacket.messageNum : INT_MAX;
            mServer.Frame();
            double now = RealClock();
            gHostState.mdFrameTime = now - last;
            gHostState.mflCurTime += (float)(now - last);
            last = now;
            gNet.mfFrame();
            gClient.mfFrame();
            if (mSignonSeen.empty() || mSignonSeen.back() != gClient.mSignon)
                mSignonSeen.push_back(gClient.mSignon);
            if (gClient.mSignon == 4 && mActiveAtSnapshot < 0)
                mActiveAtSnapshot = gClient.mClParse.mLastPacket.messageNum;
            if (gClient.mSignon == 4 && gClient.mInput.mNumUCmd > 5)
                return true;
            usleep(4000);
        }
        std::string heard;
        for (auto& h : mServer.mHeard)
            heard += "[" + h + "]";
        ADD_FAILURE() << "stage " << gClient.mSignon << " script step " << mServer.mnStep << " snapshots "
                      << mServer.mnSnapshot << " heard " << heard << " last " << gClient.mClParse.mLastPacket.messageNum << " emu " << CNetEmu::mfSeen() << "/" << CNetEmu::mfDropped() << "/" << CNetEmu::mfDelivered() << "\n" << mSys.mText;
        return false;
    }
    void ExpectSignOn()
    {
        std::vector<std::string> expect = { "prespawn", "name player\n", "color 0\n", "spawn ", "begin" };
        std::vector<std::string> heard(mServer.mHeard.begin(),
                                       mServer.mHeard.begin() + std::min(mServer.mHeard.size(), expect.size()));
        EXPECT_EQ(heard, expect);
        std::vector<int> stages = { 0, 1, 2, 3, 4 };
        EXPECT_EQ(mSignonSeen, stages) << "each stage in turn";
        EXPECT_EQ(mActiveAtSnapshot, 4) << "active at the first snapshot without the not-active bit";
        EXPECT_TRUE(mSys.mfSaid(14, "GameContext packet received.\n"));
        EXPECT_GT(gClient.mGameTime, 50);
    }
};

TEST_F(SignOn, OverLoopbackSockets)
{
    int port = FreeUdpPort();
    Start({ "-udpport", std::to_string(port) });
    ASSERT_TRUE(gNet.mbSockets);
    gCmd.mfExecuteString(("connect 127.0.0.1:" + std::to_string(port)).c_str(), 1);
    ASSERT_TRUE(RunUntilActive(10)) << mSys.mText;
    ExpectSignOn();
    EXPECT_EQ(gClient.mChannel->mnKind, 1) << "127.0.0.1 is a local channel";

    // disconnect, then connect signs on again
    gCmd.mfExecuteString("disconnect", 1);
    EXPECT_EQ(gClient.mState, 1);
    for (int i = 0; i < 100 && mServer.mpSock; i++)
    {
        mServer.Frame();
        usleep(1000);
    }
    EXPECT_EQ(mServer.mHeard.back(), "disconnect Disconnect");
    mServer = ScriptedServer();
    mSignonSeen.clear();
    mActiveAtSnapshot = -1;
    gClient.mState = 1;
    gCmd.mfExecuteString(("connect 127.0.0.1:" + std::to_string(port)).c_str(), 1);
    ASSERT_TRUE(RunUntilActive(10)) << mSys.mText;
    ExpectSignOn();
}

// Writes what the server sent as seeds of the parser's fuzzer: each message
// alone, and the whole run as messages of a 16-bit length and their bytes.
void WriteSeeds(const char* dir, const std::vector<std::vector<unsigned char>>& messages)
{
    mkdir(dir, 0755);
    std::vector<unsigned char> all;
    int n = 0;
    auto Write = [&](const std::vector<unsigned char>& bytes) {
        std::string path = std::string(dir) + "/signon" + std::to_string(n++);
        if (FILE* f = fopen(path.c_str(), "wb"))
        {
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
    };
    for (auto& m : messages)
    {
        Write(m);
        all.push_back((unsigned char)(m.size() & 255));
        all.push_back((unsigned char)(m.size() >> 8));
        all.insert(all.end(), m.begin(), m.end());
    }
    Write(all);
}

TEST_F(SignOn, OverTheLocalLoop)
{
    Start({ "-notcp" });
    ASSERT_FALSE(gNet.mbSockets);
    gClient.mfConnect("local");
    ASSERT_TRUE(RunUntilActive(10)) << mSys.mText;
    ExpectSignOn();
    if (const char* dir = getenv("NORVA_CLIENT_SEEDS"))
        WriteSeeds(dir, mServer.mRecorded);
}

TEST_F(SignOn, OverASlowLossyNetwork)
{
    int port = FreeUdpPort();
    Start({ "-udpport", std::to_string(port) });
    mbInStep = false;
    CNetEmu::mfInstall(0.1, 0.05, 1234);
    gClient.mfConnect(("127.0.0.1:" + std::to_string(port)).c_str());
    // a lost connect answer costs the network layer's retries of 5 s
    ASSERT_TRUE(RunUntilActive(30)) << mSys.mText;
    std::vector<std::string> expect = { "prespawn", "name player\n", "color 0\n", "spawn ", "begin" };
    std::vector<std::string> heard(mServer.mHeard.begin(),
                                   mServer.mHeard.begin() + std::min(mServer.mHeard.size(), expect.size()));
    EXPECT_EQ(heard, expect) << "reliable commands arrive once, in order";
    EXPECT_GT(CNetEmu::mfDelivered(), 0);
}

TEST_F(SignOn, ConnectingLateKeepsTheTimeOutOfTheNewConnection)
{
    int port = FreeUdpPort();
    Start({ "-udpport", std::to_string(port) });
    cl_TimeOut.mfSet("2");
    gClient.mRealTime = 3;                            // connecting 3 s after start
    mbInStep = false;
    CNetEmu::mfInstall(0.1, 0, 77);
    gClient.mfConnect(("127.0.0.1:" + std::to_string(port)).c_str());
    ASSERT_TRUE(RunUntilActive(20)) << mSys.mText;
    EXPECT_FALSE(mSys.mfSaid("timed out"));
}

} // namespace
