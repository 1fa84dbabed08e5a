// The application's console commands.
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Cmd.h"
#include "Engine/Client/Client.h"

// Ends the game and the main loop, for a line typed here or sent by a client alike.
static void Cmd_Quit()
{
    gClient.mfDisconnect("Quit", 0);
    if (gpApp)
        gpApp->mfShutdownServer(0);
    gnQuitRequest = 1;
}

void RegisterAppCommands()
{
    if (!gCmd.mfCommandExists("quit"))
        gCmd.mfAddCommand("quit", Cmd_Quit);
    RegisterClientCommands();
}
