/*
 * Builds a small skeletal model as raw bytes and loads it back through the registry. Little-endian
 * writers fill records at fixed offsets. TwoBoneModel fills the chunks and bone fields. mfPack
 * then derives the header and bone records from them, lets the caller's overrides win and joins
 * everything into one pack. The fixture swaps the global services and level hooks for its own
 * before a test and puts the old ones back afterwards. A test writes a pack into the temporary
 * folder with mfWrite before it asks mfLoad for it.
 */
#include "MotionFixture.h"
#include "NorvaPack/PackWriter.h"
#include <cstdio>
#include <cstring>

std::vector<SEfCall> CMotionTest::sEfCalls;

// Low byte first, whatever the host's byte order; -3 becomes FD FF. The bytes must already exist,
// since nothing here grows the vector.
void Put16(Bytes& b, size_t at, int v)
{
    b[at] = (unsigned char)v;
    b[at + 1] = (unsigned char)(v >> 8);
}
void Put32(Bytes& b, size_t at, int v)
{
    // The cast to unsigned keeps the shifts well defined for negative values.
    for (int k = 0; k < 4; k++)
        b[at + k] = (unsigned char)((uint32_t)v >> (8 * k));
}
void PutF(Bytes& b, size_t at, float v)
{
    // Copying through memcpy keeps the exact bit pattern, so a NaN or -0 reaches the file
    // unchanged.
    uint32_t u;
    memcpy(&u, &v, 4);
    Put32(b, at, (int)u);
}

static int Count(const std::map<std::string, Bytes>& c, const char* name, int record)
{
    auto it = c.find(name);
    // A missing chunk counts as 0, and an incomplete record at the end is not counted: 320 bytes
    // of 40 give 8, 319 give 7.
    return it == c.end() ? 0 : (int)(it->second.size() / record);
}

Bytes SNmdModel::mfHeader() const
{
    // The bone record size picks the header size: 284 goes with the short header, which has no
    // room for the two effector counts at 164 and 166. Counts come from the chunks as they are at
    // the time of the call, so cutting a chunk later leaves the header with the old count.
    Bytes h(mnBoneRecord == 284 ? 164 : 168, 0);
    Put32(h, 64, 1);
    Put16(h, 68, Count(mChunks, "MVertexes", 40));
    Put16(h, 70, Count(mChunks, "MTexCoords", 8));
    Put16(h, 72, (int)mBones.size());
    Put16(h, 74, Count(mChunks, "MFaces", 16));
    Put16(h, 76, Count(mChunks, "MChilds", 2));
    Put16(h, 78, Count(mChunks, "MParents", 2));
    Put16(h, 80, Count(mChunks, "MWeights", 8));
    Put16(h, 84, Count(mChunks, "MJoints", 32));
    Put16(h, 86, Count(mChunks, "MDepends", 14));
    Put32(h, 88, Count(mChunks, "MRendCmds", 2));
    // No terminator is copied; the zero fill supplies it as long as the name is shorter than the
    // 64 bytes before the root link at 156.
    memcpy(&h[92], mDefaultEf.c_str(), mDefaultEf.size());
    Put16(h, 156, mnRoot);
    PutF(h, 160, mfScale);
    if (h.size() == 168)
    {
        Put16(h, 164, Count(mChunks, "MBoneEffectors", 1));
        Put16(h, 166, Count(mChunks, "MNameEffectors", 64));
    }
    return h;
}

