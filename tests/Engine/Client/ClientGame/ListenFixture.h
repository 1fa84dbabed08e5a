#pragma once
// A listen server in one process: the game server and the client connected
// to it over the local loop, the frames run in the application's order, a
// recording render object in place of a driver.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include "CaptureSystem.h"
#include "NetTestSupport.h"
#include "RecordingRender.h"
#include "Engine/App/AppCommands.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Screen.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerVariables.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Models/ModelMotion.h"

class ListenServer : public testing::Test
{
protected:
    CCaptureSystem   mSys;
    CRecordingRender mRender;
    SServerClient    mSlots[2] = {};

    void SetUp() override
    {
        mSys.mbFatalExits = true;
        gpfnNetClock = TestNetClock;
        gdTestNetTime = 1000.0;
        static char maps[512];
        const char* build = getenv("NORVA_BUILD");
        snprintf(maps, sizeof maps, "%s/tests/Data/Maps/", build ? build : "..");
        gServices.szMapsPath = maps;
        // The players' skeletal models load from the sample models, as a
        // driver loads them.
        static char models[512];
        snprintf(models, sizeof models, "%s/Data/Models/", build ? build : "..");
        gServices.szModelsPath = models;
        CRModelMotion::mfRegister();
        gfnModelIndexForName = ModelIndexForName;
        gpppModels = &gModels.mpData;
        gpNumModels = &gModels.mnUse;
        SetNetArgs({ "-notcp" });
        gCmd.mfInit();
        RegisterServerVariables();
        RegisterAppCommands();
        gServer.mpClients = mSlots;
        gServer.mnMaxClients = gServer.mnSlotLimit = 2;
        gNet.mfInit();
        gServer.mfInit();
        ResetClientLink();
        // A test before may have left buttons held, the view turned and its
        // game's sign-on done, whose last frame would pass for this one's.
        gClient.mInput = CClientInput();
        gClient.mfInit();
        gClient.mState = 1;
        gClient.mSignon = 0;
        gcCLG.mFrameValid = 0;
        gcCLG.mfInit();
        gScreen.mfInit();
        gpRender = &mRender;
        gHostState.mdFrameTime = 0.02;
    }
    void TearDown() override
    {
        gpRender = nullptr;
        gNet.mfShutdown();
        SetNetArgs({});
    }
    // One application frame: commands, network, server, client.
    void Frame()
    {
        gHostState.mnFrameNumber++;
        gHostState.mflCurTime += 0.02f;
        gHostState.mdFrameTime = 0.02;
        gdTestNetTime += 0.02;
        gCmd.mfExecute();
        gNet.mfFrame();
        if (gServer.mbActive)
            gServer.mfFrame();
        gHostState.mdFrameTimeAfterServer = 0.02;
        gClient.mfFrame();
    }
};

