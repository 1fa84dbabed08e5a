// User information sent by the client game, and the client game's later
// parts in their smallest form: events, effects, player animation and
// visuals, sprites, marks, light styles, the first-person weapon and the
// client-simulated objects. Each keeps its real signature; the player update
// only puts the player into the scene.
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/Screen.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/Net.h"
#include "Engine/Net/SizeBuf.h"
#include <cstring>

namespace {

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
    SetFlag(cl_Console, gnInterfaceMode == IM_CONSOLE);
    SetFlag(cl_Menu, gnInterfaceMode == IM_MENU);
    SendInfo(VF_USERINFO, true, false);
}

// The local player's spawn handling keeps the first view from taking the
// whole way from the origin as a step.
void CClientGame::mfLocalSpawn() { mSnapJump = 1; }
void CClientGame::mfPlayerSpawn(CCObject*) {}
void CClientGame::mfCheckEvents(CCObject*) {}
void CClientGame::mfPlayerReset(CCObject*) {}
void CClientGame::mfStartWeaponAnimations(CCObject*) {}
void CClientGame::mfBindEffector(CCObject* o, int) { o->mBounceCount = 0; }
void CClientGame::mfObjectEffects(CCObject*) {}
int  CClientGame::mfEffectorLife(CCObject* o)
{
    if (!o->mEffectorInst && o->mStartTime != 0 && o->mEndTime != 0 && mTime > o->mEndTime)
    {
        o->mCurrent.eCLOBType = CLOB_FREE;
        return 0;
    }
    return 1;
}
void CClientGame::mfPlayerUpdate(CCObject* o)
{
    if (o == mPlayerObject && !mbThirdPerson)
        o->mCurrent.renderfx |= RFX_OWNEYES;
    mfAddSceneObject(o);
}
void CClientGame::mfItemUpdate(CCObject* o) { mfAddSceneObject(o); }
void CClientGame::mfSimulated(CCObject* o, int) { mfAddSceneObject(o); }
void CClientGame::mfUpdateLocalObjects()
{
    for (int i = 0; i < CG_LOCAL_OBJECTS && mpLocal[i] && mpLocal[i]->mCurrent.eCLOBType != CLOB_NONE; i++)
    {
        CCObject* o = mpLocal[i];
        if (o->mCurrent.eCLOBType == CLOB_FREE)
            continue;
        if ((o->mnSpawnFlags & 0x4000) && !mfInPVS(o->mLerpOrigin))
            continue;
        mfCheckEvents(o);
        CCObject::mfAddToScene(o, 1);
    }
}
void CClientGame::mfAddMarks() {}
void CClientGame::mfAddSprites() {}
void CClientGame::mfAddViewWeapon() {}
void CClientGame::mfAddLightStyles() {}
void CClientGame::mfLightning() {}
void CClientGame::mfScreenBlood() {}
void CClientGame::mfDamageFeedback(int, int, int) {}
void CClientGame::mfPlayerStateEvents(PlayerState*, PlayerState*) {}
void CClientGame::mfPainFromState(PlayerState*, PlayerState*) {}
void CClientGame::mfPrecacheGameMedia() {}
