// Loading a skeletal model: every chunk is checked before anything is built,
// then bones, links, joints, shared vertices, render data, the coordinate
// change, the scale and the rest-pose box.
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/Models/MAnimation.h"
#include "RenderDll/Common/Models/LevelHooks.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderMath.h"
#include "RenderDll/Common/Models/MotionMath.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RendElements/REMotionSurface.h"
#include "Shared/Basic/ResFile.h"
#include "Shared/Basic/TextUtil.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>


// Builds a bone model from the chunks of the current pack and evaluates its hierarchy for the rest
// of the renderer. The loader gathers chunk pointers and header counts in one SMotionLoad, settles
// the record layout, has every reference checked, and then builds; a bad record throws SBad, which
// empties the model and leaves it unloaded. The build order matters: script data comes before the
// zones are used, the axis change before the scale, and the rest-pose box last. Drawing later sets
// skins and then transforms the bones, both of which rely on the tree and limits established here.
enum { C_INFO, C_VERTS, C_TEX, C_BONES, C_BONEEF, C_NAMEEF, C_FACES, C_CHILDS, C_PARENTS, C_WEIGHTS,
       C_JOINTS, C_CMDS, C_DEPENDS, C_COUNT };

// Field places of the three bone record versions.
struct SBoneLayout
{
    // All but size are byte offsets into a bone record, and -1 marks a field the version lacks.
    int size, faceCount, firstFace, parentCount, firstParent, childCount, firstChild, firstVert, vertCount,
        cmdCount, firstCmd, options, matrix, efCount, efOffset;
};

// The chunks of the pack being loaded; one model loads at a time.
struct SMotionLoad
{
    // Points straight into the pack's buffers, so it is valid just for the length of the load. A
    // chunk that is absent or empty has a null pointer and size 0.
    const unsigned char* d[C_COUNT] = {};
    int                  size[C_COUNT] = {};
    const SBoneLayout*   bl = nullptr;
    // The counts come from the header and are compared with the chunk sizes before use. The root
    // is an index into the child links, not a bone number.
    int nVerts = 0, nTex = 0, nBones = 0, nFaces = 0, nChilds = 0, nParents = 0, nWeights = 0, nJoints = 0,
        nDepends = 0, nCmds = 0, nBoneEf = 0, nNameEf = 0, root = 0;
    int nUsedBones = 0;   // at most 64

    // The stride depends on the layout, so bl has to be chosen before the first call.
    const unsigned char* Bone(int i) const { return d[C_BONES] + (size_t)i * bl->size; }
};

namespace
{
// Indexed by the C_ values, so the two lists must keep the same order.
const char* const kChunkNames[] = { "MModelInfo", "MVertexes", "MTexCoords", "MBones", "MBoneEffectors",
                                    "MNameEffectors", "MFaces", "MChilds", "MParents", "MWeights",
                                    "MJoints", "MRendCmds", "MDepends" };

// Reads low byte first from any alignment, and signed: FF FF is -1, and a stored count above 32767
// turns negative, which the size checks then refuse.
int16_t I16(const unsigned char* p) { return (int16_t)(p[0] | (p[1] << 8)); }
int32_t I32(const unsigned char* p) { return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24)); }
float   F32(const unsigned char* p) { uint32_t u = (uint32_t)I32(p); float f; memcpy(&f, &u, 4); return f; }

// One row for each mnVersion, in the member order of SBoneLayout. The first two rows differ just
// in the record size and in having the effector fields.
const SBoneLayout kLayouts[3] = {
    { 284, 192, 194, 196, 198, 200, 202, 204, 206, 208, 212, 216, 220, -1, -1 },
    { 292, 192, 194, 196, 198, 200, 202, 204, 206, 208, 212, 216, 220, 284, 288 },
    { 324, 196, 204, 212, 214, 216, 218, 220, 222, 224, 232, 248, 252, 316, 320 },
};

// Raw runs of one bone record.
struct SBoneRuns
{
    int firstFace, faceCount, firstParent, parentCount, firstChild, childCount, firstVert, vertCount,
        firstCmd, cmdCount, firstEf, efCount;
};

// Reads the runs without judging them; Validate calls it first for the kept bones, and the build
// relies on that. Without effector fields the run is 0+0, so loops over it do nothing.
SBoneRuns Runs(const SMotionLoad& ld, int i)
{
    const unsigned char* b = ld.Bone(i);
    const SBoneLayout& l = *ld.bl;
    SBoneRuns r;
    r.faceCount = I16(b + l.faceCount);
    r.firstFace = I16(b + l.firstFace);
    r.parentCount = I16(b + l.parentCount);
    r.firstParent = I16(b + l.firstParent);
    r.childCount = I16(b + l.childCount);
    r.firstChild = I16(b + l.firstChild);
    r.firstVert = I16(b + l.firstVert);
    r.vertCount = I16(b + l.vertCount);
    r.cmdCount = I16(b + l.cmdCount);
    r.firstCmd = I32(b + l.firstCmd);
    r.efCount = l.efCount >= 0 ? I32(b + l.efCount) : 0;
    r.firstEf = l.efOffset >= 0 ? I32(b + l.efOffset) : 0;
    return r;
}

// An empty run may start right at the end. Run 8+4 fits a total of 12 but not 11.
bool InRun(long first, long count, long total) { return first >= 0 && count >= 0 && first + count <= total; }
// Here n counts floats, not bytes.
bool Finite(const unsigned char* p, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(F32(p + 4 * i)))
            return false;
    return true;
}
// Names are later passed on as plain C strings straight from the pack, so a zero must lie within
// their field.
bool Terminated(const unsigned char* p, int n) { return memchr(p, 0, n) != nullptr; }

