/*
 * Gives other modules plain functions over the global server object, its level, game type and
 * precache tables, so that they need not know the server class. Nothing is cached: the calls read
 * or set the live values.
 */
#include "Engine/Server/ServerNetLink.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Server.h"
#include "RenderDll/Common/Models/Model.h"

int  ServerMaxClients() { return gServer.mnMaxClients; }
void ServerSetMaxClients(int n) { gServer.mnMaxClients = n; }
int  ServerSlotLimit() { return gServer.mnSlotLimit; }
int  ServerRunning() { return gServer.mbActive; }
const char* ServerMapName() { return gServer.mName; }
int  ServerGameType() { return gnGameType; }
int  ServerGameMode() { return gbTacticalRules ? 1 : 0; }
int  ServerModelCount() { return gServer.mnModels; }
int  ServerModelHandle(int slot) { return slot >= 0 && slot < gServer.mnModels ? gServer.manModels[slot] : -1; }
// The mask keeps any handle inside the table, which requires MAX_PRECACHE to be a power of two.
int  ServerModelSlot(int handle) { return gServer.mabModelSlot[handle & (MAX_PRECACHE - 1)]; }
int  ServerDedicated() { return gnDedicated; }
void ServerBroadcastPrint(const char* text) { gServer.mfBroadcastPrintf(0, 5, "%s", text); }

const char* ServerModelName(int handle)
{
    // Handle 0 counts as no model, like a missing renderer table.
    if (!gpppModels || !*gpppModels || !gpNumModels || handle <= 0 || handle >= *gpNumModels)
        return nullptr;
    CModel* m = (*gpppModels)[handle];
    return m ? m->mName : nullptr;
}
