#pragma once
// A scripted game client for whole runs: it connects through the network
// layer's own connect sequence, signs on, parses every server message (1-29)
// with a ring of the last 32 snapshots to decode deltas against, and sends
// user information, command lines, user commands and raw payloads. What it
// reads goes out as one text line per event (see TestClient.cpp). One per
// process: it runs on the engine's global network layer.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include "Engine/Net/Net.h"

class CTestClient
{
public:
    enum { FRAMES = 32, MAX_OBJECTS_SEEN = 1024 };

    struct SFrame
    {
        int          valid;
        int          messageNum;
        float        serverTime;
        int          flags;
        PlayerState  ps;
        unsigned char areas[32];
        int          areaBytes;
        std::vector<SObjectState> objects;   // by Id, ascending
    };

    // Where the event lines go (stdout by default) and, when set, a folder
    // that gets every payload sent once the slot is active, one file each.
    FILE*        mpOut = stdout;
    std::function<void(const std::string&)> mOnLine;   // also gets each line written
    std::string  mSeedFolder;

    // Sign-on: the client answers the stages 1-3 with prespawn, spawn and
    // begin, up to the stage before this one; at that stage it falls silent.
    int          mnStopAt = 4;
    // In place of the standard answer to stage 1-3: these command lines.
    std::vector<std::string> maAnswers[4];

    // The moves of the next user commands.
    signed char  mnForward = 0, mnSide = 0, mnUp = 0;
    float        mYawSpeed = 0;                // degrees per second
    unsigned short mnButtons = 0;
    bool         mbSilent = false;             // sends nothing at all
    bool         mbQuiet = false;              // no snapshot lines after the first
    bool         mbReadyAtIntermission = false; // presses attack anew when message 22 begins one
    double       mdPressAt = -1;               // when that press is due
    bool         mbObjects = false;            // a line for each object of each snapshot
    // Steering: walks to each point (x, y) of the route in turn, to within
    // 12 units of it, and stops at the last. A throw upward or a teleport
    // (a jump of more than 256 units between snapshots; not while passing
    // through walls) also ends the leg;
    // in the air (vertical speed above 5) it does not steer.
    std::vector<std::pair<float, float>> mWalk;
    bool         mbMirror = false;            // route points are taken with x negated
    bool         mbRouteSeen = false;
    float        mRouteLast[3] = {};
    float        mRouteVz = 0;
    // Watching: a "self" line per snapshot (velocity, render flags) and a
    // "mover" line whenever a level mover's published trajectory changes.
    bool         mbWatch = false;
    bool         mbStates = false;             // "state" lines when an object's trajectory or effects change

    // Routes of waypoints (x, y): at the next snapshot the route whose first
    // point is nearest becomes the walk above.
    void         mfSetRoutes(const std::string& text);
    bool         mbState = false;              // a state line after each snapshot that changed it

    // Datagrams received and their bytes (the channel header included).
    long long    mnReceivedBytes = 0;
    long long    mnReceivedDatagrams = 0;

    SSocket*     mpChannel = nullptr;
    int          mnSignon = 0;
    int          mbDisconnected = 0;
    int          mnMessageNum = 0;             // of the last packet read
    int          mnSnapshots = 0;
    SFrame       maFrames[FRAMES] = {};
    SFrame*      mpLast = nullptr;
    SObjectState maBase[MAX_OBJECTS_SEEN] = {};
    std::vector<std::string> mModels, mSounds;

    // Opens the network layer: own host port, sockets bound to the given
    // address (null: any).
    bool mfStart(int udpport, const char* bindAddr);
    void mfConnect(const char* server);
    // One pass: timers, packets read and parsed, the next packet sent.
    void mfFrame();

    // Queued on the reliable stream.
    void mfCommand(const char* line);      // client command 5
    void mfUserInfo(const char* info);     // client command 6
    void mfDrop(int code, const char* text); // client command 2
    // A payload sent as it is, unreliable, in the next packet (from hex).
    void mfRaw(const std::vector<unsigned char>& bytes);
    // Turns the view to the yaw given in degrees from the view of the first
    // snapshot (the spawn spot's), and stops turning.
    void mfFace(float degrees);
    // Stops walking and turns the view to that yaw, in the level's own
    // degrees (0 along +x, 90 along +y).
    void mfHeading(float degrees);
    // Turns to the nearest object of that type in the last snapshot (other
    // than the player), plus the offset in degrees, and writes "aimed id=<n>
    // origin=<x> <y> <z>" ("aimed none" when there is none).
    void mfAim(int type, float offset);
    // Adds the point to the walk; with announce, "arrived" when the walk ends.
    void mfWalkTo(float x, float y, bool announce);


    double mfNow() const;
    // The last "player" line written: the player's state now ("" before the first).
    const std::string& mfPlayerLine() const { return mLastPlayer; }

private:
    double       mdStart = 0;
    double       mdLastSend = 0;
    double       mdCmdBase = -1;              // client time of the first snapshot
    float        mCmdServerBase = 0;
    float        mYaw = 0;
    float        mFirstViewYaw = 0;
    float        mLastCmdTime = 0;
    SUCmd        mLastCmd = {};
    SSizeBuf     mPending = {};               // reliable text for the next packet
    unsigned char mabPending[NET_MAXMESSAGE];
    std::vector<std::vector<unsigned char>> mRaw;
    std::vector<unsigned char> mBacklog;      // collected fragments
    int          mbPacketReliable = 0;
    int          mnPacketBytes = 0;
    int          mnSeeds = 0;
    int          mnBases = 0;
    std::vector<std::pair<int, float>> mWatched;   // by object: trajectory type and duration last told
    std::vector<std::vector<float>> mRoutes;  // x, y pairs
    bool         mbRouting = false;            // a route is yet to be chosen
    bool         mbAnnounceArrival = false;    // "arrived" when the walk ends
    std::string  mLastPlayer;

    void mfParse(SSizeBuf* msg);
    bool mfParseMessage(SSizeBuf* msg, int code);
    bool mfParseContext(SSizeBuf* msg);
    bool mfParseSnapshot(SSizeBuf* msg);
    void mfSendPacket();
    void mfSteer(const SFrame& f);
    void mfStateLines(const SFrame& f, const SFrame* old);
    void mfStateLine(const SFrame& f);
    void mfLine(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

