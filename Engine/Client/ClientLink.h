#pragma once
// The seam between the client connection and what it drives: the calls the
// connection and the server-message parser make into the client game, the
// sound front end, the renderer's model table and the application, in one
// table, so that tests and the parser's fuzzer can put doubles in place.
// The client game's state the parser writes is kept here too.
#include "Engine/Net/NetState.h"

class CModel;

struct SClientLink
{
    // client game
    void  (*mpfnGameInit)();
    void  (*mpfnGameShutdown)();
    void  (*mpfnGameFrame)(double time);
    void  (*mpfnNewGame)();
    void  (*mpfnSetLightStyle)(int style, const char* text);
    void  (*mpfnObjectNum)(int number);             // makes sure the client object exists
    void  (*mpfnCenterPrint)(const char* text, float seconds);   // seconds 0: the plain centre print
    void  (*mpfnLoadingLine)(const char* text, int line, int step);
    // sound
    int   (*mpfnSoundIndex)(const char* name, int force);
    void  (*mpfnSoundPlay)(int index, int channel, int object, int flags, const float* origin,
                           const float* velocity, const float* third, int loop, int volume);
    void  (*mpfnSoundStop)(int channel, int object, int flags, int mask);
    void  (*mpfnSoundStopAll)();
    // render and world
    int   (*mpfnLoadModel)(const char* name);       // handle, 0 when it fails
    int   (*mpfnModelIsBsp)(int handle);            // the level model kind
    int   (*mpfnModelHasLevel)(int handle);         // a level model with its level data
    void  (*mpfnSetWorldModel)(int handle);         // 0: forget the level model
    void  (*mpfnSetWorld)();                        // bind the level
    int   (*mpfnEffectorForName)(const char* name, int type);
    void  (*mpfnSetFont)(int font);
    void  (*mpfnSetFog)(const char* mode, const float* color, float value);
    // application
    int   (*mpfnLocalServer)();                     // a local server runs
    void  (*mpfnShutdownServer)();
    void  (*mpfnClearMemory)(int value);
    void  (*mpfnOpenMenu)(int mode);
    void  (*mpfnMissionEnd)(int won);
    void  (*mpfnCDPause)(int paused);

    // client game state written by the parser and the client
    int   mnLocalPlayer;        // the local player's client number
    int   mbPaused;             // the server paused the game
    int   mbOnGround;
    int   mbSnapFrameValid;
    double mdGameTime;          // the time the client game runs at
    float mViewSpeed;           // turning factor of the zoomed view, 1 when not zoomed
    short mnOwnScore;           // the player state's own-score slot
    char* mpIntermission;       // owned copy
    int   mnIntermissionFlags;
    int   mnMaxClients;         // of the game context
    int   mnBotCount;
    int   mnGameType;
    int   mnGameMode;
    char  mszLevelName[40];
    // the client game's current player state and the kicks it has pending
    // for the aim (null without a client game)
    const PlayerState* mpPlayerState;
    float* mpLandingImpact;
    short* mpKickType;
};

extern SClientLink gClientLink;
// Puts the default calls back and clears the state.
void ResetClientLink();
