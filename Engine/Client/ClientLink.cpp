// The client link's default calls: the engine's client game, sound front
// end, model table and application.
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Screen.h"
#include "Engine/Client/Interface/Menu.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/Server/Server.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Shared/Malloc/MallocWindows.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Render3D.h"
#include <cstring>
#include <cstdio>

SClientLink gClientLink;

static void NothingInt(int) {}
static void CenterPrint(const char* text, float seconds)
{
    if (seconds > 0)
        gScreen.mfCenterPrintTime(text, seconds);
    else
        gScreen.mfCenterPrint(text);
}
// A loading line of the game context: font 1, centred, at the loading
// position, which then moves on by step; a null text clears the screen and
// puts the position at step.
static void LoadingLine(const char* text, int line, int step)
{
    if (!text)
    {
        gScreen.mfDrawLoadingScreen(nullptr, 0, 1, -1, 0);
        gScreen.mnLoadingPos = step;
        return;
    }
    gScreen.mfDrawLoadingScreen(text, line, 1, -1, gScreen.mnLoadingPos);
    gScreen.mnLoadingPos += step;
}
static void GameInit() { gcCLG.mfInit(); }
static void GameShutdown() { gcCLG.mfShutdown(); }
static void GameFrame(double time) { gcCLG.mfFrame(time); }
static void NewGame() { gcCLG.mfNewGame(); }
static int  SoundIndex(const char* name, int) { return gSound.mfSoundIndex(name); }
static void Play(int index, int channel, int object, int flags, const float* origin, const float* velocity,
                 const float* third, int loop, int volume)
{
    gSound.mfPlay(index, channel, object, flags, origin, velocity, third, loop, volume);
}
static void StopSound(int c, int o, int f, int m) { gSound.mfStop(c, o, f, m); }
static void StopAll() { gSound.mfStop(); }
static void ObjectNum(int n) { gcCLG.mfObjectNum(n); }
// Models come from the render driver's registry; the handle is the model
// number, 0 when there is no driver or the name is not taken.
static CModel* ModelOf(int handle)
{
    if (!gpppModels || !*gpppModels || !gpNumModels || handle <= 0 || handle >= *gpNumModels)
        return nullptr;
    return (*gpppModels)[handle];
}
static int LoadModel(const char* name)
{
    if (!gfnModelIndexForName || !name || !*name)
        return 0;
    int handle = gfnModelIndexForName(name);

    return ModelOf(handle) ? handle : 0;
}
static int ModelIsBsp(int handle)
{
    CModel* m = ModelOf(handle);
    return m && m->mType == eMOD_bsp;
}
static int ModelHasLevel(int handle)
{
    CModel* m = ModelOf(handle);
    return m && m->mType == eMOD_bsp && m->mbLoaded && static_cast<CModelBsp*>(m)->mNumNodes > 0;
}
static int gnWorldModel = 0;
static void SetWorldModel(int handle) { gnWorldModel = handle; }
// A local server has bound its level already; a remote one's is bound here.
static void SetWorld()
{
    if (gServer.mbActive || !ModelHasLevel(gnWorldModel))
        return;
    CModelBsp* bsp = static_cast<CModelBsp*>(ModelOf(gnWorldModel));
    if (gWorld.mcpModel != bsp)
        gWorld.mfSetWorld(bsp, 0);
}
// The renderer's index of a server effector name, 0 without a render device.
static int EffectorForName(const char* name, int type)
{
    SEffector* ef = gpRender && name && *name ? gpRender->mfEfForName(name, -1, type, 0) : nullptr;
    return ef ? ef->mnIndex : 0;
}
static void NoFog(const char*, const float*, float) {}
static int  LocalServer() { return gServer.mbActive; }
static void ShutdownServer() { if (gpApp) gpApp->mfShutdownServer(0); }
static void ClearMemory(int v) { if (gpApp) gpApp->mfClearMemory(v); }
static void OpenMenu(int mode) { gMenu.mfOpen(mode); }
static void MissionEnd(int won) { gMenu.mfMissionEnd(won); }

void ResetClientLink()
{
    if (gClientLink.mpIntermission)
        gpMalloc->Free(gClientLink.mpIntermission);
    gClientLink = SClientLink{};
    SClientLink& l = gClientLink;
    l.mpfnGameInit = GameInit;
    l.mpfnGameShutdown = GameShutdown;
    l.mpfnGameFrame = GameFrame;
    l.mpfnNewGame = NewGame;
    l.mpfnSetLightStyle = GameSetLightStyle;
    l.mpfnObjectNum = ObjectNum;
    l.mpfnCenterPrint = CenterPrint;
    l.mpfnLoadingLine = LoadingLine;
    l.mpfnSoundIndex = SoundIndex;
    l.mpfnSoundPlay = Play;
    l.mpfnSoundStop = StopSound;
    l.mpfnSoundStopAll = StopAll;
    l.mpfnLoadModel = LoadModel;
    l.mpfnModelIsBsp = ModelIsBsp;
    l.mpfnModelHasLevel = ModelHasLevel;
    l.mpfnSetWorldModel = SetWorldModel;
    l.mpfnSetWorld = SetWorld;
    l.mpfnEffectorForName = EffectorForName;
    l.mpfnSetFont = NothingInt;
    l.mpfnSetFog = NoFog;
    l.mpfnLocalServer = LocalServer;
    l.mpfnShutdownServer = ShutdownServer;
    l.mpfnClearMemory = ClearMemory;
    l.mpfnOpenMenu = OpenMenu;
    l.mpfnMissionEnd = MissionEnd;
    l.mpfnCDPause = NothingInt;
    l.mViewSpeed = 1;
}

namespace {
struct SLinkInit { SLinkInit() { ResetClientLink(); } } gLinkInit;
}
