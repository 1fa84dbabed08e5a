#pragma once
// What the bots' tests on a loaded level share: the square-root tables
// (made once), the player move's variables, and a folder of their own as the
// bots' maps folder, which holds their AI files and goes with the object;
// and a bot body that does nothing of itself.
#include <cstdio>
#include <string>
#include "TempDir.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "System/Win32/SystemDriver.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
#include "Engine/Server/Server.h"
#include "Shared/Basic/MathLib.h"

class CBotLevelKit
{
public:
    explicit CBotLevelKit(const char* name) : mDir(name, "/tmp") {}
    // After the level fixture's own start.
    void mfStart() const
    {
        static bool tables = false;
        if (!tables)
            InitSqrtTables(), tables = true;
        gPlayerMove.mfRegisterVariables();
        snprintf(gszBotMapsPath, sizeof gszBotMapsPath, "%s", mDir.mfPath().c_str());
    }
    // The bots of whole runs: no trace counting, no accuracy correction, no
    // debug markers, and the host's clock started.
    static void mfPlainBots()
    {
        SetVariable("ai_trace_stats", "0");
        SetVariable("ai_accuracy_correct", "0");
        SetVariable("ai_create_debug_markers", "0");
        gHostState.mflCurTime = 1;
    }
    // Writes the AI file <name>.map into the folder.
    bool mfWriteAIFile(const char* name, const std::string& text) const
    {
        FILE* f = fopen((mDir / (std::string(name) + ".map")).c_str(), "w");
        if (!f)
            return false;
        const bool ok = fputs(text.c_str(), f) >= 0;
        return fclose(f) == 0 && ok;
    }

private:
    CTempDir mDir;
};

// A spawned bot body without AI of its own (no think), on the AI bots' list
// so that the bots perceive it; null when it cannot spawn.
inline CS_VP_Ideal_Bot_Object* SpawnStillBot()
{
    auto* b = static_cast<CS_VP_Ideal_Bot_Object*>(gServer.mfSpawnObjectByName("i_bot"));
    if (!b)
        return nullptr;
    b->ps = new PlayerState();
    b->ps->viewheight = 48;
    if (!SpawnPlayer(b, 0))
        return nullptr;
    b->ps->numObj = b->s.Id;
    b->nextthink = 0;
    b->botLink.mfUnlink();
    b->botLink.mfLinkBack(BotList());
    return b;
}
