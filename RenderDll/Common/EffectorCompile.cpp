// The effector script language: a body and its sections other than layers.
#include "RenderDll/Common/Effector.h"
#include "Engine/App/EngineServices.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/LightMaterial.h"
#include "Engine/Client/Material.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "Shared/Basic/NamedColor.h"
#include "Shared/Basic/Tokenizer.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <cstring>
#include <strings.h>

// Turns the text of one effector body into a filled SEffector, and into the global records that
// some sections feed: lightning, sky, orients, sun flare sets, materials and light styles.
// mfCompile is the entry; it walks the body item by item and hands each section's text to a
// compiler, which walks its own block through EfNextItem and writes straight into the effector or
// the globals. Sections take effect in script order, so a later one can overwrite an earlier one
// or, like CurFlare after SunFlares, depend on it. When the walk ends, the last flags are derived
// and mfPrepare runs on the result.
extern const char* gpEfItemAt;

// The next item of a block; records where it starts for messages. An
// unknown keyword is reported with its place and returns 0.
int EfNextItem(char** p, const STokenDesc* table, char** name, char** value)
{
    // Blanks and comments are skipped before the position is stored, so a message points at the
    // keyword itself and not at the space or remark in front of it.
    SkipChars(p, " ");
    SkipComments(p);
    gpEfItemAt = *p;
    int id = GetListToken(p, table, name, value);
    // The section loops run while the id is above 0, so an unknown keyword ends its block: the
    // items after it are not read, while those already read stay in effect.
    if (id == 0)
        EfPrintWhere();
    return id;
}

// The word of an item: the quoted name when present, else the value.
static const char* Word(const char* name, const char* value) { return name && *name ? name : value; }
// Treats a missing item part and an empty one alike, so callers can test the result of Word, which
// may be null, before comparing or printing it.
static bool Empty(const char* s) { return !s || !*s; }

// Works in place on elements 0 and 2; green and alpha stay. With the swap on, (1, 0.5, 0, 1)
// becomes (0, 0.5, 1, 1). A second call would undo the first, so call it once after each
// ParseColor.
void EfSwapColor(float* c)
{
    if (gbColorOrderSwap)
    {
        float t = c[0];
        c[0] = c[2];
        c[2] = t;
    }
}

// Set by LoadSkyBox and read at the end of mfCompile, which clears it before the walk. It carries
// the fact that a SkyBox was given up from the Params section to the body.
static int gbSkyBoxGiven;

// ---------------------------------------------------------------- wave forms

void CEffector::mfCompileWaveForm(SWaveForm* wf, char* text)
{
    // In this and the other tables the number is the id that the code branches on, not the
    // position in the table. A new keyword needs an unused id and a matching branch.
    static const STokenDesc table[] = {
        { 1, "Type" }, { 2, "Level" }, { 3, "Amp" }, { 4, "Phase" }, { 5, "Freq" }, { 6, "Clamp" }, { 0, nullptr } };
    // Clamp is a bare keyword that can only switch clamping on, so it is cleared first, even when
    // there is no text. The other fields keep what the caller had in them unless the block names
    // them, so the record must come in initialised.
    wf->mnClamp = 0;
    if (!text)
        return;
    char* name;
    char* value;
    int id;
    while ((id = EfNextItem(&text, table, &name, &value)) > 0)
    {
        switch (id)
        {
        case 1:
        {
            const char* w = Word(name, value);
            static const struct { const char* word; int type; } types[] = {
                { "Sin", 1 }, { "Square", 2 }, { "Triangle", 3 }, { "SawTooth", 4 }, { "InverseSawTooth", 5 },
                { "InvSawTooth", 5 }, { "Hill", 6 }, { "InverseHill", 7 }, { "InvHill", 7 } };
            // Cleared before the search, so a word that matches nothing leaves type 0. Some types
            // have two spellings: "InverseHill" and "InvHill" both give 7.
            wf->mnType = 0;
            for (const auto& t : types)
                if (w && !strcasecmp(w, t.word))
                    wf->mnType = t.type;
            break;
        }
        case 2: wf->mLevel = ParseFloat(value); break;
        case 3: wf->mAmp = ParseFloat(value); break;
        case 4: wf->mPhase = ParseFloat(value); break;
        case 5: wf->mFreq = ParseFloat(value); break;
        case 6: wf->mnClamp = 1; break;
        }
    }
}

// ---------------------------------------------------------------- params

void CEffector::mfCompileFogParms(SEffector* ef, char* text)
{
    // The text must not be null here, unlike in the sections that test it in their loop;
    // mfCompileParams checks the value before it calls.
    static const STokenDesc table[] = { { 1, "Color" }, { 2, "Density" }, { 3, "Axis" }, { 0, nullptr } };
    char* name;
    char* value;
    int id;
    while ((id = EfNextItem(&text, table, &name, &value)) > 0)
    {
        if (id == 1)
        {
            // The colour is parsed into the effector and then reordered there, so what is stored
            // already has the component order the driver asked for.
            ParseColor(value, ef->mFogColor);
            EfSwapColor(ef->mFogColor);
        }
        else if (id == 2)
            ef->mFogDensity = ParseFloat(value);
        else
            ef->mnFogAxis = ParseInt(value);
    }
}

