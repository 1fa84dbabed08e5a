// Layer sections of the effector scripts: one pass with its stage, blend
// state, generators, modifiers and texture sequence, and its texture.
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/Common/RenderFeatures.h"
#include "RenderDll/Common/Effector.h"
#include "Engine/App/EngineServices.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Basic/NamedColor.h"
#include "Shared/Basic/Random.h"
#include "Shared/Basic/Tokenizer.h"
#include "System/Win32/SystemDriver.h"
#include <cstdio>
#include <cstdlib>
#include <new>
#include <cstring>
#include <strings.h>

// Compiles one Layer section of an effector script into a texture stage of a pass. mfCompileLayer
// appends a new stage, then reads the items into locals, the stage, the pass and the effector's
// flags. Only after the last item does it pack the blend words and load the texture, because the
// load flags depend on blending, alpha test and texture type. On the way it hands modifiers to
// mfCompileTexModificate and sequences to mfCompileSequence, which can put a texture on the stage
// before that final step. Layers have to be compiled in ascending order, since $AutoProc and
// $AutoPic read the texture of the layer before.
extern const char* gpEfItemAt;

// An item's argument can come as its name or as its value; the name wins when it is not empty. The
// result may be null, so callers test it with Empty or check the pointer before comparing.
static const char* Word(const char* name, const char* value) { return name && *name ? name : value; }
static bool Empty(const char* s) { return !s || !*s; }

// Without a renderer every load gives null, which Missing treats the same as a texture that was
// not found.
static STexPic* Load(const char* name, int flags, int blend, int type)
{
    return gpRenderer ? gpRenderer->mfLoadTexture(name, flags, blend, type) : nullptr;
}

// A non-null picture can still be a failed load, marked by FT_NOTFOUND, so a null test alone is
// not enough.
static bool Missing(const STexPic* tex) { return !tex || (gfTexFlags(tex) & FT_NOTFOUND); }

// ---------------------------------------------------------------- blend factors

static int SrcFactor(const char* w, SEffector* ef)
{
    // The position in this table is the encoding: the factor is the index plus one, so ZERO is 1
    // and SRC_ALPHA is 5. Reordering the words changes the blend state. Zero is left free to mean
    // that no blending was given.
    static const char* words[] = { "ZERO", "ONE", "DST_COLOR", "ONE_MINUS_DST_COLOR", "SRC_ALPHA",
                                   "ONE_MINUS_SRC_ALPHA", "DST_ALPHA", "ONE_MINUS_DST_ALPHA", "SRC_ALPHA_SATURATE" };
    for (int i = 0; i < 9; i++)
        if (!strcasecmp(w, words[i]))
            return i + 1;
    EfWarning(nullptr, "unknown SRC BlendMode '%s' in Effector '%s', substituting ONE\n", w, ef->msName);
    return BS_SRC_ONE;
}

static int DstFactor(const char* w, SEffector* ef)
{
    // Destination factors step by 0x10 so that they can be or-ed with a source factor. SRC_ALPHA
    // with ONE_MINUS_SRC_ALPHA becomes 5 | 0x60, which is 0x65.
    static const struct { const char* word; int v; } words[] = {
        { "ZERO", 0x10 }, { "ONE", 0x20 }, { "SRC_COLOR", 0x30 }, { "ONE_MINUS_SRC_COLOR", 0x40 },
        { "SRC_ALPHA", 0x50 }, { "ONE_MINUS_SRC_ALPHA", 0x60 }, { "DST_ALPHA", 0x70 }, { "ONE_MINUS_DST_ALPHA", 0x80 } };
    for (const auto& d : words)
        if (!strcasecmp(w, d.word))
            return d.v;
    EfWarning(nullptr, "unknown DST BlendMode '%s' in Effector '%s', substituting ONE\n", w, ef->msName);
    return BS_DST_ONE;
}

// Splits the text into two words and looks each one up. With fewer than two words it warns,
// returns 0 and leaves src and dst untouched. An unknown word is not a failure: that factor
// becomes ONE and the result is still 1.
int CEffector::mfCompileBlend(const char* text, SEffector* ef, int* src, int* dst)
{
    char a[64] = "", b[64] = "";
    if (!text || sscanf(text, "%63s %63s", a, b) != 2)
    {
        EfWarning(nullptr, "invalid Blend name '%s' in Effector '%s'\n", text ? text : "", ef->msName);
        return 0;
    }
    *src = SrcFactor(a, ef);
    *dst = DstFactor(b, ef);
    return 1;
}

// ---------------------------------------------------------------- modifiers

