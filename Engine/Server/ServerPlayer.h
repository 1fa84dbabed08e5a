#pragma once
// The client side of a slot on the server: every client's packets read and
// their client commands run, the user information applied, and each user
// command run through the player movement.
#include "Engine/Net/NetState.h"

class CSObject;
struct SPlayerMove;

class CServerPlayer
{
public:
    static void mfRunClients();
    // Reads every waiting packet of the current client; 0: drop it.
    static int  mfReadClientMessage();
    // Client commands 3 and 4; 0 when the block is unreadable.
    static int  mfReadUserCommands(int delta);
    static void mfUserInfo(const char* text);
    static void mfClientThink(CSObject* player, SUCmd* cmd);
    static void mfIntermissionThink(CSObject* player, SUCmd* cmd);
    // 1 when it dropped the client.
    static int  mfInactivityCheck(CSObject* player, SUCmd* cmd);
    static void mfClientEvents(CSObject* player, int oldEventSequence);
    static void mfTouchObjects(CSObject* player, SPlayerMove* move);
    static void mfWoundEvent(int type);
};
