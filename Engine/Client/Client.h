#pragma once
// The client connection: sign-on, the game clock that follows the server's,
// the packets of user commands and the server messages read each frame.
#include "Engine/Client/ClientInput.h"
#include "Engine/Client/ClientParse.h"
#include "Engine/Client/SmoothVector.h"
#include "Engine/Net/SizeBuf.h"
#include "Shared/Export.h"
#include <cstdio>

struct SSocket;
class CAviWriter;

enum
{
    CL_MAXMESSAGE   = 1024,     // the reliable command buffer
    CL_MAXPRECACHE  = 128,      // names waiting for the game context
};

// Set while the client frame runs (CClient::mfFrame): the game code it
// shares with the server makes no events, sounds or hits then.
extern int gbClientFrame;

class CClient
{
public:
    int           mState = 0;           // 0 none (dedicated), 1 disconnected, 2 connected
    char          mLevelCommand[64] = {};
    char          mSpawnParams[2048] = {};
    int           mDemoLoop = 0;        // next name of the demo loop, -1 none
    char          mDemoNames[8][16] = {};
    int           mRecording = 0, mPlaying = 0, mTimeDemo = 0;
    int           mDemoHeader = 0;
    FILE*         mDemoFile = nullptr;
    int           mTimeDemoFrames = 0;
    float         mTimeDemoStart = 0;
    float         mDemoBaseTime = 0;
    int           mSignon = 0;          // 0 connected, 1-3 signing on (3 primed), 4 active
    SSocket*      mChannel = nullptr;
    SSizeBuf      mMessage = {};        // commands for the server, sent reliably
    unsigned char mabMessage[CL_MAXMESSAGE] = {};
    int           mInitialised = 0;
    CClientParse  mClParse;
    CClientInput  mInput;

    // clock (seconds; kept in double so that long sessions keep their steps)
    double        mFrameTime = 0;
    double        mRealTime = 0;
    double        mLastMessageTime = 0;
    double        mGameTime = 0;
    double        mPrevGameTime = 0;
    double        mServerTimeDelta = 0;
    int           mExtrapolated = 0;
    int           mNewSnapshot = 0;
    int           mFrameCount = 0;
    double        mSnapOldFrameServerTime = 0;
    int           mTimeoutCount = 0;

    // game context tables: handles by precache slot
    int           mnModels = 0;
    int           maModels[256] = {};
    int           mnSounds = 0;
    int           maSounds[256] = {};
    int           mnEffectors = 0;
    int           maEffectors[256] = {};
    // names sent before the game context (owned copies)
    int           mnPendingModels = 0;
    char*         mpPendingModels[CL_MAXPRECACHE] = {};
    int           mnPendingSounds = 0;
    char*         mpPendingSounds[CL_MAXPRECACHE] = {};
    CSmoothVector mViewKick[2];

    void mfInit();
    void mfShutdown();
    void mfFrame();
    void mfConnect(const char* address);
    // The network layer hands over the new connection.
    void mfAccept(SSocket* channel);
    void mfDisconnect(const char* reason, int code);
    void mfNewLevel(int value);
    void mfSignonStep();
    int  mfReadPackets();
    int  mfGetMessage();
    void mfSetTime();
    void mfAdjustTimeDelta();
    int  mfReadyToSendPacket();
    void mfWritePacket();
    // Queues a command line for the server; a line that does not fit is refused.
    int  mfAddCommand(const char* text);
    // Clears what belongs to one game and keeps the connection, the clock and the input.
    void mfResetKeepSettings();
    void mfFreePending();

    // demos
    void mfRecord();
    void mfRecordClient();
    void mfStopRecord();
    void mfPlayDemo();
    void mfTimeDemo();
    void mfStopPlayback();
    // Ends a playback; with next, the loop plays on or "Stop demo" is told.
    void mfEndPlayback(bool next);
    void mfFinishTimeDemo();
    void mfNextDemo();
    void mfWriteDemoMessage(const unsigned char* data, int length);
    // The next record of the demo played into the channel's receive buffer.
    int  mfReadDemoMessage();
    // Reads the recorded frames the clock has reached.
    void mfPaceDemo();
    // The AVI file a played demo is captured into (inside the demo folder).
    void mfStartAviCapture(const char* name);
    void mfStopAviCapture(bool tell);
};

extern CClient gClient;

// Demo recording: its name, the bytes written and the forced frame rate (0 none).
extern char gszDemoName[64];
extern int  gnDemoBytes;
extern int  gnDemoFPS;
// The AVI recorder of a played demo and its file, null and empty when none.
extern CAviWriter* gpAviWriter;
extern char gszAviName[];
// The demo commands and the application's demo loop rows.
void RegisterDemoCommands();
void Demo_StartDemos_f();
void Demo_Demos_f();
void Demo_StopDemo_f();

// Client variables.
extern CVariable cl_Name, cl_Color, cl_Model, cl_AutoSwitch, cl_IdentityTarget, cl_CrosshaireType,
                 cl_CrosshaireSize, cl_Menu, cl_Console, cl_ShowNet, cl_MaxPackets, cl_TimeNudge,
                 cl_TimeOut, cl_PacketDup, cl_Stereo_Separation;

// Registers the client's rows of the application commands (connect, reconnect,
// disconnect, name, color).
// The client's halves of connect, reconnect, disconnect, name and color
// (rows of the application's command table).
void CL_Connect_f();
void CL_Reconnect_f();
void CL_Disconnect_f();
void CL_Name_f();
void CL_Color_f();

// Writes to "Game.log" when it is open.
void GameLogPrintf(const char* fmt, ...) NORVA_PRINTF(1, 2);
