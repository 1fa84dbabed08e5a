// The text form of an animation set (".nms"): actions with their parameters
// and key frames, aliases and damage zones, read by the script tokenizer.
#include "RenderDll/Common/Models/MAnimation.h"
#include "RenderDll/Common/Models/AnimKeys.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/Effector.h"
#include "Shared/Basic/Tokenizer.h"
#include "System/Win32/SystemDriver.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{
// Turns the text of an animation set into actions, parameters and bone tracks, and adds aliases
// and damage zones to the model that owns the set. mfCompileScript walks the top level and hands
// the text of each nested block to a loop with its own token table, down to the single key frame.
// Each loop moves its own text pointer and stops when GetListToken gives -2. Key frames pass
// through FileKey and StoreKey, then FinishTrack and SetTrack close and attach the track. Most
// errors are logged and skip one entry or block, while a wrong version ends the compile with 0.
const STokenDesc kTop[] = { { 1, ".StartScript" }, { 2, ".EndScript" }, { 3, ".Action" }, { 4, "Version" },
                            { 5, "Aliases" }, { 0, nullptr } };
const STokenDesc kAction[] = { { 1, "Input" }, { 2, "Bone" }, { 0, nullptr } };
const STokenDesc kInput[] = { { 1, "Var" }, { 0, nullptr } };
const STokenDesc kBone[] = { { 1, "KeyFrame" }, { 0, nullptr } };
const STokenDesc kKey[] = { { 2, "RotX" }, { 3, "RotY" }, { 4, "RotZ" }, { 5, "Rot" }, { 6, "TransX" },
                            { 7, "TransY" }, { 8, "TransZ" }, { 9, "Trans" }, { 10, "Spline" }, { 11, "Smooth" },
                            { 12, "Disable" }, { 13, "Enable" }, { 14, "EffectorNum" }, { 15, "EffectorName" },
                            { 0, nullptr } };
const STokenDesc kAliases[] = { { 1, "Alias" }, { 2, "Group" }, { 0, nullptr } };
const STokenDesc kZone[] = { { 1, "Alias" }, { 2, "Bone" }, { 3, "TakeDamage" }, { 4, "Type" }, { 0, nullptr } };

bool Empty(const char* v) { return !v || !v[0]; }

char* CopyString(const char* s, size_t n)
{
    // The caller owns the new array and must release it with delete[]. The length is passed in, so
    // a part of a longer string can be copied, and one extra byte holds the end mark.
    char* out = new char[n + 1];
    memcpy(out, s, n);
    out[n] = 0;
    return out;
}

// "Var" 'name' = value, or ( value second-name ).
void AddParam(SAnimAction* action, const char* name, char* value)
{
    // Cuts the value in place into a first word, which gives type and default, and an optional
    // second word for mName2. For example 1.5 speed becomes a float of 1.5 with the second name
    // speed.
    if (Empty(name) || !value)
        return;
    SAnimParam p{};
    snprintf(p.mName, sizeof(p.mName), "%s", name);
    char* first = value;
    SkipChars(&first, " ");
    char* end = first;
    while (*end && (unsigned char)*end > ' ')
        end++;
    char* second = end;
    // At the end of the text second stays on the terminator, so the test below finds it empty and
    // mName2 repeats the first name.
    if (*second)
    {
        *second++ = 0;
        SkipChars(&second, " ");
        char* e = second;
        while (*e && (unsigned char)*e > ' ')
            e++;
        *e = 0;
    }
    snprintf(p.mName2, sizeof(p.mName2), "%s", *second ? second : name);
    if (first[0] == '"')
    {
        // The quote test comes before the number tests because a quoted word may itself hold a dot
        // or an x. The length less 2 drops both quotes: "run" has n = 5 and copies 3 characters.
        size_t n = strlen(first);
        p.mnType = ANIM_PARAM_STRING;
        p.mDefault.s = n >= 2 ? CopyString(first + 1, n - 2) : CopyString("", 0);   // a lone quote is empty
    }
    else if (strchr(first, '.'))
    {
        // A dot is what makes a number a float: 2.0 is a float and 2 an integer. The preset 0
        // stays if sscanf can't read the text.
        p.mnType = ANIM_PARAM_FLOAT;
        p.mDefault.f = 0;
        sscanf(first, "%f", &p.mDefault.f);
    }
    else if (strchr(first, 'x'))
    {
        // An x marks hexadecimal, so 0x10 is stored as 16. Reading into an unsigned lets patterns
        // with the top bit set, such as 0xffffffff, through before the cast to int32_t.
        p.mnType = ANIM_PARAM_INT;
        unsigned v = 0;
        sscanf(first, "%x", &v);
        p.mDefault.i = (int32_t)v;
    }
    else
    {
        p.mnType = ANIM_PARAM_INT;
        p.mDefault.i = 0;
        sscanf(first, "%d", &p.mDefault.i);
    }
    // For a string this copies only the pointer, so value and default share one array. SAnimAction
    // compares the two pointers before it frees, which keeps the array from being deleted twice.
    p.mValue = p.mDefault;
    action->mParams.push_back(p);
}