Bytes SNmdModel::mfBones() const
{
    // face count, first face, parents, childs, vertices, command count,
    // first command, options, matrix, effectors
    struct { int fc, ff, pc, fp, cc, fch, fv, vc, cmdc, fcmd, opt, mat, efc, efo; } l =
        mnBoneRecord == 324 ? decltype(l){ 196, 204, 212, 214, 216, 218, 220, 222, 224, 232, 248, 252, 316, 320 }
                            : decltype(l){ 192, 194, 196, 198, 200, 202, 204, 206, 208, 212, 216, 220, 284, 288 };
    Bytes out;
    for (const SNmdBone& b : mBones)
    {
        Bytes r(mnBoneRecord, 0);
        // A name of exactly 64 characters fills its field and leaves no terminator, which the
        // unterminated-name test relies on. A longer one would run into the pivot.
        memcpy(&r[0], b.name.c_str(), b.name.size());
        for (int k = 0; k < 3; k++)
        {
            PutF(r, 64 + 4 * k, b.pivot[k]);
            PutF(r, 112 + 4 * k, b.mins[k]);
            PutF(r, 124 + 4 * k, b.maxs[k]);
        }
        Put32(r, 188, b.flags);
        Put16(r, l.fc, b.faceCount);
        Put16(r, l.ff, b.firstFace);
        Put16(r, l.pc, b.parentCount);
        Put16(r, l.fp, b.firstParent);
        Put16(r, l.cc, b.childCount);
        Put16(r, l.fch, b.firstChild);
        Put16(r, l.fv, b.firstVert);
        Put16(r, l.vc, b.vertCount);
        Put16(r, l.cmdc, b.cmdCount);
        Put32(r, l.fcmd, b.firstCmd);
        Put32(r, l.opt, b.options);
        // Every fifth float of a 4x4 matrix lies on the diagonal (0, 5, 10, 15), which gives
        // identity. The translation then overwrites floats 12 to 14, so this loop has to come
        // first.
        for (int k = 0; k < 16; k++)
            PutF(r, l.mat + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
        for (int k = 0; k < 3; k++)
            PutF(r, l.mat + 48 + 4 * k, b.restTrans[k]);
        // In a 284-byte record the matrix ends at 220 + 64 = 284, so the effector fields would
        // fall past its end. The 292-byte record adds just those eight bytes.
        if (mnBoneRecord != 284)
        {
            Put32(r, l.efc, b.efCount);
            Put32(r, l.efo, b.firstEf);
        }
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

Bytes SNmdModel::mfPack(const std::map<std::string, Bytes>& overrides) const
{
    // Works on a copy, so the model can be packed again. Overrides go in after the built header
    // and bones; in the other order the built ones would replace them.
    std::map<std::string, Bytes> all = mChunks;
    all["MModelInfo"] = mfHeader();
    all["MBones"] = mfBones();
    for (const auto& o : overrides)
        all[o.first] = o.second;
    CPackWriter w;
    for (const auto& c : all)
        w.mfAdd(c.first, c.second.data(), c.second.size(), PACK_PLAIN);
    return w.mfBuild();
}

static void AddF(Bytes& b, std::initializer_list<float> v)
{
    for (float f : v)
    {
        // Grows first, because PutF writes only into bytes that exist.
        b.resize(b.size() + 4);
        PutF(b, b.size() - 4, f);
    }
}
static void Add16(Bytes& b, std::initializer_list<int> v)
{
    for (int x : v)
    {
        b.resize(b.size() + 2);
        Put16(b, b.size() - 2, x);
    }
}

SNmdModel TwoBoneModel()
{
    SNmdModel m;
    // References into a std::map stay valid while other chunks are added, so this one can be held
    // across the insertions below.
    Bytes& verts = m.mChunks["MVertexes"];
    const float pos[8][3] = { { 1, 2, 3 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 },
                              { 1, 1, 1 }, { -1, 0, 0 }, { 0, -1, 0 }, { 0, 0, -1 } };
    for (int i = 0; i < 8; i++)
    {
        AddF(verts, { pos[i][0], pos[i][1], pos[i][2], 0, 0, 1, 0, 0, 0 });
        // Nine floats take 36 bytes; the flag word brings the record to 40. Vertex 0 has two flag
        // bits set so that a test can see one of them dropped.
        verts.resize(verts.size() + 4);
        Put32(verts, verts.size() - 4, i == 0 ? 0x21 : 0);
    }
    AddF(m.mChunks["MTexCoords"], { 0, 0.25f, 1, 0, 1, 1, 0, 1 });
    Bytes& faces = m.mChunks["MFaces"];
    // Three vertex indices, then three texture indices. Vertex 0 appears with texture coordinate 0
    // and then 3, which forces one extra output vertex in Pelvis; Chest repeats its pairs and
    // needs none.
    const int f[4][6] = { { 0, 1, 2, 0, 1, 2 }, { 0, 2, 3, 3, 2, 3 }, { 4, 5, 6, 0, 1, 2 }, { 4, 6, 7, 0, 2, 3 } };
    for (const auto& r : f)
    {
        Add16(faces, { r[0], r[1], r[2], r[3], r[4], r[5] });
        faces.resize(faces.size() + 4);
    }
    Add16(m.mChunks["MChilds"], { 0, 1, 2 });
    Add16(m.mChunks["MParents"], { 0, 1 });
    Bytes& weights = m.mChunks["MWeights"];
    for (int v : { 3, 4 })
    {
        Add16(weights, { v, 0 });
        AddF(weights, { 0.5f });
    }
    // Bones 0 and 1 meet here. Side 0 takes one weight from entry 0 (vertex 3), side 1 one weight
    // from entry 1 (vertex 4).
    Bytes joint(32, 0);
    joint[12] = 0;
    joint[13] = 1;
    Put16(joint, 14, 0);
    Put16(joint, 16, 1);
    Put16(joint, 18, 1);
    Put16(joint, 20, 1);
    Put32(joint, 28, 1);   // side B (Chest) is the child
    m.mChunks["MJoints"] = joint;
    // Two bones share one point: vertex 2 of bone 0 and vertex 5 of bone 1.
    Bytes dep(14, 0);
    Put16(dep, 0, 2);
    Put16(dep, 2, 2);
    Put16(dep, 4, 5);
    dep[10] = 0;
    dep[11] = 1;
    m.mChunks["MDepends"] = dep;
    // Each bone has eight words: a signed count, three pairs of texture index and vertex, and a
    // closing 0. The vertex numbers run over the whole model, so Chest starts at 4.
    Add16(m.mChunks["MRendCmds"], { 3, 0, 0, 1, 1, 2, 2, 0, -3, 0, 4, 1, 5, 2, 6, 0 });
    Bytes names(3 * 64, 0);
    strcpy((char*)&names[0], "skin_a");
    strcpy((char*)&names[64], "skin_b");
    strcpy((char*)&names[128], "tag_skin");
    m.mChunks["MNameEffectors"] = names;
    // Indices into the name table. Pelvis takes entries 0 and 1 (skin_a, skin_b), Chest entry 2
    // (skin_b) and Tag entry 3 (tag_skin).
    m.mChunks["MBoneEffectors"] = Bytes{ 0, 1, 1, 2 };

    SNmdBone pelvis;
    pelvis.name = "Pelvis";
    pelvis.firstFace = 0, pelvis.faceCount = 2, pelvis.firstChild = 1, pelvis.childCount = 1;
    pelvis.firstVert = 0, pelvis.vertCount = 4, pelvis.firstCmd = 0, pelvis.cmdCount = 8;
    pelvis.firstEf = 0, pelvis.efCount = 2;
    SNmdBone chest;
    chest.name = "Chest";
    chest.restTrans[2] = 10;
    chest.firstFace = 2, chest.faceCount = 2, chest.firstParent = 0, chest.parentCount = 1;
    chest.firstChild = 2, chest.childCount = 1;
    chest.firstVert = 4, chest.vertCount = 4, chest.firstCmd = 8, chest.cmdCount = 8;
    chest.firstEf = 2, chest.efCount = 1;
    SNmdBone tag;
    tag.name = "Tag";
    tag.firstParent = 1, tag.parentCount = 1, tag.firstEf = 3, tag.efCount = 1;
    // The order fixes the bone numbers 0, 1 and 2 that the links, joint and shared vertex above
    // use.
    m.mBones = { pelvis, chest, tag };
    return m;
}

void CMotionTest::SetUp()
{
    mSaved = gServices;
    mSavedHooks = gLevelHooks;
    gServices = SEngineServices();
    // The path is copied into a member because the services hold only a pointer, which must stay
    // valid for the whole test.
    snprintf(mModels, sizeof(mModels), "%s", mDir.mfPath().c_str());
    gServices.szModelsPath = mModels;
    gServices.pApp = &mSys;
    gServices.pMalloc = gpMalloc;
    sEfCalls.clear();
    gLevelHooks = SLevelHooks();
    // The lambda captures nothing and so can reach only static data, which is why the call list is
    // static and has to be cleared for each test.
    gLevelHooks.fnEfForName = [](const char* name, int, int type, int) -> SEffector* {
        sEfCalls.push_back({ name, type });
        return nullptr;
    };
    CRModelMotion::mfRegister();
}

void CMotionTest::TearDown()
{
    // Models go first, while the services and hooks they were loaded with are still in place.
    CModel::mfClearAll();
    RegisterModelKind(eMOD_motion, SModelKind());
    gLevelHooks = mSavedHooks;
    gServices = mSaved;
}

void CMotionTest::mfWrite(const char* name, const Bytes& bytes)
{
    FILE* f = fopen((mDir / name).c_str(), "wb");
    // A fatal assertion leaves only this function; the calling test runs on and then fails at its
    // load.
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

CRModelMotion* CMotionTest::mfLoad(const char* name)
{
    CModel* m = CModel::mfForName(name, 0);
    // The type is checked before the downcast. A model that exists but failed to load also gives
    // null, so a test that needs to tell the two apart must call the registry itself.
    if (!m || m->mType != eMOD_motion || !m->mbLoaded)
        return nullptr;
    return static_cast<CRModelMotion*>(m);
}