// Adds one deform to the effector for each call, so several DeformVertexes items add up in script
// order. An unknown kind returns before anything is added or flagged.
void CEffector::mfCompileDeform(SEffector* ef, const char* kind, char* text)
{
    TRACE_TRY
    static const char* kinds[] = { "Wave", "Bulge", "Squeeze", "FromCenter" };
    // The kind is the position in the list plus one, which gives the DEF_ values: "Squeeze" is at
    // index 2 and becomes 3, DEF_Squeeze. 0 stays free to mean not found, so the list must keep
    // the order of that enum.
    int k = 0;
    for (int i = 0; i < 4; i++)
        if (kind && !strcasecmp(kind, kinds[i]))
            k = i + 1;
    if (!k)
    {
        EfWarning(nullptr, "Unknown deform type %s in Effector '%s' (skipping)\n", kind ? kind : "", ef->msName);
        return;
    }
    SDeform df;
    // Clearing the whole record gives the wave defined values and leaves mDivision at 0 when the
    // block has no Div.
    memset(&df, 0, sizeof df);
    df.mnKind = k;
    static const STokenDesc table[] = { { 1, "Div" }, { 2, "DeformGen" }, { 0, nullptr } };
    char* name;
    char* value;
    int id;
    while (text && (id = EfNextItem(&text, table, &name, &value)) > 0)
    {
        if (id == 1)
        {
            float div = ParseFloat(value);
            // The reciprocal is stored, so Div 4 becomes 0.25. Zero cannot be inverted; it is
            // reported and replaced by a factor of 100, the same as a Div of 0.01.
            if (div == 0)
            {
                df.mDivision = 100;
                EfWarning(nullptr, "illegal div value (0) in DeformVertexes command for Effector '%s'\n", ef->msName);
            }
            else
                df.mDivision = 1.0f / div;
        }
        else
            mfCompileWaveForm(&df.mWave, value);
    }
    ef->mDeforms.mfAddElem(df);
    // Marks the effector as one whose vertices are changed, next to the list entry that says how.
    ef->mnFlags |= EF_VERTWORK;
    TRACE_CATCH("CEffector::mfCompileDeform")
}

// Fills the one global lightning record, so the last Lightning section compiled wins. The ranges
// are reset to defaults first, which keeps values of an earlier effector from showing through
// where this block is silent.
void CEffector::mfCompileLightning(SEffector* ef, char* text)
{
    TRACE_TRY
    SLightning& l = gLightning;
    l.mDistMin = 8192;
    l.mDistMax = 16384;
    l.mDelayMin = 2;
    l.mDelayMax = 10;
    l.mSndDelayMin = 0.2f;
    l.mSndDelayMax = 4;
    l.mSndVolMin = 0.5f;
    l.mSndVolMax = 1;
    l.mNextStrike = 0;
    static const STokenDesc table[] = {
        { 1, "Map" }, { 2, "Distance" }, { 3, "Delay" }, { 5, "SndVolume" }, { 4, "SndDelay" }, { 0, nullptr } };
    // Indexed by id, not by table order: SndDelay is 4 and SndVolume 5, although the table lists
    // them the other way round.
    static const char* what[] = { "", "Map name", "Distance parms", "Delay parms", "SndDelay parms", "SndVolume parms" };
    char* name;
    char* value;
    int id;
    while (text && (id = EfNextItem(&text, table, &name, &value)) > 0)
    {
        const char* w = Word(name, value);
        if (Empty(w))
        {
            EfWarning(nullptr, "missing %s in Lightning stage (Effector: '%s')\n", what[id], ef->msName);
            continue;
        }
        if (id == 1)
        {
            // The Map item is what flags the effector as lightning; a block with ranges alone
            // changes gLightning but leaves the flag unset.
            snprintf(l.msMap, sizeof l.msMap, "%s", w);
            ef->mnFlags |= EF_LIGHTNING;
            continue;
        }
        float a = 0, b = 0;
        int n = sscanf(w, "%f %f", &a, &b);
        if (n < 1)
        {
            EfWarning(nullptr, "missing %s in Lightning stage (Effector: '%s')\n", what[id], ef->msName);
            continue;
        }
        // A single number stands for both ends of the range: "Delay 5" gives a minimum and a
        // maximum of 5, while "Delay 2 10" gives 2 and 10.
        if (n < 2)
            b = a;
        // The pointer goes to the minimum, and pair[1] then writes the float after it. This relies
        // on each maximum being declared directly behind its minimum in SLightning. Id 5 is the
        // last branch, since id 1 has already been handled.
        float* pair = id == 2 ? &l.mDistMin : id == 3 ? &l.mDelayMin : id == 4 ? &l.mSndDelayMin : &l.mSndVolMin;
        pair[0] = a;
        pair[1] = b;
    }
    TRACE_CATCH("CEffector::mfCompileLightning")
}

// Loads the six sides and puts the rest of the global sky state back to defaults. A SkyBox item
// therefore has to come before SkyTessPoint, the smooth zones, SkyBorderColor and
// SkySmoothLayersMask in the script, or it wipes what they set.
static void LoadSkyBox(SEffector* ef, const char* base)
{
    static const char* sides[6] = { "rt", "bk", "lf", "ft", "up", "dn" };
    for (int i = 0; i < 6; i++)
    {
        char name[160];
        // The side's suffix is joined with an underscore, so a base of "env/dusk" asks for
        // "env/dusk_rt" first. The order of the suffixes fixes which mpBox slot each side lands
        // in.
        snprintf(name, sizeof name, "%s_%s", base, sides[i]);
        gSky.mpBox[i] = gpRenderer ? gpRenderer->mfLoadTexture(name, 0x8000B, 101, 0) : nullptr;
    }
    gbSkyBoxGiven = 1;
    for (int k = 0; k < 4; k++)
    {
        // One grey for the border and for all the colours of layer 0, with alpha 1. Red and blue
        // are equal, so no EfSwapColor is needed.
        float v = k == 3 ? 1.0f : 0.988235f;
        gSky.mBorderColor[k] = gSky.mLayers[0].mPoint[k] = gSky.mLayers[0].mCorner[k] = v;
        gSky.mLayers[0].mSmoothCorner0[k] = gSky.mLayers[0].mSmoothCorner1[k] = v;
    }
    gSky.mTessPoint[0] = gSky.mTessPoint[1] = gSky.mTessPoint[2] = 0;
    gSky.mSmoothZone0 = 2048;
    gSky.mSmoothZone1 = 16384;
    gSky.mnLayersMask = 1;
    gEfParams6[0] = 1;
    (void)ef;
}