// Says what is wrong with a record and stops the load.
struct SBad
{
};
// Prints first and then throws, so the caller's checks need no return after it. mfLoadModel is the
// place that catches it and empties the model.
[[noreturn]] void Bad(const char* model, const char* chunk, int record, const char* fmt, ...)
{
    char why[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(why, sizeof(why), fmt, args);
    va_end(args);
    gpSystem->mfPrintf(3, "Incorrect %s in file <%s> (record %d: %s)\n", chunk, model, record, why);
    throw SBad();
}

// With 70 bones in the file, 0 to 63 are kept and 64 to 69 are cut. Links, joints and shared
// vertices all use this one test, so none of them ends up naming a bone that has no entry in
// mBones.
bool BoneIsKept(const SMotionLoad& ld, int bone) { return bone >= 0 && bone < ld.nUsedBones; }

// Every reference a kept bone, a joint, a shared vertex or a command makes
// is checked before anything is built.
void Validate(const SMotionLoad& ld, const char* name)
{
    // A vertex record is 40 bytes, and its first six floats are the position and the normal.
    for (int i = 0; i < ld.nVerts; i++)
        if (!Finite(ld.d[C_VERTS] + i * 40, 6))
            Bad(name, "Vertexes", i, "not a number");
    for (int i = 0; i < ld.nTex; i++)
        if (!Finite(ld.d[C_TEX] + i * 8, 2))
            Bad(name, "TexCoords", i, "not a number");
    for (int i = 0; i < ld.nNameEf; i++)
        if (!Terminated(ld.d[C_NAMEEF] + i * 64, 64))
            Bad(name, "Bone Effector Names", i, "name not terminated");
    // Each entry is one unsigned byte naming a record of the name chunk, so an upper bound is
    // enough.
    for (int i = 0; i < ld.nBoneEf; i++)
        if (ld.d[C_BONEEF][i] >= ld.nNameEf)
            Bad(name, "Bone Effectors", i, "name %d of %d", ld.d[C_BONEEF][i], ld.nNameEf);
    if (ld.d[C_INFO] && !Terminated(ld.d[C_INFO] + 92, 64))
        Bad(name, "ModelInfo", 0, "effector name not terminated");
    // The link index is checked first, because the next test reads the link it points to. A model
    // without bones needs no root.
    if (ld.nUsedBones > 0 && !InRun(ld.root, 1, ld.nChilds))
        Bad(name, "ModelInfo", 0, "root link %d of %d", ld.root, ld.nChilds);
    // The root itself must be among the kept bones, since mfPostLoad indexes mBones with it.
    if (ld.nUsedBones > 0 && !BoneIsKept(ld, I16(ld.d[C_CHILDS] + 2 * ld.root)))
        Bad(name, "ModelInfo", 0, "root bone %d", I16(ld.d[C_CHILDS] + 2 * ld.root));

    // Links and joints may name a bone that was cut off (they are dropped
    // later), not one that does not exist.
    for (int i = 0; i < ld.nChilds; i++)
        if (I16(ld.d[C_CHILDS] + 2 * i) < 0 || I16(ld.d[C_CHILDS] + 2 * i) >= ld.nBones)
            Bad(name, "Childs", i, "bone %d of %d", I16(ld.d[C_CHILDS] + 2 * i), ld.nBones);
    for (int i = 0; i < ld.nParents; i++)
        if (I16(ld.d[C_PARENTS] + 2 * i) < 0 || I16(ld.d[C_PARENTS] + 2 * i) >= ld.nBones)
            Bad(name, "Parents", i, "bone %d of %d", I16(ld.d[C_PARENTS] + 2 * i), ld.nBones);
    // The two bone numbers are unsigned bytes, at places 12 and 13 of the 32-byte record, and
    // cannot be negative.
    for (int j = 0; j < ld.nJoints; j++)
        for (int s = 0; s < 2; s++)
            if (ld.d[C_JOINTS][32 * j + 12 + s] >= ld.nBones)
                Bad(name, "Joints", j, "bone %d of %d", ld.d[C_JOINTS][32 * j + 12 + s], ld.nBones);

    // Cut bones are not examined, so bad data in them does not stop the model from loading.
    for (int i = 0; i < ld.nUsedBones; i++)
    {
        const unsigned char* b = ld.Bone(i);
        SBoneRuns r = Runs(ld, i);
        if (!Terminated(b, 64))
            Bad(name, "Bones", i, "name not terminated");
        if (!Finite(b + 64, 3) || !Finite(b + 112, 6) || !Finite(b + ld.bl->matrix, 16))
            Bad(name, "Bones", i, "not a number");
        // Faces, commands, weights and shared vertices are measured against this run further down,
        // so it has to be proved first.
        if (!InRun(r.firstVert, r.vertCount, ld.nVerts))
            Bad(name, "Bones", i, "vertices %d+%d of %d", r.firstVert, r.vertCount, ld.nVerts);
        // Keeps a bone within the buffer size that mfSkinVertexes works with.
        if (r.vertCount > MAX_BONE_VERTEXES)
            Bad(name, "Bones", i, "%d vertices (at most %d)", r.vertCount, MAX_BONE_VERTEXES);
        if (!InRun(r.firstFace, r.faceCount, ld.nFaces))
            Bad(name, "Bones", i, "faces %d+%d of %d", r.firstFace, r.faceCount, ld.nFaces);
        if (!InRun(r.firstParent, r.parentCount, ld.nParents))
            Bad(name, "Bones", i, "parents %d+%d of %d", r.firstParent, r.parentCount, ld.nParents);
        if (!InRun(r.firstChild, r.childCount, ld.nChilds))
            Bad(name, "Bones", i, "childs %d+%d of %d", r.firstChild, r.childCount, ld.nChilds);
        if (!InRun(r.firstCmd, r.cmdCount, ld.nCmds))
            Bad(name, "Bones", i, "render commands %d+%d of %d", r.firstCmd, r.cmdCount, ld.nCmds);
        if (ld.bl->efCount >= 0 && !InRun(r.firstEf, r.efCount, ld.nBoneEf))
            Bad(name, "Bones", i, "effectors %d+%d of %d", r.firstEf, r.efCount, ld.nBoneEf);
        for (int f = r.firstFace; f < r.firstFace + r.faceCount; f++)
        {
            const unsigned char* p = ld.d[C_FACES] + f * 16;
            for (int k = 0; k < 3; k++)
            {
                int v = I16(p + 2 * k), t = I16(p + 6 + 2 * k);
                // Being somewhere in the vertex chunk is not enough: the build subtracts the
                // bone's first vertex and indexes per-bone arrays with the result. A bone with
                // vertices 100+20 accepts 100 to 119.
                if (v < r.firstVert || v >= r.firstVert + r.vertCount)
                    Bad(name, "Faces", f, "vertex %d outside bone %d", v, i);
                if (t < 0 || t >= ld.nTex)
                    Bad(name, "Faces", f, "texture coordinate %d of %d", t, ld.nTex);
            }
        }
        // Command groups: a count n, |n| pairs (texture, vertex), ended by 0.
        int w = r.firstCmd, end = r.firstCmd + r.cmdCount;
        while (w < end)
        {
            // The sign of a count belongs to the drawing command; the number of pairs is its
            // absolute value.
            int n = I16(ld.d[C_CMDS] + 2 * w++);
            if (n == 0)
                break;
            int count = n < 0 ? -n : n;
            // Here w is already past the count. In a run of 7 words from 0, a count of 3 gives 1 +
            // 6 = 7 and fits, while 4 gives 9 and is refused.
            if (w + 2 * count > end)
                Bad(name, "RendCmds", w - 1, "group of %d past the run of bone %d", count, i);
            for (int k = 0; k < count; k++, w += 2)
            {
                // The texture coordinate comes first in a pair and the vertex second, the reverse
                // of how the build passes them on.
                int t = I16(ld.d[C_CMDS] + 2 * w), v = I16(ld.d[C_CMDS] + 2 * w + 2);
                if (t < 0 || t >= ld.nTex)
                    Bad(name, "RendCmds", w, "texture coordinate %d of %d", t, ld.nTex);
                if (v < r.firstVert || v >= r.firstVert + r.vertCount)
                    Bad(name, "RendCmds", w + 1, "vertex %d outside bone %d", v, i);
            }
        }
    }
    for (int j = 0; j < ld.nJoints; j++)
    {
        const unsigned char* p = ld.d[C_JOINTS] + j * 32;
        int bone[2] = { p[12], p[13] };
        if (!BoneIsKept(ld, bone[0]) || !BoneIsKept(ld, bone[1]))
            continue;   // dropped with the bones it names
        for (int s = 0; s < 2; s++)
        {
            // The record holds the two first-weight indexes at 14 and 16 and the two counts at 18
            // and 20, one for each side of the joint.
            int first = I16(p + 14 + 2 * s), count = I16(p + 18 + 2 * s);
            if (!InRun(first, count, ld.nWeights))
                Bad(name, "Joints", j, "weights %d+%d of %d", first, count, ld.nWeights);
            SBoneRuns r = Runs(ld, bone[s]);
            for (int k = first; k < first + count; k++)
            {
                // A weight record is 8 bytes: the vertex in a short at 0 and the weight in a float
                // at 4. The vertex must belong to the bone of the same side.
                int v = I16(ld.d[C_WEIGHTS] + 8 * k);
                if (v < r.firstVert || v >= r.firstVert + r.vertCount)
                    Bad(name, "Weights", k, "vertex %d outside bone %d", v, bone[s]);
                if (!Finite(ld.d[C_WEIGHTS] + 8 * k + 4, 1))
                    Bad(name, "Weights", k, "not a number");
            }
        }
    }
    for (int i = 0; i < ld.nDepends; i++)
    {
        const unsigned char* p = ld.d[C_DEPENDS] + i * 14;
        int k = I16(p);
        // The record has room for four vertices (shorts from 2) and four bones (bytes from 10),
        // which makes 14 bytes. The build copies them into arrays of four, so a larger count must
        // not get through.
        if (k < 1 || k > 4)
            Bad(name, "Depends", i, "count %d", k);
        for (int e = 0; e < k; e++)
        {
            int v = I16(p + 2 + 2 * e), bone = p[10 + e];
            if (bone >= ld.nBones)
                Bad(name, "Depends", i, "bone %d of %d", bone, ld.nBones);
            // An entry for a cut bone is passed over by itself; the rest of the record is still
            // checked and used.
            if (!BoneIsKept(ld, bone))
                continue;
            SBoneRuns r = Runs(ld, bone);
            if (v < r.firstVert || v >= r.firstVert + r.vertCount)
                Bad(name, "Depends", i, "vertex %d outside bone %d", v, bone);
        }
    }
}

// A child link naming a bone that was cut off is dropped.
void Links(const SMotionLoad& ld, const unsigned char* chunk, int first, int count, std::vector<int>& out)
{
    // Serves parent links as well as child links. The file's order is kept, and so are repeats,
    // which mfPostLoad looks for among the children.
    for (int k = first; k < first + count; k++)
    {
        int b = I16(chunk + 2 * k);
        if (BoneIsKept(ld, b))
            out.push_back(b);
    }
}

// (x, y, z) -> (-z, -x, y)
void ChangePos(float* v)
{
    // All three are read before the first write, because the result goes into the same array: (1,
    // 2, 3) becomes (-3, -1, 2).
    float x = v[0], y = v[1], z = v[2];
    v[0] = -z;
    v[1] = -x;
    v[2] = y;
}
} // namespace

