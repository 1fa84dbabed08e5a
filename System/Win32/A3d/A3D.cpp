// The A3D device's opening.
#include "System/Win32/A3d/A3D.h"
#include "Engine/App/EngineMain.h"
#include "Engine/App/Variable.h"
#include "Engine/Sound/Sound.h"
#include "System/Win32/SystemDriver.h"
#include <initializer_list>

CVariable a3d_DopplerFactor   = { "a3d_DopplerFactor", "1", 0 };
CVariable a3d_RollOffFactor   = { "a3d_RollOffFactor", "1", 0 };
CVariable a3d_UseReflections  = { "a3d_UseReflections", "1", 0 };
CVariable a3d_UseOcclusions   = { "a3d_UseOcclusions", "1", 0 };
CVariable a3d_RefDelay        = { "a3d_RefDelay", "2", 0 };
CVariable a3d_RefGain         = { "a3d_RefGain", "0.4", 0 };
CVariable a3d_Bloat           = { "a3d_Bloat", "2", 0 };
CVariable a3d_Distance        = { "a3d_Distance", "100", 0 };
CVariable a3d_Geometry        = { "a3d_Geometry", "1", 0 };
CVariable a3d_NumPolys        = { "a3d_NumPolys", "400", 0 };
CVariable a3d_PolySize        = { "a3d_PolySize", "1000", 0 };
CVariable a3d_PolyKeep        = { "a3d_PolyKeep", "100000", 0 };
CVariable a3d_PolyReflectSize = { "a3d_PolyReflectSize", "1000", 0 };
CVariable a3d_OccFactor       = { "a3d_OccFactor", "0.25", 0 };
CVariable a3d_Occ_Eq          = { "a3d_Occ_Eq", "1", 0 };
CVariable a3d_MinDistance     = { "a3d_MinDistance", "3", 0 };
CVariable a3d_MaxDistance     = { "a3d_MaxDistance", "1000", 0 };
CVariable a3d_FogEq           = { "a3d_FogEq", "0.8", 0 };
CVariable a3d_WaterEq         = { "a3d_WaterEq", "0.2", 0 };
CVariable a3d_HardwareOnly    = { "a3d_HardwareOnly", "1", 0 };

CA3D::CA3D()
{
    for (CVariable* v : { &a3d_DopplerFactor, &a3d_RollOffFactor, &a3d_UseReflections, &a3d_UseOcclusions,
                          &a3d_RefDelay, &a3d_RefGain, &a3d_Bloat, &a3d_Distance, &a3d_Geometry, &a3d_NumPolys,
                          &a3d_PolySize, &a3d_PolyKeep, &a3d_PolyReflectSize, &a3d_OccFactor, &a3d_Occ_Eq,
                          &a3d_MinDistance, &a3d_MaxDistance, &a3d_FogEq, &a3d_WaterEq, &a3d_HardwareOnly })
        RegisterDeviceVariable(v);
    mnType = SOUND_A3D;
}

CA3D::~CA3D()
{
    mfShutdown();
}

void CA3D::mfShutdown()
{
    if (mpMaterial)
        mpMaterial->Release();
    if (mpGeom)
        mpGeom->Release();
    if (mpRoot)
    {
        mpRoot->Release();
        CoUninitialize();
    }
    mpMaterial = nullptr;
    mpGeom = nullptr;
    mpRoot = nullptr;
}

int CA3D::mfInit()
{
    gpSystem->mfPrintf(4, "...Try to using Aureal A3D driver...\n");
    if (FAILED(A3dRegister()))
    {
        gpSystem->mfPrintf(4, "...Failed to Register the COM objects for A3D\n");
        return 0;
    }
    if (FAILED(CoInitialize(nullptr)))
    {
        gpSystem->mfPrintf(4, "...Failed to get A3D interface\n");
        return 0;
    }
    if (FAILED(CoCreateInstance(CLSID_A3dApi, nullptr, CLSCTX_INPROC_SERVER, IID_IA3d4, (void**)&mpRoot)) || !mpRoot)
    {
        mpRoot = nullptr;
        CoUninitialize();
        gpSystem->mfPrintf(4, "...Failed to get A3D interface\n");
        return 0;
    }

    if (FAILED(mpRoot->QueryInterface(IID_IA3dGeom, (void**)&mpGeom)) || !mpGeom)
    {
        mpGeom = nullptr;
        gpSystem->mfPrintf(4, "...Failed to get IA3dGeom interface\n");
    }
    else
    {
        if (a3d_UseOcclusions.mValue != 0)
            mpGeom->Enable(A3D_OCCLUSIONS);
        if (a3d_UseReflections.mValue != 0)
            mpGeom->Enable(A3D_1ST_REFLECTIONS);
        mpGeom->SetReflectionDelayScale(a3d_RefDelay.mValue);
        mpGeom->SetReflectionGainScale(a3d_RefGain.mValue);
        if (SUCCEEDED(mpGeom->NewMaterial(&mpMaterial)) && mpMaterial)
        {
            mpMaterial->SetOcclusion(0.25f, 0.75f);
            mpMaterial->SetReflectance(1.0f, 1.0f);
        }
        mflMoveDistance2 = 40000.0f;
        mpGeom->LoadIdentity();
        mpGeom->Rotate3f(90, 1, 0, 0);
        mpRoot->SetCompatibilityValue(1001, 1);
        mpGeom->SetBloat(a3d_Bloat.mValue);
        mpGeom->SetOcclusionLevels(4);
        mpGeom->SetReflectionLevels(2);
    }

    if (FAILED(mpRoot->Init(nullptr, 194, 0)))
    {
        gpSystem->mfPrintf(4, "...Failed to Initialize A3droot\n");
        mfShutdown();
        return 0;
    }
    if (FAILED(mpRoot->SetCooperativeLevel(ghWnd, A3D_CL_NORMAL)))
    {
        gpSystem->mfPrintf(4, "...Failed to set A3D_CL_NORMAL Cooperative Level\n");
        mfShutdown();
        return 0;
    }
    A3DCAPS_HARDWARE caps = {};
    caps.dwSize = sizeof caps;
    mpRoot->GetHardwareCaps(&caps);
    if (!(caps.dwFlags & (A3D_HW_FLAG_ACCELERATED | A3D_HW_FLAG_GEOMETRY)))
    {
        gpSystem->mfPrintf(4, "...No hardware acceleration in A3D\n");
        if (a3d_HardwareOnly.mValue != 0)
        {
            mfShutdown();
            return 0;
        }
    }
    mpRoot->SetCompatibilityValue(1011, 1);
    if (!mpRoot->IsFeatureAvailable(A3D_1ST_REFLECTIONS))
        gpSystem->mfPrintf(4, "...No hardware supported for reflections in A3D\n");

    void* listener = nullptr;
    if (FAILED(mpRoot->QueryInterface(IID_IA3dListener, &listener)) || !listener)
    {
        gpSystem->mfPrintf(4, "...Failed to get A3dListener interface\n");
        mfShutdown();
        return 0;
    }
    ((IUnknown*)listener)->Release();
    mfShutdown();
    return 0;
}
