// User information sent by the client game, and the client game's later
// parts in their smallest form: events, effects, sprites, light styles and
// the client-simulated objects. Each keeps its real signature.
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

void CClientGame::mfCheckEvents(CCObject*) {}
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
void CClientGame::mfAddSprites() {}
void CClientGame::mfAddLightStyles() {}
void CClientGame::mfLightning() {}
void CClientGame::mfPlayerStateEvents(PlayerState*, PlayerState*) {}
void CClientGame::mfPainFromState(PlayerState*, PlayerState*) {}

// The local effects, sprites, object sounds and the light styles' broken
// lamps come with the effects; until then the local pool stays empty and
// nothing is spawned, heard or dimmed.
CCObject* CClientGame::mfNewLocalObject() { return nullptr; }
CCObject* CClientGame::mfSpawnLocalEffect(int, const float*, const float*, const float*, int, int, int, int)
{
    return nullptr;
}
void* CClientGame::mfSpawnSprite(const float*, int, int, float, float, float, const float*) { return nullptr; }
void  CClientGame::mfObjectSound(int, int, int, int) {}
void  CClientGame::mfSetStyleFixture(int, SLightFixture*) {}
void  CCObject::mfBindMediaEffector(int, int, int) {}