// Applies each parameter as it is met, so a repeated keyword overrides the earlier one, while flag
// keywords only add their bit. Most items go into the effector; Lightning and the Sky items write
// to globals shared by all effectors.
void CEffector::mfCompileParams(SEffector* ef, char* text)
{
    TRACE_TRY
    static const STokenDesc table[] = {
        { 1, "NoMipmaps" }, { 18, "NoSpots" }, { 19, "Material" }, { 2, "PolygonOffset" }, { 3, "FogParms" },
        { 4, "FogGen" }, { 5, "Portal" }, { 6, "Lightning" }, { 7, "DeformVertexes" }, { 20, "NoDeformEdges" },
        { 8, "TessSize" }, { 9, "SkyBox" }, { 10, "SkyTessPoint" }, { 11, "SkySmoothZone0" },
        { 12, "SkySmoothZone1" }, { 14, "SkyBorderColor" }, { 13, "SkySmoothLayersMask" }, { 15, "Cull" },
        { 16, "FogOnly" }, { 17, "Sort" }, { 21, "Detail" }, { 22, "NoDetail" }, { 23, "Normal" },
        { 24, "BumpEval" }, { 25, "BumpScale" }, { 26, "BumpOffset" }, { 27, "SndEnvironment" },
        { 28, "LightMaterial" }, { 0, nullptr } };
    const char* n = ef->msName;
    char* name;
    char* value;
    int id;
    while (text && (id = EfNextItem(&text, table, &name, &value)) > 0)
    {
        // An argument may come as a quoted name or as a plain value; w is whichever is there.
        // Items that need both a style word and a block of data look at name and value separately.
        const char* w = Word(name, value);
        switch (id)
        {
        case 1: ef->mnFlags |= EF_NOMIPMAPS; break;
        case 18: ef->mnFlags |= EF_NOSPOTS; break;
        case 19:
            if (Empty(w))
                EfWarning(nullptr, "missing Material name in Effector '%s'\n", n);
            else
                ef->mpMaterial = gServices.fnMaterialForName ? gServices.fnMaterialForName(w, 1) : nullptr;
            break;
        case 2: ef->mnFlags |= EF_POLYOFFSET; break;
        case 3: if (value) mfCompileFogParms(ef, value); break;
        case 4: if (value) mfCompileWaveForm(&ef->mFogWave, value); break;
        case 5: ef->meSort = ES_Portal; break;
        case 6:
            // Lightning has to carry a name, but the name is only tested and not passed on; the
            // data comes from the block in value.
            if (Empty(name))
                EfWarning(nullptr, "missing Lightning name in Effector '%s'\n", n);
            else if (value)
                mfCompileLightning(ef, value);
            break;
        case 7: if (name || value) mfCompileDeform(ef, name, value); break;
        case 20: ef->mnFlags |= EF_NODEFORMEDGES; break;
        case 8: ef->mnStateFlags |= EFS_TESSSIZE; break;
        case 9:
            if (Empty(w))
                EfWarning(nullptr, "missing SkyBox argument in Effector '%s'\n", n);
            else
                LoadSkyBox(ef, w);
            break;
        case 10:
            if (Empty(value))
                EfWarning(nullptr, "missing SkyTessPoint argument in Effector '%s'\n", n);
            else
                ParseVector(value, gSky.mTessPoint);
            break;
        case 11:
        case 12:
            if (Empty(value))
                EfWarning(nullptr, "missing SkySmoothZone%d argument in Effector '%s'\n", id - 11, n);
            else
                (id == 11 ? gSky.mSmoothZone0 : gSky.mSmoothZone1) = ParseFloat(value);
            break;
        case 14:
            if (Empty(value))
                EfWarning(nullptr, "missing SkyBorderColor argument in Effector '%s'\n", n);
            else
            {
                ParseColor(value, gSky.mBorderColor);
                EfSwapColor(gSky.mBorderColor);
            }
            break;
        case 13:
            if (Empty(value))
                EfWarning(nullptr, "missing SkySmoothLayersMask argument in Effector '%s'\n", n);
            else
                gSky.mnLayersMask = ParseInt(value);
            break;
        case 15:
            // The flag records that the script said something about culling, whatever follows. An
            // invalid word is reported and leaves mnCull as it was, while a missing one sets it to
            // 0, front.
            ef->mnFlags |= EF_CULL;
            if (Empty(w))
            {
                EfWarning(nullptr, "missing Cull argument in Effector '%s'\n", n);
                ef->mnCull = 0;
            }
            else if (!strcasecmp(w, "None") || !strcasecmp(w, "TwoSided") || !strcasecmp(w, "Disable"))
                ef->mnCull = 2;
            else if (!strncasecmp(w, "Back", 4))
                ef->mnCull = 1;
            else if (!strncasecmp(w, "Front", 5))
                ef->mnCull = 0;
            else
                EfWarning(nullptr, "invalid Cull parm '%s' in Effector '%s'\n", w, n);
            break;
        case 16: ef->mnFlags |= EF_FOGONLY; break;
        case 17:
        {
            static const struct { const char* word; int sort; } sorts[] = {
                { "Portal", 1 }, { "Sky", 2 }, { "Opaque", 3 }, { "Decal", 4 }, { "SeeThrough", 5 }, { "Banner", 6 },
                { "UnderWater", 7 }, { "Water", 8 }, { "Additive", 9 }, { "Nearest", 15 }, { "FogOnly", 12 } };
            // A Sort without an argument is ignored silently and the sort class stays as it was.
            if (Empty(w))
                break;
            int found = 0;
            for (const auto& s : sorts)
                if (!strcasecmp(w, s.word))
                {
                    ef->meSort = s.sort;
                    found = 1;
                }
            if (found)
                break;
            // Names are tried first, then a number. A number from 0 to 9 counts from class 6
            // upward: "0" gives 6 (Banner), "3" gives 9 (Additive) and "9" gives 15 (Nearest).
            // "10" is reported as out of range and changes nothing.
            if (w[0] >= '0' && w[0] <= '9')
            {
                long v = strtol(w, nullptr, 10);
                if (v >= 0 && v <= 9)
                    ef->meSort = (int)v + 6;
                else
                    EfWarning(nullptr, "Sort value '%s' out of range in Effector '%s'\n", w, n);
            }
            else
                EfWarning(nullptr, "Bad Sort value '%s' in Effector '%s'\n", w, n);
            break;
        }
        case 21:
            if (Empty(w))
            {
                EfWarning(nullptr, "missing Detail argument in Effector '%s'\n", n);
                break;
            }
            ef->mnFlags |= EF_DETAIL;
            ef->mpDetailTexture = gpRenderer ? gpRenderer->mfLoadTexture(w, 0x200000, 0, 0) : nullptr;
            // A loaded texture can itself refuse detail use through FT_NODETAIL. Then both the
            // pointer and the flag set just above are taken back, so the two do not disagree.
            if (ef->mpDetailTexture && (gfTexFlags(ef->mpDetailTexture) & FT_NODETAIL))
            {
                ef->mpDetailTexture = nullptr;
                ef->mnFlags &= ~EF_DETAIL;
            }
            break;
        case 22: ef->mnFlags |= EF_NODETAIL; break;
        case 23:
            if (Empty(w))
                break;
            if (!strncasecmp(w, "Front", 5))
                ef->mnNormalStyle = 1;
            else if (!strncasecmp(w, "Back", 4))
                ef->mnNormalStyle = 2;
            else if (!strcasecmp(w, "Custom"))
            {
                ef->mnNormalStyle = 3;
                // Custom needs the style word as the name and the vector as the value. If either
                // is absent, or fewer than three components are parsed, the normal falls back to
                // (1, 0, 0), which also replaces a partly parsed vector.
                if (!name || Empty(value) || ParseVector(value, ef->mCustomNormal) < 3)
                {
                    EfWarning(nullptr, "missing RgbStyle Fixed value in Effector '%s' (use 1.0)\n", n);
                    ef->mCustomNormal[0] = 1;
                    ef->mCustomNormal[1] = ef->mCustomNormal[2] = 0;
                }
            }
            else if (!strcasecmp(w, "Wave"))
            {
                ef->mnNormalStyle = 4;
                // With the word alone there is no block to read; the style is still set and the
                // wave keeps the values it already had.
                if (name && value)
                    mfCompileWaveForm(&ef->mNormalWave, value);
            }
            else if (!strcasecmp(w, "Edge"))
                ef->mnNormalStyle = 5;
            else if (!strcasecmp(w, "InvEdge"))
                ef->mnNormalStyle = 6;
            break;
        case 24:
            if (Empty(w))
            {
                EfWarning(nullptr, "missing BumpEval argument in Effector '%s'\n", n);
                ef->mnBumpEval = 0;
            }
            else if (!strcasecmp(w, "Norva"))
                ef->mnBumpEval = 1;
            else if (!strcasecmp(w, "Eye"))
                ef->mnBumpEval = 2;
            else if (!strcasecmp(w, "Wave"))
            {
                ef->mnBumpEval = 3;
                if (name && value)
                    mfCompileWaveForm(&ef->mBumpWave, value);
            }
            break;
        case 25: ef->mBumpScale = ParseFloat(value); break;
        case 26: ef->mBumpOffset = ParseFloat(value); break;
        case 27:
        {
            // The position in the list is the number stored: "GENERIC" is 0, "ROOM" 2 and
            // "PSYCHOTIC" 24. Entries must not be reordered, and the loop bound below has to match
            // their count.
            static const char* envs[] = {
                "GENERIC", "PADDEDCELL", "ROOM", "BATHROOM", "LIVINGROOM", "STONEROOM", "AUDITORIUM",
                "CONCERTHALL", "CAVE", "ARENA", "CARPETEDHALLWAY", "HALLWAY", "STONECORRIDOR", "ALLEY", "FOREST",
                "CITY", "MOUNTAINS", "QUARRY", "PLAIN", "PARKINGLOT", "SEWERPIPE", "UNDERWATER", "DRUGGED",
                "DIZZY", "PSYCHOTIC" };
            // Starts at -1 because 0 is a valid environment. When nothing matches, the effector
            // keeps its earlier value.
            int found = -1;
            for (int i = 0; i < 25 && w; i++)
                if (!strcasecmp(w, envs[i]))
                    found = i;
            if (found < 0)
                EfWarning(nullptr, "Bad SndEnvironment value '%s' in Effector '%s'\n", w ? w : "", n);
            else
                ef->mnSndEnvironment = found;
            break;
        }
        case 28:
            if (Empty(w))
                EfWarning(nullptr, "missing LightMaterial name in Effector '%s'\n", n);
            else
                ef->mpLightMaterial = SLightMaterial::mfGet(w);
            break;
        }
    }
    TRACE_CATCH("CEffector::mfCompileParams")
}