int EffectorIndex(const SMotionBone& bone, const char* name)
{
    // Null slots are skipped but still counted, so the result is the position in mEffectors. Case
    // is ignored and the first match wins.
    for (size_t i = 0; i < bone.mEffectors.size(); i++)
        if (bone.mEffectors[i] && !strcasecmp(bone.mEffectors[i]->msName, name))
            return (int)i;
    return -1;
}

float Float(const char* v)
{
    // A missing value or one that is not a number gives 0.
    float f = 0;
    if (v)
        sscanf(v, "%f", &f);
    return f;
}

void ReadVector(const char* v, float* out)
{
    // Components that can't be read keep what out held before: 10 20 changes the first two and
    // leaves the third.
    if (v)
        sscanf(v, "%f %f %f", &out[0], &out[1], &out[2]);
}
} // namespace

// A "Bone" block: one track of key frames.
static void CompileBone(CMAnimation* set, SAnimAction* action, const char* boneName, char* body)
{
    // Builds the track aside and attaches it to the action only at the end, once its keys are
    // complete.
    CRModelMotion* model = set->mpOwner;
    int bone = MotionFindBone(model, boneName);
    // A null model also gives -1 here, so everything after this return may use model and
    // mBones[bone] without another test.
    if (bone < 0)
    {
        gpSystem->mfPrintf(5, "Bone <%s> not found (Model: %s, Action: %s)\n", boneName ? boneName : "",
                           model ? model->mName : "", action->mName);
        return;
    }
    SAnimTrack* track = new SAnimTrack;
    track->mnBone = bone;
    // These values and the flags live outside the key loop, so a key inherits whatever it doesn't
    // set. If frame 0 has RotX 10 and frame 5 only TransX 2, frame 5 is stored with RotX 10 as
    // well.
    float rot[3] = {}, trans[3] = {};
    uint32_t flags = 0;
    char *name, *value;
    int id;
    while (body && (id = GetListToken(&body, kBone, &name, &value)) != -2)
    {
        if (id != 1)
            continue;
        // The frame number and the block text are saved first because the inner loop reuses name
        // and value. A missing number becomes -1, which StoreKey drops as out of range.
        int frame = name ? (int)strtol(name, nullptr, 10) : -1;
        char* kb = value;
        int kid;
        while (kb && (kid = GetListToken(&kb, kKey, &name, &value)) != -2)
            switch (kid)
            {
            case 2: rot[0] = Float(value); break;
            case 3: rot[1] = Float(value); break;
            case 4: rot[2] = Float(value); break;
            case 5: ReadVector(value, rot); break;
            case 6: trans[0] = Float(value); break;
            case 7: trans[1] = Float(value); break;
            case 8: trans[2] = Float(value); break;
            case 9: ReadVector(value, trans); break;
            case 10: flags = ParseBool(value ? value : "") ? flags | ANIMKEY_SPLINE : flags & ~ANIMKEY_SPLINE; break;
            case 11: flags = ParseBool(value ? value : "") ? flags | ANIMKEY_SMOOTH : flags & ~ANIMKEY_SMOOTH; break;
            // Disable stays in force for the following keys of this block until an Enable clears
            // it.
            case 12: flags |= ANIMKEY_DISABLE; break;
            case 13: flags &= ~ANIMKEY_DISABLE; break;
            case 14:
                if (Empty(value))
                    gpSystem->mfPrintf(3, "Missing EffectorNum argument for animation script\n");
                else
                {
                    int n = 0;
                    // %i takes decimal, 0x hexadecimal and leading-zero octal. The mask keeps the
                    // low 8 bits so that a large number can't reach the flag bits above them.
                    sscanf(value, "%i", &n);
                    flags |= (uint32_t)n & ANIMKEY_EFFECTOR;
                }
                break;
            case 15:
                if (Empty(value))
                    gpSystem->mfPrintf(3, "Missing EffectorName argument for bone '%s' in animation script\n",
                                       model->mBones[bone].mName);
                else
                {
                    // The name is looked up among this bone's own effectors, and the index found
                    // goes into the same low bits as EffectorNum.
                    int n = EffectorIndex(model->mBones[bone], value);
                    if (n < 0)
                        gpSystem->mfPrintf(3, "Can't find Effector '%s' for bone '%s' in animation script\n", value,
                                           model->mBones[bone].mName);
                    else
                        flags |= (uint32_t)n & ANIMKEY_EFFECTOR;
                }
                break;
            default: break;
            }
        // FileKey fills a new key, so rot and trans keep the unscaled file values and the scale
        // isn't applied twice when the next key inherits them. StoreKey sets ANIMKEY_DEFINED
        // itself once the key is accepted.
        StoreKey(set, track, frame, FileKey(rot, trans, flags & ~ANIMKEY_DEFINED, set->mfScale),
                 model->mBones[bone].mName, 5);
    }
    // This has to follow the last StoreKey, since it fills the gaps and appends the closing key.
    // SetTrack then takes ownership, and a later block for the same bone replaces this track.
    FinishTrack(set, track);
    SetTrack(action, bone, track);
}

