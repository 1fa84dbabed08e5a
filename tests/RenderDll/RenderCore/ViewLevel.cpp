/*
 * Builds a small two-room level in memory, loads it through the model code and prepares single
 * views of it, so that tests can look at the resulting render list. SetUp puts the effectors and
 * render variables into a known state, and Load must follow before any view or leaf query, since
 * it sets mpWorld. Look and LookAgain fill the global view and run the renderer's preparation
 * steps. Faces then reads the global render list, while Area and Cluster ask the loaded world
 * directly.
 */
#include "ViewLevel.h"
#include <cstring>
#include "TestFile.h"
#include "LevelSource.h"
#include "RenderDll/Common/Models/LevelHooks.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RendElements/REBspFace.h"
#include "RenderDll/Common/RendElements/RESkyZone.h"
#include "Shared/Basic/MathLib.h"

namespace {

// Tests depend on these coordinates and on the entity order: the world is model 0, the door 1 and
// the func_wall 2, which is looked up as "*2". The px and nx overrides put the mirror on the face
// at x = -640 and the camera on the face at x = 600.
const char* const kViewsSource = R"(level "Views"
mat wall   tex=views/wall
mat mirror tex=views/mirror
mat cam    tex=views/camera
mat trim   tex=views/trim
mat zone   tex=views/skyzone
mat portal contents=areaportal surf=nodraw
# Room A x -640..-128, room B x 128..640, both y -256..256, z 0..256; the
# corridor x -128..128, y -64..64, z 0..128 with a door in its middle.
box -672 -288 -32 672 288 0 wall
box -672 -288 256 672 288 288 wall
box -672 -288 0 -640 288 256 wall px=mirror
box 640 -288 0 672 288 256 wall
box -640 -288 0 640 -256 256 wall
box -640 256 0 640 288 256 wall
box -128 -256 0 128 -64 256 wall
box -128 64 0 128 256 256 wall
box -128 -64 128 128 64 256 wall
box -16 -64 0 16 64 128 portal
entity func_door angle=-1 lip=8 {
  box -16 -64 0 16 64 128 trim
}
entity func_wall {
  box 600 -32 64 608 32 128 trim nx=cam
}
effect zone 400 0 128
point info_player_start -400 0 8
)";

// Each effector name has to equal a tex path of the level source, or that material would not find
// its effector.
const char* const kViewsEffectors = R"(.StartScript
Version = 1.0
.Effector 'views/wall'
(
  Layer { Map = views/wall }
)
.Effector 'views/trim'
(
  Layer { Map = views/trim }
)
.Effector 'views/mirror'
(
  Params { Portal }
  Layer { Map = views/mirror }
)
.Effector 'views/camera'
(
  Params { Portal }
  Layer { Map = views/camera }
)
.Effector 'views/skyzone'
(
  ClientEffect 'SkyZone' { }
  Layer { Map = views/wall }
)
.EndScript
)";

// Writes the low byte first whatever the host's byte order, so 300 becomes 44, 1, 0, 0.
void PutInt(std::vector<unsigned char>& out, int v)
{
    for (int i = 0; i < 4; i++)
        out.push_back((unsigned char)((uint32_t)v >> (8 * i)));
}

