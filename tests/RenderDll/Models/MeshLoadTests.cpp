// The mesh model loader: welding, bounds, skins and the fatal header checks.
#include "MotionFixture.h"
#include "RenderDll/Common/Models/ModelMesh.h"
#include "RenderDll/Common/RendElements/REMeshSurface.h"
#include "NorvaPack/PackWriter.h"

// Builds small mesh packs in memory, loads them by name through CModel and checks the element,
// bounds and skins that come out, or the fatal message when the header is wrong. CubeMesh makes
// the input; its defaults are valid, and each argument changes one property. The mesh kind has to
// be registered before a load, so the fixture does it in SetUp and puts an empty kind back in
// TearDown, which keeps the loader from staying registered for later tests.
class MeshLoad : public CMotionTest
{
protected:
    void SetUp() override
    {
        CMotionTest::SetUp();
        CRModelMesh::mfRegister();
    }
    void TearDown() override
    {
        CMotionTest::TearDown();
        RegisterModelKind(eMOD_mesh, SModelKind());
    }
};

// Three vertices, three st pairs, two triangles: the second uses vertex 0
// with st 0 again and vertex 1 with st 2 (a new render vertex).
static Bytes CubeMesh(int version = 8, int frameSize = 52, int skinBytes = 130)
{
    Bytes h(68, 0);
    Put32(h, 4, version);
    Put32(h, 16, frameSize);
    Put32(h, 24, 3);
    Put32(h, 28, 3);
    Put32(h, 32, 2);
    Put32(h, 40, 1);
    // All st values are zero, so the three pairs look alike. The loader still has to keep them
    // apart, which shows that welding goes by index and not by value.
    Bytes st(12, 0), tris(24, 0), frame(52, 0), skins(skinBytes, 0);
    // Each row is three vertex indices followed by three st indices, 16 bits each, so a triangle
    // takes 12 bytes.
    const int t[2][6] = { { 0, 1, 2, 0, 1, 2 }, { 0, 1, 2, 0, 2, 2 } };
    for (int i = 0; i < 2; i++)
        for (int k = 0; k < 6; k++)
            Put16(tris, 12 * i + 2 * k, t[i][k]);
    for (int k = 0; k < 3; k++)
    {
        // Scale in the first three floats, translation in the next three. Vertices start at byte
        // 40 with 4 bytes each, hence 40 + 3 x 4 = 52.
        PutF(frame, 4 * k, 0.5f);
        PutF(frame, 12 + 4 * k, -1.25f);
    }
    // Vertex 0 is (0, 255, 0) and vertex 1 is (255, 0, 255), so both extremes occur on each axis.
    frame[40] = 0, frame[41] = 255, frame[42] = 0, frame[44] = 255, frame[45] = 0, frame[46] = 255;
    // Names take 64 bytes each; a smaller skin lump has no room for two and stays zero.
    if (skinBytes >= 128)
        strcpy((char*)&skins[0], "crate"), strcpy((char*)&skins[64], "crate_2");
    CPackWriter w;
    w.mfAdd("SMMHeader", h.data(), h.size(), PACK_PLAIN);
    w.mfAdd("SMMSt", st.data(), st.size(), PACK_PLAIN);
    w.mfAdd("SMMTris", tris.data(), tris.size(), PACK_PLAIN);
    w.mfAdd("SMMFrames", frame.data(), frame.size(), PACK_PLAIN);
    w.mfAdd("SMMSkins", skins.data(), skins.size(), PACK_PLAIN);
    return w.mfBuild();
}

TEST_F(MeshLoad, WeldsBoundsAndSkins)
{
    mfWrite("cube.nmm", CubeMesh());
    CModel* base = CModel::mfForName("cube.nmm", 1);
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(base->mType, eMOD_mesh);
    CRModelMesh* m = static_cast<CRModelMesh*>(base);
    EXPECT_EQ(m->mbLoaded, 1);
    ASSERT_NE(m->mpElement, nullptr);
    // The index pairs are (0,0) (1,1) (2,2), then (0,0) (1,2) (2,2). Only (1,2) is new and becomes
    // render vertex 3.
    EXPECT_EQ(m->mpElement->mIndexes, (std::vector<unsigned>{ 0, 1, 2, 0, 3, 2 }));
    ASSERT_EQ(m->mpElement->mRenderVerts.size(), 4u);
    // The vertex index is in the low 16 bits, the st index in the high 16.
    EXPECT_EQ(m->mpElement->mRenderVerts[3], 1u | (2u << 16));
    // Bytes 0 and 255: translate and translate + 255 x scale, floored and ceiled.
    for (int k = 0; k < 3; k++)
    {
        // -1.25 + 0 x 0.5 = -1.25 goes down to -2, and -1.25 + 255 x 0.5 = 126.25 goes up to 127.
        EXPECT_EQ(m->mMins[k], -2.0f);
        EXPECT_EQ(m->mMaxs[k], 127.0f);
    }
    // 130 bytes of skins: two names, the remainder ignored; type 4.
    ASSERT_EQ(m->mSkins.size(), 2u);
    ASSERT_EQ(sEfCalls.size(), 2u);
    EXPECT_EQ(sEfCalls[1].name, "crate_2");
    EXPECT_EQ(sEfCalls[1].type, 4);
}

TEST_F(MeshLoad, BadHeadersAreFatal)
{
    struct { Bytes pack; const char* message; } cases[] = {
        { CubeMesh(7), "has wrong version 7 (must be 8)" },
        { CubeMesh(8, 48), "has frames of 48 bytes (3 vertices need 52)" },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        std::string name = "bad" + std::to_string(n++) + ".nmm";
        mfWrite(name.c_str(), c.pack);
        // The fatal error arrives as a thrown const char*, which ends the load; its text is read
        // from mFatal afterwards.
        EXPECT_THROW(CModel::mfForName(name.c_str(), 0), const char*) << c.message;
        EXPECT_NE(mSys.mFatal.find(c.message), std::string::npos) << mSys.mFatal;
    }
}
