#pragma once
// A server with an empty object table and a world object, for the object
// tests: two client slots, the string pool cleared, the game's variables
// registered, the level time at 1.
#include <gtest/gtest.h>
#include "CaptureSystem.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"

class ServerTest : public testing::Test
{
protected:
    CCaptureSystem mSys;
    SServerClient  mClients[2] = {};

    void SetUp() override;
    void TearDown() override;

    // A plain object in a free slot, at a place with a box.
    CSObject* mfSpawn(const char* classname = nullptr);
    // A player object in the slot of client c (object c + 1) with a player state.
    CSObject* mfSpawnPlayer(int c);
};