// Leaves an empty model that can be destroyed or queried at once: no root, no bones and a scale of
// 1. mbLoaded is raised only by a completed load.
CRModelMotion::CRModelMotion()
{
    mType = eMOD_motion;
    mnRoot = -1;
    mpAnim = nullptr;
    mpDefaultEf = mpCurDefaultEf = nullptr;
    mfScale = 1.0f;
    memset(mBoxMin, 0, sizeof(mBoxMin));
    memset(mBoxMax, 0, sizeof(mBoxMax));
    mbRigid = 1;
    mbEmpty = 1;
    mnVersion = 0;
    mpNextLod = nullptr;
}

// Animation sets belong to their registry and outlive the model.
CRModelMotion::~CRModelMotion()
{
    for (SMotionBone& b : mBones)
        for (CRendElement*& e : b.mpElements)
        {
            // The render elements were created by mfPostLoad and belong to the model. mpNextLod is
            // a mere link and is not deleted.
            delete e;
            e = nullptr;
        }
}

int CRModelMotion::mfGetNumBones() { return (int)mBones.size(); }

// Searches the alias list, not the bones' own names, ignoring case; the first match wins. The
// first-letter test spares most comparisons their full string compare. Null or an unknown alias
// gives -1.
int CRModelMotion::mfGetBoneByName(const char* alias)
{
    if (!alias)
        return -1;
    // The server asks for the same few bones of every player each frame.
    for (const SBoneAlias& a : mAliases)
        if (SameFirstLetterNoCase(a.mName, alias) && !strcasecmp(a.mName, alias))
            return a.mnBone;
    return -1;
}

// A bone number out of range gives a box of zeros, so the caller's arrays are filled in either
// case.
void CRModelMotion::mfGetBoneBox(int bone, float* mins, float* maxs)
{
    bool ok = bone >= 0 && bone < (int)mBones.size();
    for (int k = 0; k < 3; k++)
    {
        mins[k] = ok ? mBones[bone].mMins[k] : 0;
        maxs[k] = ok ? mBones[bone].mMaxs[k] : 0;
    }
}

int CRModelMotion::mfGetBoneSkinCount(int bone)
{
    return bone >= 0 && bone < (int)mBones.size() ? (int)mBones[bone].mEffectors.size() : 0;
}

