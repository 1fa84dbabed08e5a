/*
 * Builds the environment the client tests run in: link callbacks that log one text line per
 * recorded call, a chaining writer for server messages, and a fixture that connects the client
 * over the local transport. SetUp resets the client and installs the doubles before it connects.
 * Tests then encode bytes with CMsg, hand them to Parse and read the effects from gLinkCalls or
 * QueuedCommands. The client, net and link objects are globals, so state has to be cleared between
 * tests.
 */
#include "ClientTestSupport.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Variable.h"
#include "Engine/App/RealNorvaApp.h"
#include <cstring>

std::vector<std::string> gLinkCalls;
static std::vector<std::string> gModelNames;   // by handle - 1

static void Call(const std::string& s) { gLinkCalls.push_back(s); }

static int  LoadModel(const char* name)
{
    Call(std::string("model ") + name);
    gModelNames.push_back(name);
    // The size after the push is the handle, so the first model gets 1 and 0 never names a loaded
    // one. Loading a name twice gives two handles.
    return (int)gModelNames.size();
}
// Level models are the ones below "maps/".
static int  IsBsp(int h) { return h >= 1 && h <= (int)gModelNames.size() && gModelNames[h - 1].rfind("maps/", 0) == 0; }
static int  HasLevel(int h) { return IsBsp(h); }
static int  SoundIndex(const char* name, int force)
{
    Call(std::string("sound ") + name + (force ? " forced" : ""));
    // The index comes from the name's length alone, so "a/b.wav" gives 107 and names of equal
    // length share an index.
    return 100 + (int)strlen(name);
}
static void Play(int index, int channel, int object, int flags, const float* o, const float* v, const float* t,
                 int loop, int volume)
{
    char b[256];
    snprintf(b, sizeof b, "play %d ch %d obj %d flags %#x o %g %g %g v %g %g %g t %g %g %g loop %d vol %d", index,
             channel, object, flags, o[0], o[1], o[2], v[0], v[1], v[2], t[0], t[1], t[2], loop, volume);
    Call(b);
}
static void Stop(int c, int o, int f, int m)
{
    char b[96];
    snprintf(b, sizeof b, "stop %d %d %#x %d", c, o, f, m);
    Call(b);
}
static void StopAll() {}
static void LightStyle(int s, const char* t) { Call("style " + std::to_string(s) + " " + t); }
static void ObjectNum(int n) { Call("object " + std::to_string(n)); }
// The time is cut to whole seconds in the log: 2.9 is recorded as 2.
static void CenterPrint(const char* t, float s) { Call("centre " + std::string(t) + " " + std::to_string((int)s)); }
static void Loading(const char*, int, int) {}
static void NewGame() { Call("newgame"); }
static void SetWorldModel(int h) { Call("worldmodel " + std::to_string(h)); }
static void SetWorld() { Call("setworld"); }
static int  Effector(const char* n, int type) { Call("effector " + std::string(n) + " " + std::to_string(type)); return 7; }
static void Font(int) {}
static void Fog(const char* m, const float* c, float v)
{
    char b[128];
    snprintf(b, sizeof b, "fog %s %g %g %g %g", m, c[0], c[1], c[2], v);
    Call(b);
}
static int  NoServer() { return 0; }
static void Nothing() {}
// Unlike the purely recording doubles, this one also resets the client, so code that runs after
// the call sees the reset state.
static void ClearMemory(int v) { Call("clearmemory " + std::to_string(v)); gClient.mfResetKeepSettings(); }
static void OpenMenu(int m) { Call("menu " + std::to_string(m)); }
static void Mission(int w) { Call("mission " + std::to_string(w)); }
static void CD(int p) { Call("cd " + std::to_string(p)); }

