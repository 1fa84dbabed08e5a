// The client's rows of the application commands: connect, reconnect,
// disconnect, name and color.
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Interface/Menu.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerNetLink.h"
#include "Engine/World/World.h"
#include "System/Win32/Event.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

void CL_Connect_f()
{
    // The tokenizer gives "host:port" as three words: one address again.
    char address[128];
    if (gCmd.mfArgc() == 4 && !strcmp(gCmd.mfArgv(2), ":"))
        snprintf(address, sizeof address, "%s:%s", gCmd.mfArgv(1), gCmd.mfArgv(3));
    else if (gCmd.mfArgc() == 2)
        snprintf(address, sizeof address, "%s", gCmd.mfArgv(1));
    else
    {
        gpSystem->mfPrintf(5, "connect \"name\"\n");
        return;
    }
    // A demo that plays ends, and its loop with it: the connection is asked for.
    if (gClient.mPlaying)
    {
        gClient.mDemoLoop = -1;
        gClient.mfStopPlayback();
    }
    gClient.mfConnect(address);
    gClient.mSignon = 0;
}

// The one command a server sends: sign on again over the same connection.
void CL_Reconnect_f()
{
    gClient.mSignon = 0;
}

void CL_Disconnect_f()
{
    gEvent.mfClear();
    gClient.mfDisconnect("Disconnect", 0);
    if (gServer.mbActive && gpApp)
        gpApp->mfShutdownServer(0);
    if (gpApp)
        gpApp->mfClearMemory(0);
    gMenu.mfOpen(1);
    gWorld.mcpModel = nullptr;
    gClient.mDemoLoop = -1;
}

void CL_Name_f()
{
    if (gCmd.mfArgc() != 2)
    {
        gpSystem->mfPrintf(5, "\"name\" is \"%s\"\n", cl_Name.mpString ? cl_Name.mpString : "");
        return;
    }
    if (gCmd.mnSource != CMD_SOURCE_LOCAL)
        return;   // the server's half renames the sender
    char name[128];
    strncpy(name, gCmd.mfArgv(1), sizeof name - 1);
    name[sizeof name - 1] = 0;
    if (cl_Name.mpString && !strcmp(cl_Name.mpString, name))
        return;
    SetVariable("cl_name", name);
    // The server gets the name as it was cut; a name with blanks stays one word.
    if (gClient.mState == 2 && !gClient.mPlaying)
    {
        char line[160];
        snprintf(line, sizeof line, strchr(name, ' ') ? "name \"%s\"" : "name %s", name);
        gClient.mfAddCommand(line);
    }
}

void CL_Color_f()
{
    if (gCmd.mfArgc() < 2)
    {
        gpSystem->mfPrintf(5, "\"color\" is \"%i\"\n", cl_Color.mnValue);
        return;
    }
    if (gCmd.mnSource != CMD_SOURCE_LOCAL)
        return;   // the server's half applies it to the sender
    int color = atoi(gCmd.mfArgv(1));
    if (gServer.mbActive && ServerGameType() >= 3 && color != 1 && color != 2)
        color = 1;
    SetVariableValue("cl_color", (float)color);
    if (gClient.mState == 2)
        gCmd.mfForwardToServer();
}