// ---------------------------------------------------------------- global data sections

void CEffector::mfCompileLightStyle(SEffector* ef, const char* number, char* text)
{
    TRACE_TRY
    if (Empty(number))
    {
        EfWarning(nullptr, "missing LightStyle number in LightStyles Effector (skipping)!\n");
        return;
    }
    char* end;
    long n = strtol(number, &end, 10);
    // end equals number when no digit was read, which tells a word from a real "0". The accepted
    // range is 0 to 255, and digits followed by other characters are taken by their leading
    // number.
    if (end == number || n < 0 || n > 255)
    {
        EfWarning(nullptr, "LightStyle number '%s' out of range in Effector '%s' (skipping)!\n", number, ef->msName);
        return;
    }
    // Set once the number is valid, before the strings are read, so the flag does not depend on
    // the host offering fnSetLightStyle.
    ef->mnFlags |= EF_LIGHTSTYLE;
    static const STokenDesc table[] = { { 1, "ValueString" }, { 0, nullptr } };
    char* name;
    char* value;
    int id;
    while (text && (id = EfNextItem(&text, table, &name, &value)) > 0)
    {
        if (Empty(value))
            EfWarning(nullptr, "missing ValueString argument for LightStyle %i in Effector '%s'\n", (int)n, ef->msName);
        else if (gServices.fnSetLightStyle)
            gServices.fnSetLightStyle((int)n, value);
    }
    TRACE_CATCH("CEffector::mfCompileLightStyle")
}