void CEffector::mfCompileTexModificate(SEffector* ef, SEfPass*, char* text, STexLayer* stage)
{
    TRACE_TRY
    static const STokenDesc table[] = {
        { 1, "Turbulence" }, { 2, "Scale" }, { 3, "Scroll" }, { 4, "ConstScroll" }, { 5, "Stretch" },
        { 6, "Transform" }, { 7, "Rotate" }, { 0, nullptr } };
    // Indexed by the token id, as is kinds below. Ids start at 1, so entry 0 is only a filler, and
    // the three tables must stay in step.
    static const char* names[] = { "", "Turbulence", "Scale", "Scroll", "ConstScroll", "Stretch", "Transform", "Rotate" };
    static const STokenDesc turb[] = { { 1, "Const" }, { 2, "Scale" }, { 3, "Start" }, { 4, "Freq" }, { 0, nullptr } };
    static const STokenDesc scale[] = { { 1, "UScale" }, { 2, "VScale" }, { 0, nullptr } };
    static const STokenDesc scroll[] = { { 1, "UScroll" }, { 2, "VScroll" }, { 0, nullptr } };
    static const STokenDesc stretch[] = {
        { 1, "Form" }, { 2, "Const" }, { 3, "Scale" }, { 4, "Start" }, { 5, "Freq" }, { 0, nullptr } };
    static const STokenDesc transform[] = { { 1, "VecsU" }, { 2, "VecsV" }, { 0, nullptr } };
    static const STokenDesc rotate[] = { { 1, "Angle" }, { 2, "Time" }, { 0, nullptr } };
    static const int kinds[] = { 0, TMOD_Turbulence, TMOD_Scale, TMOD_Scroll, TMOD_ConstScroll, TMOD_Stretch,
                                 TMOD_Transform, TMOD_Rotate };
    char* name;
    char* value;
    int id;
    while (text && (id = EfNextItem(&text, table, &name, &value)) > 0)
    {
        // A modifier without a body is skipped, and the ones after it are still read.
        if (!value)
        {
            EfWarning(nullptr, "missing TexMod %s parms in Effector '%s'\n", names[id], ef->msName);
            continue;
        }
        STexMod mod;
        // Parameters the script leaves out stay 0. A Scale with only UScale, for example, ends
        // with mV at 0.
        memset(&mod, 0, sizeof mod);
        mod.mnType = kinds[id];
        // Scroll and ConstScroll take the same parameters and differ only in mnType.
        const STokenDesc* sub = id == 1 ? turb : id == 2 ? scale : id == 3 || id == 4 ? scroll
                              : id == 5 ? stretch : id == 6 ? transform : rotate;
        int ok = 1;
        char* p = value;
        char* sname;
        char* sval;
        int sid;
        while ((sid = EfNextItem(&p, sub, &sname, &sval)) > 0)
        {
            if (Empty(sval))
            {
                // One parameter without a value ends this modifier and, through ok, drops it as a
                // whole. Nothing half read reaches the stage.
                EfWarning(nullptr, "missing TexMod %s parm in Effector '%s'\n", names[id], ef->msName);
                ok = 0;
                break;
            }
            float f = ParseFloat(sval);
            switch (id)
            {
            // Writes by position: ids 1 to 4 land on mConst and the three floats after it. The
            // turb table therefore has to follow the order of those fields, so that Freq, id 4,
            // hits the fourth float.
            case 1: (&mod.mTurb.mConst)[sid - 1] = f; break;
            case 2: (sid == 1 ? mod.mScale.mU : mod.mScale.mV) = f; break;
            case 3:
            case 4: (sid == 1 ? mod.mScroll.mU : mod.mScroll.mV) = f; break;
            case 5:
                // Form is an integer with its own field. The ids after it are floats counted from
                // mConst, which is why 2 is taken off: Const, id 2, gives index 0 and Freq, id 5,
                // gives index 3.
                if (sid == 1)
                    mod.mStretch.mnForm = ParseInt(sval);
                else
                    (&mod.mStretch.mConst)[sid - 2] = f;
                break;
            case 6: ParseVector(sval, sid == 1 ? mod.mTransform.mU : mod.mTransform.mV); break;
            case 7: (sid == 1 ? mod.mRotate.mAngle : mod.mRotate.mTime) = f; break;
            }
        }
        // The stage gets its own heap copy, because mod is reused for the next item.
        if (ok)
            stage->mMods.mfAddElem(new STexMod(mod));
    }
    // Gives back the spare room that the array grew while elements were appended.
    if (stage->mMods.mnUse < stage->mMods.mnMax)
        stage->mMods.mfRealloc(stage->mMods.mnUse);
    TRACE_CATCH("CEffector::mfCompileTexModificate")
}

// ---------------------------------------------------------------- sequences

