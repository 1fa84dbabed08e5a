// Sixteen skeletal soldiers of about 1,500 vertices (a third of them
// weighted toward their parent bone), each playing three actions on three
// staggered channels. One frame: the draw of every soldier (evaluation,
// hierarchy, culling, bone entities and list entries), then the fill of
// every listed bone (skinning and the indexed fill) into a batch. Against a
// plain copy of the same output vertices and indices in the same layout.
// Prints both and their ratio, which must stay at most 6.
// Run: build/tests/bench/SkeletalBench
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "CaptureSystem.h"
#include "EffectorSupport.h"
#include "ModelWriter.h"
#include "TempDir.h"
#include "TestFile.h"
#include "NorvaPack/PackWriter.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/Models/BoneEntity.h"
#include "RenderDll/Common/Models/LevelHooks.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "Shared/Export.h"

// Builds a skinned test model in memory, writes it to a temporary folder, loads it through the
// model code and times two ways of filling one vertex buffer. Soldier makes the model file and
// Actions its animations; SScene saves both, points the renderer's globals at its own members and
// starts the animations. The benchmarks reach that scene through gpScene, so it has to outlive
// them. Frame goes from mfOcclude to the mfFill of the listed elements, while Copy writes the
// loaded vertices for the same soldiers. CRatioReporter keeps the two times, and main turns their
// quotient into the exit code.
NORVA_EXPORT char* EXEget_lpCmdLine() { static char line[1] = ""; return line; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }

SEngineServices gServices;