// A bone starts from its parent's finished matrix and adds its own offset and rotations, rest
// value plus animated value. Bones that cannot be reached from the root keep the matrices they
// had. Calls follow changes to mTrans or mAngles, since nothing here notices them.
void CRModelMotion::mfTransformBones(const float* objectTransform, bool inverses)
{
    if (mnRoot < 0 || mnRoot >= (int)mBones.size())
        return;
    // Children are visited from a stack; the load made the links a tree of
    // at most MAX_MOTION_BONES bones, so each is pushed once.
    struct SItem { int bone; float parent[16]; };
    // Each item carries its own copy of the parent's matrix, so siblings start alike whatever was
    // evaluated between them.
    SItem stack[MAX_MOTION_BONES];
    int   depth = 1;
    stack[0].bone = mnRoot;
    MotionIdentity(stack[0].parent);
    // The row is picked by the low three option bits and lists the order of the turns: row 1 is
    // pitch, yaw, roll. Rows 0 and 7 make no turn, and then the rest angles have no effect either.
    static const int kOrders[8][3] = {
        { -1, -1, -1 }, { 1, 2, 0 }, { 0, 1, 2 }, { 2, 0, 1 }, { 0, 2, 1 }, { 1, 0, 2 }, { 2, 1, 0 }, { -1, -1, -1 },
    };   // 0 roll (X), 1 pitch (Y), 2 yaw (Z)
    while (depth > 0)
    {
        // Taken by value, because the children pushed below reuse this very slot.
        SItem it = stack[--depth];
        SMotionBone& b = mBones[it.bone];
        memcpy(b.mMatrix, it.parent, sizeof(b.mMatrix));
        // Without this option even the rest origin is ignored and the bone sits at its parent's
        // origin.
        if (b.mnOptions & BONEOPT_TRANSLATE)
        {
            float t[3] = { b.mRestOrigin[0] + b.mTrans[0], b.mRestOrigin[1] + b.mTrans[1], b.mRestOrigin[2] + b.mTrans[2] };
            MotionTranslate(b.mMatrix, t);
        }
        float pitch = b.mRestAngles[0] + b.mAngles[0], yaw = b.mRestAngles[1] + b.mAngles[1],
              roll = b.mRestAngles[2] + b.mAngles[2];
        const int* order = kOrders[b.mnOptions & BONEOPT_ORDER];
        for (int k = 0; k < 3; k++)
            if (order[k] == 0)
                MotionRotate(b.mMatrix, 0, roll);
            else if (order[k] == 1)
                MotionRotate(b.mMatrix, 1, pitch);
            else if (order[k] == 2)
                MotionRotate(b.mMatrix, 2, yaw);
        // Inverses serve skinning, so rigid models and free bones do without; theirs stay the
        // identity set at load.
        if (inverses && !mbRigid && !(b.mnFlags & BONE_FREE))
            MatrixInvert(b.mMatrix, b.mInvMatrix);
        // With a null transform the object-space matrices keep their former contents.
        if (objectTransform)
            MatrixMultiply4(b.mMatrix, objectTransform, b.mObjMatrix);
        for (int c : b.mChilds)
        {
            if (depth >= MAX_MOTION_BONES)
                break;
            // Links has already dropped cut bones, so c is a valid index of mBones.
            stack[depth].bone = c;
            memcpy(stack[depth].parent, b.mMatrix, sizeof(stack[depth].parent));
            depth++;
        }
    }
}

// Gives null while the hook is not set, so callers have to cope with a missing effector.
static SEffector* EfForName(const char* name, int type)
{
    return gLevelHooks.fnEfForName ? gLevelHooks.fnEfForName(name, -1, type, 0) : nullptr;
}

// Sizes are checked first, then the references, then the model is built. Each early return leaves
// mbLoaded unset, which is what makes mfOcclude skip the model.
void CRModelMotion::mfLoadModel()
{
    TRACE_TRY
    if (!gpCurPack)
        return;
    SMotionLoad ld;
    for (int k = 0; k < C_COUNT; k++)
    {
        int n = gpCurPack->mfFileFind(kChunkNames[k]);
        // A missing chunk is no error by itself: it has size 0 and passes later if the header also
        // counts 0 records.
        if (n < 0)
            continue;
        int size = gpCurPack->mfFileRead(n);
        ld.d[k] = size > 0 ? (const unsigned char*)gpCurPack->mfFileGetBuf(n) : nullptr;
        ld.size[k] = ld.d[k] ? size : 0;
    }
    const char* name = mName;
    auto warn = [&](const char* fmt) { gpSystem->mfPrintf(3, fmt, name); };
    const unsigned char* h = ld.d[C_INFO];
    // The size is tested first, so the header is not read when the chunk is missing. The two
    // accepted sizes differ by the effector counts at 164 and 166.
    if ((ld.size[C_INFO] != 164 && ld.size[C_INFO] != 168) || I32(h + 64) != 1)
        return warn("Incorrect NMD file <%s>");
    // The longer header settles just between 0 and later versions; the bone record size decides
    // between 1 and 2 below.
    mnVersion = ld.size[C_INFO] == 168 ? 1 : 0;
    ld.nVerts = I16(h + 68);
    ld.nTex = I16(h + 70);
    ld.nBones = I16(h + 72);
    ld.nFaces = I16(h + 74);
    ld.nChilds = I16(h + 76);
    ld.nParents = I16(h + 78);
    ld.nWeights = I16(h + 80);
    ld.nJoints = I16(h + 84);
    ld.nDepends = I16(h + 86);
    ld.nCmds = I32(h + 88);
    ld.root = I16(h + 156);
    // A chunk passes when its records divide exactly and match the count.
    auto fits = [&](int chunk, int record, long count) {
        // For records of 40 bytes and a count of 10 only a size of 400 passes. Negative counts are
        // refused before the comparison.
        return count >= 0 && ld.size[chunk] % record == 0 && ld.size[chunk] / record == count;
    };
    if (!fits(C_VERTS, 40, ld.nVerts))
        return warn("Incorrect size of Vertexes in file <%s>\n");
    if (!fits(C_TEX, 8, ld.nTex))
        return warn("Incorrect size of TexCoords in file <%s>\n");
    if (mnVersion == 0)
        ld.bl = &kLayouts[0];
    else if (fits(C_BONES, 292, ld.nBones))
        ld.bl = &kLayouts[1];
    else if (fits(C_BONES, 324, ld.nBones))
    {
        // The chunk size tells the versions apart: 10 bones in 3240 bytes are not a multiple of
        // 292 but are exactly 10 times 324.
        ld.bl = &kLayouts[2];
        mnVersion = 2;
    }
    // The layout is still null when neither record size fitted, and it has to be known before Bone
    // or Runs may be called.
    if (!ld.bl || !fits(C_BONES, ld.bl->size, ld.nBones))
        return warn("Incorrect size of Bones in file <%s>\n");
    if (mnVersion > 0)
    {
        ld.nBoneEf = I16(h + 164);
        ld.nNameEf = I16(h + 166);
        if (!fits(C_BONEEF, 1, ld.nBoneEf))
            return warn("Incorrect size of Bone Effectors in file <%s>\n");
        if (!fits(C_NAMEEF, 64, ld.nNameEf))
            return warn("Incorrect size of Bone Effector Names in file <%s>\n");
    }
    if (!fits(C_FACES, 16, ld.nFaces))
        return warn("Incorrect size of Faces in file <%s>\n");
    if (!fits(C_CHILDS, 2, ld.nChilds))
        return warn("Incorrect size of Childs in file <%s>\n");
    if (!fits(C_PARENTS, 2, ld.nParents))
        return warn("Incorrect size of Parents in file <%s>\n");
    if (!fits(C_WEIGHTS, 8, ld.nWeights))
        return warn("Incorrect size of Weights in file <%s>\n");
    if (!fits(C_JOINTS, 32, ld.nJoints))
        return warn("Incorrect size of Joints in file <%s>\n");
    if (!fits(C_CMDS, 2, ld.nCmds))
        return warn("Incorrect size of RendCmds in file <%s>\n");
    if (!fits(C_DEPENDS, 14, ld.nDepends))
        return warn("Incorrect size of Depends in file <%s>\n");

    // Past 64 bones the rest is cut first, with what names it.
    ld.nUsedBones = ld.nBones;
    if (ld.nBones > MAX_MOTION_BONES)
    {
        gpSystem->mfPrintf(3, "Model '%s' has to many bones\n", name);
        // Links and joints may still name the cut bones, so nBones is kept for range checks while
        // nUsedBones sets what is built.
        ld.nUsedBones = MAX_MOTION_BONES;
    }
    try
    {
        Validate(ld, name);
        // Builds without further range checks, so it must follow Validate.
        mfPostLoad(ld);
    }
    catch (const SBad&)
    {
        // The tree check can throw with the arrays half built. It runs before render elements are
        // created, so clearing the bones loses no allocation; an error raised later in the build
        // would have to delete those too.
        mVertexes.clear();
        mTexCoords.clear();
        mBones.clear();
        mnRoot = -1;
        return;
    }
    // Set after everything else, so a model that failed midway does not count as loaded.
    mbLoaded = 1;
    TRACE_CATCH("CRModelMotion::mfLoadModel")
}