void InstallLinkDoubles()
{
    // The reset comes before the assignments, which it would otherwise undo. Clearing the model
    // names makes handles start at 1 again.
    ResetClientLink();
    gLinkCalls.clear();
    gModelNames.clear();
    SClientLink& l = gClientLink;
    l.mpfnLoadModel = LoadModel;
    l.mpfnModelIsBsp = IsBsp;
    l.mpfnModelHasLevel = HasLevel;
    l.mpfnSoundIndex = SoundIndex;
    l.mpfnSoundPlay = Play;
    l.mpfnSoundStop = Stop;
    l.mpfnSoundStopAll = StopAll;
    l.mpfnSetLightStyle = LightStyle;
    l.mpfnObjectNum = ObjectNum;
    l.mpfnCenterPrint = CenterPrint;
    l.mpfnLoadingLine = Loading;
    l.mpfnNewGame = NewGame;
    l.mpfnSetWorldModel = SetWorldModel;
    l.mpfnSetWorld = SetWorld;
    l.mpfnEffectorForName = Effector;
    l.mpfnSetFont = Font;
    l.mpfnSetFog = Fog;
    l.mpfnLocalServer = NoServer;
    l.mpfnShutdownServer = Nothing;
    l.mpfnClearMemory = ClearMemory;
    l.mpfnOpenMenu = OpenMenu;
    l.mpfnMissionEnd = Mission;
    l.mpfnCDPause = CD;
}

std::string LinkCalls()
{
    std::string s;
    for (auto& c : gLinkCalls)
        s += c + "\n";
    return s;
}

CMsg::CMsg() : mData(65536)
{
    // mBuf points into mData's storage, so mData must not be resized after this.
    mBuf.mpData = mData.data();
    mBuf.mnMaxSize = (int)mData.size();
}

CMsg& CMsg::Raw(const void* d, int n)
{
    MSG_WriteData(&mBuf, d, n);
    return *this;
}

CMsg& CMsg::GameContext(const std::vector<std::string>& models, const std::vector<std::string>& sounds,
                        int maxClients, int gameType)
{
    // The order of the writes is the wire format. Each name list is closed by an empty string, so
    // an empty name inside a list would look like its end.
    Byte(6).Float(7.0f).Short(0).Byte(maxClients).Byte(gameType).Long(1).Str("box");
    Str("<default>");                   // slot 0; the level is slot 1
    for (auto& m : models)
        Str(m.c_str());
    Str("");
    for (auto& s : sounds)
        Str(s.c_str());
    Str("");
    Long(1).Str("textures/sky").Long(2);
    Short(0);
    Str("linear");
    float c[3] = { 0.5f, 0.25f, 0 };
    gNet.mfMSG_WriteVector(&mBuf, c);
    Float(100);
    return *this;
}

CMsg& CMsg::Snapshot(int number, float time, int delta, int flags, const std::vector<SObjectState>& objects,
                     const std::vector<SObjectState>* old, int areas)
{
    static const PlayerState zero = {};
    PlayerState ps = {};
    // The frame number doubles as the x origin, which lets a test tell from the parsed state which
    // snapshot it came from.
    ps.origin[0] = (float)number;
    ps.stats[0] = 100;
    Byte(26).Long(number).Float(time).Byte(delta).Byte(flags);
    // The base state is recomputed, not remembered: number 12 with delta 2 assumes an x origin of
    // 10, which holds if frame 10 was also written here.
    PlayerState from = zero;
    if (delta)
        from.origin[0] = (float)(number - delta), from.stats[0] = 100;
    gNet.mfMSG_WriteDeltaPlayerState(&mBuf, &from, &ps);
    size_t o = 0;
    for (const SObjectState& s : objects)
    {
        const SObjectState* base = nullptr;
        // Merges two lists that must both ascend by Id. With old 1, 2, 4 and new 2, 3, object 1 is
        // written as removed, 2 as a delta, 3 without a base, and 4 is removed by the loop after
        // this one.
        if (old)
        {
            while (o < old->size() && (*old)[o].Id < s.Id)
                gNet.mfMSG_WriteDeltaObject(&mBuf, &(*old)[o++], nullptr, 0);
            if (o < old->size() && (*old)[o].Id == s.Id)
                base = &(*old)[o++];
        }
        gNet.mfMSG_WriteDeltaObject(&mBuf, base, &s, 1);
    }
    if (old)
        while (o < old->size())
            gNet.mfMSG_WriteDeltaObject(&mBuf, &(*old)[o++], nullptr, 0);
    Bits(0, 10);
    Byte(areas);
    // The default four areas give 0xF0 to 0xF3. The bytes stay distinct only up to sixteen areas.
    for (int i = 0; i < areas; i++)
        Byte(0xF0 | i);
    return *this;
}

