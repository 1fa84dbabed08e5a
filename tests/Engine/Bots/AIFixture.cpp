/*
 * Runs one bot's AI world on text files made by the tests. SetUp points the map and cache paths at
 * a new temporary folder, hooks the world's prints and crash dumps into static lists and makes the
 * bot. A test then writes a file, spawns it and looks at the live objects or the kept texts.
 * Paths, hooks and lists are global, so SetUp sets them anew and TearDown takes the hooks out.
 */
#include "AIFixture.h"
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include "Engine/App/Variable.h"
#include "Engine/Server/Server.h"
#include "System/Win32/SystemDriver.h"

std::vector<std::string> AIWorldTest::msErr, AIWorldTest::msLog, AIWorldTest::msCrash;

static void KeepPrint(int file, const char* text)
{
    (file == 1 ? AIWorldTest::msErr : AIWorldTest::msLog).push_back(text);
}
static void KeepCrash(const char* text) { AIWorldTest::msCrash.push_back(text); }

void AIWorldTest::SetUp()
{
    ServerTest::SetUp();
    // mkdtemp writes the folder's final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/nvai_XXXXXX";
    mDir = mkdtemp(tmpl);
    snprintf(gszBotMapsPath, sizeof gszBotMapsPath, "%s", mDir.c_str());
    snprintf(gszCachePath, sizeof gszCachePath, "%s", mDir.c_str());
    msErr.clear();
    msLog.clear();
    msCrash.clear();
    gpfnIdealPrintHook = KeepPrint;
    gpfnIdealCrashDumpHook = KeepCrash;
    SetVariable("ai_write_bot_errors", "1");
    SetVariable("ai_write_bot_log", "0");
    gServerEventHeap.mfInit(1024);
    gServerEventHeap.perceiver_bits = 0;
    mpBot = mfMakeBot();
    mpWorld = &mpBot->mWorld;
}

void AIWorldTest::TearDown()
{
    // Goes before the hooks are cleared, so whatever freeing the objects prints is still kept.
    gServer.mfFreeAllObjects();
    gpfnIdealPrintHook = nullptr;
    gpfnIdealCrashDumpHook = nullptr;
    SetVariable("ai_write_bot_errors", "0");
    std::string cmd = "rm -rf '" + mDir + "'";
    // The result is read and dropped: a folder that stays behind does not fail the test.
    if (system(cmd.c_str())) {
    }
    ServerTest::TearDown();
}

void AIWorldTest::mfWriteAI(const char* name, const std::string& text)
{
    std::string path = mDir + "/" + name + ".map";
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

CS_VP_Ideal_Bot_Object* AIWorldTest::mfMakeBot()
{
    CS_VP_Ideal_Bot_Object* b = AsIdealBot(gServer.mfSpawnObjectByName("i_bot"));
    b->ps = new PlayerState();
    b->mfBindWorld();
    return b;
}

void AIWorldTest::mfSpawnAI(const char* name, const char* skill)
{
    snprintf(mpBot->skill_string, sizeof mpBot->skill_string, "%s", skill);
    mpWorld->mfInit();
    mpWorld->AI_file = name;
    mpWorld->mfSpawnWorld(nullptr);
}

std::vector<CIdealObject*> AIWorldTest::mfLive(int kind)
{
    std::vector<CIdealObject*> out;
    // The head is a bare link inside the world, not an object, and the list is a ring: an empty
    // one points back at its head and gives an empty vector.
    SListLink* head = &mpWorld->LiveLists[kind];
    for (SListLink* l = head->mpNext; l != head; l = l->mpNext)
        out.push_back(LINK_OWNER(CIdealObject, kindLink, l));
    return out;
}

bool AIWorldTest::mfErrSaid(const char* text)
{
    for (const std::string& s : msErr)
        if (s.find(text) != std::string::npos)
            return true;
    return false;
}