void CRModelMotion::mfLoadDefaultEffector(const char* name)
{
    SEffector* ef = name[0] ? EfForName(name, 5) : nullptr;
    // An empty name, a failed lookup and a lookup answered by the general default all lead to the
    // models' own default effector. The result can still be null if that lookup fails as well.
    if (!ef || !strcmp(ef->msName, "<default>"))
        ef = EfForName("Models/<Default>", 5);
    mpDefaultEf = mpCurDefaultEf = ef;
}

// Called at load with no zones and then for each draw. Bones in a zone take the zone byte plus
// base, the others base alone, and that number gives both visibility and effector.
void CRModelMotion::mfSetSkins(const unsigned char* zones, int skin, int base)
{
    mpCurDefaultEf = mpDefaultEf;
    // Skins 0 and 255 mean the plain effector, and the shared default has no numbered variants to
    // look for.
    if (skin != 0 && skin != 255 && mpDefaultEf && strcmp(mpDefaultEf->msName, "Models/<Default>"))
    {
        char name[96];
        // For an effector named Models/Guard and skin 3 the lookup is for Models/Guard_3; if it
        // yields nothing, the plain default set above stays.
        snprintf(name, sizeof(name), "%s_%d", mpDefaultEf->msName, skin);
        if (SEffector* ef = EfForName(name, 4))
            mpCurDefaultEf = ef;
    }
    auto apply = [&](SMotionBone& b, int v) {
        // Only the low byte counts: 0x80 hides, 0x40 shows, and with neither bit the bone keeps
        // its earlier state. The low five bits are the effector index, so a zone byte of 0x42 with
        // base 1 gives 0x43: shown, effector 3.
        v &= 255;
        if (v & 0x80)
            b.mnFlags |= BONE_HIDDEN;
        else if (v & 0x40)
            b.mnFlags &= ~BONE_HIDDEN;
        int index = v & 31;
        if (!b.mEffectors.empty() && index < (int)b.mEffectors.size())
        {
            b.mnCurEffector = index;
            b.mpCurEffector = b.mEffectors[index];
        }
        else
        {
            // A bone without effectors of its own, or with an index past its list, falls back to
            // the model's current default, skin variant included.
            b.mnCurEffector = 0;
            b.mpCurEffector = mpCurDefaultEf;
        }
    };
    // Called for every draw: no allocation (the load keeps at most 64 bones).
    bool inZone[MAX_MOTION_BONES] = {};
    for (size_t z = 0; z < mZones.size() && z < NUM_DAMAGE_ZONES; z++)
        for (int bone : mZones[z].mBones)
            if (bone >= 0 && bone < (int)mBones.size())
            {
                // A bone listed in several zones is set once for each of them, and the last zone
                // decides.
                apply(mBones[bone], (zones ? zones[z] : 0) + base);
                if (bone < MAX_MOTION_BONES)
                    inZone[bone] = true;
            }
    for (size_t i = 0; i < mBones.size(); i++)
        if (i >= MAX_MOTION_BONES || !inZone[i])
            apply(mBones[i], base);
}

