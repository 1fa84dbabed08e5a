#pragma once
// One entry of a server's maps loop: the map, its game type and profile, the
// variables to set and the bots to add.
#include <vector>
#include "Engine/Server/ServerRules.h"

struct SMapsLoop
{
    SVarsPak           mVars;
    char               mMap[RULE_NAME] = "";
    std::vector<char*> mBots;
    char               mGameType[RULE_NAME] = "DM";
    char               mProfile[RULE_NAME] = "Arcade";

    ~SMapsLoop();
};

// Appends the complete entries of a loop's text (written into) to out.
void CompileMapsLoopText(char* text, const char* name, std::vector<SMapsLoop*>& out);
