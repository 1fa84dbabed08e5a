#pragma once
// Shared pieces of the client tests: a client connected over the local loop
// to a server end the test drives by hand, doubles for the client game,
// sound, render and world calls that record what they were asked, and a
// writer of server messages.
#include "NetTestSupport.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientLink.h"
#include <string>
#include <vector>

// What the doubles were asked, one line per call ("model maps/box", ...).
extern std::vector<std::string> gLinkCalls;
// The doubles: models get handles 1, 2, ... in load order; the first model
// loaded after a reset is the level (a BSP with its level data).
void InstallLinkDoubles();
std::string LinkCalls();          // run together, one per line

// A server message under construction.
class CMsg
{
public:
    std::vector<unsigned char> mData;
    SSizeBuf mBuf = {};

    CMsg();
    CMsg(const CMsg&) = delete;
    CMsg& Byte(int v)   { gNet.mfMSG_WriteByte(&mBuf, v); return *this; }
    CMsg& Short(int v)  { gNet.mfMSG_WriteShort(&mBuf, v); return *this; }
    CMsg& Long(int v)   { gNet.mfMSG_WriteLong(&mBuf, v); return *this; }
    CMsg& Float(float v){ gNet.mfMSG_WriteFloat(&mBuf, v); return *this; }
    CMsg& Str(const char* s) { gNet.mfMSG_WriteString(&mBuf, s); return *this; }
    CMsg& Bits(int v, int n) { gNet.mfMSG_WriteBits(&mBuf, v, n); return *this; }
    CMsg& Raw(const void* d, int n);
    // A game context: version 7, the level "maps/box" and the given lists.
    CMsg& GameContext(const std::vector<std::string>& models = { "maps/box.nlv" },
                      const std::vector<std::string>& sounds = {}, int maxClients = 8, int gameType = 2);
    // A snapshot message (op 26): player state and objects as deltas
    // against the frame `delta` back, or against zeros with delta 0.
    CMsg& Snapshot(int number, float time, int delta, int flags,
                   const std::vector<SObjectState>& objects = {}, const std::vector<SObjectState>* old = nullptr,
                   int areas = 4);
    int   Size() const { return mBuf.mnCurSize; }
    std::vector<unsigned char> Bytes() const { return { mData.begin(), mData.begin() + mBuf.mnCurSize }; }
};

// A client connected over the local loop, with its variables registered.
class ClientFixture : public NetFixture
{
protected:
    SSocket* mpServer = nullptr;

    void SetUp() override;
    void TearDown() override;
    // Puts the bytes into the client's receive buffer and parses them.
    void Parse(const std::vector<unsigned char>& bytes);
    void Parse(const CMsg& m) { Parse(m.Bytes()); }
    // Signs the client on to stage 3 with a game context, as a server would.
    void Prime(const CMsg& context);
    bool Disconnected() const { return gClient.mState != 2; }
    bool SaidBad() { return mSys.mfSaid("Bad server message\n"); }
    // One client frame of the given length.
    void Frame(double seconds);
};

// The commands of the client's reliable buffer (op 5 texts).
std::vector<std::string> QueuedCommands();
// A fresh client object, variables and link: between tests.
void ResetClient();