// Turns the checked chunks into bones, joints and render elements. Positions stay in the file's
// axes and size until mfOptimize and the scale step near the end, so code added before those steps
// sees file coordinates.
void CRModelMotion::mfPostLoad(const SMotionLoad& ld)
{
    const unsigned char* h = ld.d[C_INFO];
    mfScale = F32(h + 160);
    // A stored scale of zero would collapse the model, and a value that is not finite would spoil
    // every position, so both become 1.
    if (mfScale == 0 || !std::isfinite(mfScale))
        mfScale = 1.0f;
    mfLoadDefaultEffector((const char*)h + 92);

    mVertexes.resize(ld.nVerts);
    for (int i = 0; i < ld.nVerts; i++)
    {
        const unsigned char* p = ld.d[C_VERTS] + i * 40;
        SMotionVertex& v = mVertexes[i];
        for (int k = 0; k < 3; k++)
        {
            v.mPos[k] = F32(p + 4 * k);
            v.mNormal[k] = F32(p + 12 + 4 * k);
        }
        v.mnFlag = I32(p + 36) & 0x20;
    }
    mTexCoords.resize(2 * ld.nTex);
    for (int i = 0; i < ld.nTex; i++)
    {
        mTexCoords[2 * i] = F32(ld.d[C_TEX] + 8 * i);
        // The second texture coordinate is flipped: 0.25 in the file becomes 0.75.
        mTexCoords[2 * i + 1] = 1.0f - F32(ld.d[C_TEX] + 8 * i + 4);
    }

    mBones.resize(ld.nUsedBones);
    for (int i = 0; i < ld.nUsedBones; i++)
    {
        const unsigned char* p = ld.Bone(i);
        SBoneRuns r = Runs(ld, i);
        SMotionBone& b = mBones[i];
        b.mnIndex = i;
        memset(b.mName, 0, sizeof(b.mName));
        // The name was cleared first and one byte is held back, so it ends in a zero.
        memcpy(b.mName, p, 63);
        b.mnAlias = b.mnZone = -1;
        for (int k = 0; k < 3; k++)
        {
            b.mMins[k] = F32(p + 112 + 4 * k);
            b.mMaxs[k] = F32(p + 124 + 4 * k);
            b.mTrans[k] = b.mAngles[k] = 0;
        }
        for (int k = 0; k < 16; k++)
            b.mRestMatrix[k] = F32(p + ld.bl->matrix + 4 * k);
        // A bone outside the tree is not reached by mfTransformBones, so the matrices need a
        // usable value from the start.
        MotionIdentity(b.mMatrix);
        MotionIdentity(b.mInvMatrix);
        MotionIdentity(b.mObjMatrix);
        SVec3 trans, scale, angles;
        float quat[4];
        // The rest matrix is split because the hierarchy is evaluated from an origin and three
        // angles, to which animation adds its own values. The angles come out in radians and are
        // stored in degrees.
        DecomposeMatrixXYZ(b.mRestMatrix, &trans, &scale, quat, &angles);
        const float* t = &trans.x;
        const float* a = &angles.x;
        float radius2 = 0;
        for (int k = 0; k < 3; k++)
        {
            // The origin is the matrix's translation plus a separate offset stored at byte 64 of
            // the record.
            b.mRestOrigin[k] = t[k] + F32(p + 64 + 4 * k);
            b.mRestAngles[k] = a[k] * (180.0f / 3.14159265f);
            b.mCenter[k] = (b.mMins[k] + b.mMaxs[k]) * 0.5f;
            // Takes the farther side of the box on each axis, which gives the farthest corner from
            // the bone's origin: sides -3..1, -4..2 and 0..0 give sqrt(9 + 16) = 5.
            float m = fabsf(b.mMins[k]) > fabsf(b.mMaxs[k]) ? b.mMins[k] : b.mMaxs[k];
            radius2 += m * m;
        }
        b.mfRadius = sqrtf(radius2);
        // A box reaching farther than 8192 is not used; an empty one takes its place.
        if (b.mfRadius > 8192)
        {
            memset(b.mMins, 0, sizeof(b.mMins));
            memset(b.mMaxs, 0, sizeof(b.mMaxs));
            b.mfRadius = 0;
        }
        // Bit 2 of the file's flags is dropped; the others are carried over.
        b.mnFlags = I32(p + 188) & ~2;
        b.mnStamp = 0;
        b.mnFirstVertex = r.firstVert;
        b.mnNumVertexes = r.vertCount;
        b.mnOptions = I32(p + ld.bl->options);
        for (int f = r.firstFace; f < r.firstFace + r.faceCount; f++)
        {
            SMotionFace face;
            for (int k = 0; k < 3; k++)
            {
                face.mVerts[k] = I16(ld.d[C_FACES] + 16 * f + 2 * k);
                face.mTexs[k] = I16(ld.d[C_FACES] + 16 * f + 6 + 2 * k);
            }
            b.mFaces.push_back(face);
        }
        Links(ld, ld.d[C_PARENTS], r.firstParent, r.parentCount, b.mParents);
        Links(ld, ld.d[C_CHILDS], r.firstChild, r.childCount, b.mChilds);
        // The list keeps the file's order, failed lookups included, because mfSetSkins picks from
        // it by index. Bones with vertices ask for type 5, the others for type 4.
        for (int e = r.firstEf; e < r.firstEf + r.efCount; e++)
            b.mEffectors.push_back(EfForName((const char*)ld.d[C_NAMEEF] + 64 * ld.d[C_BONEEF][e], r.vertCount > 0 ? 5 : 4));
        b.mnCurEffector = 0;
        b.mpCurEffector = nullptr;
        if (mnVersion == 0 || r.cmdCount != 0)
            for (int w = r.firstCmd; w < r.firstCmd + r.cmdCount; w++)
                b.mRendCmds.push_back(I16(ld.d[C_CMDS] + 2 * w));
        b.mnVisible = b.mnFog = 0;
        b.mpElements[0] = b.mpElements[1] = nullptr;
        b.mnCmdVertexes = 0;
    }
    // The root is found through the link table, so ld.root is resolved once more to reach a bone
    // number.
    mnRoot = ld.nUsedBones > 0 ? I16(ld.d[C_CHILDS] + 2 * ld.root) : -1;

    // The child links must form a tree under the root.
    if (mnRoot >= 0)
    {
        std::vector<char> seen(mBones.size(), 0);
        std::vector<int> todo{ mnRoot };
        seen[mnRoot] = 1;
        while (!todo.empty())
        {
            int bone = todo.back();
            todo.pop_back();
            for (const int& c : mBones[bone].mChilds)
            {
                // A second visit means a loop or a bone with two parents. Either would break the
                // walk in mfTransformBones, whose stack has room for each bone once. Bones not
                // linked from the root are let through.
                if (seen[c])
                    Bad(mName, "Childs", Runs(ld, bone).firstChild + (int)(&c - mBones[bone].mChilds.data()),
                        "child %d of bone %d linked twice", c, bone);
                seen[c] = 1;
                todo.push_back(c);
            }
        }
    }

    // Joints and shared vertices, kept only for the build.
    struct SJoint { int bone[2]; int flags[2]; std::vector<SJointWeight> weights[2]; };
    std::vector<SJoint> joints;
    for (int j = 0; j < ld.nJoints; j++)
    {
        const unsigned char* p = ld.d[C_JOINTS] + 32 * j;
        SJoint jt;
        jt.bone[0] = p[12];
        jt.bone[1] = p[13];
        // A joint with one cut side is dropped whole, and its weights go with it.
        if (!BoneIsKept(ld, jt.bone[0]) || !BoneIsKept(ld, jt.bone[1]))
            continue;
        for (int s = 0; s < 2; s++)
        {
            jt.flags[s] = I32(p + 24 + 4 * s);
            int first = I16(p + 14 + 2 * s), count = I16(p + 18 + 2 * s);
            // The file stores the vertex before the weight; SJointWeight has them the other way
            // round.
            for (int k = first; k < first + count; k++)
                jt.weights[s].push_back({ F32(ld.d[C_WEIGHTS] + 8 * k + 4), I16(ld.d[C_WEIGHTS] + 8 * k) });
        }
        joints.push_back(std::move(jt));
    }
    struct SDepend { int k; int vert[4]; int bone[4]; };
    std::vector<SDepend> depends;
    for (int i = 0; i < ld.nDepends; i++)
    {
        const unsigned char* p = ld.d[C_DEPENDS] + 14 * i;
        SDepend d;
        d.k = 0;
        int k = I16(p);
        for (int e = 0; e < k; e++)
            if (BoneIsKept(ld, p[10 + e]))
            {
                // Kept entries are packed to the front: three entries with the middle bone cut
                // leave d.k = 2, with the third entry in place 1.
                d.vert[d.k] = I16(p + 2 + 2 * e);
                d.bone[d.k] = p[10 + e];
                d.k++;
            }
        if (d.k > 0)
            depends.push_back(d);
    }
    // A rigid model needs no skinning, and mfTransformBones then skips its inverses.
    mbRigid = joints.empty() && depends.empty();

    // Comes before mfOptimize and mfSetSkins, which go through the alias and zone lists.
    mfLoadScript();

    // Render data per bone.
    mbEmpty = 1;
    for (int i = 0; i < (int)mBones.size(); i++)
    {
        SMotionBone& b = mBones[i];
        // A bone with neither vertices nor effectors only carries its children. It gets no
        // element, and a model made up of such bones stays empty.
        if (b.mnNumVertexes == 0 && b.mEffectors.empty())
            continue;
        mbEmpty = 0;
        bool free = true;
        for (size_t j = 0; j < joints.size(); j++)
        {
            SJoint& jt = joints[j];
            if (jt.bone[0] != i && jt.bone[1] != i)
                continue;
            // Any joint that names the bone keeps it from being free, even one that yields no
            // weights below.
            free = false;
            // If both sides name this bone, side 0 is taken.
            int side = jt.bone[0] == i ? 0 : 1;
            bool childA = jt.flags[0] & 1, childB = jt.flags[1] & 1;
            const char* nameA = mBones[jt.bone[0]].mName;
            const char* nameB = mBones[jt.bone[1]].mName;
            if (side == 0)   // report once per joint
            {
                if (jt.bone[0] == jt.bone[1])
                    gpSystem->mfPrintf(8, "Joint %d has two the same bones '%s' (model: %s)\n", (int)j, nameA, mName);
                else if (childA && childB)
                    gpSystem->mfPrintf(8, "Joint %d ('%s'<->'%s') has two childs (model: %s)\n", (int)j, nameA, nameB, mName);
                else if (!childA && !childB)
                    gpSystem->mfPrintf(8, "Joint %d ('%s'<->'%s') is empty (model: %s)\n", (int)j, nameA, nameB, mName);
                else
                {
                    int c = childA ? 0 : 1;
                    if (jt.weights[c].empty())
                        gpSystem->mfPrintf(8, "Child '%s' hasn't weighted vertexes with parent '%s' (model: %s)\n",
                                           mBones[jt.bone[c]].mName, mBones[jt.bone[1 - c]].mName, mName);
                    if (jt.weights[1 - c].empty())
                        gpSystem->mfPrintf(8, "Parent '%s' hasn't weighted vertexes with child '%s' (model: %s)\n",
                                           mBones[jt.bone[1 - c]].mName, mBones[jt.bone[c]].mName, mName);
                }
            }
            // With no side marked as child there is no direction to blend in, so the joint is left
            // out of the bone's list.
            if (childA || childB)
            {
                SJointWeights w;
                // mbChild tells mfSkinVertexes which formula to use: the child is blended toward
                // its parent, the parent along with its child.
                w.mbChild = (jt.flags[side] & 1) != 0;
                w.mnOther = jt.bone[1 - side];
                w.mWeights = jt.weights[side];
                b.mJoints.push_back(std::move(w));
            }
        }
        for (const SDepend& d : depends)
            for (int e = 0; e < d.k; e++)
            {
                if (d.bone[e] != i)
                    continue;
                free = false;
                // The braces zero the whole record, and mnOthers has to start at 0 because it is
                // both count and write position.
                SSharedVertex sv{};
                sv.mnVertex = d.vert[e];
                // Each bone of the group gets its own record with the rest as others: in a group
                // of bones 2, 5 and 7, bone 5 stores its own copy and refers to 2 and 7.
                for (int o = 0; o < d.k; o++)
                    if (o != e && sv.mnOthers < 3)
                    {
                        sv.mOtherBones[sv.mnOthers] = d.bone[o];
                        sv.mOtherVerts[sv.mnOthers] = d.vert[o];
                        sv.mnOthers++;
                    }
                b.mShared.push_back(sv);
            }
        if (free)
            b.mnFlags |= BONE_FREE;

        // Output vertices: each bone vertex at its own place under the pair
        // it was first used with; another texture coordinate adds one after.
        b.mOutVertexes.assign(b.mnNumVertexes, SOutVertex{ 0, 0 });
        std::vector<char> used(b.mnNumVertexes, 0);
        // Maps a vertex and texture pair to an output slot. In a bone of 20 vertices, vertex 5
        // with texture 9 gets slot 5, and again slot 5 for the same pair; the same vertex with
        // texture 12 gets the new slot 20, which later uses find again.
        auto out = [&](int vertex, int tex) -> int {
            int v = vertex - b.mnFirstVertex;
            if (!used[v])
            {
                used[v] = 1;
                b.mOutVertexes[v] = SOutVertex{ (short)v, (short)tex };
                return v;
            }
            if (b.mOutVertexes[v].mnTex == tex)
                return v;
            // The search starts behind the bone's own vertices, since the slot of the vertex
            // itself has just been ruled out.
            for (size_t k = b.mnNumVertexes; k < b.mOutVertexes.size(); k++)
                if (b.mOutVertexes[k].mnVertex == v && b.mOutVertexes[k].mnTex == tex)
                    return (int)k;
            b.mOutVertexes.push_back(SOutVertex{ (short)v, (short)tex });
            return (int)b.mOutVertexes.size() - 1;
        };
        if (CV_r_MotModelRenderType.mnValue == 0)
        {
            size_t w = 0;
            while (w < b.mRendCmds.size())
            {
                int n = b.mRendCmds[w++];
                // The signed count is kept as it is, while each pair after it shrinks to one
                // output index: 3, t, v, t, v, t, v becomes 3, o, o, o.
                b.mOutIndexes.push_back(n);
                if (n == 0)
                    break;
                int count = n < 0 ? -n : n;
                b.mnCmdVertexes += count;
                // The pair is stored texture first, so the vertex is read from w + 1.
                for (int k = 0; k < count; k++, w += 2)
                    b.mOutIndexes.push_back(out(b.mRendCmds[w + 1], b.mRendCmds[w]));
            }
            // A run may end without its closing 0; one is added so that the stream has an end,
            // even for a bone with no commands.
            if (b.mOutIndexes.empty() || b.mOutIndexes.back() != 0)
                b.mOutIndexes.push_back(0);
        }
        else
        {
            for (const SMotionFace& f : b.mFaces)
                for (int k = 0; k < 3; k++)
                {
                    int o = out(f.mVerts[k], f.mTexs[k]);
                    // Type 2 still calls out for its output vertices but records no indexes.
                    if (CV_r_MotModelRenderType.mnValue != 2)
                        b.mOutIndexes.push_back(o);
                }
        }
        if (CV_r_MotModelRenderType.mnValue == 0)
            b.mpElements[1] = new CREMotionCmds(this, i);
        else
            b.mpElements[0] = new CREMotionSurface(this, i);
    }

    // Waits until the whole build is done in file axes; the vertices, boxes and rest pose change
    // together here.
    mfOptimize();

    // Gives each bone a current effector before the first draw; null zones count as zone bytes of
    // 0.
    mfSetSkins(nullptr, 0, 0);

    // A uniform scale changes lengths but not directions, so normals and rest angles are left
    // alone.
    if (mfScale != 1.0f)
    {
        for (SMotionVertex& v : mVertexes)
            for (float& c : v.mPos)
                c *= mfScale;
        for (SMotionBone& b : mBones)
            for (int k = 0; k < 3; k++)
            {
                b.mCenter[k] *= mfScale;
                b.mRestOrigin[k] *= mfScale;
                // Just the translation of the rest matrix is scaled; its axes must stay as they
                // are for the skinning products.
                b.mRestMatrix[12 + k] *= mfScale;
                b.mMins[k] *= mfScale;
                b.mMaxs[k] *= mfScale;
                b.mTrans[k] *= mfScale;
                // The first three values of the frame are its origin, the other nine its axes.
                b.mRestFrame[k] *= mfScale;
            }
    }

    // The model box over the rest pose.
    mfTransformBones(nullptr, true);
    for (int k = 0; k < 3; k++)
    {
        // Start values that the first vertex replaces on both sides. If no vertex is counted, the
        // box stays inverted, with its minimum above its maximum.
        mBoxMin[k] = 99999;
        mBoxMax[k] = -99999;
    }
    for (const SMotionBone& b : mBones)
    {
        // Bones with flag bit 1 do not widen the box.
        if (b.mnFlags & 1)
            continue;
        for (int v = b.mnFirstVertex; v < b.mnFirstVertex + b.mnNumVertexes; v++)
        {
            float p[3];
            MotionTransform(b.mMatrix, mVertexes[v].mPos, p);
            for (int k = 0; k < 3; k++)
            {
                mBoxMin[k] = p[k] < mBoxMin[k] ? p[k] : mBoxMin[k];
                mBoxMax[k] = p[k] > mBoxMax[k] ? p[k] : mBoxMax[k];
            }
        }
    }
    memcpy(mMins, mBoxMin, sizeof(mMins));
    memcpy(mMaxs, mBoxMax, sizeof(mMaxs));
}

