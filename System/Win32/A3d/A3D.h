#pragma once
// The A3D device. Its opening runs up to the listener: the root, the
// geometry set-up, the cooperative level and the hardware check. The
// listener, the sources and the geometry pass are not built yet, so the
// opening fails there and "auto" goes on to the next device.
#include "Engine/Sound/SoundDevice.h"
#include "Platform/A3D/A3D.h"

class CVariable;
extern CVariable a3d_DopplerFactor, a3d_RollOffFactor, a3d_UseReflections, a3d_UseOcclusions, a3d_RefDelay,
                 a3d_RefGain, a3d_Bloat, a3d_Distance, a3d_Geometry, a3d_NumPolys, a3d_PolySize, a3d_PolyKeep,
                 a3d_PolyReflectSize, a3d_OccFactor, a3d_Occ_Eq, a3d_MinDistance, a3d_MaxDistance, a3d_FogEq,
                 a3d_WaterEq, a3d_HardwareOnly;

class CA3D : public CSoundDevice
{
public:
    IA3d4*        mpRoot = nullptr;
    IA3dGeom*     mpGeom = nullptr;
    IA3dMaterial* mpMaterial = nullptr;
    float         mflOcclusion[2] = { 0.25f, 0.75f };
    float         mflMoveDistance2 = 40000.0f;

    CA3D();
    ~CA3D() override;
    int  mfInit() override;
    int  mfPlay(int, int, int, int, const float*, const float*, const float*, int, int) override { return 0; }
    int  mfStop(int, int, int, int) override { return 1; }
    void mfUpdate() override {}
    void mfSetListener(const float*, const float*, const float*) override {}
    void mfShutdown();
};