void CEffector::mfCompileMaterial(SEffector* ef, const char* mname, char* text)
{
    TRACE_TRY
    if (Empty(mname))
    {
        EfWarning(nullptr, "missing Material name in 'Materials' Effector (skipping)!\n");
        return;
    }
    // Flagged before the lookup, so the effector counts as a material declaration even when the
    // host gives no material and the block is left unread.
    ef->mnFlags |= EF_MATERIAL;
    CMaterial* mat = gServices.fnMaterialForName ? gServices.fnMaterialForName(mname, 0) : nullptr;
    if (!mat)
        return;
    static const STokenDesc table[] = {
        { 1, "Type" }, { 2, "Friction" }, { 3, "FootSound" }, { 4, "RFootSound" }, { 5, "HitSound" },
        { 6, "ExplodeSound" }, { 7, "AmbientSound" }, { 0, nullptr } };
    static const char* what[] = { "", "Type", "Friction", "FootSound", "RFootSound", "HitSound", "ExplodeSound", "AmbientSound" };
    static const char* types[] = { "Stone", "Glass", "Wood", "Water", "HotLava", "Metal", "Poison", "Soft", "Sand", "Mud" };
    // Lined up with ids 3 to 7, so the sound branch below can index with id - 3: HitSound is id 5
    // and lands in entry 2. A new sound keyword must keep both in step.
    int* sounds[] = { &mat->mFootSound, &mat->mRFootSound, &mat->mHitSound, &mat->mExplodeSound, &mat->mAmbientSound };
    char* name;
    char* value;
    int id;
    while (text && (id = EfNextItem(&text, table, &name, &value)) > 0)
    {
        const char* w = Word(name, value);
        if (Empty(w))
        {
            EfWarning(nullptr, "missing %s argument for material '%s' in Materials Effector '%s'\n", what[id], mname, ef->msName);
            continue;
        }
        if (id == 1)
        {
            // Types are numbered from 1 in list order, so "Metal" at index 5 becomes 6. An unknown
            // word is reported and stored as 0.
            int type = 0;
            for (int i = 0; i < 10; i++)
                if (!strcasecmp(w, types[i]))
                    type = i + 1;
            if (!type)
                EfWarning(nullptr, "Unknown material type '%s' for material '%s' in Materials Effector '%s'\n", w, mname, ef->msName);
            mat->meType = type;
        }
        else if (id == 2)
            mat->mfFriction = (float)atof(w);
        else
            *sounds[id - 3] = gServices.fnSoundIndex ? gServices.fnSoundIndex(w, 0) : 0;
    }
    // A friction of 0 is taken as not given and becomes 1. That also covers text that atof cannot
    // read, and it means a script cannot declare a friction of zero.
    if (mat->mfFriction == 0)
        mat->mfFriction = 1.0f;
    TRACE_CATCH("CEffector::mfCompileMaterial")
}

// Fills one side of a light material. The side comes as an untyped pointer and is cast without a
// check, so the caller must pass an SLightSide. Properties the block omits keep their present
// values.
void CEffector::mfCompileSideMaterial(SEffector* ef, const char* mname, void* sideBlock, char* text)
{
    TRACE_TRY
    SLightSide* side = (SLightSide*)sideBlock;
    static const STokenDesc table[] = {
        { 1, "Ambient" }, { 3, "Specular" }, { 2, "Diffuse" }, { 4, "Emission" }, { 5, "Shininess" }, { 0, nullptr } };
    static const char* what[] = { "", "Ambient", "Diffuse", "Specular", "Emission", "Shininess" };
    char* name;
    char* value;
    int id;
    while (text && (id = EfNextItem(&text, table, &name, &value)) > 0)
    {
        if (Empty(value))
        {
            EfWarning(nullptr, "missing %s argument for LightMaterial '%s' in LightMaterials Effector '%s'\n", what[id], mname, ef->msName);
            continue;
        }
        switch (id)
        {
        case 1: ParseColor(value, side->mAmbient); break;
        case 2: ParseColor(value, side->mDiffuse); break;
        case 3: ParseColor(value, side->mSpecular); break;
        case 4: ParseColor(value, side->mEmission); break;
        case 5: side->mShininess = ParseFloat(value); break;
        }
    }
    TRACE_CATCH("CEffector::mfCompileSideMaterial")
}

