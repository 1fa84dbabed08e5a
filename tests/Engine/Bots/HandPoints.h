/*
 * Fills the global reference map with a small graph whose points this object owns; the map holds
 * bare pointers, so mfClearPoints must run before the object is destroyed.
 */
#pragma once
// Reference points made by hand for the bots' in-process tests: point
// number = index in the global map, links both ways, all gone again with
// mfClearPoints.
#include <memory>
#include <vector>
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"

class CHandPoints
{
protected:
    explicit CHandPoints(float defaultZ) : mDefaultZ(defaultZ) {}

    // Held by pointer, so a point's address survives the vector's growth.
    std::vector<std::unique_ptr<CReferenceMapPoint>> mPoints;

    CReferenceMapPoint* mfPoint(float x, float y) { return mfPoint(x, y, mDefaultZ); }
    CReferenceMapPoint* mfPoint(float x, float y, float z)
    {
        mPoints.push_back(std::make_unique<CReferenceMapPoint>());
        CReferenceMapPoint* p = mPoints.back().get();
        // The size is read after the push: the third point gets number 2 and mnPoints becomes 3.
        p->num = (unsigned short)(mPoints.size() - 1);
        p->origin[0] = x, p->origin[1] = y, p->origin[2] = z;
        gReferenceMap.mpPoints[p->num] = p;
        gReferenceMap.mnPoints = (int)mPoints.size();
        return p;
    }
    static void mfLink(CReferenceMapPoint* a, CReferenceMapPoint* b)
    {
        // Link a pair once; a second call, in either order, appends both neighbours again.
        a->referenceneis[a->nofneis++] = b;
        b->referenceneis[b->nofneis++] = a;
    }
    void mfClearPoints()
    {
        // Empties every slot before the points are freed, so none is left dangling.
        for (int i = 0; i < RMAP_MAX_POINTS; i++)
            gReferenceMap.mpPoints[i] = nullptr;
        gReferenceMap.mnPoints = 0;
        mPoints.clear();
    }

private:
    float mDefaultZ;
};
