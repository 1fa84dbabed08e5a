#pragma once
// One client slot of the game server: its connection, its player, and the
// ring of the last 32 snapshots with what the client acknowledged of them.
#include "Engine/Net/NetState.h"

struct SSocket;

enum
{
    CLIENT_FRAMES     = 32,   // snapshot ring, indexed by message number modulo 32
    CLIENT_AREABYTES  = 32,
};

// One snapshot as it was sent.
struct SServerClientFrame
{
    int         areabytes;
    unsigned char areabits[CLIENT_AREABYTES];
    PlayerState ps;
    int         num_objects;
    long long   first_object;  // running index into the server's state ring
    float       senttime;      // server time
    float       acktime;       // server time, -1 until acknowledged
    int         msgsize;       // bytes
};

struct SServerClient
{
    int          mbInUse;
    int          mbActive;         // signed on with "begin": receives snapshots
    int          mnNoDeltaCount;   // snapshots in a row without delta
    int          mnCmdAck;         // command acknowledgement of client command 7
    double       mdLastKeepAlive;  // host time
    SSocket*     mpSocket;         // its connection
    int          mnLastReliableSize;
    int          mnLastDatagramSize;
    int          mnPSDeltaSize;
    int          mnObjectsSize;
    int          mnPlayerIndex;    // 0
    int          mnPlayerIndex2;   // -1
    int          mnNumPlayers;     // players on this connection
    PlayerState* mpPlayer;         // the player of this connection (allocated once)
    PlayerState* mpCurPlayer;
    int          mbPredictItems;
    SServerClientFrame frames[CLIENT_FRAMES];
    double       mdNextSnapshot;   // host time
    int          mbRateDelayed;
    float        mPing;            // seconds
    int          mnRate;           // bytes per second
    int          mnSnapInterval;   // milliseconds
    int          mnCurMessage;
    int          mnDeltaMessage;   // acknowledged message to delta from, -1 none
    int          mnLastAckMessage;
    int          mnContextMessage; // message number when the game context went out
    // Forged connects: whether the peer has sent anything since the accept,
    // and when it was accepted (host time).
    int          mbPeerSpoke;
    double       mdAcceptTime;
    float        mEntryTime;       // server time of the player's spawn
    int          mnSignonStep;     // 1 after prespawn, 2 after spawn, 3 after begin (this level)
};
