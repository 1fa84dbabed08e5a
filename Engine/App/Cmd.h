#pragma once
// Command processor, command table and the program's argument list.
#include "Engine/Net/SizeBuf.h"

typedef void (*CmdHandler)();

// mfAddCommand flags.
enum
{
    CMD_CLIENT = 0x1,   // a remote client (source 0) may run it
    CMD_CHEAT  = 0x2,   // runs only while cheats are allowed (Developer 1 or more)
    CMD_SERVER = 0x4,   // the server we are connected to may run it (source 2)
};

// Command sources.
enum
{
    CMD_SOURCE_CLIENT = 0,  // a remote client, on the server
    CMD_SOURCE_LOCAL  = 1,  // typed or scripted on this machine
    CMD_SOURCE_SERVER = 2,  // text the server sent this client
};

struct SCommand
{
    SCommand*   mpNext;
    const char* mpName;
    CmdHandler  mpfnHandler;
    int         mnFlags;
};

class CCmd
{
public:
    enum { MAX_ARGS = 80, MAX_LINE = 1024, TEXT_SIZE = 8192, MAX_EXPANSIONS = 1024 };

    int         mnSource = 1;
    int         mnArgc = 0;
    char*       mpArgv[MAX_ARGS] = {};
    const char* mpEmpty = "";
    const char* mpArgs = nullptr;
    SSizeBuf    mText = {};
    SCommand*   mpCommands = nullptr;
    const char* mpRunning = "";
    int         mnExpansions = 0;

    constexpr CCmd() {}

    void        mfInit();
    void        mfAddText(const char* text);
    void        mfInsertText(const char* text);
    void        mfExecute();
    void        mfExecuteString(const char* line, int source);
    void        mfTokenizeString(const char* line);
    int         mfArgc() { return mnArgc; }
    const char* mfArgv(unsigned index) { return index < (unsigned)mnArgc && index < MAX_ARGS ? mpArgv[index] : mpEmpty; }
    const char* mfArgs() { return mpArgs ? mpArgs : mpEmpty; }
    void        mfAddCommand(const char* name, CmdHandler handler, int flags = 0);
    int         mfCommandExists(const char* name);
    const char* mfCompleteCommand(const char* prefix);
    void        mfResetCompletion();
    void        mfForwardToServer();

    // Counts one alias or script expansion of this pass; at the cap the rest
    // of the pending text is dropped and 0 is returned.
    int         mfCountExpansion(const char* what);
    int         mfInsert(const char* text, int n);
};

extern constinit CCmd gCmd;
extern char gToken[1024];

const char* ParseToken(const char* text);
char*       DupString(const char* text);
// Names of commands, aliases and variables compare without the case of the letters a to z.
int         NameEqual(const char* a, const char* b);
int         PrefixEqual(const char* name, const char* prefix);

// Program arguments (filled once by the engine main).
void        StoreCommandLine(int argc, char** argv);
int         FindCommandLineArg(const char* text);
int         CommandLineArgc();
const char* CommandLineArgv(int index);

