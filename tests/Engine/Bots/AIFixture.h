#pragma once
// A server without a level and one AI bot body (not spawned) whose world
// the tests drive; AI files go to a fresh bot maps folder, the world's
// ".err" and ".log" texts and crash dumps are kept.
#include <string>
#include <vector>
#include "ServerFixture.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"

class AIWorldTest : public ServerTest
{
protected:
    CS_VP_Ideal_Bot_Object* mpBot = nullptr;
    CIdeal_AI_World*        mpWorld = nullptr;
    std::string             mDir;

    void SetUp() override;
    void TearDown() override;

    // Writes <name>.map into the bot maps folder.
    void mfWriteAI(const char* name, const std::string& text);
    // A body in a free slot with its world bound (skill "99999").
    CS_VP_Ideal_Bot_Object* mfMakeBot();
    // Init and spawn of the world from that AI file.
    void mfSpawnAI(const char* name, const char* skill = "99999");
    // The live objects of a kind, in list order.
    std::vector<CIdealObject*> mfLive(int kind);

public:
    static std::vector<std::string> msErr, msLog, msCrash;
    static bool mfErrSaid(const char* text);
};