namespace {

typedef std::vector<unsigned char> Bytes;

// Appends raw bytes in the host's byte order. Put16 narrows to 16 bits, so its argument must fit;
// the largest index written here is vertex 1,511.
void Put(Bytes& b, const void* p, size_t n) { b.insert(b.end(), (const unsigned char*)p, (const unsigned char*)p + n); }
void Put16(Bytes& b, int v) { int16_t s = (int16_t)v; Put(b, &s, 2); }
void Put32(Bytes& b, int v) { Put(b, &v, 4); }
void PutF(Bytes& b, float v) { Put(b, &v, 4); }
// The Set functions overwrite in place and never grow the buffer, so the value must lie wholly
// within b.
void Set16(Bytes& b, size_t at, int v) { int16_t s = (int16_t)v; memcpy(&b[at], &s, 2); }
void Set32(Bytes& b, size_t at, int v) { memcpy(&b[at], &v, 4); }
void SetF(Bytes& b, size_t at, float v) { memcpy(&b[at], &v, 4); }

enum { BONES = 14, GRID = 9 };   // 14 bones of 9 x 12 = 108 vertices: 1,512

// A tree of tubes: bone 0 the pelvis, 1-4 a spine to the head, arms off
// bone 3, legs off bone 0. Each bone's vertices form a grid of rings along
// its length; a child's first third of rings follows its parent by half.
Bytes Soldier()
{
    // A parent comes before its children, and -1 marks the root.
    static const int parent[BONES] = { -1, 0, 1, 2, 3, 2, 5, 6, 2, 8, 0, 10, 0, 12 };
    static const float offset[BONES][3] = { { 0, 0, 0 },   { 0, 0, 4 },  { 0, 0, 10 }, { 0, 0, 10 }, { 0, 0, 3 },
                                            { 0, -9, 8 },  { 0, 0, -10 }, { 0, 0, -9 }, { 0, 9, 8 },  { 0, 0, -10 },
                                            { 0, -4, -3 }, { 0, 0, -12 }, { 0, 4, -3 }, { 0, 0, -12 } };
    const int rings = 12, perBone = GRID * rings;
    Bytes verts, tex, faces, childs, parents, weights, joints, bones;
    // One column more than a ring has vertices, so the texture reaches u = 1 where the tube wraps
    // to its first vertex. Column u, ring v is entry u * rings + v; the bones share these 120
    // entries.
    for (int u = 0; u <= GRID; u++)
        for (int v = 0; v < rings; v++)
        {
            PutF(tex, (float)u / (float)GRID);
            PutF(tex, (float)v / rings);
        }
    std::vector<std::vector<int>> kids(BONES);
    for (int b = 1; b < BONES; b++)
        kids[parent[b]].push_back(b);
    Put16(childs, 0);   // the root entry
    std::vector<int> firstChild(BONES), firstParent(BONES), firstFace(BONES), faceCount(BONES);
    for (int b = 0; b < BONES; b++)
    {
        // Taken before the children are appended, as an index of 2-byte entries. Bone 0 starts at
        // 1, behind the root entry, and bone 1 at 4, after bone 0's three children.
        firstChild[b] = (int)childs.size() / 2;
        for (int k : kids[b])
            Put16(childs, k);
        firstParent[b] = (int)parents.size() / 2;
        // The root adds no entry, so a later bone b finds its parent at index b - 1.
        if (parent[b] >= 0)
            Put16(parents, parent[b]);
        float len = b == 0 ? 3 : 8;
        for (int r = 0; r < rings; r++)
            for (int g = 0; g < GRID; g++)
            {
                // Dividing by rings - 1 puts ring 0 at the bone's origin and ring 11 at exactly
                // -len.
                float a = 6.2831853f * (float)g / (float)GRID, z = -len * r / (rings - 1);
                // File axes: (x, y, z) here is (-y, z, -x) in the renderer's.
                float x = 2.5f * cosf(a), y = 2.5f * sinf(a);
                PutF(verts, -y), PutF(verts, z), PutF(verts, -x);
                PutF(verts, -sinf(a)), PutF(verts, 0), PutF(verts, -cosf(a));
                // Position and normal take 24 bytes; the zeros complete the 40-byte record by
                // which the header's vertex count is divided.
                verts.resize(verts.size() + 16, 0);
            }
        firstFace[b] = (int)faces.size() / 16;
        int base = b * perBone;
        for (int r = 0; r + 1 < rings; r++)
            for (int g = 0; g < GRID; g++)
            {
                // The modulo joins the last column to the first, while the texture indexes go on
                // to the extra column. In bone 0 with g = 8 and r = 0: a0 = 8, a1 = 0, t0 = 96, t1
                // = 108.
                int a0 = base + r * GRID + g, a1 = base + r * GRID + (g + 1) % GRID;
                int b0 = a0 + GRID, b1 = a1 + GRID;
                int t0 = g * rings + r, t1 = (g + 1) * rings + r;
                // Three vertex indexes, then three texture indexes. With the zero word added
                // below, a record is 16 bytes; a bone gets 11 * 9 * 2 = 198 of them.
                const int tris[2][6] = { { a0, b0, a1, t0, t0 + 1, t1 }, { a1, b0, b1, t1, t0 + 1, t1 + 1 } };
                for (const int* f : tris)
                {
                    for (int k = 0; k < 6; k++)
                        Put16(faces, f[k]);
                    Put32(faces, 0);
                }
            }
        faceCount[b] = (int)faces.size() / 16 - firstFace[b];
    }
    // Joints: the child's first four rings follow the parent by half.
    int nJoints = 0;
    for (int b = 1; b < BONES; b++)
    {
        // Index of the bone's first 8-byte weight record. Bone 2 starts at record 36 and names
        // vertices 216 to 251.
        int first = (int)weights.size() / 8, count = 4 * GRID;
        for (int i = 0; i < count; i++)
        {
            Put16(weights, b * perBone + i);
            Put16(weights, 0);
            PutF(weights, 0.5f);
        }
        Bytes j(32, 0);
        j[12] = (unsigned char)parent[b];
        j[13] = (unsigned char)b;
        Set16(j, 14, first);
        Set16(j, 16, first);
        Set16(j, 18, 0);
        Set16(j, 20, count);
        Set32(j, 28, 1);
        joints.insert(joints.end(), j.begin(), j.end());
        nJoints++;
    }
    for (int b = 0; b < BONES; b++)
    {
        // Fields not set below stay zero. Actions addresses its tracks by these names, so both
        // must use the same pattern.
        Bytes r(324, 0);
        snprintf((char*)&r[0], 64, "Bone%d", b);
        for (int k = 0; k < 3; k++)
        {
            // The second file axis is the tube's length, so it gets its own limits: 0 to -8 lies
            // within -9 to 1, and the radius of 2.5 within -3 to 3.
            SetF(r, 112 + 4 * k, k == 1 ? -9.0f : -3.0f);
            SetF(r, 124 + 4 * k, k == 1 ? 1.0f : 3.0f);
        }
        Set16(r, 196, faceCount[b]);
        Set16(r, 204, firstFace[b]);
        Set16(r, 212, parent[b] >= 0 ? 1 : 0);
        Set16(r, 214, firstParent[b]);
        Set16(r, 216, (int)kids[b].size());
        Set16(r, 218, firstChild[b]);
        Set16(r, 220, b * perBone);
        Set16(r, 222, perBone);
        Set32(r, 248, 8 | 1);
        // A 4 x 4 identity: k % 5 == 0 picks elements 0, 5, 10 and 15. The offset then replaces
        // elements 12 to 14, so it has to be written after this loop.
        for (int k = 0; k < 16; k++)
            SetF(r, 252 + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
        // Renderer (x, y, z) offsets become file (-y, z, -x).
        SetF(r, 252 + 48, -offset[b][1]);
        SetF(r, 252 + 52, offset[b][2]);
        SetF(r, 252 + 56, -offset[b][0]);
        bones.insert(bones.end(), r.begin(), r.end());
    }
    Bytes h(168, 0);
    Set32(h, 64, 1);
    // Counts are derived from the buffers' sizes, so they follow changes to BONES, GRID or rings.
    // They must fit 16 bits; the largest is 14 * 198 = 2,772 faces.
    Set16(h, 68, (int)verts.size() / 40);
    Set16(h, 70, (int)tex.size() / 8);
    Set16(h, 72, BONES);
    Set16(h, 74, (int)faces.size() / 16);
    Set16(h, 76, (int)childs.size() / 2);
    Set16(h, 78, (int)parents.size() / 2);
    Set16(h, 80, (int)weights.size() / 8);
    Set16(h, 84, nJoints);
    CPackWriter w;
    w.mfAdd("MModelInfo", h.data(), h.size(), PACK_PLAIN);
    w.mfAdd("MVertexes", verts.data(), verts.size(), PACK_PLAIN);
    w.mfAdd("MTexCoords", tex.data(), tex.size(), PACK_PLAIN);
    w.mfAdd("MBones", bones.data(), bones.size(), PACK_PLAIN);
    w.mfAdd("MFaces", faces.data(), faces.size(), PACK_PLAIN);
    w.mfAdd("MChilds", childs.data(), childs.size(), PACK_PLAIN);
    w.mfAdd("MParents", parents.data(), parents.size(), PACK_PLAIN);
    w.mfAdd("MWeights", weights.data(), weights.size(), PACK_PLAIN);
    w.mfAdd("MJoints", joints.data(), joints.size(), PACK_PLAIN);
    return w.mfBuild();
}

// Three actions that swing every bone, 30 frames each.
std::string Actions()
{
    nmodel::SAnimDesc d;
    for (int a = 0; a < 3; a++)
    {
        nmodel::SActionDesc act;
        act.name = "act" + std::to_string(a);
        nmodel::SParamDesc ft;
        ft.name = "FrameTime";
        ft.f = 0.033f;
        act.params.push_back(ft);
        for (int b = 0; b < BONES; b++)
        {
            nmodel::STrackDesc t;
            t.bone = "Bone" + std::to_string(b);
            // Spreads the swings over -10 to 10 by bone and action. Bone 2 in action 1 gives 19 %
            // 21 - 10 = 9, so its keys run from zero to (9, 4.5, -9) at 15 and (-9, 0, 4.5) at 30.
            float s = (float)((b * 7 + a * 5) % 21 - 10);
            t.keys.push_back({ 0, { 0, 0, 0 }, { 0, 0, 0 } });
            t.keys.push_back({ 15, { s, s * 0.5f, -s }, { 0, 0, 0 } });
            t.keys.push_back({ 30, { -s, 0, s * 0.5f }, { 0, 0, 0 } });
            act.tracks.push_back(t);
        }
        d.actions.push_back(act);
    }
    return nmodel::WriteNms(d);
}

// Owns the effectors by pointer, so addresses already handed out stay valid when the vector grows.
std::vector<std::unique_ptr<SEffector>> gEffectors;
// Serves as the fnEfForName hook: a known name returns its existing object, and a new one gets the
// next index, counted from 1, with a draw key made from it.
SEffector* Effector(const char* name, int, int, int)
{
    for (auto& e : gEffectors)
        if (!strcmp(e->msName, name))
            return e.get();
    gEffectors.emplace_back(new SEffector());
    SEffector* e = gEffectors.back().get();
    snprintf(e->msName, sizeof e->msName, "%s", name);
    e->mnIndex = (int)gEffectors.size();
    e->mnDrawKey = ((uint32_t)e->mnIndex << RI_EF_SHIFT) | (3u << 28);
    return e;
}

enum { SOLDIERS = 16, MAX_VERTS = 65536 };

// Owns the buffers, entities and services the renderer's globals point to, so it must not be
// copied or moved once constructed. Frame and Copy both restart the shared batch at zero and can
// be called in either order.
struct SScene
{
    CCaptureSystem             system;
    CTempDir                   dir{ "norva-skeletal-bench-" };
    CTexStubRender             render;
    CRModelMotion*             model = nullptr;
    SRenderEntity              ents[SOLDIERS];
    // Entry 0 stays null: entity number n is ents[n - 1], hence the extra element and the count of
    // SOLDIERS + 1.
    SRenderEntity*             list[SOLDIERS + 1] = {};
    std::vector<uint8_t>       verts;
    std::vector<RBIndex>       indices;
    SRBObject                  object = {};
    char                       path[512];
    float                      time = 0;
    long                       filledVerts = 0;

    SScene()
    {
        gpSystem = &system;
        gpRenderer = &render;
        // Clears the services before they are filled; they, the effector hook and the model type's
        // registration are all in place before mfForName loads the soldier.
        memset(&gServices, 0, sizeof gServices);
        snprintf(path, sizeof path, "%s/", dir.mfPath().c_str());
        gServices.szModelsPath = path;
        gServices.pApp = &system;
        gServices.pMalloc = gpMalloc;
        gLevelHooks.fnEfForName = Effector;
        CRModelMotion::mfRegister();
        WriteFile(dir.mfPath() + "/soldier.nmd", [] { Bytes b = Soldier(); return std::string(b.begin(), b.end()); }());
        WriteFile(dir.mfPath() + "/soldier.nms", Actions());
        WriteFile(dir.mfPath() + "/soldier.txt", nmodel::WriteList({ "soldier.nms" }, {}));
        CModel* m = CModel::mfForName("soldier.nmd", 1);
        // Stops with the captured log when loading fails. The cast below relies on the type check
        // made here.
        if (!m || !m->mbLoaded || m->mType != eMOD_motion)
        {
            fprintf(stderr, "soldier did not load:\n%s\n", system.mText.c_str());
            exit(1);
        }
        model = static_cast<CRModelMotion*>(m);
        // With planes this far away the culling tests still run but reject no soldier, which keeps
        // the workload constant.
        for (SPlane& p : gView.mFrustum)
        {
            p.normal[0] = 1;
            p.dist = -1e9f;
        }
        gFrameDef.mpEntities = list;
        gFrameDef.mnNumEntities = SOLDIERS + 1;
        for (int i = 0; i < SOLDIERS; i++)
        {
            SRenderEntity& e = ents[i];
            memset(&e, 0, sizeof e);
            // A 4 x 4 grid: soldier 5 stands at (64, 64) with mAngles[1] = 112.5.
            e.mOrigin[0] = 64.0f * (i % 4);
            e.mOrigin[1] = 64.0f * (i / 4);
            e.mAngles[1] = 22.5f * i;
            e.mnModel = (uint8_t)model->mnIndex;
            list[i + 1] = &e;
            // Actions 0 to 2 go on channels 1 to 3 with different time offsets, so a soldier's
            // channels are out of step. Soldier 3 with action 2 gets -0.011 * 13 = -0.143.
            for (int c = 0; c < 3; c++)
                model->mfStartAnimation(&e.mModelInfo, ("act" + std::to_string(c)).c_str(), ACH_LOOP, 0, 0, -1, -1,
                                        nullptr, nullptr, -0.011f * (i + 5 * c), c + 1);
        }
        // Writing zeros touches the memory here, outside the timed loops. Six indices a vertex
        // give three for each of the nMaxTris = 131,072 triangles.
        verts.assign((size_t)MAX_VERTS * 32, 0);
        indices.assign((size_t)MAX_VERTS * 6, 0);
        SRenderBuf& rb = gRenderBuf;
        rb.pVerts = rb.pWritePtr = verts.data();
        rb.pIndices = indices.data();
        rb.pCurObject = &object;
        rb.nMaxVerts = MAX_VERTS;
        rb.nMaxTris = MAX_VERTS * 2;
        // Position at 0, colour at 12 and texture coordinates at 16. Copy has the same offsets
        // written out and must change with these.
        rb.nVertStride = 32;
        rb.nColorOffs = 12;
        rb.nTexCoordOffs = 16;
        rb.nVertFormat = 1 | 2;
        CV_r_MotModelLodBias.mValue = 0;
    }

    // One frame of the sixteen: draws, then every listed bone filled.
    void Frame()
    {
        render.mfClearStats();
        // Time keeps growing across calls, so successive iterations evaluate new poses.
        time += 1.0f / 60;
        gRenderBuf.fTime = time;
        for (int i = 0; i < SOLDIERS; i++)
        {
            gpCurEntity = &ents[i];
            gnCurEntity = i + 1;
            model->mfOcclude();
        }
        SRenderBuf& rb = gRenderBuf;
        rb.nVerts = rb.nIndices = 0;
        for (int i = 0; i < gnRenderItems; i++)
        {
            // Ten bits of the sort key carry the entity number. The list holds bones of several
            // soldiers, so the current entity is set again before each fill.
            int n = (int)((gRenderItems[i].mnKey >> RI_ENTITY_SHIFT) & 0x3FF);
            gpCurEntity = gfRenderEntity(n);
            gnCurEntity = n;
            gRenderItems[i].mpElement->mfFill();
        }
        filledVerts = rb.nVerts;
    }

    // The same output vertices and indices, copied as loaded.
    void Copy()
    {
        SRenderBuf& rb = gRenderBuf;
        rb.nVerts = rb.nIndices = 0;
        static const uint32_t white = 0xFFFFFFFFu;
        for (int s = 0; s < SOLDIERS; s++)
            for (const SMotionBone& b : model->mBones)
            {
                uint8_t* out = rb.pVerts + (size_t)rb.nVerts * 32;
                for (const SOutVertex& o : b.mOutVertexes)
                {
                    // mnVertex counts from the bone's first vertex and mnTex counts coordinate
                    // pairs. Positions are copied unskinned, and the last 8 bytes of the 32 are
                    // not written.
                    const SMotionVertex& v = model->mVertexes[b.mnFirstVertex + o.mnVertex];
                    memcpy(out, v.mPos, 12);
                    memcpy(out + 12, &white, 4);
                    memcpy(out + 16, &model->mTexCoords[o.mnTex * 2], 8);
                    out += 32;
                }
                RBIndex* idx = rb.pIndices + rb.nIndices;
                // The stored indexes are relative to the bone, so they are shifted by nVerts,
                // which may grow only after this loop.
                for (size_t i = 0; i < b.mOutIndexes.size(); i++)
                    idx[i] = (RBIndex)(rb.nVerts + b.mOutIndexes[i]);
                rb.nVerts += (int)b.mOutVertexes.size();
                rb.nIndices += (int)b.mOutIndexes.size();
            }
        filledVerts = rb.nVerts;
    }
};

SScene* gpScene = nullptr;
// Zero until the reporter meets a matching run. Both hold the unit the benchmarks are registered
// with, microseconds, and only their quotient is used.
double  gFrameNs = 0, gCopyNs = 0;

void BM_SkeletalFrame(benchmark::State& state)
{
    for (auto _ : state)
        gpScene->Frame();
    state.counters["verts"] = (double)gpScene->filledVerts;
}

void BM_PlainCopy(benchmark::State& state)
{
    for (auto _ : state)
    {
        gpScene->Copy();
        // Makes the compiler treat the copied bytes as read, since nothing in the loop uses them.
        benchmark::ClobberMemory();
    }
    state.counters["verts"] = (double)gpScene->filledVerts;
}

// Keeps each run's time per iteration for the ratio.
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
        {
            // Time per iteration in the run's own unit, so the two registrations must share one. A
            // later match overwrites an earlier one.
            double ns = r.GetAdjustedRealTime();
            if (r.benchmark_name().find("SkeletalFrame") != std::string::npos)
                gFrameNs = ns;
            else if (r.benchmark_name().find("PlainCopy") != std::string::npos)
                gCopyNs = ns;
        }
    }
};

} // namespace

// A single repetition adds no mean or deviation rows, whose names would also match the reporter's
// search.
BENCHMARK(BM_SkeletalFrame)->Unit(benchmark::kMicrosecond)->Repetitions(1);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMicrosecond)->Repetitions(1);

int main(int argc, char** argv)
{
    SScene scene;
    gpScene = &scene;
    // An untimed frame warms up the scene and sets filledVerts for the line printed next.
    scene.Frame();
    printf("%d soldiers, %d vertices each (%d weighted), %d output vertices a frame\n", SOLDIERS,
           (int)scene.model->mVertexes.size(), (BONES - 1) * 4 * GRID, (int)scene.filledVerts);
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Without a copy time, as when a filter leaves BM_PlainCopy out, there is nothing to divide
    // by.
    if (gCopyNs <= 0)
        return 1;
    // For example, 300 against 60 microseconds gives 5.00 and exit code 0; a ratio above 6 gives
    // 2.
    double ratio = gFrameNs / gCopyNs;
    printf("skeletal frame / plain copy: %.2f (at most 6)\n", ratio);
    return ratio <= 6 ? 0 : 2;
}
