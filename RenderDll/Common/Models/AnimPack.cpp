// The compiled form of an animation set (".nma"): a pack of fixed-size
// records. Every run, index, offset and string is checked before the set
// is built from it.
#include "RenderDll/Common/Models/MAnimation.h"
#include "RenderDll/Common/Models/AnimKeys.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "Shared/Basic/ResFile.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
enum { P_HEADER, P_ACTIONS, P_BONES, P_KEYS, P_NAMES, P_PARAMS, P_DATA, P_ALIASES, P_GROUPS, P_COUNT };

struct SPack
{
    const unsigned char* d[P_COUNT] = {};
    int size[P_COUNT] = {};
    int Count(int c, int record) const { return size[c] / record; }
};

int16_t I16(const unsigned char* p) { return (int16_t)(p[0] | (p[1] << 8)); }
int32_t I32(const unsigned char* p)
{
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}
float F32(const unsigned char* p)
{
    uint32_t u = (uint32_t)I32(p);
    float f;
    memcpy(&f, &u, 4);
    return f;
}
bool Terminated(const unsigned char* p, int n) { return memchr(p, 0, n) != nullptr; }
bool InRun(int first, int count, int total) { return first >= 0 && count >= 0 && first + count <= total; }

struct SBadPack
{
};
[[noreturn]] void Bad(const char* path, const char* chunk, int record, const char* fmt, ...)
{
    char why[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(why, sizeof(why), fmt, args);
    va_end(args);
    gpSystem->mfPrintf(3, "Incorrect %s in file <%s> (record %d: %s)\n", chunk, path, record, why);
    throw SBadPack();
}

void Validate(const SPack& p, const char* path)
{
    int nBones = p.Count(P_BONES, 6), nKeys = p.Count(P_KEYS, 32), nNames = p.Count(P_NAMES, 32),
        nParams = p.Count(P_PARAMS, 72);
    for (int i = 0; i < p.Count(P_ACTIONS, 40); i++)
    {
        const unsigned char* r = p.d[P_ACTIONS] + 40 * i;
        if (!Terminated(r, 32))
            Bad(path, "Actions", i, "name not terminated");
        if (!InRun(I16(r + 34), I16(r + 32), nBones))
            Bad(path, "Actions", i, "tracks %d..+%d of %d", I16(r + 34), I16(r + 32), nBones);
        if (!InRun(I16(r + 38), I16(r + 36), nParams))
            Bad(path, "Actions", i, "parameters %d..+%d of %d", I16(r + 38), I16(r + 36), nParams);
    }
    for (int i = 0; i < nBones; i++)
    {
        const unsigned char* r = p.d[P_BONES] + 6 * i;
        if (I16(r) < 0 || I16(r) >= nNames)
            Bad(path, "Bones", i, "bone name %d of %d", I16(r), nNames);
        if (!InRun(I16(r + 4), I16(r + 2), nKeys))
            Bad(path, "Bones", i, "keys %d..+%d of %d", I16(r + 4), I16(r + 2), nKeys);
    }
    for (int i = 0; i < nNames; i++)
        if (!Terminated(p.d[P_NAMES] + 32 * i, 32))
            Bad(path, "Bone Names", i, "name not terminated");
    for (int i = 0; i < nParams; i++)
    {
        const unsigned char* r = p.d[P_PARAMS] + 72 * i;
        if (!Terminated(r, 32) || !Terminated(r + 40, 32))
            Bad(path, "Params", i, "name not terminated");
        int type = r[32], offset = I32(r + 36);
        if (type > 2)
            Bad(path, "Params", i, "type %d", type);
        if (offset < 0 || (type < 2 && offset > p.size[P_DATA] - 4) ||
            (type == 2 && (offset >= p.size[P_DATA] || !Terminated(p.d[P_DATA] + offset, p.size[P_DATA] - offset))))
            Bad(path, "Params", i, "value at %d of %d bytes", offset, p.size[P_DATA]);
    }
    for (int i = 0; i < p.Count(P_ALIASES, 34); i++)
    {
        const unsigned char* r = p.d[P_ALIASES] + 34 * i;
        if (I16(r) < 0 || I16(r) >= nNames)
            Bad(path, "Aliases", i, "bone name %d of %d", I16(r), nNames);
        if (!Terminated(r + 2, 32))
            Bad(path, "Aliases", i, "name not terminated");
    }
    for (int i = 0; i < p.Count(P_GROUPS, 196); i++)
    {
        const unsigned char* r = p.d[P_GROUPS] + 196 * i;
        if (!Terminated(r, 64) || !Terminated(r + 132, 64))
            Bad(path, "AliasGroups", i, "name not terminated");
        for (int k = 0; k < 32 && I16(r + 64 + 2 * k) >= 0; k++)
            if (I16(r + 64 + 2 * k) >= nNames)
                Bad(path, "AliasGroups", i, "bone name %d of %d", I16(r + 64 + 2 * k), nNames);
        if (!std::isfinite(F32(r + 128)))
            Bad(path, "AliasGroups", i, "TakeDamage not a number");
    }
}
} // namespace