void CEffector::mfCompileDeclareLightMaterial(SEffector* ef, const char* mname, char* text)
{
    TRACE_TRY
    if (Empty(mname))
    {
        EfWarning(nullptr, "missing DeclareLightMaterial name in Effector '%s' (skipping)!\n", ef->msName);
        return;
    }
    // The effector is linked to the material it declares at once, and the side starts as 2, both,
    // until a Side item says otherwise.
    SLightMaterial* m = SLightMaterial::mfAdd(mname);
    ef->mpLightMaterial = m;
    m->mnSide = 2;
    static const STokenDesc table[] = { { 1, "Front" }, { 2, "Back" }, { 3, "Both" }, { 4, "Side" }, { 0, nullptr } };
    static const char* what[] = { "", "Front properties", "Back properties", "Both properties", "Side argument" };
    char* name;
    char* value;
    int id;
    while (text && (id = EfNextItem(&text, table, &name, &value)) > 0)
    {
        const char* w = Word(name, value);
        if (Empty(w))
        {
            EfWarning(nullptr, "missing %s for LightMaterial '%s' in LightMaterials Effector '%s'\n", what[id], mname, ef->msName);
            continue;
        }
        if (id == 1)
            mfCompileSideMaterial(ef, mname, &m->mFront, value);
        else if (id == 2)
            mfCompileSideMaterial(ef, mname, &m->mBack, value);
        else if (id == 3)
        {
            // The block is compiled once, into the back side, and then copied over the whole
            // front. Values an earlier Front item set are lost, so a Front item meant to refine
            // Both has to follow it.
            mfCompileSideMaterial(ef, mname, &m->mBack, value);
            m->mFront = m->mBack;
        }
        else if (!strcasecmp(w, "Front"))
            m->mnSide = 0;
        else if (!strcasecmp(w, "Back"))
            m->mnSide = 1;
        else if (!strcasecmp(w, "Both"))
            m->mnSide = 2;
    }
    TRACE_CATCH("CEffector::mfCompileDeclareLightMaterial")
}

static void Normalize(float* v, int* degenerate)
{
    float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Written as a negated test so that a NaN length is caught as well as zero. The vector is then
    // left as it is and not divided, and the caller hears of it only if it passed a flag.
    if (!(len > 0))
    {
        if (degenerate)
            *degenerate = 1;
        return;
    }
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
}

// Writes slot number of gOrients from two axes and an origin, deriving the normal itself. The slot
// is cleared first, so declaring a number again replaces the old surface completely.
void CEffector::mfCompileOrient(SEffector* ef, const char* number, char* text)
{
    TRACE_TRY
    if (Empty(number))
    {
        EfWarning(nullptr, "missing Orients number in Orient Effector (skipping)!\n");
        return;
    }
    char* end;
    long n = strtol(number, &end, 10);
    // The number is used directly as an array index, so it must lie between 0 and MAX_ORIENTS - 1,
    // that is 63. Text without digits ends up here too.
    if (end == number || n < 0 || n >= MAX_ORIENTS)
    {
        EfWarning(nullptr, "MAX_ORIENTS hit\n");
        return;
    }
    SOrient& o = gOrients[n];
    memset(&o, 0, sizeof o);
    static const STokenDesc table[] = { { 1, "X" }, { 2, "Y" }, { 3, "Origin" }, { 0, nullptr } };
    char* name;
    char* value;
    int id;
    while (text && (id = EfNextItem(&text, table, &name, &value)) > 0)
    {
        float* v = id == 1 ? o.mAxisX : id == 2 ? o.mAxisY : o.mOrigin;
        ParseVector(value, v);
    }
    // Only a degenerate X axis is recorded, as bit 1 of mnFlags; a degenerate Y axis is passed
    // over silently. Either way the axis stays unnormalised.
    int bad = 0;
    Normalize(o.mAxisX, &bad);
    if (bad)
        o.mnFlags |= 1;
    Normalize(o.mAxisY, nullptr);
    const float* x = o.mAxisX;
    const float* y = o.mAxisY;
    // Cross product X x Y, taken after both axes are normalised: X (1, 0, 0) and Y (0, 1, 0) give
    // (0, 0, 1). The order of the factors decides which way the surface faces. The result has unit
    // length only when the axes are perpendicular.
    o.mNormal[0] = x[1] * y[2] - x[2] * y[1];
    o.mNormal[1] = x[2] * y[0] - x[0] * y[2];
    o.mNormal[2] = x[0] * y[1] - x[1] * y[0];
    // gnOrients is one past the highest slot used, not a count of declarations: number 5 alone
    // makes it 6. A lower number declared later does not shrink it.
    if (n + 1 > gnOrients)
        gnOrients = (int)n + 1;
    ef->mnFlags |= EF_ORIENT;
    TRACE_CATCH("CEffector::mfCompileOrient")
}

void CEffector::mfCompileSunFlares(SEffector* ef, const char* setName, char* text)
{
    TRACE_TRY
    SSunFlareSet* set = new SSunFlareSet();
    memset(set, 0, sizeof *set);
    snprintf(set->msName, sizeof set->msName, "%s", setName ? setName : "");
    // The set joins the global list before its flares are read, so it can be found by name even if
    // every flare is rejected; it then has a count of 0 and a null array.
    gSunFlareSets.mfAddElem(set);
    SSunFlare flares[64];
    int count = 0;
    static const STokenDesc table[] = { { 1, "Flare" }, { 0, nullptr } };
    static const STokenDesc flareTable[] = {
        { 1, "Name" }, { 2, "Location" }, { 3, "Scale" }, { 4, "Color" }, { 0, nullptr } };
    char* name;
    char* value;
    int id;
    // The count is tested before the next item is fetched, which keeps writes inside the 64
    // entries of the local array.
    while (text && count < 64 && (id = EfNextItem(&text, table, &name, &value)) > 0)
    {
        SSunFlare f;
        memset(&f, 0, sizeof f);
        char tex[64] = "";
        int ok = 1;
        char* p = value;
        int fid;
        char* fname;
        char* fvalue;
        while (p && (fid = EfNextItem(&p, flareTable, &fname, &fvalue)) > 0)
        {
            const char* w = fid == 1 ? Word(fname, fvalue) : fvalue;
            if (Empty(w))
            {
                static const char* msgs[] = { "", "Missing flare name in system Effector '%s'\n",
                    "Missing Location arg in system Effector '%s'\n", "Missing Scale arg in system Effector '%s'\n",
                    "Missing Color arg in system Effector '%s'\n" };
                EfWarning(nullptr, msgs[fid], ef->msName);
                // One missing argument drops the whole flare, but its remaining items are still
                // read so that each missing one gets its own message.
                ok = 0;
                continue;
            }
            if (fid == 1)
                snprintf(tex, sizeof tex, "%s", w);
            else if (fid == 2)
                f.mLoc = ParseFloat(w);
            else if (fid == 3)
                f.mScale = ParseFloat(w);
            else
            {
                ParseColor(w, f.mColor);
                EfSwapColor(f.mColor);
            }
        }
        if (!ok)
            continue;
        // Catches a flare whose block has no Name item at all; the check inside the loop sees only
        // a Name that is present but empty.
        if (!*tex)
        {
            EfWarning(nullptr, "Missing flare name in system Effector '%s'\n", ef->msName);
            continue;
        }
        f.mpTex = gpRenderer ? gpRenderer->mfLoadTexture(tex, 3, 0, 0) : nullptr;
        flares[count++] = f;
        if (count == 64)
            EfWarning(nullptr, "Too many flares in system Effector '%s'\n", ef->msName);
    }
    if (count)
    {
        // The flares are gathered on the stack and copied into an array of the exact size, which
        // the set then owns.
        set->mpFlares = new SSunFlare[count];
        memcpy(set->mpFlares, flares, sizeof(SSunFlare) * count);
        set->mnFlares = count;
        ef->mnFlags |= EF_SUNFLARES;
    }
    TRACE_CATCH("CEffector::mfCompileSunFlares")
}

