/*
 * Fakes a loaded level and a started application by setting the engine's globals directly.
 */
#include "TestAppState.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/World/World.h"

void SetLevelLoaded(bool loaded)
{
    alignas(16) static unsigned char level[16];
    gWorld.mcpModel = loaded ? reinterpret_cast<CModelBsp*>(level) : nullptr;
}

void SetAppInitialized(bool initialized)
{
    static CRealNorvaApp* app = nullptr;
    if (!initialized && !app)
        return;
    // gpSystem is put back after the construction, so making the object leaves the system driver
    // unchanged.
    if (!app) {
        CSystemDriver* sys = gpSystem;
        app = new CRealNorvaApp;
        gpSystem = sys;
    }
    app->mbInitialized = initialized;
    gpApp = initialized ? app : nullptr;
}
