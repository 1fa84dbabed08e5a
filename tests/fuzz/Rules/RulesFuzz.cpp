// Fuzz target for the rule-script and maps-loop compilers: the first byte
// picks one, the rest is the script text. Variables the scripts set are
// applied through the variable setter, which reports unknown names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "tests/fuzz/support/FuzzSystem.h"
#include "Engine/Server/MapsLoop.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/App/Variable.h"

static CFuzzSystem gSystem;

// The variables the packs set: taken and forgotten.
char gszScriptsPath[MAX_SYSPATH] = "/nonexistent/";
void SetVariable(const char* name, const char* text)
{
    if (!name || !text)
        abort();
}
const char* GetVariableString(const char*) { return "Arcade"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!size)
        return 0;
    gpSystem = &gSystem;
    std::string text((const char*)data + 1, size - 1);
    text = text.c_str();                      // the scripts are zero-terminated texts
    if (data[0] & 1)
    {
        std::vector<SMapsLoop*> loop;
        CompileMapsLoopText(text.data(), "fuzz", loop);
        for (SMapsLoop* e : loop)
        {
            e->mVars.mfApply();
            delete e;
        }
    }
    else
    {
        CServerRules rules(2);
        strcpy(rules.mScript, "fuzz.scr");
        if (rules.mfCompile(text.data()) == 0)
            rules.mfFreeProfiles();
        rules.mfSetProfile("Arcade");
        rules.mfSetTaskByName("T");
    }
    return 0;
}