// "prefix##first-last suffix": frames first..last, zero-padded to the
// number of '#'. Stops at the first frame that cannot be loaded (or that
// the driver stood in for), after 256 frames, and at more than 9 '#'.
int CEffector::mfReadTexSequence(SEffector* ef, SEfPass* pass, const char* maps)
{
    TRACE_TRY
    (void)ef;
    const char* hash = strchr(maps, '#');
    if (!hash)
        return 0;
    int k = 0;
    while (hash[k] == '#')
        k++;
    // No pattern, or one with too many '#', gives 0 frames and leaves the sequence untouched.
    if (k > 9)
        return 0;
    char prefix[64];
    // The part before the first '#', cut to the 63 characters that fit the buffer.
    snprintf(prefix, sizeof prefix, "%.*s", (int)(hash - maps) < 63 ? (int)(hash - maps) : 63, maps);
    const char* p = hash + k;
    char* end;
    long first = strtol(p, &end, 10);
    // There must be a first number and something after it. The single character that follows is
    // skipped as the separator, whatever it is.
    if (end == p || !*end)
        return 0;
    p = end + 1;
    long last = strtol(p, &end, 10);
    if (end == p)
        return 0;
    // Everything after the last number is appended to each frame name, normally the file
    // extension.
    const char* suffix = end;
    STexLayer* stage = pass->mLayers.mpData[0];
    STexSequence* seq = stage->mpSequence;
    int n = 0;
    // A last number below the first one gives no frames at all.
    for (long i = first; i <= last && n < 256; i++)
    {
        char fmt[16];
        // The format is built first so that the digit count can vary. For "fire##8-11.tga" k is 2,
        // the format becomes "%s%.2d%s", and the names run fire08.tga, fire09.tga, fire10.tga,
        // fire11.tga.
        snprintf(fmt, sizeof fmt, "%%s%%.%dd%%s", k);
        char name[128];
        snprintf(name, sizeof name, fmt, prefix, (int)i, suffix);
        STexPic* tex = Load(name, 0, (int)pass->mnBlend, 0);
        // Ending at the first gap keeps the frames contiguous: if fire10.tga cannot be loaded, the
        // sequence has two frames even when fire11.tga exists.
        if (Missing(tex) || (gfTexFlags(tex) & FT_NODETAIL))
            break;
        seq->mFrames.mfAddElem(tex);
        n++;
    }
    // mfCompileSequence reads this count, and drops a sequence that has neither frames nor a
    // picture.
    seq->mnFrames = n;
    return n;
    TRACE_CATCH("CEffector::mfReadTexSequence")
}

// Reads all items into locals first, then builds the sequence, so a missing argument returns 0
// before an existing sequence is touched. Maps chooses the source: "*.*" goes to
// mfReadAllImgFiles, a '#' goes to mfReadTexSequence, and anything else is a single picture.
// Returns 1 when the stage ends up with a picture.
int CEffector::mfCompileSequence(SEffector* ef, SEfPass* pass, char* text, int layer)
{
    TRACE_TRY
    static const STokenDesc table[] = { { 1, "Maps" }, { 2, "Time" }, { 3, "Random" }, { 4, "Loop" }, { 0, nullptr } };
    char maps[256] = "";
    float time = 0;
    int random = 0, loop = 0;
    char* name;
    char* value;
    int id;
    while (text && (id = EfNextItem(&text, table, &name, &value)) > 0)
    {
        // Loop is a bare word, so it is handled before the check that demands a value.
        if (id == 4)
        {
            loop = 1;
            continue;
        }
        if (Empty(value))
        {
            static const char* what[] = { "", "Maps", "Time", "Random" };
            EfWarning(nullptr, "missing %s Sequence argument for layer %d in Effector '%s'\n", what[id], layer, ef->msName);
            return 0;
        }
        if (id == 1)
            snprintf(maps, sizeof maps, "%s", value);
        else if (id == 2)
            time = ParseFloat(value);
        else
            random = ParseInt(value);
    }
    if (!*maps)
    {
        EfWarning(nullptr, "missing Maps Sequence argument for layer %d in Effector '%s'\n", layer, ef->msName);
        return 0;
    }
    STexLayer* stage = pass->mLayers.mpData[0];
    // A second Sequence item replaces the first. The object was built by placement new in a
    // gpMalloc block, so it has to be destroyed by hand and the block given back to gpMalloc;
    // delete would not match.
    if (stage->mpSequence)
    {
        STexSequence* old = stage->mpSequence;
        old->~STexSequence();
        gpMalloc->Free(old);
    }
    void* block = gpMalloc->Malloc(sizeof(STexSequence), "new STexSequence");
    memset(block, 0, sizeof(STexSequence));
    STexSequence* seq = new (block) STexSequence;
    stage->mpSequence = seq;
    seq->mMaps = TUArray<char>(maps);
    seq->mnRandom = random;
    seq->mFrameTime = time;
    // This test comes before the one for '#', so a name holding both is read as a file mask.
    if (strstr(maps, "*.*"))
        mfReadAllImgFiles(ef, stage, seq, maps);
    else if (strchr(maps, '#'))
        mfReadTexSequence(ef, pass, maps);
    else
    {
        // A single picture goes straight on the stage and adds no frame, so mnFrames stays 0 and
        // the start frame step below is passed over.
        STexPic* tex = Load(maps, 0, (int)pass->mnBlend, 0);
        if (!Missing(tex))
            stage->mpTexPic = tex;
    }
    // With no picture and no frames the sequence is useless. It is destroyed and the pointer
    // cleared, so that the stage does not keep a freed object.
    if (!stage->mpTexPic && !seq->mnFrames)
    {
        seq->~STexSequence();
        gpMalloc->Free(seq);
        stage->mpSequence = nullptr;
        return 0;
    }
    if (seq->mnFrames)
    {
        int start = 0;
        // A negative Random varies the starting frame, within the first -random frames and within
        // the frames that exist. Random -4 with 10 frames gives a span of 4, and with 3 frames a
        // span of 3. The detour through long long keeps the negation of the smallest int from
        // overflowing.
        if (random < 0)
        {
            int span = seq->mnFrames < -(long long)random ? seq->mnFrames : (int)-(long long)random;
            start = NRand() % span;
        }
        // mfCompileLayer picks this texture up as its default, which is why a layer with a
        // Sequence needs no Map.
        stage->mpTexPic = seq->mFrames.mpData[start];
        seq->mbLoop = loop;
    }
    return 1;
    TRACE_CATCH("CEffector::mfCompileSequence")
}