// Creates the effector's client effect from a kind word and lets the element read its own block.
// The first one wins: a second ClientEffect is refused, as is one that follows a Flare section.
void CEffector::mfClEfCompile(SEffector* ef, const char* kind, char* text)
{
    TRACE_TRY
    if (ef->mpClientEffect)
    {
        EfWarning(nullptr, "ClientEffect already defined in Effector '%s' (skipping)!\n", ef->msName);
        return;
    }
    if (Empty(kind))
    {
        EfWarning(nullptr, "missing parameter in ClientEffect for Effector '%s' (skipping)\n", ef->msName);
        return;
    }
    static const struct { const char* word; int kind; } kinds[] = {
        { "PolyBlend", 5 }, { "AnimPolyBlend", 6 }, { "ParticleSpray", 9 }, { "Tree", 13 },
        { "Terrain", 16 }, { "Flare", 12 }, { "SkyZone", 17 } };
    CRendElement* e = nullptr;
    for (const auto& k : kinds)
        if (!strcasecmp(kind, k.word) && gpRenderer)
            e = gpRenderer->mfCreateRendElement(k.kind);
    // Kinds this driver does not build count as unknown.
    if (!e)
    {
        EfWarning(nullptr, "unknown ClientEffect (%s) in Effector '%s' (skipping)\n", kind, ef->msName);
        return;
    }
    // The new element belongs to this method until it is stored in the effector, so a failed
    // compile has to delete it here.
    if (!e->mfCompile(text, 0))
    {
        delete e;
        return;
    }
    ef->mpClientEffect = e;
    TRACE_CATCH("CEffector::mfClEfCompile")
}

int CEffector::mfCompileFlare(SEffector* ef, char* text)
{
    TRACE_TRY
    CRendElement* e = gpRenderer ? gpRenderer->mfCreateRendElement(12) : nullptr;
    if (!e)
    {
        EfWarning(nullptr, "unknown ClientEffect (%s) in Effector '%s' (skipping)\n", "Flare", ef->msName);
        return 0;
    }
    if (!e->mfCompile(text, 0))
    {
        delete e;
        return 0;
    }
    // A Flare section replaces any client effect already there, where mfClEfCompile would refuse.
    // The old one is deleted only after the new one has compiled, so a failed flare leaves it in
    // place.
    delete ef->mpClientEffect;
    ef->mpClientEffect = e;
    return 1;
    TRACE_CATCH("CEffector::mfCompileFlare")
}

// Takes a name of the form class, colons, procedure and hands the block to a new procedure of that
// class. "Fire::Torch" splits into class "Fire" and procedure "Torch"; one colon works as well as
// two.
void CEffector::mfCompileTexProcedure(SEffector* ef, const char* name, char* text)
{
    TRACE_TRY
    if (Empty(name))
    {
        EfWarning(nullptr, "missing TexProcedure name in Procedures Effector (skipping)!\n");
        return;
    }
    const char* colon = strchr(name, ':');
    // A name that starts with a colon has no class part. It passes this check, leaves cls empty
    // and ends in the unknown class message below.
    if (colon && colon != name)
    {
        const char* rest = colon;
        while (*rest == ':')
            rest++;
        // A class with nothing after its colons is rejected here, before the flags are set; an
        // unknown class is rejected after them.
        if (!*rest)
        {
            char cls[64];
            snprintf(cls, sizeof cls, "%.*s", (int)(colon - name), name);
            EfWarning(nullptr, "unknown procedure name for class (%s) in Procedure Effector (skipping)!\n", cls);
            return;
        }
    }
    ef->mnFlags |= EF_TEXPROC | EF_TEXPROC2;
    char cls[64] = "";
    const char* procName = "";
    if (colon && colon != name)
    {
        snprintf(cls, sizeof cls, "%.*s", (int)(colon - name), name);
        procName = colon;
        while (*procName == ':')
            procName++;
    }
    CTexProcedure* proc = cls[0] ? CTexProcedure::mfCreate(cls, procName) : nullptr;
    if (!proc)
    {
        EfWarning(nullptr, "unknown procedure class (%s) in Procedure Effector (skipping)!\n", name);
        return;
    }
    proc->mfLoad(text);
    TRACE_CATCH("CEffector::mfCompileTexProcedure")
}

void CEffector::mfCompileNorvaMap(SEffector*, char*)
{
    // Surface data is read only in the all-images mode, which no host sets.
}

EfHWSectionCompiler gpfEfCompileHWSection = nullptr;

