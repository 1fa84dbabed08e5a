#pragma once
// A server with an empty object table and a world object, for the object
// tests: two client slots (room for players in more), the string pool cleared, the game's variables
// registered, the level time at 1.
#include <gtest/gtest.h>
#include "CaptureSystem.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"

class ServerTest : public testing::Test
{
protected:
    CCaptureSystem mSys;
    // Players may stand in client slots past the two the server counts.
    enum { CLIENT_ROOM = 16 };
    SServerClient  mClients[CLIENT_ROOM] = {};

    void SetUp() override;
    void TearDown() override;

    // A plain object in a free slot, at a place with a box.
    CSObject* mfSpawn(const char* classname = nullptr);
    // A player object in the slot of client c (object c + 1) with a player
    // state; null, and a failure, for c outside the fixture's room.
    CSObject* mfSpawnPlayer(int c);
};