// A visibility block with one row per cluster (zero runs coded).
std::vector<unsigned char> VisLump(int clusters, const std::function<bool(int, int)>& sees)
{
    int                                     rowBytes = (clusters + 7) / 8;
    std::vector<std::vector<unsigned char>> rows;
    for (int c = 0; c < clusters; c++)
    {
        std::vector<unsigned char> raw((size_t)rowBytes, 0), coded;
        for (int t = 0; t < clusters; t++)
            if (sees(c, t))
                raw[(size_t)(t >> 3)] |= (unsigned char)(1 << (t & 7));
        // A nonzero byte is stored as it is; a run of zero bytes becomes a 0 and its length. With
        // 20 clusters, a row that sees only cluster 10 is 4, 0, 0 and is coded as 4, 0, 2.
        for (size_t i = 0; i < raw.size();)
        {
            if (raw[i])
            {
                coded.push_back(raw[i++]);
                continue;
            }
            size_t n = 0;
            // The length must fit in one byte, so a longer run is split into several pairs.
            while (i < raw.size() && !raw[i] && n < 255)
            {
                i++;
                n++;
            }
            coded.push_back(0);
            coded.push_back((unsigned char)n);
        }
        rows.push_back(coded);
    }
    std::vector<unsigned char> out;
    PutInt(out, clusters);
    // Rows start after the count and two 4-byte offsets per cluster: with 3 clusters, the first is
    // at byte 28.
    int offset = 4 + 8 * clusters;
    for (const auto& r : rows)
    {
        PutInt(out, offset);
        // Both offsets of a cluster's pair lead to the same row.
        PutInt(out, offset);
        offset += (int)r.size();
    }
    for (const auto& r : rows)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

} // namespace

// Exactly -128 and 128 count as corridor.
ESide SideOf(float x) { return x < -128 ? SIDE_A : (x > 128 ? SIDE_B : SIDE_CORRIDOR); }

void ViewLevel::SetUp()
{
    RenderCore::SetUp();
    gServices.pApp = &mSys;
    gServices.pMalloc = gpMalloc;
    WriteFile(std::string(mEfPath) + "/Views.nes", kViewsEffectors);
    CEffector::mfClearAll();
    CEffector::mfInit();
    gLevelHooks = SLevelHooks();
    gLevelHooks.fnEfForName = CEffector::mfForName;
    for (CVariable* v : { &CV_r_NoVis, &CV_r_NoCull, &CV_r_LockPVS, &CV_r_NoPortals, &CV_r_PortalsRecursive,
                          &CV_r_DetailTextures, &CV_r_ShowLightInfo })
        v->mnValue = 0, v->mValue = 0;
    CV_r_DrawObjects.mnValue = 1;
    CV_r_Curves.mnValue = 1;
    CV_r_CurveLodBias.mValue = 150;
    CV_r_AmbientLightScale.mValue = 0.5f;
    CV_r_DirectLightScale.mValue = 1;
    memset(&gFrameDef, 0, sizeof gFrameDef);
    // All areas start out connected; a test closes one by clearing its bit.
    memset(mAreaBits, 0xFF, sizeof mAreaBits);
    gFrameDef.mpAreaBits = mAreaBits;
    gFrameDef.mFovX = gFrameDef.mFovY = 90;
    mRender.mnViewCluster = mRender.mnSubViewCluster = -1;
}

void ViewLevel::TearDown()
{
    CModel::mfClearAll();
    gpCurWorld = nullptr;
    gpCurSkyZone = nullptr;
    gLevelHooks = SLevelHooks();
    // Drops the pointer to mAreaBits, which dies with this fixture.
    memset(&gFrameDef, 0, sizeof gFrameDef);
    RenderCore::TearDown();
}

