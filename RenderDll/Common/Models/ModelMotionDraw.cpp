// Drawing a skeletal model for the render core's current entity: the level
// of detail, the pose, the bone controllers and skins, the attached weapon,
// bone culling with fog volumes, the bone render entities and list entries,
// and the skinning of jointed bones.
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/Models/BoneEntity.h"
#include "RenderDll/Common/Models/MAnimation.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Models/MotionMath.h"
#include "RenderDll/Common/RendElements/REMotionSurface.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstring>
#include <strings.h>

// Draws the current entity's bone model in two halves: the base model supplies the pose, and a
// level-of-detail model supplies the geometry. A draw picks the level by distance, evaluates the
// pose, culls bones, then copies them into a frame-wide pool and queues render items that carry a
// pool entity number. The pool is stamped with the frame it was filled for, and lookups from
// another frame find nothing in it. A carried weapon is drawn by re-entering the same path while
// file-level state holds the carrying bone's matrix. Skinning later reads the pooled matrices, not
// the bones, which the next draw of the same model overwrites.
SBoneEntity      gBoneEntities[MAX_BONE_ENTITIES];
int              gnBoneEntities = 0;
SMotionDrawStats gMotionDrawStats;

namespace {

// Compared with gnRenderFrame before the pool is read or extended, so a bone left from an earlier
// frame cannot be returned under a number that is reused now.
int gnPoolFrame = -1;              // the render frame the pool is filled for
// Set just around the nested weapon draw in mfOccludeLod. It selects the carrying bone's matrix in
// place of the entity's placement and stops the weapon from drawing a weapon of its own.
bool  gbAttached = false;          // drawing a carried weapon
float gAttachedTransform[16];      // the carrying bone's object-space matrix
float gViewModelOffset[3];         // the developer offset of view models

float Distance(const float* a, const float* b)
{
    float d[3] = { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
    return sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The first fog record j >= 1 whose box overlaps the given one strictly on
// every axis; 0 with fewer than two records or none.
int FogFor(const float* mins, const float* maxs)
{
    CModelBsp* w = gpCurWorld;
    if (!w || w->mNumFogs < 2)
        return 0;
    // The declared count and the filled length may differ, so the smaller one bounds the loop.
    // Record 0 is skipped because 0 is the answer for no fog.
    int n = w->mNumFogs < w->mFogs.mnUse ? w->mNumFogs : w->mFogs.mnUse;
    for (int j = 1; j < n && j <= MAX_RENDER_FOG; j++)
    {
        const SFogVolume& f = w->mFogs.mpData[j];
        bool overlap = true;
        // Touching faces do not count: a box ending at 10 against a fog starting at 10 fails the
        // test 10 > 10.
        for (int k = 0; k < 3 && overlap; k++)
            overlap = mins[k] < f.maxs[k] && maxs[k] > f.mins[k];
        if (overlap)
            return j;
    }
    return 0;
}

// The matrix holds its axes in rows of four floats and its translation in elements 12 to 14, so
// axis i starts at m[i * 4] and the fourth float of a row is skipped.
void CopyAxes(SRenderEntity& e, const float* m)
{
    for (int i = 0; i < 3; i++)
    {
        for (int j = 0; j < 3; j++)
            e.mAxes[i][j] = m[i * 4 + j];
        e.mOrigin[i] = m[12 + i];
    }
}

} // namespace

// ---------------------------------------------------------------- bone entity pool

void gfClearBoneEntities()
{
    gnBoneEntities = 0;
    // Dropping the stamp makes the next mfSubmit start from an empty pool even when the frame
    // number has not changed.
    gnPoolFrame = -1;
}

// Turns the entity number of a render item back into an entity. Numbers below the frame's count
// are its own entities; the rest are read as pool bones, where bone i has the number
// MAX_RENDER_ENTITY - i, so bone 0 has MAX_RENDER_ENTITY itself. Zero, negative and unfilled
// numbers give null.
SRenderEntity* gfRenderEntity(int n)
{
    if (n <= 0 || !gFrameDef.mpEntities)
        return nullptr;
    if (n < gFrameDef.mnNumEntities)
        return gFrameDef.mpEntities[n];
    // Bone entities count down from the highest number, so that entities a
    // later view of the frame appends never take a bone's number.
    int i = MAX_RENDER_ENTITY - n;
    return i >= 0 && i < gnBoneEntities && gnPoolFrame == gnRenderFrame ? &gBoneEntities[i].mEnt : nullptr;
}

int gfBoneEntityCount()
{
    return gnPoolFrame == gnRenderFrame ? gnBoneEntities : 0;
}

// Tells a bone entity from an ordinary one by its address: a pointer inside the filled part of the
// pool is a bone. The cast relies on mEnt standing at the very start of SBoneEntity, since
// gfRenderEntity hands out the address of mEnt.
SBoneEntity* gfBoneEntity(const SRenderEntity* e)
{
    const SBoneEntity* b = reinterpret_cast<const SBoneEntity*>(e);
    if (!e || b < gBoneEntities || b >= gBoneEntities + gnBoneEntities)
        return nullptr;
    return const_cast<SBoneEntity*>(b);
}

// ---------------------------------------------------------------- drawing

void CRModelMotion::mfOcclude()
{
    TRACE_TRY
    SRenderEntity* e = gpCurEntity;
    if (!mbLoaded || !e || CV_r_NoMotModel.mnValue)
        return;
    if ((e->mnFlags & RF_VIEWMODEL) && (!CV_r_Hand.mnValue || (gView.mnFlags & 1)))
        return;
    float bias = CV_r_MotModelLodBias.mValue;
    int   n = 0;
    if (bias > 0)
    {
        // One level per bias units of distance: with a bias of 200 and a distance of 500, f is 2.5
        // and level 2 is wanted. The cap at 15 is applied before the conversion, so a huge
        // quotient does not overflow the int. A bias of zero or less keeps level 0.
        float f = Distance(gView.mOrigin, e->mOrigin) / bias;
        n = f >= 15 ? 15 : (int)f;
    }
    CRModelMotion* lod = this;
    // A chain shorter than the wanted level ends at its last model.
    while (n-- > 0 && lod->mpNextLod)
        lod = lod->mpNextLod;
    mfOccludeLod(lod);
    TRACE_CATCH("CRModelMotion::mfOcclude")
}

// The bones of this model are posed and tested, while lod lends its boxes, elements and joint
// data, matched by bone index. For a weapon it runs a second time on the weapon's model with the
// same entity, so changes made to the entity for that draw must be undone afterwards.
void CRModelMotion::mfOccludeLod(CRModelMotion* lod)
{
    TRACE_TRY
    SRenderEntity* e = gpCurEntity;
    gMotionDrawStats.mnOccluded++;
    int nb = (int)mBones.size();
    float objT[16];
    if (!gbAttached)
    {
        if (mfActiveAnim())
        {
            // The pose goes first because the controller angles below are added to its result.
            // With no active animation the controllers are skipped too, and the bones keep the
            // offsets they already have.
            mfEvaluatePose(&e->mModelInfo, 1, gRenderBuf.fTime);
            for (int i = 0; i < NUM_BONE_CONTROLLERS; i++)
            {
                const SBoneController& c = e->mModelInfo.bones[i];
                // Bone 0 takes no controller, since the test wants a number above zero.
                if (c.bone > 0 && c.bone < nb)
                    for (int k = 0; k < 3; k++)
                        mBones[c.bone].mAngles[k] += c.angles[k];
            }
        }
        // The first two animated offsets of bone 0 are dropped, so the entity's origin alone
        // decides where the model stands in that plane; the third offset stays. View models keep
        // all three.
        if (!(e->mnFlags & RF_VIEWMODEL) && nb > 0)
            mBones[0].mTrans[0] = mBones[0].mTrans[1] = 0;
        // Has to precede mfCullBones, which reads the hidden flags and current effectors set here.
        mfSetSkins(e->mZones, e->mnSkin, e->mnBase);
        MotionObjectTransform(e->mOrigin, e->mAngles, objT);
        if ((e->mnFlags & RF_VIEWMODEL) && CV_r_Custom_Offs_Viewmodel.mnValue)
        {
            int* key = gServices.pLastKey;
            if (key)
            {
                switch (*key)
                {
                case '1': gViewModelOffset[0] += 1; break;
                case '2': gViewModelOffset[0] -= 1; break;
                case '3': gViewModelOffset[1] += 1; break;
                case '4': gViewModelOffset[1] -= 1; break;
                case '5': gViewModelOffset[2] += 1; break;
                default: break;
                }
                if (*key == '5')
                    *key = 0;
            }
            MotionTranslate(objT, gViewModelOffset);
        }
    }
    else
    {
        mfSetSkins(e->mZones, e->mnSkin, e->mnBase);
        // A carried weapon takes its whole placement from the bone that holds it, and no pose is
        // evaluated for it.
        memcpy(objT, gAttachedTransform, sizeof objT);
    }
    mfTransformBones(objT, true);
    mfCullBones(lod);
    bool any = false;
    for (const SMotionBone& b : mBones)
        any = any || b.mnVisible;
    // A model with no visible bone takes no room in the pool, yet its weapon is still considered
    // below.
    if (any)
    {
        gMotionDrawStats.mnModels++;
        mfSubmit(lod, e);
    }

    // The entity keeps its weapon flag during the nested draw, so without the gbAttached test the
    // weapon would draw itself again without end.
    if (gbAttached || !(e->mnFlags & RF_WEAPON))
        return;
    int bone = e->mnWeaponBone;
    CModel* m = e->mnWeaponModel < gModels.mnUse ? gModels.mpData[e->mnWeaponModel] : nullptr;
    // The type test is what makes the static_cast below valid; a missing model, model index 0 or a
    // bone past the end draws no weapon.
    if (bone >= nb || !m || m->mnIndex == 0 || m->mType != eMOD_motion)
        return;
    CRModelMotion* weapon = static_cast<CRModelMotion*>(m);
    // Copied rather than pointed to, because the nested draw evaluates bones again and could
    // overwrite the source if both models are the same.
    memcpy(gAttachedTransform, mBones[bone].mObjMatrix, sizeof gAttachedTransform);
    gbAttached = true;
    int      zone = -1;
    uint8_t  savedZone = 0, savedBase = e->mnBase;
    int      flash = weapon->mfGetBoneByName("WeapFlash");
    if (flash >= 0 && flash < (int)weapon->mBones.size())
        zone = weapon->mBones[flash].mnZone;
    if (zone >= NUM_ENTITY_ZONES)
        zone = -1;
    if (zone >= 0)
    {
        savedZone = e->mZones[zone];
        // In mfSetSkins 64 shows the bones of the zone and 128 hides them; the low five bits of
        // both are 0, which picks the first effector. The entity's own byte is put back after the
        // draw.
        e->mZones[zone] = (e->mnFlags & RF_WEAPONFLASH) ? 64 : 128;
    }
    // The base is added to the zone bytes in mfSetSkins, so it has to be 0 for the 64 or 128 above
    // to arrive unchanged.
    e->mnBase = 0;
    try
    {
        weapon->mfOcclude();
    }
    catch (...)
    {
        // The flag, the zone byte and the base must be restored here too: a flag left set would
        // place later models on this bone.
        gbAttached = false;
        if (zone >= 0)
            e->mZones[zone] = savedZone;
        e->mnBase = savedBase;
        throw;
    }
    if (zone >= 0)
        e->mZones[zone] = savedZone;
    e->mnBase = savedBase;
    gbAttached = false;
    TRACE_CATCH("CRModelMotion::mfOccludeLod")
}

void CRModelMotion::mfCullBones(CRModelMotion* lod)
{
    bool noCull = (gView.mnFlags & 2) != 0;
    SRenderEntity* e = gpCurEntity;
    for (int i = 0; i < (int)mBones.size(); i++)
    {
        SMotionBone& b = mBones[i];
        // Null when the detail level has fewer bones than the base; such a bone can then show
        // nothing but a flare.
        SMotionBone* g = i < (int)lod->mBones.size() ? &lod->mBones[i] : nullptr;
        b.mnVisible = 0;
        b.mnFog = 0;
        if (b.mnFlags & BONE_HIDDEN)
            continue;
        if (noCull)
        {
            // This view mode shows each bone that is not hidden, without a frustum test and with
            // fog 0.
            b.mnVisible = 1;
            continue;
        }
        // Every bone that takes part has an element; geometry is what counts.
        bool hasElement = g && g->mnNumVertexes > 0 && (g->mpElements[0] || g->mpElements[1]);
        if (hasElement)
        {
            float corner[8][3], mins[3] = { 99999, 99999, 99999 }, maxs[3] = { -99999, -99999, -99999 };
            for (int c = 0; c < 8; c++)
            {
                // The three bits of c choose the corner: c = 5 is binary 101 and gives the maximum
                // x, minimum y and maximum z.
                float p[3] = { (c & 1) ? g->mMaxs[0] : g->mMins[0], (c & 2) ? g->mMaxs[1] : g->mMins[1],
                               (c & 4) ? g->mMaxs[2] : g->mMins[2] };
                MotionTransform(b.mObjMatrix, p, corner[c]);
                for (int k = 0; k < 3; k++)
                {
                    // Besides the eight corners, their axis-aligned bounds are gathered, because
                    // FogFor compares plain boxes and the bone may be rotated.
                    mins[k] = fminf(mins[k], corner[c][k]);
                    maxs[k] = fmaxf(maxs[k], corner[c][k]);
                }
            }
            bool out = false;
            for (int p = 0; p < 4 && !out; p++)
            {
                const SPlane& pl = gView.mFrustum[p];
                int behind = 0;
                for (int c = 0; c < 8; c++)
                    if (corner[c][0] * pl.normal[0] + corner[c][1] * pl.normal[1] + corner[c][2] * pl.normal[2] -
                            pl.dist < 0)
                        behind++;
                // A box is dropped just when all eight corners lie behind one and the same plane.
                // One that straddles planes is kept, so some bones outside the view are still
                // drawn, but none inside it is lost.
                out = behind == 8;
            }
            if (out)
                continue;
            b.mnVisible = 1;
            b.mnFog = FogFor(mins, maxs);
        }
        else if (b.mpCurEffector && b.mpCurEffector->mpClientEffect && e)
        {
            // A flare bone: the flare's own test, at the bone.
            float saved[3], at[3];
            // mfCullObject takes an entity, so the entity is moved to the bone for the call and
            // put back at once; the rest of the draw still needs its real origin.
            memcpy(saved, e->mOrigin, sizeof saved);
            for (int k = 0; k < 3; k++)
                at[k] = b.mObjMatrix[12 + k];
            memcpy(e->mOrigin, at, sizeof at);
            int culled = b.mpCurEffector->mpClientEffect->mfCullObject(e);
            memcpy(e->mOrigin, saved, sizeof saved);
            if (culled)
                continue;
            // The value 2 tells mfSubmit to queue the effector's client effect instead of a mesh
            // element.
            b.mnVisible = 2;
            float mins[3] = { at[0] - 64, at[1] - 64, at[2] - 64 }, maxs[3] = { at[0] + 64, at[1] + 64, at[2] + 64 };
            b.mnFog = FogFor(mins, maxs);
        }
    }
}

bool CRModelMotion::mfSubmit(CRModelMotion* lod, SRenderEntity* e)
{
    int frame = gnRenderFrame;
    // The first model drawn in a new frame empties the pool, so nothing has to be cleared between
    // frames.
    if (gnPoolFrame != frame)
    {
        gnPoolFrame = frame;
        gnBoneEntities = 0;
    }
    int nb = (int)mBones.size();
    // A model goes in whole or not at all, since skinning reaches neighbouring bones by their
    // offset from the first one.
    if (gnBoneEntities + nb >= MAX_BONE_ENTITIES)
        return false;
    int first = gnBoneEntities;
    // Bone i of the pool is entity number MAX_RENDER_ENTITY - i, above the
    // frame's own entities.
    if (MAX_RENDER_ENTITY - (first + nb - 1) < gFrameDef.mnNumEntities)
        return false;
    // Hidden and culled bones get their slots as well, so bone i sits at first + i and a visible
    // bone can be skinned against a neighbour that is not drawn.
    gnBoneEntities += nb;
    // Must agree with the slot mfPostLoad fills: command streams in slot 1, indexed surfaces in
    // slot 0.
    int  path = CV_r_MotModelRenderType.mnValue == 0 ? 1 : 0;
    bool shadows = CV_r_Shadows.mnValue && !(gView.mnFlags & 2) && gpRenderer && gpRenderer->mnStencilBits > 4 &&
                   !(e->mnFlags & RF_VIEWMODEL) && gfStencilShadowEffector();
    for (int i = 0; i < nb; i++)
    {
        SMotionBone& b = mBones[i];
        SMotionBone* g = i < (int)lod->mBones.size() ? &lod->mBones[i] : nullptr;
        SBoneEntity& be = gBoneEntities[first + i];
        memset(&be.mEnt, 0, sizeof be.mEnt);
        be.mEnt.mnFlags = e->mnFlags;
        be.mEnt.mnEntityWord = e->mnEntityWord;
        be.mEnt.mnEntityWord2 = e->mnEntityWord2;
        be.mEnt.mnModel = (uint8_t)lod->mnIndex;
        CopyAxes(be.mEnt, b.mObjMatrix);
        be.mpParent = e;
        be.mnFirst = first;
        be.mnBone = i;
        memcpy(be.mObjMatrix, b.mObjMatrix, sizeof be.mObjMatrix);
        memcpy(be.mMatrix, b.mMatrix, sizeof be.mMatrix);
        // The inverse is computed here from the geometry's flag, because the base model may be
        // rigid, and so have no inverses, while the detail level has joints. A free bone appears
        // in no joint or shared vertex, so the identity is enough for it.
        if (g && !(g->mnFlags & BONE_FREE))
            MatrixInvert(b.mMatrix, be.mInvMatrix);
        else
            MotionIdentity(be.mInvMatrix);
        if (!g || (g->mnNumVertexes <= 0 && b.mEffectors.empty()))
            continue;
        SEffector* ef = b.mpCurEffector;
        if (!ef || !b.mnVisible)
            continue;
        // The counterpart of the subtraction in gfRenderEntity: pool slot 10 travels as
        // MAX_RENDER_ENTITY - 10.
        uint32_t entity = (uint32_t)(MAX_RENDER_ENTITY - (first + i));
        if (b.mnVisible == 1 && g->mpElements[path])
        {
            gfAddRenderItem(ef->mnDrawKey | ((uint32_t)b.mnFog << RI_FOG_SHIFT) | (entity << RI_ENTITY_SHIFT),
                            g->mpElements[path]);
            // The shadow item repeats the same element and entity number under the shadow
            // effector's key, without fog bits.
            if (shadows && ef->meSort == 3)
                gfAddRenderItem(gfStencilShadowEffector()->mnDrawKey | (entity << RI_ENTITY_SHIFT),
                                g->mpElements[path]);
        }
        else if (b.mnVisible == 2 && ef->mpClientEffect)
            gfAddRenderItem(ef->mnDrawKey | ((uint32_t)b.mnFog << RI_FOG_SHIFT) | (entity << RI_ENTITY_SHIFT),
                            ef->mpClientEffect);
    }
    return true;
}

// ---------------------------------------------------------------- skinning

void CRModelMotion::mfSkinVertexes(const SBoneEntity* ents, int bone, float (*out)[8])
{
    const SMotionBone& b = mBones[bone];
    // The cap matches the limit that loading enforces, and out must have room for that many
    // entries.
    int n = b.mnNumVertexes < MAX_BONE_VERTEXES ? b.mnNumVertexes : MAX_BONE_VERTEXES;
    int nb = (int)mBones.size();
    for (int v = 0; v < n; v++)
    {
        const SMotionVertex& mv = mVertexes[b.mnFirstVertex + v];
        // Floats 0 to 2 are the position and 3 to 5 the normal; the last two floats of an entry
        // are not written. The blending below moves positions and leaves normals as they are.
        memcpy(out[v], mv.mPos, 3 * sizeof(float));
        memcpy(out[v] + 3, mv.mNormal, 3 * sizeof(float));
    }
    const float* W = ents[bone].mMatrix;
    const float* Wi = ents[bone].mInvMatrix;
    // Joints work on out in turn, so a vertex weighted by two joints goes into the second one as
    // the first one left it.
    for (const SJointWeights& js : b.mJoints)
    {
        int N = js.mnOther;
        if (N < 0 || N >= nb)
            continue;
        const float* WN = ents[N].mMatrix;
        float M[16];
        if (js.mbChild)
            MatrixMultiply4(b.mRestMatrix, WN, M);          // this bone at rest on its parent
        else
        {
            float restChild[16], inv[16];
            // Places the child at rest on this bone. Its inverse followed by the child's real
            // matrix is the movement the child made away from rest, so a child at rest gives the
            // identity and pulls no vertex.
            MatrixMultiply4(mBones[N].mRestMatrix, W, restChild);
            MatrixInvert(restChild, inv);
            MatrixMultiply4(inv, WN, M);                    // along with the child's deviation
        }
        for (const SJointWeight& jw : js.mWeights)
        {
            int v = jw.mnVertex - b.mnFirstVertex;
            if (v < 0 || v >= n)
                continue;
            float a[3], t[3], r[3];
            MotionTransform(W, out[v], a);
            // The child's matrix M starts from bone space and takes the bone-space vertex, while
            // the parent's M starts from world space and takes the already transformed point a.
            MotionTransform(M, js.mbChild ? out[v] : a, t);
            // Weight 0 keeps the bone's own place and 1 takes the other one: with a = 10, t = 14
            // and weight 0.25 the result is 11.
            for (int k = 0; k < 3; k++)
                r[k] = a[k] + (t[k] - a[k]) * jw.mfWeight;
            // The output stays in this bone's space, because the bone's matrix is applied again
            // when the result is drawn.
            MotionTransform(Wi, r, out[v]);
        }
    }
    // Closes seams after the joints: the copies of a vertex are averaged in world space. This bone
    // contributes its blended copy, the other bones their unblended one.
    for (const SSharedVertex& sv : b.mShared)
    {
        int v = sv.mnVertex - b.mnFirstVertex;
        if (v < 0 || v >= n)
            continue;
        float sum[3], p[3];
        MotionTransform(W, out[v], sum);
        int count = 1;
        for (int o = 0; o < sv.mnOthers && o < 3; o++)
        {
            int ob = sv.mOtherBones[o], ov = sv.mOtherVerts[o];
            if (ob < 0 || ob >= nb || ov < 0 || ov >= (int)mVertexes.size())
                continue;
            MotionTransform(ents[ob].mMatrix, mVertexes[ov].mPos, p);
            for (int k = 0; k < 3; k++)
                sum[k] += p[k];
            count++;
        }
        // Skipped entries are not counted, so they do not pull the mean: copies at 1, 2 and 6 give
        // 9 / 3 = 3.
        for (int k = 0; k < 3; k++)
            sum[k] /= (float)count;
        MotionTransform(Wi, sum, out[v]);
    }
}

// ---------------------------------------------------------------- status

void CRModelMotion::mfPrintStatus(void (*line)(void* ctx, const char* text), void* ctx)
{
    // One buffer serves all the lines, so the callback has to use or copy the text before it
    // returns.
    char text[96];
    const SMotionDrawStats& s = gMotionDrawStats;
    line(ctx, "\nModel status info:\n");
    snprintf(text, sizeof text, "Num Indices: %i\n", s.mnIndices);
    line(ctx, text);
    snprintf(text, sizeof text, "Num Verts: %i\n", s.mnVerts);
    line(ctx, text);
    snprintf(text, sizeof text, "Num Rend. Bones: %i\n", s.mnBones);
    line(ctx, text);
    snprintf(text, sizeof text, "Num Rend. Models: %i\n", s.mnModels);
    line(ctx, text);
    snprintf(text, sizeof text, "Num BSP Occluded Models: %i\n", s.mnOccluded);
    line(ctx, text);
}

void gfMotionPrintStatus(void (*line)(void* ctx, const char* text), void* ctx) { CRModelMotion::mfPrintStatus(line, ctx); }