void* CEffector::mfCompileHW(SEffector* ef, char* text)
{
    // Hardware sections are accepted only while the current folder is 1; elsewhere the section is
    // reported and yields null, so mfCompile adds nothing.
    if (mnCurFolder != 1)
    {
        EfWarning(nullptr, "Hardware section not allowed for Effector '%s'\n", ef->msName);
        return nullptr;
    }
    // The draw routine is chosen before the section is compiled, so it stays set even when no
    // section compiler is installed or the compiler answers null.
    if (gpRenderer)
        ef->mpDrawRoutine = (void*)gpRenderer->mfGetDrawRoutine(6);
    return gpfEfCompileHWSection && text ? gpfEfCompileHWSection(ef, text) : nullptr;
}

// ---------------------------------------------------------------- body

SEffector* gpEfCompiling = nullptr;

namespace
{
// Makes an effector the one being compiled for the life of a compile.
struct SCompiling
{
    // The previous effector is kept and put back by the destructor, so a compile started inside
    // another one leaves the outer effector current, on an early return too.
    SEffector* mpSaved;
    explicit SCompiling(SEffector* ef) : mpSaved(gpEfCompiling) { gpEfCompiling = ef; }
    ~SCompiling() { gpEfCompiling = mpSaved; }
};
}

// Compiles a body into an effector the caller supplies and returns that same effector. Sections it
// cannot use are reported or dropped, and the result is not null even if nothing in the body was
// usable.
SEffector* CEffector::mfCompile(SEffector* ef, char* body)
{
    TRACE_TRY
    SCompiling compiling(ef);
    static const STokenDesc table[] = {
        { 1, "Params" }, { 3, "Flare" }, { 2, "Layer" }, { 4, "SunFlares" }, { 5, "CurFlare" },
        { 11, "NorvaMap" }, { 6, "ClientEffect" }, { 7, "Orient" }, { 9, "TexProcedure" },
        { 8, "LightStyle" }, { 10, "DeclareMaterial" }, { 12, "DeclareLightMaterial" }, { 13, "HW" },
        { 0, nullptr } };
    gbSkyBoxGiven = 0;
    int layers = 0;
    char* p = body;
    char* name;
    char* value;
    int id;
    while (p && (id = EfNextItem(&p, table, &name, &value)) > 0)
    {
        switch (id)
        {
        case 1: if (value) mfCompileParams(ef, value); break;
        case 3: if (value) mfCompileFlare(ef, value); break;
        case 2:
        {
            if (!value)
                break;
            // Remembers how many passes there were, so that whatever a failing layer appended can
            // be removed again.
            int before = ef->mPasses.mnUse;
            if (mfCompileLayer(ef, layers, value, nullptr))
            {
                SEfPass& pass = ef->mPasses.mpData[layers];
                // Later layers are expected to blend over layer 0, so one without blend factors or
                // with depth writes gets a warning, though it is kept. Bump effectors are exempt.
                if (layers > 0 && !(ef->mnFlags & EF_BUMP))
                {
                    if (!(pass.mnBlend & (BS_SRCMASK | BS_DSTMASK)))
                        EfWarning(nullptr, "Effector '%s' has opaque maps defined after layer 0!!!\n", ef->msName);
                    if (pass.mnBlend & BS_DEPTHWRITE)
                        EfWarning(nullptr, "Effector '%s' has depthmask enabled after layer 0!!!\n", ef->msName);
                }
                // Only layers that compiled are counted, so the next layer is given the index of
                // the failed one. With three layers of which the second fails, the passes end up
                // at 0 and 1.
                layers++;
            }
            else
            {
                // Frees from the end, lowering the count before each call, so a freed pass is no
                // longer part of the array.
                while (ef->mPasses.mnUse > before)
                    EfFreePass(&ef->mPasses.mpData[--ef->mPasses.mnUse]);
            }
            break;
        }
        case 4: if (value) mfCompileSunFlares(ef, name, value); break;
        case 5:
        {
            const char* w = Word(name, value);
            if (Empty(w))
            {
                EfWarning(nullptr, "missing CurFlare name in Effector '%s' (skipping)!\n", ef->msName);
                break;
            }
            // Searches only the sets compiled so far, ignoring case, and the first of several with
            // the same name wins. The matching SunFlares section must therefore have been compiled
            // earlier.
            SSunFlareSet* found = nullptr;
            for (int i = 0; i < gSunFlareSets.Num() && !found; i++)
                if (!strcasecmp(gSunFlareSets[i]->msName, w))
                    found = gSunFlareSets[i];
            if (!found)
            {
                EfWarning(nullptr, "Can't find Global Flare '%s' in Effector '%s' (skipping)!\n", w, ef->msName);
                break;
            }
            // The choice is global and made at compile time: the last CurFlare compiled decides
            // the current set, while the state flag marks this effector.
            gpCurSunFlareSet = found;
            ef->mnStateFlags |= EFS_CURFLARE;
            break;
        }
        case 11: mfCompileNorvaMap(ef, value); break;
        case 6: mfClEfCompile(ef, name, value); break;
        case 7: mfCompileOrient(ef, name, value); break;
        case 9: mfCompileTexProcedure(ef, name, value); break;
        case 8: mfCompileLightStyle(ef, name, value); break;
        case 10: mfCompileMaterial(ef, name, value); break;
        case 12: mfCompileDeclareLightMaterial(ef, name, value); break;
        case 13:
            // A section that compiles to nothing is left out, so the array holds no null entries
            // from here.
            if (void* hw = mfCompileHW(ef, value))
                ef->mHWSections.mfAddElem((SHWSection*)hw);
            break;
        }
    }
    if (gbSkyBoxGiven)
        ef->mnFlags |= EF_SKY;
    // Derived after the walk because Params may come after the layers. A sky or fog-only effector
    // counts as having layers even when it defines none.
    if (layers || (ef->mnFlags & (EF_SKY | EF_FOGONLY)))
        ef->mnFlags |= EF_LAYERS;
    // Runs last, since it has to see the passes, deforms and flags complete.
    mfPrepare(ef);
    return ef;
    TRACE_CATCH("CEffector::mfCompile")
}
