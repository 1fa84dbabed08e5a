#pragma once
// The server-message parser: prints, commands, sounds, light styles, the
// scoreboard, the game context, base states and snapshots, read from the
// receive buffer of the client's channel. Server data is outside input: a
// message that breaks the format ends in "Bad server message" and a
// disconnect, never in an overrun.
#include "Engine/Net/NetState.h"

struct SSizeBuf;

enum
{
    MAX_COBJECTS        = 1024,
    CL_SNAPSHOTS        = 32,
    CL_SNAPSHOT_MASK    = CL_SNAPSHOTS - 1,
    CL_PARSE_OBJECTS    = 2048,
    CL_PARSE_MASK       = CL_PARSE_OBJECTS - 1,
    CL_FRAME_OBJECTS    = 256,      // what a client game frame takes
    CL_BOT_SLOTS        = 48,
    CL_SCORE_QUEUE      = 128,
    CL_SCORE_MAX        = 256 + CL_BOT_SLOTS,
    CL_MAXNAMES         = 256,      // model, sound and effector handles
    CL_FRAGMENT_SIZE    = 65536,
    CL_PROTOCOL         = 7,
};

struct SClientSnapshot
{
    int         bValid;
    int         flags;          // 0x1 not active, 0x4 server count, 0x8 areas changed
    float       serverTime;
    int         messageNum;
    int         deltaNum;       // -1 none
    unsigned char areas[64];
    PlayerState ps;
    int         numObjects;
    int         parseObjectsNum;
};

// What the client game takes of one snapshot.
struct SClientFrame
{
    int          flags;
    float        serverTime;
    unsigned char areas[64];
    PlayerState  ps;
    int          numObjects;
    SObjectState objects[CL_FRAME_OBJECTS];
};

struct SScoreEntry
{
    char  name[256];
    float enterTime;
    float seenTime;
    float scoreAskTime;
    int   score;
    int   team;
    int   ping;
    int   clientNum;
};

class CClientParse
{
public:
    int             mMessageNum = 0;
    int             mParseObjectsNum = 0;
    SClientSnapshot mLastPacket = {};
    SClientSnapshot mSnapshots[CL_SNAPSHOTS] = {};
    SObjectState    mObjects[CL_PARSE_OBJECTS] = {};
    SObjectState    mBaseStates[MAX_COBJECTS] = {};

    // scoreboard: the table once the game context is known, a queue before
    int             mbScoreTable = 0;
    int             mnScoreEntries = 0;
    SScoreEntry     mScores[CL_SCORE_MAX] = {};
    int             mnScoreQueue = 0;
    SScoreEntry     mScoreQueue[CL_SCORE_QUEUE] = {};
    unsigned char   mabScoreIndex[CL_SCORE_QUEUE] = {};     // the entry each queued one is for
    unsigned char   mabQueueReceived[CL_SCORE_QUEUE] = {};
    unsigned char   mabScoreReceived[CL_SCORE_MAX] = {};    // a score came for the entry

    // the last fragments of a long message
    int             mnFragment = 0;
    unsigned char   mabFragment[CL_FRAGMENT_SIZE];

    // the values of variables the server set, to give back at the next game context
    int             mnSavedVars = 0;
    char            mszSavedVars[64][2][128] = {};

    void  mfParseServerMessage();
    int   mfParseGameContext();
    void  mfParseSnapshot();
    int   mfParseObjects(const SClientSnapshot* oldFrame, SClientSnapshot* newFrame);
    int   mfParseAreas(const SClientSnapshot* oldFrame, SClientSnapshot* newFrame);
    int   mfParseBaseState();
    int   mfGetSnapshot(int number, SClientFrame* frame);
    SScoreEntry* mfScoreEntry(int index);
    // A new game: the queued scoreboard entries move into a table of count entries.
    void  mfStartScoreTable(int count);
    // Clears the rings, base states, handle tables' companions and the scoreboard.
    void  mfReset();

    // The reaction to a broken message: "Bad server message" and a disconnect.
    void  mfBadMessage(const char* why);
    int   mbBad = 0;            // the message in hand was found broken
};
