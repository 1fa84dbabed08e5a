#pragma once
// The skeletal draw tests' fixture: small models written chunk by chunk, effectors
// made on demand, the render core's view, entity list and a buffer of its own.
#include "MotionFixture.h"
#include <cmath>
#include <cstring>
#include <memory>
#include "EffectorSupport.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Models/BoneEntity.h"
#include "RenderDll/Common/Models/MAnimation.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Models/ModelMesh.h"
#include "RenderDll/Common/RendElements/REMeshSurface.h"
#include "RenderDll/Common/RenderMath.h"
#include "NorvaPack/PackWriter.h"
#include "RenderDll/Common/Models/MotionMath.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/RendElements/REMotionSurface.h"

void AddF(Bytes& b, std::initializer_list<float> v);
void Add16(Bytes& b, std::initializer_list<int> v);
// Model-space (x, y, z) as the file stores it: the loader turns (x, y, z)
// into (-z, -x, y).
void AddVertex(Bytes& verts, float x, float y, float z, int flags = 0);
// Upper (root, at the origin) and Lower (its child, 10 units along -x), one
// face each. Upper's vertex 0 follows Lower by half, Lower's vertex 3
// follows Upper by half, and vertices 1 and 4 are one shared vertex at
// (-10, 1, 0).
SNmdModel BentArm();
// A prop of n free-standing bones, all children of bone 0, one face each.
SNmdModel Prop(int n);
// The effector of a name, made on first use (sort class 3).
SEffector* TestEffector(const char* name, int, int, int);
void ClearTestEffectors();

class MotionDraw : public CMotionTest
{
protected:
    CTexStubRender mRender;
    SRenderEntity  mEnt;
    SRenderEntity* mList[2] = { nullptr, &mEnt };
    std::vector<uint8_t> mVerts;
    std::vector<RBIndex> mIndices;
    std::vector<float>   mTexCoords, mNormals;
    SRBObject            mObject = {};

    void SetUp() override
    {
        CMotionTest::SetUp();
        gLevelHooks.fnEfForName = TestEffector;
        gpRenderer = &mRender;
        memset(&mEnt, 0, sizeof mEnt);
        mEnt.mAxes[0][0] = mEnt.mAxes[1][1] = mEnt.mAxes[2][2] = 1;
        gFrameDef.mpEntities = mList;
        gFrameDef.mnNumEntities = 2;
        memset(&gView, 0, sizeof gView);
        for (SPlane& p : gView.mFrustum)
        {
            p.normal[0] = 1;
            p.dist = -1e9f;     // everything in front
        }
        gpCurEntity = &mEnt;
        gnCurEntity = 1;
        gnRenderItems = 0;
        gnRenderFrame++;
        memset(&gMotionDrawStats, 0, sizeof gMotionDrawStats);
        CV_r_NoMotModel.mnValue = 0;
        CV_r_Hand.mnValue = 1;
        CV_r_MotModelLodBias.mValue = 250;
        CV_r_MotModelNoDeform.mnValue = 0;
        CV_r_MotModelRenderType.mnValue = 1;
        memset(&gRenderBuf.pCurEffector, 0, offsetof(SRenderBuf, EvalRoutines));
    }
    void TearDown() override
    {
        memset(&gRenderBuf.pCurEffector, 0, offsetof(SRenderBuf, EvalRoutines));
        gFrameDef.mpEntities = nullptr;
        gFrameDef.mnNumEntities = 0;
        gpCurEntity = nullptr;
        gnCurEntity = 0;
        CMotionTest::TearDown();
        ClearTestEffectors();
        gpRenderer = nullptr;
        CV_r_MotModelRenderType.mnValue = 1;
    }

    CRModelMotion* Load(const char* name, const SNmdModel& m)
    {
        mfWrite(name, m.mfPack());
        CRModelMotion* model = mfLoad(name);
        EXPECT_NE(model, nullptr) << name;
        return model;
    }

    // Vertex words: position 0-2, colour 3, texture 4-5.
    void UseBuffer(int maxVerts, int maxTris, int format)
    {
        mVerts.assign((size_t)maxVerts * 32, 0);
        mIndices.assign((size_t)maxTris * 3, 0);
        mTexCoords.assign((size_t)maxVerts * 2, -1);
        mNormals.assign((size_t)maxVerts * 4, -1);
        SRenderBuf& rb = gRenderBuf;
        rb.pVerts = rb.pWritePtr = mVerts.data();
        rb.pIndices = mIndices.data();
        rb.pTexCoords = mTexCoords.data();
        rb.pNormals = mNormals.data();
        rb.pCurObject = &mObject;
        rb.nMaxVerts = maxVerts;
        rb.nMaxTris = maxTris;
        rb.nVertStride = 32;
        rb.nColorOffs = 12;
        rb.nTexCoordOffs = 16;
        rb.nVertFormat = format;
        rb.nVerts = rb.nIndices = 0;
    }
    const float* Vert(int i) const { return reinterpret_cast<const float*>(mVerts.data() + 32 * i); }
    uint32_t Color(int i) const
    {
        uint32_t c;
        memcpy(&c, mVerts.data() + 32 * i + 12, 4);
        return c;
    }

    // The entries of one entity number, in list order.
    std::vector<SRenderItem> Items(int entity = -1) const
    {
        std::vector<SRenderItem> out;
        for (int i = 0; i < gnRenderItems; i++)
            if (entity < 0 || (int)((gRenderItems[i].mnKey >> RI_ENTITY_SHIFT) & 0x3FF) == entity)
                out.push_back(gRenderItems[i]);
        return out;
    }
    // Makes entity n of the list current and fills its element.
    void Fill(const SRenderItem& item)
    {
        int n = (int)((item.mnKey >> RI_ENTITY_SHIFT) & 0x3FF);
        gpCurEntity = gfRenderEntity(n);
        gnCurEntity = n;
        item.mpElement->mfFill();
        gpCurEntity = &mEnt;
        gnCurEntity = 1;
    }
};