// ---------------------------------------------------------------- layer

static int Prefix(const char* w, const char* word, int n) { return !strncasecmp(w, word, n); }

// Works in three stages: it makes the stage, reads every item, then settles blend state and
// texture. A null pass means the effector's own pass at index layer, created on demand; otherwise
// the stage joins the given pass, as mfCompileShadeLayer does. Returns 1 when the layer can be
// used. On 0 the stage is still in pass->mLayers, and mfCompileShadeLayer trims it from there.
int CEffector::mfCompileLayer(SEffector* ef, int layer, char* text, SEfPass* pass)
{
    TRACE_TRY
    static const STokenDesc table[] = {
        { 1, "Map" }, { 24, "TexType" }, { 2, "Blend" }, { 3, "NoPortalBlend" }, { 5, "DepthFunc" },
        { 4, "AlphaFunc" }, { 6, "ClampTexCoords" }, { 7, "rgbGen" }, { 8, "AlphaGen" }, { 9, "TexGen" },
        { 10, "tcGen" }, { 11, "TexCoordMod" }, { 12, "tcMod" }, { 13, "DepthMask" }, { 14, "NoDepthTest" },
        { 15, "Sequence" }, { 23, "Procedure" }, { 25, "NoMipmaps" }, { 26, "BumpDetect" }, { 27, "TexColorOp" },
        { 16, "CloudsDepth" }, { 17, "CloudsSize" }, { 18, "CloudsSpeed" }, { 19, "SkyPointColor" },
        { 20, "SkyCornerColor" }, { 21, "SkySmoothCornerColor0" }, { 22, "SkySmoothCornerColor1" },
        { 28, "ForceOpaque" }, { 0, nullptr } };
    const char* en = ef->msName;
    // Taken before any item of this section is read, so that the load warnings at the end can be
    // given the layer's position and not that of its last item.
    const char* layerAt = gpEfItemAt;
    if (!pass)
    {
        // Fills any gap up to the wanted index with zeroed passes that only write depth. For layer
        // 2 of an empty effector three passes are made.
        while (ef->mPasses.mnUse < layer + 1)
        {
            int i = ef->mPasses.mfAdd(1);
            memset((void*)&ef->mPasses.mpData[i], 0, sizeof(SEfPass));
            ef->mPasses.mpData[i].mnBlend = BS_DEPTHWRITE;
        }
        // Taken only after the array has stopped growing, since growth may move the passes.
        pass = &ef->mPasses.mpData[layer];
    }
    STexLayer* stage = STexLayer::mfNew();
    pass->mLayers.mfAddElem(stage);

    char map[128] = "";
    // The portal state is collected in its own set of variables, with the same defaults: depth
    // writes on and no blending.
    uint32_t depth = BS_DEPTHWRITE, pdepth = BS_DEPTHWRITE;
    int src = 0, dst = 0, psrc = 0, pdst = 0;
    uint32_t clamp = 0, depthFunc = 0, alphaTest = 0, bumpDetect = 0;
    int noMips = 0;
    char* name;
    char* value;
    int id;
    while (text && (id = EfNextItem(&text, table, &name, &value)) > 0)
    {
        const char* w = Word(name, value);
        switch (id)
        {
        case 1:
            // The name is only noted here. Loading waits until every item that affects the flags
            // has been seen.
            if (Empty(w))
                EfWarning(nullptr, "missing Map argument for layer %d in Effector '%s'\n", layer, en);
            else
                snprintf(map, sizeof map, "%s", w);
            break;
        case 24:
            if (Empty(w))
                EfWarning(nullptr, "missing TexType argument for layer %d in Effector '%s'\n", layer, en);
            else if (Prefix(w, "Base", 4))
                stage->mnTexType = TT_Base;
            else if (Prefix(w, "Bump", 4))
                stage->mnTexType = TT_Bump;
            else if (Prefix(w, "Env", 3))
                stage->mnTexType = TT_Env;
            else if (Prefix(w, "Normal", 6))
                stage->mnTexType = TT_Normal;
            else if (Prefix(w, "Cube", 4))
                stage->mnTexType = TT_Cube;
            else
            {
                // An unknown type still leaves a usable stage, treated as Base.
                EfWarning(nullptr, "unknown TexType argument (%s) for layer %d in Effector '%s'\n", w, layer, en);
                stage->mnTexType = TT_Base;
            }
            break;
        case 2:
            // Blend turns depth writes off and clears the other depth bits, so the order of items
            // matters: a DepthMask has to follow Blend to turn writes back on.
            depth = 0;
            mfCompileBlend(w, ef, &src, &dst);
            break;
        case 3:
            // Affects only the portal state. DepthMask and NoDepthTest in turn change only the
            // normal one.
            pdepth = 0;
            mfCompileBlend(w, ef, &psrc, &pdst);
            break;
        case 5:
            if (w && !strcasecmp(w, "LEqual"))
                depthFunc = 0;
            else if (w && !strcasecmp(w, "Equal"))
                depthFunc = BS_DEPTHEQUAL;
            else
                EfWarning(nullptr, "unknown DepthFunc name '%s' in Effector '%s'\n", w ? w : "", en);
            break;
        case 4:
            if (w && !strcasecmp(w, "GT0"))
                alphaTest = BS_ALPHA_GT0;
            else if (w && !strcasecmp(w, "LT128"))
                alphaTest = BS_ALPHA_LT128;
            else if (w && !strcasecmp(w, "GE128"))
                alphaTest = BS_ALPHA_GE128;
            else
                EfWarning(nullptr, "invalid AlphaFunc name '%s' in Effector '%s'\n", w ? w : "", en);
            break;
        case 6: clamp = BS_CLAMP; break;
        case 7:
        {
            if (Empty(w))
            {
                EfWarning(nullptr, "missing parameters for rgbGen in Effector '%s' (Skipping)\n", en);
                break;
            }
            static const struct { const char* word; int gen; } gens[] = {
                { "Identity", ECG_Identity }, { "Object", ECG_Object }, { "OneMinusObject", ECG_OneMinusObject },
                { "FromClient", ECG_FromClient }, { "LightingDiffuse", ECG_LightingDiffuse },
                { "DynLightingDiffuse", ECG_DynLightingDiffuse },
                { "LightingDiffuseSpecular", ECG_LightingDiffuseSpecular },
                { "OneMinusFromClient", ECG_OneMinusFromClient } };
            // Starts at -1 and not 0, so that a generator whose constant is 0 would still count as
            // found.
            int found = -1;
            for (const auto& g : gens)
                if (!strcasecmp(w, g.word))
                    found = g.gen;
            if (found >= 0)
            {
                pass->mnRGBGen = found;
                // Lit colours are announced on the effector as well as on the pass. The dynamic
                // kind raises both flags.
                if (found == ECG_LightingDiffuse)
                    ef->mnFlags |= EF_LIGHTING;
                else if (found == ECG_DynLightingDiffuse)
                    ef->mnFlags |= EF_LIGHTING | EF_DYNLIGHTS;
            }
            else if (!strcasecmp(w, "Wave"))
            {
                pass->mnRGBGen = ECG_Wave;
                // A repeated Wave reuses the form the pass already has, so nothing leaks.
                if (!pass->mpRGBWave)
                    pass->mpRGBWave = new SWaveForm();
                // Without a name the value was the word Wave itself, so there are no parameters to
                // hand on.
                mfCompileWaveForm(pass->mpRGBWave, name ? value : nullptr);
            }
            else if (!strcasecmp(w, "Fixed"))
            {
                pass->mnRGBGen = ECG_Fixed;
                float c[4] = { 1, 1, 1, 1 };
                if (!name || Empty(value))
                {
                    EfWarning(nullptr, "missing RgbGen Fixed value in Effector '%s' (use 1.0)\n", en);
                    // The alpha byte is shared with AlphaGen Fixed, so whichever of the two comes
                    // later in the script decides it.
                    pass->mFixedColor[3] = 255;
                }
                else
                {
                    ParseColor(value, c);
                    EfSwapColor(c);
                }
                // The colour is stored as bytes, scaled so that 1.0 becomes 255. With no value
                // given, c still holds its ones and the result is white.
                for (int k = 0; k < 3; k++)
                    pass->mFixedColor[k] = FloatToByte(c[k] * 255);
                if (name && !Empty(value))
                    pass->mFixedColor[3] = FloatToByte(c[3] * 255);
            }
            else
                EfWarning(nullptr, "unknown rgbGen parameter '%s' in Effector '%s'\n", w, en);
            break;
        }
        case 8:
        {
            if (Empty(w))
            {
                EfWarning(nullptr, "missing parameters for AlphaGen in Effector '%s' (Skipping)\n", en);
                break;
            }
            static const struct { const char* word; int gen; } gens[] = {
                { "Identity", EAG_Identity }, { "Object", EAG_Object }, { "OneMinusObject", EAG_OneMinusObject },
                { "FromClient", EAG_FromClient }, { "LightingSpecular", EAG_LightingSpecular },
                { "DynLightingSpecular", EAG_DynLightingSpecular }, { "OneMinusFromClient", EAG_OneMinusFromClient },
                { "Portal", EAG_Portal } };
            int found = -1;
            for (const auto& g : gens)
                if (!strcasecmp(w, g.word))
                    found = g.gen;
            if (found >= 0)
            {
                pass->mnAlphaGen = found;
                // Only the dynamic form raises a flag here; rgbGen handles the lighting flags.
                if (found == EAG_DynLightingSpecular)
                    ef->mnFlags |= EF_DYNLIGHTS;
            }
            else if (!strcasecmp(w, "Wave"))
            {
                pass->mnAlphaGen = EAG_Wave;
                if (!pass->mpAlphaWave)
                    pass->mpAlphaWave = new SWaveForm();
                mfCompileWaveForm(pass->mpAlphaWave, name ? value : nullptr);
            }
            else if (!strcasecmp(w, "Fixed"))
            {
                pass->mnAlphaGen = EAG_Fixed;
                if (!name || Empty(value))
                {
                    EfWarning(nullptr, "missing AlphaGen Fixed value in Effector '%s' (use 1.0)\n", en);
                    // The same byte that rgbGen Fixed writes as its fourth component.
                    pass->mFixedColor[3] = 255;
                }
                else
                    pass->mFixedColor[3] = FloatToByte(ParseFloat(value) * 255);
            }
            else if (!strcasecmp(w, "VertDecay") || !strcasecmp(w, "TimeDecay"))
            {
                int vert = !strcasecmp(w, "VertDecay");
                float a = 0, b = 0;
                int parm = 0;
                // Only the first number is required. The end value and the parameter stay 0 when
                // left out, so "1" decays from 255 to 0.
                if (!name || Empty(value) || sscanf(value, "%f %f %i", &a, &b, &parm) < 1)
                {
                    EfWarning(nullptr, vert ? "missing AlphaGen VertDecay value in Effector '%s' (use 1.0)\n"
                                            : "missing AlphaGen TimeDecay value in Effector '%s' (use 1.0)\n", en);
                    // Without a usable start value the pass falls back to the identity generator,
                    // and the decay fields are not touched.
                    pass->mnAlphaGen = EAG_Identity;
                }
                else
                {
                    pass->mnAlphaGen = vert ? EAG_VertDecay : EAG_TimeDecay;
                    pass->mnDecayStart = FloatToByte(a * 255);
                    pass->mnDecayEnd = FloatToByte(b * 255);
                    // The field has 16 bits, so the parameter is clamped and not wrapped: 40000 is
                    // stored as 32767.
                    pass->mnDecayParm = (int16_t)(parm < -32768 ? -32768 : parm > 32767 ? 32767 : parm);
                }
            }
            else
                EfWarning(nullptr, "unknown AlphaGen parameter '%s' in Effector '%s'\n", w, en);
            break;
        }
        case 9:
        // tcGen and TexGen are two spellings of one item, as are tcMod and TexCoordMod below.
        case 10:
            if (Empty(w))
                EfWarning(nullptr, "missing parameters for TexGen in Effector '%s' (Skipping)\n", en);
            else if (!strcasecmp(w, "Environment"))
                stage->mnTexGen = TCG_Environment;
            else if (!strcasecmp(w, "SphereMap"))
                stage->mnTexGen = TCG_SphereMap;
            else if (!strcasecmp(w, "SphereMapEnvironment"))
                stage->mnTexGen = TCG_SphereMapEnvironment;
            else if (!strcasecmp(w, "Lightmap"))
                stage->mnTexGen = TCG_Lightmap;
            else if (!strcasecmp(w, "Texture") || !strcasecmp(w, "Base"))
                stage->mnTexGen = TCG_Base;
            else
                EfWarning(nullptr, "unknown TexGen parameter '%s' in Effector '%s'\n", w, en);
            break;
        case 11:
        case 12:
            if (value)
                mfCompileTexModificate(ef, pass, value, stage);
            break;
        case 13:
            // A bare DepthMask counts as on; only a value that ParseBool reads as false turns
            // writes off.
            if (value && !ParseBool(value))
                depth &= ~BS_DEPTHWRITE;
            else
                depth |= BS_DEPTHWRITE;
            break;
        case 14:
            // Switching off the test also switches off the writes. A DepthMask after this item
            // brings the writes back but leaves the test disabled.
            depth &= ~BS_DEPTHWRITE;
            depth |= BS_NODEPTHTEST;
            break;
        case 15:
            // The result is not needed: on failure the stage simply has no texture from the
            // sequence, and the check at the end decides.
            if (value)
                mfCompileSequence(ef, pass, value, layer);
            break;
        case 23:
            if (Empty(w))
                EfWarning(nullptr, "missing Procedure argument for layer %d in Effector '%s'\n", layer, en);
            else
                stage->mpProcedure = CTexProcedure::mfForName(w, 0);
            break;
        case 25: noMips = 1; break;
        case 26:
            if (Empty(w))
                EfWarning(nullptr, "missing BumpDetect argument for layer %d in Effector '%s'\n", layer, en);
            else if (!strcasecmp(w, "Green"))
                bumpDetect = 0x10000000;
            else if (!strcasecmp(w, "Red"))
                bumpDetect = 0x20000000;
            else if (!strcasecmp(w, "Blue"))
                bumpDetect = 0x40000000;
            else if (!strcasecmp(w, "Intensity"))
                bumpDetect = 0x80000000u;
            else if (!strcasecmp(w, "Alpha"))
                bumpDetect = 0x8000000;
            else
            {
                EfWarning(nullptr, "invalid BumpDetect argument '%s' in Effector '%s'\n", w, en);
                // A word that is not known counts as Intensity.
                bumpDetect = 0x80000000u;
            }
            break;
        case 27:
        {
            if (Empty(w))
            {
                EfWarning(nullptr, "missing parameters for TexColorOp in Effector '%s' (Skipping)\n", en);
                break;
            }
            static const struct { const char* word; int op; } ops[] = {
                { "Modulate", 1 }, { "Modulate2X", 2 }, { "Modulate4X", 3 }, { "BlendDiffuseAlpha", 4 }, { "Add", 6 },
                { "AddSigned", 7 }, { "AddSigned2X", 8 }, { "BumpEnvMap", 9 }, { "SelectArg1", 10 } };
            // Operations start at 1, so 0 can mean not found, and a failed lookup leaves mnEnvMode
            // as it was.
            int found = 0;
            for (const auto& o : ops)
                if (!strcasecmp(w, o.word))
                    found = o.op;
            if (found)
                stage->mnEnvMode = (uint8_t)found;
            else
                EfWarning(nullptr, "unknown TexColorOp parameter '%s' for TexColorOp in Effector '%s' (Skipping)\n", w, en);
            break;
        }
        case 16:
        case 17:
        case 18:
        {
            // Indexed by id - 16, so the three Clouds ids must stay consecutive. The sky names
            // below rely on the same for ids 19 to 22.
            static const char* what[] = { "CloudsDepth", "CloudsSize", "CloudsSpeed" };
            if (Empty(value))
                EfWarning(nullptr, "missing %s argument for layer %d in Effector '%s'\n", what[id - 16], layer, en);
            else if (id == 16)
                pass->mCloudsDepth = ParseFloat(value);
            else if (id == 17)
                pass->mCloudsSize = ParseFloat(value);
            else
                pass->mCloudsSpeed = ParseFloat(value);
            break;
        }
        case 19:
        case 20:
        case 21:
        case 22:
        {
            static const char* what[] = { "SkyPointColor", "SkyCornerColor", "SkySmoothCornerColor0", "SkySmoothCornerColor1" };
            if (Empty(value))
            {
                EfWarning(nullptr, "missing %s argument in Effector '%s'\n", what[id - 19], en);
                break;
            }
            // The sky table is used for layers 0 to 7; colours on a higher layer are ignored
            // without a warning.
            if (layer < 0 || layer >= 8)
                break;
            // Sky colours live in the global gSky and not in the pass, so a later effector that
            // names the same layer overwrites them.
            SSkyLayerColors& c = gSky.mLayers[layer];
            float* dstc = id == 19 ? c.mPoint : id == 20 ? c.mCorner : id == 21 ? c.mSmoothCorner0 : c.mSmoothCorner1;
            ParseColor(value, dstc);
            EfSwapColor(dstc);
            break;
        }
        case 28:
            // Marked twice: on the stage for this layer, and on the effector so that it can be
            // known without walking the stages.
            stage->mbForceOpaque = 1;
            ef->mnStateFlags |= EFS_FORCEOPAQUE;
            break;
        }
    }

    // Blend state.
    if (src == BS_SRC_ONE && dst == BS_DST_ZERO)
    {
        // ONE with ZERO just replaces what is on the screen, which is the same as not blending. It
        // is folded into the opaque state, so depth writes come back and the texture gets no
        // blending flag below.
        src = dst = 0;
        depth = BS_DEPTHWRITE;
    }
    if (psrc == BS_SRC_ONE && pdst == BS_DST_ZERO)
    {
        psrc = pdst = 0;
        pdepth = BS_DEPTHWRITE;
    }
    // Clamping, depth function and alpha test apply to both states; only the factors and depth
    // bits differ.
    pass->mnBlend = depth | (uint32_t)src | (uint32_t)dst | clamp | depthFunc | alphaTest;
    pass->mnPortalBlend = pdepth | (uint32_t)psrc | (uint32_t)pdst | clamp | depthFunc | alphaTest;

    int texFlags = ((ef->mnFlags & EF_NOMIPMAPS) || noMips) ? 3 : 0;
    texFlags |= (int)bumpDetect;
    // Tested after the folding above, so a layer written as ONE ZERO counts as opaque here.
    if (src || dst)
        texFlags |= 0x40000;
    if (ef->mnType == 6)
        texFlags |= 0x4000;
    int blendArg = (int)pass->mnBlend;
    if (stage->mnTexType == TT_Bump || stage->mnTexType == TT_Env)
    {
        int devFlags = gpRenderer ? gpRenderer->mnDeviceFlags : 0;
        // Bump and environment stages need at least one of these two device bits. Without them, or
        // without a renderer, the layer is refused before any texture is loaded.
        if (!(devFlags & 6))
            return 0;
        // mfCompileShadeLayer looks at this flag and then skips its warnings about opaque maps and
        // depth writes on later layers.
        ef->mnFlags |= EF_BUMP;
        blendArg = stage->mnTexType == TT_Bump ? 160 : 176;
    }
    if (alphaTest)
        texFlags |= 0x4000000;

    // Holds the sequence's first picture, if there is one. A Map given as well replaces it below.
    STexPic* tex = stage->mpTexPic;
    if (CTexProcedure* proc = stage->mpProcedure)
    {
        // A procedure draws into an 8-bit texture of its own size.
        int devFlags = gpRenderer ? gpRenderer->mnDeviceFlags : 0;
        // Works on a copy of the flags, since the changes below concern only the procedure's
        // texture.
        int pf = texFlags;
        const char* name = map;
        // The procedure is given a texture loaded by file name here, where a plain layer would
        // take the renderer's own white texture.
        if (!strcasecmp(map, "$Whiteimage"))
        {
            name = "T00/white";
            pf = 0;
        }
        if ((devFlags & RFT_PALETTED) && (proc->mFlags & TPF_8BIT))
            pf |= 0x2000000;
        if (proc->meType == TPK_Sparks)
            pf |= 3;
        tex = gpRenderer && *name ? gpRenderer->mfLoadTextureEx(name, pf, 0, blendArg, stage->mnTexType) : nullptr;
        if (Missing(tex))
        {
            if (!gServices.bDedicated)
                EfWarning(layerAt, "Couldn't load ProcTexture '%s' in Effector '%s'\n", map, en);
            // The layer survives a failed procedure: it loses the procedure, shows the renderer's
            // placeholder texture and still returns 1. A plain texture that cannot be loaded makes
            // the layer fail instead.
            stage->mpProcedure = nullptr;
            tex = gpRenderer ? gpRenderer->mpNoTex : nullptr;
        }
        else if (gfTexWidth(tex) != proc->mnUSize || gfTexHeight(tex) != proc->mnVSize)
        {
            EfWarning(layerAt, "Texture '%s' size not correspond to Procedure '%s' size in Effector '%s'\n", map,
                      proc->mName, en);
            stage->mpProcedure = nullptr;
            tex = gpRenderer ? gpRenderer->mpNoTex : nullptr;
        }
        stage->mpTexPic = tex;
        return 1;
    }
    if (!strcasecmp(map, "$Whiteimage"))
        tex = gpRenderer ? gpRenderer->mpWhiteTex : nullptr;
    else if (!strcasecmp(map, "$Lightmap"))
    {
        tex = ef->mpLMTexture;
        // White stands in for an absent lightmap so that the layer can still be used. The warning
        // is kept to effectors of type 1 and is silent on a dedicated server.
        if (!tex)
        {
            tex = gpRenderer ? gpRenderer->mpWhiteTex : nullptr;
            if (ef->mnType == 1 && !gServices.bDedicated)
                EfWarning(nullptr, "$Lightmap specified in '%s', no lightmap found in Level file (probably need to rebuild)\n", en);
        }
    }
    else if (!strcasecmp(map, "$AutoProc") && stage->mnTexType == TT_Bump)
    {
        // There is no layer before layer 0 to take a size from.
        if (layer < 1)
        {
            gpSystem->mfPrintf(5, "$AutoProc map name specified for Layer 0 in Effector '%s'\n", en);
            return 0;
        }
        SEfPass& prev = ef->mPasses.mpData[layer - 1];
        // The previous layer's texture is taken from its first stage, so that layer must already
        // have been compiled with success.
        STexPic* pt = prev.mLayers.mnUse ? prev.mLayers.mpData[0]->mpTexPic : nullptr;
        if (!pt)
        {
            gpSystem->mfPrintf(5, "Missing Layer %d in Effector '%s'\n", layer - 1, en);
            return 0;
        }
        char name2[200];
        snprintf(name2, sizeof name2, "%s_%s", en, map);
        // Makes an empty texture with the size of the previous layer's picture. The name joins
        // effector and map, as in "wall_$AutoProc", which keeps effectors with different names
        // from sharing one.
        tex = gpRenderer ? gpRenderer->mfCreateTexture(name2, gfTexWidth(pt), gfTexHeight(pt), texFlags | 0x10000,
                                                       nullptr, blendArg) : nullptr;
        ef->mnFlags |= EF_AUTOPROC;
    }
    else if (!strcasecmp(map, "$AutoPic") && stage->mnTexType == TT_Bump)
    {
        if (layer < 1)
        {
            gpSystem->mfPrintf(5, "$AutoPic map name specified for Layer 0 in Effector '%s'\n", en);
            return 0;
        }
        SEfPass& prev = ef->mPasses.mpData[layer - 1];
        STexPic* pt = prev.mLayers.mnUse ? prev.mLayers.mpData[0]->mpTexPic : nullptr;
        if (!pt)
        {
            gpSystem->mfPrintf(5, "Missing Layer texture %d in Effector '%s'\n", layer - 1, en);
            return 0;
        }
        // Loads the previous layer's picture again under its own name, this time with the bump
        // arguments. No new texture name is needed, unlike $AutoProc.
        tex = Load(gfTexName(pt), texFlags, blendArg, 1);
        ef->mnFlags |= EF_AUTOPIC;
    }
    else if (*map)
    {
        if (stage->mnTexType == TT_Cube)
        {
            // A cube map is six files named after its sides: "sky" loads sky_xpos, sky_xneg and so
            // on.
            static const char* sides[6] = { "xpos", "xneg", "ypos", "yneg", "zpos", "zneg" };
            for (int i = 0; i < 6; i++)
            {
                char name2[200];
                snprintf(name2, sizeof name2, "%s_%s", map, sides[i]);
                STexPic* t = Load(name2, texFlags, blendArg, TT_Cube);
                // The stage has room for one picture, so the first side stands for the whole cube.
                if (!i)
                    tex = t;
            }
        }
        else
            tex = Load(map, texFlags, blendArg, stage->mnTexType);
    }
    // Also reached with no Map at all: then tex is the sequence's picture, or null, and null
    // refuses the layer.
    if (Missing(tex))
    {
        if (!gServices.bDedicated)
            EfWarning(layerAt, "Couldn't load Texture '%s' in Effector '%s'\n", map, en);
        return 0;
    }
    // Set only on success, so a refused layer never gets a picture that is marked as not found.
    stage->mpTexPic = tex;
    return 1;
    TRACE_CATCH("CEffector::mfCompileLayer")
}