void ViewLevel::Load(std::function<bool(int, int)> rows)
{
    SLevelSource  src;
    SLevelLumpMap lumps;
    std::string   error;
    ASSERT_TRUE(ParseLevelSource("views.lvs", kViewsSource, "", src, error)) << error;
    SLevelOptions opt;
    opt.grid = 1;
    ASSERT_TRUE(BuildLevel(src, opt, lumps, error)) << error;
    std::string maps = mDir.mfPath() + "/";
    // Static, so the text outlives this call for later readers of gServices.
    static char mapsPath[512];
    snprintf(mapsPath, sizeof mapsPath, "%s", maps.c_str());
    gServices.szMapsPath = mapsPath;
    auto write = [&] {
        CModel::mfClearAll();
        gpCurSkyZone = nullptr;
        std::vector<unsigned char> pack = PackLevel(lumps, false);
        WriteFile(maps + "views.nlv", std::string(pack.begin(), pack.end()));
        CModel* m = CModel::mfForName("views.nlv", 0);
        ASSERT_TRUE(m && m->mbLoaded && m->mType == eMOD_bsp);
        mpWorld = static_cast<CModelBsp*>(m);
    };
    write();
    // A failed ASSERT inside the lambda leaves only the lambda, so Load has to stop here itself.
    if (HasFatalFailure())
        return;
    // Filled before VisLump runs, because the rows callback may read it. Where a cluster has
    // several leaves, the last one decides its side.
    mClusterSide.assign((size_t)mpWorld->mNumClusters, SIDE_CORRIDOR);
    for (int i = 0; i < mpWorld->mNumLeafs; i++)
    {
        const SBspLeaf& l = mpWorld->mLeafs[i];
        if (l.cluster >= 0)
            mClusterSide[(size_t)l.cluster] = SideOf((l.mins[0] + l.maxs[0]) / 2);
    }
    if (!rows)
        return;
    // Cluster numbers are known only after the first load, so the level is packed and loaded a
    // second time with just this lump replaced. Pointers into the first world are stale
    // afterwards.
    lumps["SVisibility"] = VisLump(mpWorld->mNumClusters, rows);
    write();
}

void ViewLevel::Look(float x, float y, float z, float yaw, int viewFlags, float fov)
{
    mRender.mfClearStats();
    LookAgain(x, y, z, yaw, viewFlags, fov);
}

void ViewLevel::LookAgain(float x, float y, float z, float yaw, int viewFlags, float fov)
{
    SViewDef v;
    memset(&v, 0, sizeof v);
    v.mnViewport[2] = 640;
    v.mnViewport[3] = 480;
    v.mOrigin[0] = v.mVisOrigin[0] = x;
    v.mOrigin[1] = v.mVisOrigin[1] = y;
    v.mOrigin[2] = v.mVisOrigin[2] = z;
    float angles[3] = { 0, yaw, 0 }, f[3], r[3], u[3];
    AnglesToAxes(angles, f, r, u);
    for (int k = 0; k < 3; k++)
    {
        v.mAxes[0][k] = f[k];
        // The second view axis points left, hence the negated right vector.
        v.mAxes[1][k] = -r[k];
        v.mAxes[2][k] = u[k];
    }
    v.mnFlags = viewFlags;
    // A projection that keeps x and y and puts w = depth along the view.
    v.mProjection[0] = v.mProjection[5] = v.mProjection[10] = 1;
    // This is the z term of w in column order; element 15 stays zero, so a point at eye z = -240
    // gets w = 240.
    v.mProjection[11] = -1;
    gView = v;
    gFrameDef.mFovX = gFrameDef.mFovY = fov;
    // New counter values keep surface marks of an earlier view from matching this one.
    gnSurfFrame++;
    gnSkySurfFrame++;
    mRender.mfSetupView();
    mRender.mfSetFrustum(fov, fov);
    mRender.mfPrepareView();
}

// Entries without an element or of another kind are skipped before the centre is taken. The whole
// key goes to the test, which can pick out its entity bits.
int ViewLevel::Faces(std::function<bool(const float*, uint32_t)> test) const
{
    int n = 0;
    for (int i = 0; i < gnRenderItems; i++)
    {
        CRendElement* e = gRenderItems[i].mpElement;
        if (!e || e->mnKind != eRE_BspFace)
            continue;
        float c[3];
        e->mfGetCenter(c);
        if (test(c, gRenderItems[i].mnKey))
            n++;
    }
    return n;
}

int ViewLevel::Area(float x, float y, float z) const
{
    float     p[3] = { x, y, z };
    SBspLeaf* l = mpWorld->mfPointInLeaf(p);
    return l ? l->area : -1;
}

// A result of -1 means either no leaf or a leaf without a cluster, as inside a wall.
int ViewLevel::Cluster(float x, float y, float z) const
{
    float     p[3] = { x, y, z };
    SBspLeaf* l = mpWorld->mfPointInLeaf(p);
    return l ? l->cluster : -1;
}
