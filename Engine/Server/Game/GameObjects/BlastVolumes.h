#pragma once
// The blast volume the supersonic shell leaves where it bursts: a shock wave
// shaped by the room (26 traces outward and their reflections), a quake of
// the ground, a wind first outward then inward, and a damaging cloud.
#include "Engine/Server/Game/GameObjects/LiveRef.h"
#include "Engine/Server/Game/GameObjects/MovedObject.h"
#include "Engine/World/Trace.h"

class CS_Buhh_Object : public CS_Moved_Object
{
public:
    ~CS_Buhh_Object() override;
    int         mfGetSize() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfSpawn() override;
    void        mfThink() override;
    virtual void mfBurst();
    // An animated effect at the point: names ends with a null; start < 0 picks one at random.
    virtual void mfSetupAnimEffect(float lifeTime, const char* const* names, const float* point,
                                   const float* offset, int start);

    static CClassInfo msClassInfo;
};

enum { BUHH_DIRECTIONS = 26 };

struct SBuhhDirection
{
    unsigned char active;
    float         weight;
    float         reflect_radius;
    float         reflect_radius2;
    float         back[3];   // from the trace's end back to the centre
};

class CS_VolumeBuhh_Object : public CS_Buhh_Object
{
public:
    float          base_radius;
    float          radius;
    float          strength;
    float          wind_factor;
    STrace         traces[BUHH_DIRECTIONS];
    SBuhhDirection dirs[BUHH_DIRECTIONS];
    int            phase;
    float          start_time;
    float          radius2;
    float          reach;
    SLiveRef       ownerRef;   // the shooter, while it lives

    CS_VolumeBuhh_Object();
    ~CS_VolumeBuhh_Object() override;
    int         mfGetSize() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfSpawn() override;
    void        mfThink() override;
    void        mfBurst() override;

    // The shock wave's strength at a point.
    float mfField(const float* point);
    void  mfQuake();
    void  mfWind();
    // The owner while it lives; dropped otherwise.
    CSObject* mfLiveOwner();

    static const float msDirections[BUHH_DIRECTIONS][3];
    static CClassInfo  msClassInfo;
};

// Move types the blast moves.
bool IsBlastMovable(const CSObject* obj);
