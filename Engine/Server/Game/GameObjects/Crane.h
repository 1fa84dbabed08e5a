#pragma once
// The cargo crane: carries boxes between box stacks along crane path
// corners, choosing its stacks at random, for the whole level.
#include "Engine/Server/Game/GameObjects/LiveRef.h"
#include "Engine/Server/Game/GameObjects/MovedGeomModel.h"
#include "Engine/Server/Game/GameObjects/ServiceObjects.h"

enum { CRANE_ROUTE = 64, CRANE_CANDIDATES = 256, CRANE_SPEEDS = 20 };

// Results of the crane's approach check.
enum ECraneApproach
{
    CRANE_ARRIVED,
    CRANE_MOVING,
    CRANE_CONTINUE,
    CRANE_PASSED,
};

class CS_MGM_Cran_Object : public CS_MovedGeomModel_Object
{
public:
    float     pausize;
    // speed_free, speed_tp1 .. speed_tp9, speed_full, speed_ap1 .. speed_ap9.
    float     speeds[CRANE_SPEEDS];
    CSObject* curStack;
    int       routeCount;
    CSObject* route[CRANE_ROUTE];
    int       chosenEntry;
    CSObject* stopCorner;
    CSObject* chosenStack;
    // Liveness of the pointers above, by slot and global id.
    SLiveRef  mCurStackRef, mStopRef, mStackRef, mTargetRef;
    SLiveRef  mRouteRefs[CRANE_ROUTE];

    CS_MGM_Cran_Object();
    void        mfWriteMapKeys(FILE* f) override;
    int         mfGetSize() override;
    int         mfParseMapKey(const char* key, const char* value) override;
    ~CS_MGM_Cran_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfUse(CSObject* other, CSObject* activator) override;
    void        mfSpawn() override;
    void        mfThink() override;
    void        mfSlideStep() override;
    void        mfSlideArrive() override;
    // Starts a leg towards the point.
    virtual void mfStartLeg(const float* point);

    ECraneApproach mfApproach(bool lastLeg);
    // Plans a pick-up (false) or a drop (true); false when no stack qualifies.
    bool           mfPlan(bool drop);
    // The route check of phases 2 and 13; true when the route is done.
    bool           mfRouteCheck();
    // A point that puts the crane's box centre over p, its bottom at height h.
    void           mfOver(const float* p, float h, float* out);
    bool           mfTakeBox();
    bool           mfLeaveBox();
    CSObject*      mfCarriedBox();
    CS_BoxStack_Object* mfStack();
    CSObject*      mfStopCorner();
    float          mfBottom() const { return origin[2] + mins[2]; }
    void           mfHalt();

    static CClassInfo msClassInfo;
};