void ResetClient()
{
    // Pending data is released while the old object still refers to it, before the assignment
    // overwrites that object.
    gClient.mfFreePending();
    gClient = CClient();
    gClient.mfInit();
    for (CVariable* v : { &cl_TimeOut, &cl_TimeNudge, &cl_MaxPackets, &cl_PacketDup, &cl_ShowNet, &cl_Name,
                          &cl_Color, &cl_alwaysrun, &cl_movespeedkey })
        v->mfSet(v->mpDefault);
    InstallLinkDoubles();
}

void ClientFixture::SetUp()
{
    NetFixture::SetUp();
    gCmd.mfInit();
    RegisterAppCommands();
    ResetClient();
    // Has to precede mfInit; the assertion after it confirms that no sockets were opened.
    SetNetArgs({ "-notcp" });
    gClient.mState = 1;
    gNet.mfInit();
    ASSERT_FALSE(gNet.mbSockets);
    // Connecting takes two steps of time: one before the server end picks up the connection, and
    // one for the client to reach state 2.
    gClient.mfConnect("local");
    Step(0.1);
    mpServer = gNet.mfCheckNewConnections();
    ASSERT_NE(mpServer, nullptr);
    Step(0.7);
    ASSERT_EQ(gClient.mState, 2);
    ASSERT_NE(gClient.mChannel, nullptr);
    // Drops the text printed while connecting, so SaidBad sees only what the test itself causes.
    mSys.mfClear();
}

void ClientFixture::TearDown()
{
    gClient.mChannel = nullptr;
    gClient.mState = 0;
    gClient.mfFreePending();
    ResetClientLink();
    NetFixture::TearDown();
}

void ClientFixture::Parse(const std::vector<unsigned char>& bytes)
{
    if (!gClient.mChannel)
    {
        ADD_FAILURE() << "not connected:\n" << mSys.mText;
        return;
    }
    // The bytes replace the receive buffer's content directly, without passing through the
    // transport.
    SSizeBuf* rx = &gClient.mChannel->mReceive;
    MSG_Clear(rx);
    MSG_WriteData(rx, bytes.data(), (int)bytes.size());
    gNet.mfMSG_BeginReading(rx);
    gClient.mClParse.mfParseServerMessage();
}

void ClientFixture::Prime(const CMsg& context)
{
    CMsg stage;
    stage.Byte(19).Byte(1);
    Parse(stage);
    Parse(context);
    CMsg s3;
    s3.Byte(19).Byte(2).Byte(19).Byte(3);
    Parse(s3);
}

void ClientFixture::Frame(double seconds)
{
    // Frame length, host time and network time move together, so timeouts and frame logic agree on
    // how much time has passed.
    gHostState.mdFrameTime = seconds;
    gHostState.mflCurTime += (float)seconds;
    gdTestNetTime += seconds;
    gClient.mfFrame();
}

std::vector<std::string> QueuedCommands()
{
    std::vector<std::string> out;
    // Reading works on a copy of the buffer header, so the client's own read position stays where
    // it was.
    SSizeBuf m = gClient.mMessage;
    gNet.mfMSG_BeginReading(&m);
    while (m.mnReadPos < m.mnCurSize)
    {
        int op = gNet.mfMSG_ReadByte(&m);
        // The length of any other op is not known here, so a marker is added and reading ends.
        if (op != 5)
        {
            out.push_back("<op " + std::to_string(op) + ">");
            break;
        }
        out.push_back(gNet.mfMSG_ReadString(&m));
    }
    return out;
}