// "Aliases": bone names for the engine and the damage zones.
static void CompileAliases(CMAnimation* set, char* body)
{
    CRModelMotion* model = set->mpOwner;
    if (!model)
        return;
    char *name, *value;
    int id;
    while (body && (id = GetListToken(&body, kAliases, &name, &value)) != -2)
    {
        if (id == 1)
        {
            // An error in an alias ends the whole Aliases block. Aliases and zones added before it
            // stay in the model.
            if (Empty(name) || Empty(value))
            {
                gpSystem->mfPrintf(3, "Missing alias parameters in script for model <%s>\n", model->mName);
                return;
            }
            int bone = MotionFindBone(model, value);
            if (bone < 0)
            {
                gpSystem->mfPrintf(3, "Can't find bone '%s' for alias '%s' (Model: '%s')\n", value, name, model->mName);
                return;
            }
            SBoneAlias a{};
            snprintf(a.mName, sizeof(a.mName), "%s", name);
            a.mnBone = bone;
            model->mAliases.push_back(a);
        }
        else if (id == 2)
        {
            if (!value)
            {
                gpSystem->mfPrintf(3, "Missing Group parameters in script for model <%s>\n", model->mName);
                return;
            }
            SDamageZone zone{};
            // -1 means no known type, the same value ZoneTypeForName gives for a name it doesn't
            // know. Zero would mean Body.
            zone.mnType = -1;
            bool good = true, named = false;
            char* zb = value;
            int zid;
            // The first error ends the reading of this group only; the outer loop then goes on
            // with the next entry.
            while (good && (zid = GetListToken(&zb, kZone, &name, &value)) != -2)
            {
                // Points to a message format with a single %s, filled below with the model name,
                // so the cases share one error path.
                const char* missing = nullptr;
                switch (zid)
                {
                case 1:
                    if (Empty(value))
                        missing = "Missing 'alias name' parameters in script for model <%s>\n";
                    else
                    {
                        snprintf(zone.mName, sizeof(zone.mName), "%s", value);
                        named = true;
                    }
                    break;
                case 2:
                    if (Empty(value))
                        missing = "Missing 'bone name' parameters in script for model <%s>\n";
                    else
                    {
                        // Each Bone entry adds one more index, so a zone can cover several bones,
                        // kept in script order.
                        int bone = MotionFindBone(model, value);
                        if (bone < 0)
                        {
                            gpSystem->mfPrintf(3, "Can't find bone '%s'(Model: '%s')\n", value, model->mName);
                            good = false;
                        }
                        else
                            zone.mBones.push_back(bone);
                    }
                    break;
                case 3:
                    if (Empty(value))
                        missing = "Missing 'TakeDamage' parameters in script for model <%s>\n";
                    else
                        zone.mfTakeDamage = Float(value);
                    break;
                case 4:
                    if (Empty(value))
                        missing = "Missing 'Type' parameters in script for model <%s>\n";
                    else
                        zone.mnType = ZoneTypeForName(value);
                    break;
                default: break;
                }
                if (missing)
                {
                    gpSystem->mfPrintf(3, missing, model->mName);
                    good = false;
                }
            }
            (void)named;
            // A zone with any error is dropped whole, not added with the parts that were read.
            if (good)
                AddZone(model, zone);
        }
    }
}

int CMAnimation::mfCompileScript(char* text)
{
    bool started = false;
    char *name, *value;
    int id;
    while (text && (id = GetListToken(&text, kTop, &name, &value)) != -2)
    {
        if (!started)
        {
            // Everything before .StartScript is passed over, including a Version or .Action token.
            started = id == 1;
            continue;
        }
        switch (id)
        {
        case 2: return 1;
        case 4:
        {
            // A Version token without a value reads as 0 and is refused. A script with no Version
            // token at all is accepted.
            float v = Float(value);
            if (v != 1.0f)
            {
                gpSystem->mfPrintf(5, "Anim Script version (%f) must be %f\n", v, 1.0);
                return 0;
            }
            break;
        }
        case 3:
        {
            // The action joins the set before its body is read, so one with an empty body still
            // takes an id.
            SAnimAction* action = NewAction(this, name);
            // The body pointer is copied because the nested loops overwrite name and value.
            char* body = value;
            int aid;
            while (body && (aid = GetListToken(&body, kAction, &name, &value)) != -2)
                if (aid == 1)
                {
                    char* ib = value;
                    int iid;
                    while (ib && (iid = GetListToken(&ib, kInput, &name, &value)) != -2)
                        if (iid == 1)
                            AddParam(action, name, value);
                }
                else if (aid == 2 && value)
                    CompileBone(this, action, name, value);
            break;
        }
        case 5: CompileAliases(this, value); break;
        default: break;
        }
    }
    // Text that runs out without .EndScript also counts as success, as does a null text.
    return 1;
}
