#include "MotionDrawFixture.h"

void AddF(Bytes& b, std::initializer_list<float> v)
{
    for (float f : v)
    {
        b.resize(b.size() + 4);
        PutF(b, b.size() - 4, f);
    }
}
void Add16(Bytes& b, std::initializer_list<int> v)
{
    for (int x : v)
    {
        b.resize(b.size() + 2);
        Put16(b, b.size() - 2, x);
    }
}

// Model-space (x, y, z) as the file stores it: the loader turns (x, y, z)
// into (-z, -x, y).
void AddVertex(Bytes& verts, float x, float y, float z, int flags)
{
    AddF(verts, { -y, z, -x, 0, 0, 1, 0, 0, 0 });
    verts.resize(verts.size() + 4);
    Put32(verts, verts.size() - 4, flags);
}

// Upper (root, at the origin) and Lower (its child, 10 units along -x), one
// face each. Upper's vertex 0 follows Lower by half, Lower's vertex 3
// follows Upper by half, and vertices 1 and 4 are one shared vertex at
// (-10, 1, 0).
SNmdModel BentArm()
{
    SNmdModel m;
    Bytes& v = m.mChunks["MVertexes"];
    AddVertex(v, -8, 0, 0);
    AddVertex(v, -10, 1, 0);
    AddVertex(v, 0, 0, 0);
    AddVertex(v, -5, 0, 0, 0x20);
    AddVertex(v, 0, 1, 0);
    AddVertex(v, 0, 0, 1);
    AddF(m.mChunks["MTexCoords"], { 0, 0, 1, 0, 0, 1 });
    Bytes& faces = m.mChunks["MFaces"];
    for (int f = 0; f < 2; f++)
    {
        Add16(faces, { 3 * f, 3 * f + 1, 3 * f + 2, 0, 1, 2 });
        faces.resize(faces.size() + 4);
    }
    Add16(m.mChunks["MChilds"], { 0, 1 });
    Add16(m.mChunks["MParents"], { 0 });
    Bytes& w = m.mChunks["MWeights"];
    Add16(w, { 0, 0 });
    AddF(w, { 0.5f });
    Add16(w, { 3, 0 });
    AddF(w, { 0.5f });
    Bytes joint(32, 0);
    joint[12] = 0;
    joint[13] = 1;
    Put16(joint, 14, 0);
    Put16(joint, 16, 1);
    Put16(joint, 18, 1);
    Put16(joint, 20, 1);
    Put32(joint, 28, 1);   // Lower is the child
    m.mChunks["MJoints"] = joint;
    Bytes dep(14, 0);
    Put16(dep, 0, 2);
    Put16(dep, 2, 1);
    Put16(dep, 4, 4);
    dep[10] = 0;
    dep[11] = 1;
    m.mChunks["MDepends"] = dep;
    // One strip over each bone's face (texture, vertex pairs).
    Add16(m.mChunks["MRendCmds"], { 3, 0, 0, 1, 1, 2, 2, 0, -3, 0, 3, 1, 4, 2, 5, 0 });
    m.mChunks["MNameEffectors"] = Bytes();
    m.mChunks["MBoneEffectors"] = Bytes();

    SNmdBone upper;
    upper.name = "Upper";
    upper.firstFace = 0, upper.faceCount = 1, upper.firstChild = 1, upper.childCount = 1;
    upper.firstVert = 0, upper.vertCount = 3, upper.firstCmd = 0, upper.cmdCount = 8;
    SNmdBone lower;
    lower.name = "Lower";
    lower.restTrans[2] = 10;                 // (-10, 0, 0) in the model
    lower.firstFace = 1, lower.faceCount = 1, lower.firstParent = 0, lower.parentCount = 1;
    lower.firstVert = 3, lower.vertCount = 3, lower.firstCmd = 8, lower.cmdCount = 8;
    m.mBones = { upper, lower };
    return m;
}

// A prop of n free-standing bones, all children of bone 0, one face each.
SNmdModel Prop(int n)
{
    SNmdModel m;
    Bytes& v = m.mChunks["MVertexes"];
    Bytes& faces = m.mChunks["MFaces"];
    for (int b = 0; b < n; b++)
    {
        AddVertex(v, 0, 0, 0);
        AddVertex(v, 1, 0, 0);
        AddVertex(v, 0, 1, 0);
        Add16(faces, { 3 * b, 3 * b + 1, 3 * b + 2, 0, 0, 0 });
        faces.resize(faces.size() + 4);
    }
    AddF(m.mChunks["MTexCoords"], { 0, 0 });
    Bytes& childs = m.mChunks["MChilds"];
    Add16(childs, { 0 });
    for (int b = 1; b < n; b++)
        Add16(childs, { b });
    for (int b = 0; b < n; b++)
    {
        SNmdBone bone;
        bone.name = "Bone" + std::to_string(b);
        bone.firstFace = b, bone.faceCount = 1, bone.firstVert = 3 * b, bone.vertCount = 3;
        if (b == 0)
            bone.firstChild = 1, bone.childCount = n - 1;
        else
            bone.firstParent = 0, bone.parentCount = 1;
        m.mBones.push_back(bone);
    }
    Bytes& parents = m.mChunks["MParents"];
    for (int b = 1; b < n; b++)
        Add16(parents, { 0 });
    m.mChunks["MNameEffectors"] = Bytes();
    m.mChunks["MBoneEffectors"] = Bytes();
    return m;
}

static std::vector<std::unique_ptr<SEffector>> sEffectors;

SEffector* TestEffector(const char* name, int, int, int)
{
    for (auto& e : sEffectors)
        if (!strcmp(e->msName, name))
            return e.get();
    sEffectors.emplace_back(new SEffector());
    SEffector* e = sEffectors.back().get();
    snprintf(e->msName, sizeof e->msName, "%s", name);
    e->mnIndex = (int)sEffectors.size();
    e->meSort = 3;
    e->mnDrawKey = ((uint32_t)e->mnIndex << RI_EF_SHIFT) | (3u << 28);
    return e;
}


void ClearTestEffectors() { sEffectors.clear(); }
