// User information sent by the client game.
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/Screen.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/Net.h"
#include "Engine/Net/SizeBuf.h"
#include <cstring>

namespace {

// Writes the chosen variables as one string behind a message byte of 6 and sends it on the
// client's channel: the full set reliably, or just the modified ones unreliably, and nothing
// unless the state is 2 and a channel exists.
void SendInfo(int mask, bool modifiedOnly, bool reliable)
{
    if (gClient.mState != 2 || !gClient.mChannel)
        return;
    char info[1024];
    if (modifiedOnly)
        GetModifiedVariables(mask, info, sizeof info);
    else
        GetVariablesInfo(mask, info, sizeof info);
    ClearModifiedVariables(VF_MODIFIED);
    if (modifiedOnly && !info[0])
        return;
    unsigned char data[1100];
    SSizeBuf b = {};
    b.mpData = data;
    b.mnMaxSize = sizeof data;
    b.mbAllowOverflow = 1;
    gNet.mfMSG_WriteByte(&b, 6);
    gNet.mfMSG_WriteString(&b, info);
    // A string that does not fit is dropped whole, never sent cut short.
    if (b.mbOverflowed)
        return;
    if (reliable)
        gNet.mfSendReliable(gClient.mChannel, &b);
    else
        gNet.mfSendUnreliable(gClient.mChannel, &b);
}

void SetFlag(CVariable& v, int on)
{
    if (v.mnValue != on)
        v.mfSet(on ? "1" : "0");
}

} // namespace

void CClientGame::mfSendUserInfo() { SendInfo(VF_USERINFO | VF_FULLINFO, false, true); }

void CClientGame::mfSendUserInfoChanges()
{
    // Both flags are brought up to date before SendInfo gathers the variables.
    SetFlag(cl_Console, gnInterfaceMode == IM_CONSOLE);
    SetFlag(cl_Menu, gnInterfaceMode == IM_MENU);
    SendInfo(VF_USERINFO, true, false);
}