int CMAnimation::mfLoadPack(const char* path)
{
    static const char* const names[P_COUNT] = { "MAHeader", "MAActions", "MABones", "MAKeyFrames", "MABoneNames",
                                                "MAParams", "MAParamData", "MAAliases", "MAAliasGroups" };
    CResFile pack(path);
    if (!pack.Open(RESMODE_READ))
        return 0;
    SPack p;
    for (int k = 0; k < P_COUNT; k++)
    {
        int n = pack.mfFileFind(names[k]);
        if (n < 0)
            continue;
        int size = pack.mfFileRead(n);
        p.d[k] = size > 0 ? (const unsigned char*)pack.mfFileGetBuf(n) : nullptr;
        p.size[k] = p.d[k] ? size : 0;
    }
    auto fail = [&](const char* fmt) {
        gpSystem->mfPrintf(3, fmt, path);
        pack.mfClose();
        return 0;
    };
    if (p.size[P_HEADER] != 20 || F32(p.d[P_HEADER] + 16) != 1.0f)
        return fail("Incorrect NMA file <%s>");
    static const struct { int chunk, record; const char* message; } sizes[] = {
        { P_ACTIONS, 40, "Incorrect size of Actions in file <%s>\n" },
        { P_BONES, 6, "Incorrect size of Bones in file <%s>\n" },
        { P_KEYS, 32, "Incorrect size of Key Frames in file <%s>\n" },
        { P_NAMES, 32, "Incorrect size of Bone Names in file <%s>\n" },
        { P_PARAMS, 72, "Incorrect size of Params in file <%s>\n" },
        { P_ALIASES, 34, "Incorrect size of Aliases in file <%s>\n" },
        { P_GROUPS, 196, "Incorrect size of AliasGroups in file <%s>\n" },
    };
    for (const auto& s : sizes)
        if (p.size[s.chunk] % s.record)
            return fail(s.message);
    try
    {
        Validate(p, path);
    }
    catch (const SBadPack&)
    {
        pack.mfClose();
        return 0;
    }

    CRModelMotion* model = mpOwner;
    const char* modelName = model ? model->mName : "";
    auto boneName = [&](int index) { return (const char*)p.d[P_NAMES] + 32 * index; };
    for (int i = 0; i < p.Count(P_ACTIONS, 40); i++)
    {
        const unsigned char* r = p.d[P_ACTIONS] + 40 * i;
        SAnimAction* action = NewAction(this, (const char*)r);
        for (int k = I16(r + 38); k < I16(r + 38) + I16(r + 36); k++)
        {
            const unsigned char* pr = p.d[P_PARAMS] + 72 * k;
            SAnimParam par{};
            snprintf(par.mName, sizeof(par.mName), "%.15s", (const char*)pr);
            snprintf(par.mName2, sizeof(par.mName2), "%.15s", pr[40] ? (const char*)pr + 40 : (const char*)pr);
            par.mnType = pr[32];
            const unsigned char* v = p.d[P_DATA] + I32(pr + 36);
            if (par.mnType == ANIM_PARAM_STRING)
            {
                size_t n = strlen((const char*)v);
                par.mDefault.s = new char[n + 1];
                memcpy(par.mDefault.s, v, n + 1);
            }
            else if (par.mnType == ANIM_PARAM_FLOAT)
                par.mDefault.f = F32(v);
            else
                par.mDefault.i = I32(v);
            par.mValue = par.mDefault;
            action->mParams.push_back(par);
        }
        for (int t = I16(r + 34); t < I16(r + 34) + I16(r + 32); t++)
        {
            const unsigned char* br = p.d[P_BONES] + 6 * t;
            const char* name = boneName(I16(br));
            int bone = MotionFindBone(model, name);
            if (bone < 0)
            {
                gpSystem->mfPrintf(5, "Bone <%s> not found (Model: %s, Action: %s)\n", name, modelName, action->mName);
                continue;
            }
            SAnimTrack* track = new SAnimTrack;
            track->mnBone = bone;
            for (int k = I16(br + 4); k < I16(br + 4) + I16(br + 2); k++)
            {
                const unsigned char* kr = p.d[P_KEYS] + 32 * k;
                float rot[3] = { F32(kr + 8), F32(kr + 12), F32(kr + 16) };
                float trans[3] = { F32(kr + 20), F32(kr + 24), F32(kr + 28) };
                uint32_t flags = (uint32_t)I32(kr + 4) & ~(uint32_t)ANIMKEY_DEFINED;
                StoreKey(this, track, I16(kr), FileKey(rot, trans, flags, mfScale), model->mBones[bone].mName, 3);
            }
            FinishTrack(this, track);
            SetTrack(action, bone, track);
        }
    }
    if (model)
    {
        for (int i = 0; i < p.Count(P_ALIASES, 34); i++)
        {
            const unsigned char* r = p.d[P_ALIASES] + 34 * i;
            const char* name = boneName(I16(r));
            int bone = MotionFindBone(model, name);
            if (bone < 0)
            {
                gpSystem->mfPrintf(3, "Can't find bone '%s' for alias '%s' (Model: '%s')\n", name, (const char*)r + 2,
                                   modelName);
                continue;
            }
            SBoneAlias a{};
            snprintf(a.mName, sizeof(a.mName), "%s", (const char*)r + 2);
            a.mnBone = bone;
            model->mAliases.push_back(a);
        }
        for (int i = 0; i < p.Count(P_GROUPS, 196); i++)
        {
            const unsigned char* r = p.d[P_GROUPS] + 196 * i;
            SDamageZone zone{};
            snprintf(zone.mName, sizeof(zone.mName), "%s", (const char*)r);
            bool good = true;
            for (int k = 0; k < 32 && I16(r + 64 + 2 * k) >= 0; k++)
            {
                const char* name = boneName(I16(r + 64 + 2 * k));
                int bone = MotionFindBone(model, name);
                if (bone < 0)
                {
                    gpSystem->mfPrintf(3, "Can't find bone '%s' for alias '%s' (Model: '%s')\n", name, zone.mName,
                                       modelName);
                    good = false;
                    break;
                }
                zone.mBones.push_back(bone);
            }
            zone.mfTakeDamage = F32(r + 128);
            zone.mnType = ZoneTypeForName((const char*)r + 132);
            if (good)
                AddZone(model, zone);
        }
    }
    pack.mfClose();
    return 1;
}