void CRModelMotion::mfOptimize()
{
    mVertexes.shrink_to_fit();
    mTexCoords.shrink_to_fit();
    for (SMotionVertex& v : mVertexes)
    {
        ChangePos(v.mPos);
        // The axis change only swaps and negates components, so a normal keeps its length.
        ChangePos(v.mNormal);
    }
    for (SMotionBone& b : mBones)
    {
        ChangePos(b.mMins);
        ChangePos(b.mMaxs);
        // Negation turns a range around: 1..2 along the old z becomes -1..-2 along the new x, and
        // the swap restores -2..-1. Culling and the box queries expect the minimum to be the
        // smaller side.
        for (int k = 0; k < 3; k++)
            if (b.mMins[k] > b.mMaxs[k])
            {
                float t = b.mMins[k];
                b.mMins[k] = b.mMaxs[k];
                b.mMaxs[k] = t;
            }
        ChangePos(b.mCenter);
        ChangePos(b.mRestOrigin);
        // Pitch and roll change sign with the axes, while yaw keeps its own.
        b.mRestAngles[0] = -b.mRestAngles[0];
        b.mRestAngles[2] = -b.mRestAngles[2];
        // The matrix from the file belongs to the old axes, so it is rebuilt from the converted
        // origin and angles. Origin first, then roll, yaw and pitch: skinning uses this matrix as
        // the bone's place on its parent.
        MotionIdentity(b.mRestMatrix);
        MotionTranslate(b.mRestMatrix, b.mRestOrigin);
        MotionRotate(b.mRestMatrix, 0, b.mRestAngles[2]);
        MotionRotate(b.mRestMatrix, 2, b.mRestAngles[1]);
        MotionRotate(b.mRestMatrix, 1, b.mRestAngles[0]);
        for (int k = 0; k < 3; k++)
        {
            // The same pose as twelve floats: the translation, followed by the three matrix rows
            // without their fourth element.
            b.mRestFrame[k] = b.mRestMatrix[12 + k];
            b.mRestFrame[3 + k] = b.mRestMatrix[k];
            b.mRestFrame[6 + k] = b.mRestMatrix[4 + k];
            b.mRestFrame[9 + k] = b.mRestMatrix[8 + k];
        }
    }
    // If several aliases name one bone, the last of them is remembered; numbers outside the model
    // are skipped.
    for (size_t a = 0; a < mAliases.size(); a++)
        if (mAliases[a].mnBone >= 0 && mAliases[a].mnBone < (int)mBones.size())
            mBones[mAliases[a].mnBone].mnAlias = (short)a;
    for (size_t z = 0; z < mZones.size(); z++)
        for (int bone : mZones[z].mBones)
            if (bone >= 0 && bone < (int)mBones.size())
                mBones[bone].mnZone = (short)z;
}

static CModel* NewMotionModel() { return new CRModelMotion; }
static void LinkMotionLod(CModel* previous, CModel* lod)
{
    // Both casts need the types proved first. A level of another kind is not linked, so the chain
    // of detail levels ends there.
    if (previous->mType == eMOD_motion && lod->mType == eMOD_motion)
        static_cast<CRModelMotion*>(previous)->mpNextLod = static_cast<CRModelMotion*>(lod);
}

void CRModelMotion::mfRegister()
{
    SModelKind kind;
    kind.fnCreate = NewMotionModel;
    kind.fnLinkLod = LinkMotionLod;
    // Until this has run, the registry has no way to create or link models of this kind through
    // these functions.
    RegisterModelKind(eMOD_motion, kind);
}
