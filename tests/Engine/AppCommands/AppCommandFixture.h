#pragma once
// A running server without a level and three client slots, each with a
// connection whose outgoing buffers the tests read back. Lines run as a
// client's text command (source 0) or as typed here (source 1).
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "CaptureSystem.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"

// One message read back from a buffer: its code, and its fields as numbers
// (bytes, shorts, longs) or texts, in order.
struct SReadMessage
{
    int                      code;
    std::vector<std::string> texts;
    std::vector<float>       numbers;
};

class AppCommandTest : public testing::Test
{
protected:
    enum { SLOTS = 3 };
    CCaptureSystem           mSys;
    SServerClient            mClients[SLOTS] = {};
    PlayerState              mWaiting[SLOTS] = {};   // states of slots without a player object
    std::unique_ptr<SSocket> mSockets[SLOTS];

    void SetUp() override;
    void TearDown() override;

    // Slot i is in use under that name; spawned: signed on, with a living player object.
    CSObject* mfConnect(int i, const char* name, bool spawned = true);
    CSObject* mfPlayer(int i) { return gServer.mpObjects[i + 1]; }
    // A line sent by the client of slot i.
    void mfLine(int i, const std::string& line);
    // A line typed on this machine.
    void mfLocal(const std::string& line);
    // The texts printed to slot i (message 4 on its datagram buffer), and emptied.
    std::vector<std::string> mfPrints(int i);
    // Every message waiting for slot i (datagram buffer), and emptied.
    std::vector<SReadMessage> mfMessages(int i);
    // The messages of the broadcast buffer that go to every client.
    std::vector<SReadMessage> mfBroadcast();
    // The raw bytes waiting for slot i (datagram buffer).
    int mfPending(int i) { return mSockets[i] ? mSockets[i]->mMessage.mnCurSize : 0; }
};

// Key and value of a setting, through the variable command.
void SetVar(const char* name, const char* value);
