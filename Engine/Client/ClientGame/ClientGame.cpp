#include "Engine/Client/ClientGame/ClientGame.h"

CClientGame gcCLG;

CCObject* CClientGame::mfObjectNum(int n)
{
    if (n < 0 || n >= MAX_CLIENT_OBJECTS)
        return nullptr;
    if (!mpObjects[n])
    {
        mpObjects[n] = new CCObject;
        mpObjects[n]->mnNumber = n;
        if (mnNumObjects < n + 1)
            mnNumObjects = n + 1;
    }
    return mpObjects[n];
}

const CCObject* CClientGame::mfHeldObject(int n) const
{
    if (n < 0 || n >= MAX_CLIENT_OBJECTS || !mpObjects[n] || !mpObjects[n]->mbInSnapshot)
        return nullptr;
    return mpObjects[n];
}

void CClientGame::mfReset()
{
    for (CCObject*& o : mpObjects)
    {
        delete o;
        o = nullptr;
    }
    mnNumObjects = 0;
    mnPlayerNum = 0;
    mFrameCount = 0;
    for (float& v : mViewOrigin)
        v = 0;
    mpViewLeaf = nullptr;
    mnViewContents = 0;
    mnViewEnvironment = 0;
    mnVisFrame = 0;
    mnSceneNodeFrame = -1;
}
