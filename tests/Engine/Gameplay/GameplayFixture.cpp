/*
 * Builds a small running server for each gameplay test and gives the test the means to drive it: a
 * clock moved by hand, objects and players to place, and the bytes written for each client. SetUp
 * swaps the model lookup, the level hooks and the models path for its own and lays a flat level;
 * TearDown puts the saved values back, so a global changed in one needs its line in the other.
 * Step and RunWeapon move the same clock, the first for the live objects and the second for one
 * player's weapon.
 */
#include "GameplayFixture.h"
#include <cstring>
#include <strings.h>
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/Net.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/Weapons.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/World/World.h"
#include "TestLevel.h"
#include "ModelSet.h"
#include "TempDir.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Models/LevelHooks.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include <filesystem>
#include <fstream>
#include <sstream>

// ---------------------------------------------------------------- the model table

namespace {

int (*gSavedIndexFn)(const char*);

// The generated model set (players, view weapons, pickups), written once for
// the test program into a folder of its own.
const char* GeneratedModels()
{
    // Built once a process and removed at its exit.
    static std::string path;
    // A path that is already set marks the set as built, so later tests get the same folder back
    // at once.
    if (!path.empty())
        return path.c_str();
    static CTempDir dir("norva-gameplay-models-");
    path = dir.mfPath();
    std::ifstream in(NORVA_SOURCE_TREE "/tools/NorvaModel/models.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<nmodel::SModelEntry> entries;
    std::string error;
    if (!nmodel::ReadManifest(text.str(), entries, error))
        return path.c_str();
    for (const nmodel::SOutFile& f : nmodel::BuildModelSet(entries)) {
        // The set's paths may hold subfolders, and an ofstream does not create them, so the
        // parents are made first.
        std::filesystem::path out = std::filesystem::path(path) / f.path;
        std::filesystem::create_directories(out.parent_path());
        std::ofstream(out, std::ios::binary).write((const char*)f.bytes.data(), (std::streamsize)f.bytes.size());
    }
    return path.c_str();
}

SLevelHooks gSavedHooks;
// Static storage, because gServices keeps a pointer to this text and not a copy of it.
char        gszGameplayModels[512];
char*       gpSavedModelsPath;

// The registry's number of a name; the engine's table follows the registry,
// whose array moves as it grows.
int RealIndex(const char* name)
{
    // Looked up first: the call can add a model and move the array, so a table pointer taken
    // before it could be stale.
    int i = ModelIndexForName(name);
    TestSetModelTable(gModels.mpData, &gModels.mnUse);
    return i;
}


} // namespace

// The two clients' connections. Each message writes into the data array of the same index, and one
// block owns both, so the pointers set in SetUp hold until TearDown deletes it.
struct GameplayTest::SSocketSlot
{
    SSocket       socket[2];
    unsigned char data[2][16384];
};

void GameplayTest::SetUp()
{
    ServerTest::SetUp();
    mpSockets = new SSocketSlot();
    for (int c = 0; c < 2; c++) {
        SSizeBuf& m = mpSockets->socket[c].mMessage;
        m.mpData = mpSockets->data[c];
        m.mnMaxSize = sizeof mpSockets->data[c];
        m.mbAllowOverflow = 1;
    }
    gServerEventHeap.mfInit(256);
    gSavedIndexFn = gfnModelIndexForName;
    // X's skeletal runtime on the generated models.
    gSavedHooks = gLevelHooks;
    gLevelHooks.fnEfForName = [](const char*, int, int, int) -> SEffector* { return nullptr; };
    gpSavedModelsPath = gServices.szModelsPath;
    snprintf(gszGameplayModels, sizeof gszGameplayModels, "%s", GeneratedModels());
    gServices.szModelsPath = gszGameplayModels;
    CRModelMotion::mfRegister();
    gfnModelIndexForName = RealIndex;
    TestSetModelTable(gModels.mpData, &gModels.mnUse);
    ResetItemTable();
    for (int i = 0; i < NUM_ITEMS; i++)
        gItemTable[i].clientModelIndex = 0;
    gaViewRect[0] = gaViewRect[1] = gaViewRect[2] = gaViewRect[3] = 0;
    mpLevel = new CTestLevel();
    for (int i = 0; i < 3; i++) {
        mpLevel->mMins[i] = -2048;
        mpLevel->mMaxs[i] = 2048;
    }
    const float fmn[3] = {-2048, -2048, -64}, fmx[3] = {2048, 2048, -32};
    mpLevel->AddBox(fmn, fmx, 1);
    mpLevel->Build();
    gWorld.mfSetWorld(mpLevel->mpModel, 0);
    gServer.mWorld.mfClearWorld();
    // The level's precache names the sonic projectile's effector.
    gServer.mnState = 1;
    gServer.mfPrecacheEffector("SonicProjectile", 0);
    gServer.mnState = 2;
}

// The order counts: the world lets go of the level's model before the level is deleted, and the
// clients drop their sockets before the block that holds them goes. PickupRules calls this and
// SetUp in mid-test, so SetUp has to be able to start again from what is left here.
void GameplayTest::TearDown()
{
    ServerTest::TearDown();
    gWorld.mcpModel = nullptr;
    delete mpLevel;
    mpLevel = nullptr;
    gfnModelIndexForName = gSavedIndexFn;
    TestSetModelTable(nullptr, nullptr);
    CModel::mfClearAll();
    RegisterModelKind(eMOD_motion, SModelKind());
    gLevelHooks = gSavedHooks;
    gServices.szModelsPath = gpSavedModelsPath;
    ResetItemTable();
    for (SServerClient& c : mClients)
        c.mpSocket = nullptr;
    delete mpSockets;
    mpSockets = nullptr;
}

// Goes by the stored length, since messages can hold zero bytes. Nothing is emptied, so a second
// call returns the earlier bytes as well.
std::string GameplayTest::Sent(int c)
{
    const SSizeBuf& m = mpSockets->socket[c].mMessage;
    return std::string((const char*)m.mpData, m.mnCurSize);
}

void GameplayTest::Step(float dt)
{
    gServer.mTime += dt;
    gPrGlobals.time = gServer.mTime;
    gPrGlobals.frametime = dt;
    gHostState.mdFrameTime = dt;
    // Read before the loop, so an object that gets a new slot during this step first moves in the
    // next one. Slot 0 is left out.
    int n = gServer.num_objects;
    for (int i = 1; i < n && i < MAX_OBJECTS; i++) {
        CSObject* o = gServer.mpObjects[i];
        if (!o || o->freed)
            continue;
        // Players do not go through mfMove; they get their end of frame and then a think that is
        // due.
        if (o->ps && o->client) {
            PlayerEndFrame(o);
            if (o->nextthink > 0 && o->nextthink <= gPrGlobals.time && o->think) {
                // Cleared before the call, so that the think can set its own next time.
                o->nextthink = 0;
                o->think(o);
            }
            continue;
        }
        o->mfMove();
    }
}

void GameplayTest::RunWeapon(CSObject* p, float seconds, float dt)
{
    // The margin keeps rounding from adding a step: 0.1 s at 0.025 is four steps, even if the sum
    // lands just under 0.1.
    for (float t = 0; t < seconds - 1e-4f; t += dt) {
        gServer.mTime += dt;
        gPrGlobals.time = gServer.mTime;
        gPrGlobals.frametime = dt;
        gHostState.mdFrameTime = dt;
        Think_Weapon(p);
    }
}

CSObject* GameplayTest::Spot(const char* classname, float x, float y, float z, float yaw)
{
    CSObject* s = gServer.mfSpawnObjectByName(classname);
    float at[3] = {x, y, z};
    s->mfSetOrigin(at);
    s->angles[1] = yaw;
    return s;
}

// The spot count must be above c: with one spot, Player(1) adds another at x 300. The socket is
// attached before SpawnPlayer, so that whatever the spawn writes can be read with Sent.
CSObject* GameplayTest::Player(int c)
{
    // A spot of its own, so that no spawn lands on another player.
    if (Count("info_player_deathmatch") + Count("testplayerstart") <= c)
        Spot("info_player_deathmatch", 300.0f * c, 0, 0);
    CSObject* p = mfSpawnPlayer(c);
    mClients[c].mbInUse = mClients[c].mbActive = 1;
    mClients[c].mpSocket = &mpSockets->socket[c];
    snprintf(p->ps->mName, sizeof p->ps->mName, "%s", c ? "Bob" : "Ann");
    SpawnPlayer(p, 1);
    return p;
}

int GameplayTest::Count(const char* classname)
{
    int n = 0;
    for (int i = 0; i < gServer.num_objects; i++) {
        CSObject* o = gServer.mpObjects[i];
        n += o && !o->freed && o->classname && !strcmp(o->classname, classname);
    }
    return n;
}

int GameplayTest::TempEvents(int type)
{
    int n = 0;
    for (int i = 0; i < gServer.num_objects; i++) {
        CSObject* o = gServer.mpObjects[i];
        n += o && !o->freed && o->freeAfterEvent && o->s.eCLOBType == type;
    }
    return n;
}

CVarScope::CVarScope(const char* name, const char* value) : mName(name)
{
    CVariable* v = FindVariable(name);
    // Copied before the change. A variable that is missing or has no text is remembered as "0",
    // and the destructor then sets that.
    mOld = v && v->mpString ? v->mpString : "0";
    SetVariable(name, value);
}

CVarScope::~CVarScope()
{
    SetVariable(mName.c_str(), mOld.c_str());
}
