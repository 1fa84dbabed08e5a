// The texture table: names and slots, the used-names list, the default
// textures, the restore after a re-open, filters, unit selection, binding,
// texture environments, layer binds, the texture slots and GL error names.
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/DrawGL_dll/GLLight.h"
#include "RenderDll/DrawGL_dll/GLNormalMap.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "RenderDll/Common/TexLayer.h"
#include "RenderDll/Common/UsedTextures.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/DrawGL_dll/GLVariables.h"
#include "Shared/Basic/FileUtil.h"
#include "Shared/Basic/NFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

// Keeps the table of texture records and the cached GL state used to draw with them. Names are
// normalised and looked up here; loaders fill the record they get back, and a record's slot and GL
// name stay with it through a re-open, when mfRestoreTextures loads the textures again. Layers
// bind in a fixed order: unit, texture, coordinate generation, then environment. Unit, generation
// and environment are remembered to skip repeated GL calls, so they must be changed through the
// functions here or the remembered values go stale.
STexPic* gpTextures[MAX_TEXTURES];
// One past the highest slot counted, not the number of loaded textures. Slots below it can be null
// or unloaded, which the loops over the table have to test.
int      gnTextures = 0;
// While nonzero, GL_TextureInfoForName does not log the names it is asked for.
int      gnTexNameLogOff = 0;

// ---------------------------------------------------------------- names

STexPic* GL_NewTexPic()
{
    STexPic* tp = static_cast<STexPic*>(gpMalloc->Malloc(sizeof(STexPic), "new STexPic"));
    // Zeroed memory makes the buffer pointers null, so code that deletes or tests them works on a
    // fresh record.
    memset(tp, 0, sizeof *tp);
    tp->mnReserved = -1;
    return tp;
}

// Copies text into a fixed field, cut with a warning when it does not fit.
static void PutField(char* field, size_t size, const char* text, const char* what)
{
    // One byte goes to the terminator, so a 64-byte field takes 63 characters. snprintf does the
    // cutting and terminates the result.
    if (strlen(text) >= size)
        gpSystem->mfPrintf(3, "Texture %s cut to %d characters: '%s'\n", what, (int)size - 1, text);
    snprintf(field, size, "%s", text);
}

// Full name, group and short name of a requested name. The group is given
// whole (the pack path is built from it); the fields cut it.
struct SNormName
{
    char full[1024];
    char group[1024];
    // Points into full, so a copied SNormName would still refer to the original's buffer. Pass it
    // by reference.
    const char* shortName;
};

// Splits at the first backslash: "T00/notex" gives the full name T00\notex, group T00 and short
// name notex, while a\b\c gives group a and short name b\c. Leading backslashes are passed over
// for the split but stay in the full name.
static void NormaliseName(const char* name, SNormName& n)
{
    char stripped[1024];
    snprintf(stripped, sizeof stripped, "%s", name);
    StripExtension(stripped, n.full);
    ToBackSlashes(n.full, n.full);
    const char* p = n.full;
    while (*p == '\\')
        p++;
    const char* slash = strchr(p, '\\');
    if (slash)
    {
        snprintf(n.group, sizeof n.group, "%.*s", (int)(slash - p), p);
        n.shortName = slash + 1;
    }
    else
    {
        n.group[0] = 0;
        n.shortName = p;
    }
}

// ---------------------------------------------------------------- lookup

static void UseSlot(int slot, const SNormName& n, int type)
{
    // A reference to the table entry, so a record allocated here lands in the table at once.
    STexPic*& tp = gpTextures[slot];
    // An existing record is refilled, not replaced: pointers to it stay valid but now mean the new
    // texture. Flags, sizes, GL name and buffers keep their old values until a caller sets them.
    if (!tp)
        tp = GL_NewTexPic();
    PutField(tp->msShortName, sizeof tp->msShortName, n.shortName, "name");
    PutField(tp->msName, sizeof tp->msName, n.full, "name");
    PutField(tp->msGroup, sizeof tp->msGroup, n.group, "group");
    tp->mnType = type;
    tp->mnIndex = slot;
    tp->mbLoaded = 0;
}

// Finds or takes the record for a name. An index of 0 or more demands that slot; a negative one
// searches by name and then for a free slot. The record comes back unloaded unless it was loaded
// before, and a slot taken at the end by the search is not yet counted in gnTextures. defPath, if
// given, receives the pack path.
STexPic* GL_TextureInfoForName(const char* name, int index, int type, char* defPath)
{
    if (!name)
        gpSystem->mfFatal("GL_TextureInfoForName: NULL name");
    SNormName n;
    NormaliseName(name, n);
    if (CV_r_LogUsedTextures.mnValue && !gnTexNameLogOff)
        LogUsedTextureName(name);

    // The lookup key is the name as the record stores it.
    char key[64];
    // Without the same cut, a name longer than the field would never match its own record.
    snprintf(key, sizeof key, "%s", n.full);

    const char* rel = n.full;
    while (*rel == '\\')
        rel++;
    bool inside = NPathInsideFolder(rel) != 0;
    if (defPath)
    {
        // Emptied first, so a caller reads an empty path as no pack: the name has no group, the
        // folder check turned it down, or the path could not be made.
        defPath[0] = 0;
        if (n.group[0] && inside)
        {
            char group[1024 + 8];
            // The eight spare bytes leave room for the extension after a group of full length. The
            // group names the pack, so T00\notex is sought in the T00 pack under the textures
            // path.
            snprintf(group, sizeof group, "%s", n.group);
            AddDefaultExtension(group, ".ntx", true);
            char path[2048];
            if (gpSystem->mfMakePath(group, gServices.szTexturesPath, path, sizeof path) >= 0)
            {
                ToBackSlashes(path, path);
                snprintf(defPath, TEX_PATH_SIZE, "%s", path);
            }
        }
    }

    if (index >= 0)
    {
        if (index >= MAX_TEXTURES)
            gpSystem->mfFatal("Error texture number for '%s'\n", n.full);
        STexPic* tp = gpTextures[index];
        if (!tp || !tp->mbLoaded)
        {
            // The slot counts from now on: a loader that looks the name up
            // again (an image file in place of a pack entry) finds this
            // record instead of taking another slot.
            if (gnTextures <= index)
                gnTextures = index + 1;
            UseSlot(index, n, type);
            return gpTextures[index];
        }
        // A loaded slot is handed back only to its own name, whatever type is asked for. Another
        // name there is fatal, since overwriting it would change a texture in use.
        if (!strcasecmp(tp->msName, key))
            return tp;
        gpSystem->mfFatal("Error custom texture definition for '%s'\n", n.full);
    }

    for (int i = 0; i < gnTextures; i++)
    {
        STexPic* tp = gpTextures[i];
        if (!tp || strcasecmp(tp->msName, key))
            continue;
        // An unloaded record of this name is taken again, persistent or not, which returns a
        // reserved texture to its old slot.
        if (!tp->mbLoaded)
        {
            UseSlot(i, n, type);
            return tp;
        }
        // A loaded record must also have the same type, so one name can hold several records of
        // different types.
        if (tp->mnType == type)
            return tp;
    }

    // The end of the table is used only if no earlier slot is free. An unloaded persistent record
    // does not count as free, which keeps its slot for its own name.
    int slot = gnTextures;
    for (int i = 0; i < gnTextures; i++)
    {
        STexPic* tp = gpTextures[i];
        if (!tp || (!tp->mbLoaded && !(tp->mnFlags & FT_PERSISTENT)))
        {
            slot = i;
            break;
        }
    }
    if (slot >= MAX_TEXTURES)
        gpSystem->mfFatal("GL_TextureInfoForName: too many textures");
    UseSlot(slot, n, type);
    return gpTextures[slot];
}

// The lightmap builder and the video surface register GL textures they
// created themselves.
STexPic* CLight::mfBuildTexImage(const char* name, int width, int height, unsigned glName)
{
    // A loaded record of this name is returned as it stands, and the size and GL name passed in
    // are then ignored.
    for (int i = 0; i < gnTextures; i++)
    {
        STexPic* tp = gpTextures[i];
        if (tp && !strcasecmp(tp->msName, name))
        {
            if (tp->mbLoaded)
                return tp;
            break;
        }
    }
    int slot = gnTextures;
    for (int i = 0; i < gnTextures; i++)
        if (!gpTextures[i] || !gpTextures[i]->mbLoaded)
        {
            slot = i;
            break;
        }
    if (slot >= MAX_TEXTURES)
        gpSystem->mfFatal("CLight::mfBuildTexImage: too many textures");
    STexPic*& tp = gpTextures[slot];
    if (!tp)
        tp = static_cast<STexPic*>(gpMalloc->Malloc(sizeof(STexPic), "new STexPic"));
    // The whole record is cleared, so flags and sizes of the slot's earlier texture do not carry
    // over.
    memset(tp, 0, sizeof *tp);
    tp->mnReserved = -1;
    tp->mbLoaded = 1;
    tp->mnIndex = slot;
    PutField(tp->msShortName, sizeof tp->msShortName, name, "name");
    PutField(tp->msName, sizeof tp->msName, name, "name");
    // The nine-character prefix marks a lightmap. The flag keeps mfSetTextureFilter away from it
    // and makes mfRestoreTextures rebuild it from world data instead of a file.
    tp->mnFlags = !strncmp(name, "$lightmap", 9) ? FT_LIGHTMAP : 0;
    tp->mnWidth = tp->mnSrcWidth = width;
    tp->mnHeight = tp->mnSrcHeight = height;
    tp->mnSrcFormat = TSF_RGBA;
    tp->mnGLName = glName;
    if (slot == gnTextures)
        gnTextures++;
    return tp;
}

// ---------------------------------------------------------------- defaults and restore

void CRender3DOpenGL::mfLoadDefaultTextures()
{
    // FT_PERSISTENT keeps these slots from being given to other names while they are unloaded.
    mpNoTex = GL_LoadTexture("T00/notex", FT_PERSISTENT, 0, 0, -1, 0);
    mpWhiteTex = GL_LoadTexture("T00/white", FT_PERSISTENT, 0, 0, -1, 0);
    mpLensDotTex = GL_LoadTexture("Lens/dot_r", 0x104000, 0, 0, -1, 0);

    enum { FW = 256, FH = 32 };
    uint8_t* image = static_cast<uint8_t*>(gpMalloc->Malloc(FW * FH * 4, "malloc"));
    for (int y = 0; y < FH; y++)
        for (int x = 0; x < FW; x++)
        {
            // The factors are 1/256 and 1/32, and the half puts the sample at the texel centre: s
            // runs from 0.5/256 to 255.5/256.
            float s = (x + 0.5f) * 0.00390625f;
            float t = (y + 0.5f) * 0.03125f;
            uint8_t* p = image + (y * FW + x) * 4;
            p[0] = p[1] = p[2] = 255;
            // Colour is plain white and only alpha carries the ramp. The cast cuts the fraction,
            // so a ramp value of 0.5 gives 127.
            p[3] = (uint8_t)(int)(EvalFogRamp(s, t) * 255.0f);
        }
    mpFogTex = GL_CreateTexture("T00/fog", FW, FH, 0x104007, image, 101, 0, nullptr, 0);
    gpMalloc->Free(image);
}

// Loads the saved textures again into their old slots and under their old GL names, so that
// pointers and names held elsewhere stay good. Without a saved count it does nothing.
void CRender3DOpenGL::mfRestoreTextures()
{
    if (!gnSavedTextures)
        return;
    int count = gnSavedTextures < MAX_TEXTURES ? gnSavedTextures : MAX_TEXTURES;
    struct SSaved
    {
        char     msName[64];
        uint32_t mnFlags;
        uint32_t mnGLName;
        int      mnType;
    };
    // Names, flags, GL names and types are copied out first, because the loading below rewrites
    // the same records.
    SSaved* saved = static_cast<SSaved*>(gpMalloc->Malloc(sizeof(SSaved) * MAX_TEXTURES, "malloc"));
    memset(saved, 0, sizeof(SSaved) * MAX_TEXTURES);
    for (int i = 0; i < count; i++)
        if (STexPic* tp = gpTextures[i])
        {
            snprintf(saved[i].msName, sizeof saved[i].msName, "%s", tp->msName);
            saved[i].mnFlags = tp->mnFlags & ~(uint32_t)FT_STYLED;
            saved[i].mnGLName = tp->mnGLName;
            saved[i].mnType = tp->mnType;
        }
    // The count starts again from 0 and grows as slots are filled. Passing i as the index keeps
    // each texture in its old place even when slots before it are empty.
    gnTextures = 0;
    for (int i = 0; i < count; i++)
    {
        const SSaved& s = saved[i];
        if (!s.msName[0])
            continue;
        if (s.mnFlags & FT_PALETTED)
            GL_LoadPalettedTexture(s.msName, s.mnFlags, s.mnType, s.mnGLName, i);
        else if (!(s.mnFlags & FT_LIGHTMAP))
            GL_LoadTexture(s.msName, s.mnFlags, s.mnType, s.mnGLName, i, 0);
        else
        {
            // A lightmap has no file to load, so only its record is rebuilt here; the pixels
            // follow once all records are in place.
            STexPic*& tp = gpTextures[i];
            if (!tp)
                tp = GL_NewTexPic();
            snprintf(tp->msName, sizeof tp->msName, "%s", s.msName);
            snprintf(tp->msShortName, sizeof tp->msShortName, "%s", s.msName);
            tp->msGroup[0] = 0;
            tp->mnFlags = FT_LIGHTMAP;
            tp->mnGLName = s.mnGLName;
            tp->mbLoaded = 1;
            tp->mnIndex = i;
            if (gnTextures < i + 1)
                gnTextures = i + 1;
        }
    }
    // The lightmap pixels come back from the world's static blocks.
    if (gpLight)
    {
        // The counter is put back after the upload. The loop starts from the value gnLightmaps has
        // after mfStartUpload, not from this one.
        int counter = gnLightmaps;
        gpLight->mfStartUpload(gpCurWorld);
        int lightmaps = gnLightmaps;
        const unsigned char* data = WorldLightmapData(gpCurWorld);
        for (int i = 0; i < count; i++)
        {
            // Palette textures were handled by their own loader above, even if they also carry the
            // lightmap flag.
            if (!saved[i].msName[0] || !(saved[i].mnFlags & FT_LIGHTMAP) || (saved[i].mnFlags & FT_PALETTED))
                continue;
            if (!gpCurWorld || !data || lightmaps >= WorldLightmapCount(gpCurWorld))
                break;
            // Lightmaps are numbered in slot order, and that number gives both the GL name and the
            // place in data. One map is 128 x 128 = 16384 texels, so at 4 bytes per texel number 2
            // starts at byte 131072.
            GL_BindTexture(LIGHTMAP_NAME_BASE + lightmaps);
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 128, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         data + (size_t)lightmaps * (size_t)gnLightmapTexelSize * 16384);
            lightmaps++;
        }
        gpLight->mfEndUpload();
        gnLightmaps = counter;
    }
    gpMalloc->Free(saved);
    // A second call finds nothing to restore until a new count has been saved.
    gnSavedTextures = 0;
}

// ---------------------------------------------------------------- filters

void CRender3DOpenGL::mfSetTextureFilter(const char* name)
{
    // Enlarging never reads smaller levels, so the magnification filter is just the nearest or
    // linear half of each mode.
    static const struct { const char* name; GLint min, mag; } filters[] =
    {
        { "GL_NEAREST", GL_NEAREST, GL_NEAREST },
        { "GL_LINEAR", GL_LINEAR, GL_LINEAR },
        { "GL_NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST },
        { "GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR },
        { "GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST },
        { "GL_LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR },
    };
    for (const auto& f : filters)
    {
        // A null name matches nothing and ends in the message below, with the filters unchanged.
        if (!name || strcasecmp(f.name, name))
            continue;
        // Remembered for textures created later; the loop then changes those already loaded.
        mGLC.mnMinFilter = f.min;
        mGLC.mnMagFilter = f.mag;
        for (int i = 0; i < gnTextures; i++)
        {
            STexPic* tp = gpTextures[i];
            // Textures flagged linear and lightmaps keep the plain linear filter they were given,
            // which needs no smaller levels.
            if (!tp || !tp->mbLoaded || (tp->mnFlags & (FT_LINEAR | FT_LIGHTMAP)))
                continue;
            GL_BindTexture(tp->mnGLName);
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLfloat)f.min);
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLfloat)f.mag);
            if (mnDeviceFlags & RFT_ANISOTROPIC)
                glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                                CV_r_Texture_Filter_Anisotropic.mnValue ? 2.0f : 1.0f);
        }
        return;
    }
    gpSystem->mfPrintf(3, "Bad texture filter name <%s>\n", name ? name : "");
}

// ---------------------------------------------------------------- units and binds

void GL_BindTexture(unsigned name)
{
    if (gpRendererGL)
        gpRendererGL->mfBindGLTexture((int)name);
}

// Selects unit 0 or 1, any nonzero value meaning 1, and skips the call when that unit is already
// current. Calling glActiveTextureARB directly would leave mnCurTMU wrong and make a later switch
// be skipped.
void GL_SelectTMU(int unit)
{
    CRender3DOpenGL* r = gpRendererGL;
    if (!r || !glActiveTextureARB)
        return;
    unit = unit ? 1 : 0;
    if (unit == r->mGLC.mnCurTMU)
        return;
    r->mGLC.mnCurTMU = unit;
    GLenum tmu = unit ? GL_TEXTURE1_ARB : GL_TEXTURE0_ARB;
    glActiveTextureARB(tmu);
    // The client unit moves along, so texture coordinate arrays set afterwards belong to the same
    // unit.
    if (glClientActiveTextureARB)
        glClientActiveTextureARB(tmu);
}

// Turning the unit on leaves unit 1 selected for the caller to set up; turning it off goes back to
// unit 0.
void GL_EnableSecondTMU(int on)
{
    CRender3DOpenGL* r = gpRendererGL;
    if (!r || !(r->mnDeviceFlags & RFT_MULTITEXTURE))
        return;
    GL_SelectTMU(1);
    if (on)
    {
        glEnable(GL_TEXTURE_2D);
        return;
    }
    // Both disables act on the selected unit, so they must come before the return to unit 0, or
    // they would switch off the first texture instead.
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    GL_SelectTMU(0);
}

// Programs the active unit to compute s0 * s1 + s2 * s3 for colour, each source passed through its
// operand. This is the GL_ADD form of the NV combine4 extension.
static void Combine4(GLenum s0, GLenum o0, GLenum s1, GLenum o1, GLenum s2, GLenum o2, GLenum s3, GLenum o3)
{
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE4_NV);
    glTexEnvf(GL_TEXTURE_ENV, GL_COMBINE_RGB_EXT, GL_ADD);
    glTexEnvf(GL_TEXTURE_ENV, GL_SOURCE0_RGB_EXT, (GLfloat)s0);
    glTexEnvf(GL_TEXTURE_ENV, GL_OPERAND0_RGB_EXT, (GLfloat)o0);
    glTexEnvf(GL_TEXTURE_ENV, GL_SOURCE1_RGB_EXT, (GLfloat)s1);
    glTexEnvf(GL_TEXTURE_ENV, GL_OPERAND1_RGB_EXT, (GLfloat)o1);
    glTexEnvf(GL_TEXTURE_ENV, GL_SOURCE2_RGB_EXT, (GLfloat)s2);
    glTexEnvf(GL_TEXTURE_ENV, GL_OPERAND2_RGB_EXT, (GLfloat)o2);
    glTexEnvf(GL_TEXTURE_ENV, GL_SOURCE3_RGB_NV, (GLfloat)s3);
    glTexEnvf(GL_TEXTURE_ENV, GL_OPERAND3_RGB_NV, (GLfloat)o3);
}

// The remembered mode belongs to the unit passed in, but GL changes the active one, so unit must
// be the unit currently selected, as mfBindTexture makes sure.
void CRender3DOpenGL::mfSetTexEnv(unsigned char mode, int unit)
{
    // sizeof serves as the number of units, which holds only while an entry of mTexEnvMode is one
    // byte.
    if (unit < 0 || unit >= (int)sizeof mTexEnvMode || mTexEnvMode[unit] == mode)
        return;
    switch (mode)
    {
    case 0:
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        break;
    // Texture * alpha + vertex colour * (1 - alpha), with the vertex alpha: 1 shows the texture, 0
    // the plain vertex colour.
    case 4:
        Combine4(GL_TEXTURE, GL_SRC_COLOR, GL_PRIMARY_COLOR_EXT, GL_SRC_ALPHA, GL_PRIMARY_COLOR_EXT, GL_SRC_COLOR,
                 GL_PRIMARY_COLOR_EXT, GL_ONE_MINUS_SRC_ALPHA);
        break;
    // Texture 0 * texture 1 + vertex colour * (1 - texture 1), channel by channel. Both units are
    // read by number, so both textures must be bound.
    case 5:
        Combine4(GL_TEXTURE0_ARB, GL_SRC_COLOR, GL_TEXTURE1_ARB, GL_SRC_COLOR, GL_PRIMARY_COLOR_EXT, GL_SRC_COLOR,
                 GL_TEXTURE1_ARB, GL_ONE_MINUS_SRC_COLOR);
        break;
    case 6:
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
        break;
    default:
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        break;
    }
    mTexEnvMode[unit] = mode;
}

// ---------------------------------------------------------------- layers

static void SetTexGen(CRender3DOpenGL* r, int kind)
{
    // Reflection and emboss maps need their extensions; a script that asks
    // for them elsewhere gets no generation rather than a GL error.
    static int warned = 0;
    // Kind 7 means no generation. A kind the device lacks is turned into 7 before the comparison
    // below, so the remembered mode is the one really set.
    if ((kind == 8 && !(r->mnDeviceFlags & RFT_TEXGEN_REFLECT)) ||
        (kind == 9 && !(r->mnDeviceFlags & RFT_TEXGEN_EMBOSS)))
    {
        // One mark serves both kinds, so the message appears once per run, for whichever fails
        // first.
        if (!warned)
            gpSystem->mfPrintf(3, "Texture coordinate generation %d not supported, switched off\n", kind);
        warned = 1;
        kind = 7;
    }
    int unit = r->mGLC.mnCurTMU;
    if (r->mTexGenMode[unit] == kind)
        return;
    r->mTexGenMode[unit] = (uint8_t)kind;
    switch (kind)
    {
    case 8:
    case 9:
    {
        GLint mode = kind == 8 ? GL_REFLECTION_MAP_NV : GL_EMBOSS_MAP_NV;
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, mode);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, mode);
        glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, mode);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glEnable(GL_TEXTURE_GEN_R);
        break;
    }
    // A sphere map yields only S and T. R is switched off because a reflection or emboss layer may
    // have left it on.
    case 10:
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glDisable(GL_TEXTURE_GEN_R);
        break;
    default:
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glDisable(GL_TEXTURE_GEN_R);
        break;
    }
}

// A negative unit means the current one stays. The renderer is not tested here, so callers check
// it first.
static void SelectLayerUnit(int unit)
{
    CRender3DOpenGL* r = gpRendererGL;
    if (unit >= 0 && glActiveTextureARB && unit != r->mGLC.mnCurTMU)
        GL_SelectTMU(unit);
}

// Returns 1 when the layer is set up, 0 without a renderer or a texture. In the latter case the
// unit has already been switched.
int STexLayer::mfBindTexture(unsigned, int unit)
{
    CRender3DOpenGL* r = gpRendererGL;
    if (!r)
        return 0;
    SelectLayerUnit(unit);
    if (!mpTexPic)
        return 0;
    // A procedure takes the place of the plain bind. Otherwise, with binding switched off for
    // testing speed, ordinary textures are replaced by the GL name of slot 0, while lightmaps and
    // persistent textures are still bound.
    if (mpProcedure && CV_r_TexProcedures.mnValue)
        mpProcedure->mfSetTexture((double)gAppTime, this, -1);
    else if (CV_r_NoBindTextures.mnValue && !(mpTexPic->mnFlags & (FT_LIGHTMAP | FT_PERSISTENT)))
        GL_BindTexture(TEXTURE_NAME_BASE);
    else
        GL_BindTexture(mpTexPic->mnGLName);
    // Values below 7 leave coordinate generation as it is, so a layer that needs it off has to say
    // 7 or follow mfResetTexGen.
    if (mnTexGen >= 7)
        SetTexGen(r, mnTexGen);
    r->mfSetTexEnv(mnEnvMode, r->mGLC.mnCurTMU);
    return 1;
}

// Undoes what mfBindTexture set for a layer with generation, on the given unit. The remembered
// mode is set to 7 together with the disables, so SetTexGen does not skip the next request for the
// same kind.
int STexLayer::mfResetTexGen(int unit)
{
    CRender3DOpenGL* r = gpRendererGL;
    if (!r)
        return 1;
    SelectLayerUnit(unit);
    int cur = r->mGLC.mnCurTMU;
    if (mnTexGen >= 7 && r->mTexGenMode[cur] != 7)
    {
        r->mTexGenMode[cur] = 7;
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glDisable(GL_TEXTURE_GEN_R);
    }
    return 1;
}

// Binds this layer's texture as a normal map. When first has a procedure and refresh is set, the
// procedure's data are used as heights, and kind 160 makes mfUpdateTexture rebuild the map from
// them, binding it on the way.
int STexLayer::mfBindNormalMap(STexLayer* first, int refresh)
{
    CRender3DOpenGL* r = gpRendererGL;
    if (!r || !mpTexPic)
        return 1;
    if (first && first->mpProcedure && refresh)
        r->mfUpdateTexture(mpTexPic, first->mpProcedure->mpData, first->mpProcedure->mnUSize,
                           first->mpProcedure->mnVSize, 0, 160, 0);
    else
        GL_BindTexture(mpTexPic->mnGLName);
    return 1;
}

// ---------------------------------------------------------------- texture slots

STexPic* CRender3DOpenGL::mfLoadTexture(const char* name, int flags, int callerWord, int type)
{
    return GL_LoadTexture(name, (uint32_t)flags, type, 0, -1, callerWord);
}

// Uploads pixels under another GL name with the flags of tp, which is only borrowed. A glName of 0
// falls back to the record's own name.
int CRender3DOpenGL::mfCreateTextureLike(int glName, int width, int height, STexPic* tp, unsigned char* data,
                                         int size)
{
    if (!tp)
        return 0;
    int w = tp->mnWidth, h = tp->mnHeight, ds = tp->mnDataSize;
    // The new size is set before the call because steps such as GL_ExtractChannel read it from the
    // record. Size and data length are put back afterwards, so tp describes its own texture again.
    tp->mnWidth = width;
    tp->mnHeight = height;
    STexPic* res = GL_CreateTexture(nullptr, width, height, tp->mnFlags, data, tp->mnCallerWord, size, tp,
                                    (uint32_t)glName);
    tp->mnWidth = w;
    tp->mnHeight = h;
    tp->mnDataSize = ds;
    return res ? 1 : 0;
}

STexPic* CRender3DOpenGL::mfLoadTextureEx(const char* name, int flags, int glName, int, int type)
{
    return GL_LoadPalettedTexture(name, (uint32_t)flags, type, (uint32_t)glName, -1);
}

void CRender3DOpenGL::mfUploadTexture(int glName, unsigned char* data, int width, int height, int, int)
{
    GL_BindTexture((unsigned)glName);
    // The smaller levels are refilled only with a world loaded and the variable set. They are
    // halved inside data, which the caller must then fill again before reuse.
    if (CV_gl_MipProcedures.mnValue && gpCurWorld)
        GL_UpdateMipmaps(data, width, height);
    else
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, gnTexUploadFormat, GL_UNSIGNED_BYTE, data);
}

// Refills an existing texture from a height map, from indices or from RGBA texels, and leaves it
// bound. Returns 0 only for a null record.
int CRender3DOpenGL::mfUpdateTexture(STexPic* tp, unsigned char* data, int width, int height, int, int kind,
                                     int indexed)
{
    if (!tp)
        return 0;
    GL_BindTexture(tp->mnGLName);
    if (kind == 160)
    {
        // The data are a height map: its normal map replaces the texels.
        nmUploadHeightMap(data, width, height, width, height, 4.0f, CV_gl_MipProcedures.mnValue ? 0 : 3, 1);
        return 1;
    }
    if (indexed)
    {
        bool mips = CV_gl_MipProcedures.mnValue && !(tp->mnFlags & FT_NOMIPS) && gpCurWorld;
        if (!(mnDeviceFlags & RFT_PALETTED))
        {
            // Without indexed textures the indices go through the palette.
            if (!tp->mpPalette || width <= 0 || height <= 0)
                return 1;
            // The indices are turned into RGBA in a buffer of their own, so data is not changed on
            // this path.
            size_t n = (size_t)width * (size_t)height;
            uint8_t* rgba = static_cast<uint8_t*>(gpMalloc->Malloc(n * 4, "malloc"));
            for (size_t i = 0; i < n; i++)
                memcpy(rgba + i * 4, tp->mpPalette + data[i] * 4, 4);
            if (mips)
                GL_UpdateMipmaps(rgba, width, height);
            else
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, gnTexUploadFormat, GL_UNSIGNED_BYTE, rgba);
            gpMalloc->Free(rgba);
        }
        else if (mips)
        {
            // The levels take their size from the record, not from width and height, and data is
            // reduced in place. The smaller ones are averaged only if the record has its index
            // tables.
            GL_UploadPaletted(GL_TEXTURE_2D, tp, data, 1);
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLfloat)mGLC.mnMinFilter);
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLfloat)mGLC.mnMagFilter);
            return 1;
        }
        else
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, data);
        // Only level 0 was refilled, so the filter is set to one that does not read the smaller
        // levels, which would still show older texels.
        if (!mips)
        {
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
        return 1;
    }
    if (CV_gl_MipProcedures.mnValue && gpCurWorld)
        GL_UpdateMipmaps(data, width, height);
    else
    {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, gnTexUploadFormat, GL_UNSIGNED_BYTE, data);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    return 1;
}

int CRender3DOpenGL::mfSetTexture(int glName, int)
{
    GL_BindTexture((unsigned)glName);
    return 0;
}

STexPic* CRender3DOpenGL::mfCreateTexture(const char* name, int width, int height, int flags, unsigned char* data,
                                          int unused)
{
    return GL_CreateTexture(name, width, height, (uint32_t)flags, data, unused, 0, nullptr, 0);
}

// Binds each loaded texture that is not persistent and does nothing more with it; the last one
// stays bound. The result also counts empty and unloaded slots.
int CRender3DOpenGL::mfPrecacheTextures()
{
    for (int i = 0; i < gnTextures; i++)
    {
        STexPic* tp = gpTextures[i];
        if (tp && tp->mbLoaded && !(tp->mnFlags & FT_PERSISTENT))
            GL_BindTexture(tp->mnGLName);
    }
    return gnTextures;
}

int CRender3DOpenGL::mfPrintTextureStats()
{
    int copies = 0;
    // The copies are counted up to the first empty entry, so those behind a gap are left out.
    for (int i = FIRST_CLONE_EFFECTOR; i < MAX_EF_SLOTS && gpEffectorTable && gpEffectorTable[i]; i++)
        copies++;
    char line[128];
    const char* fmts[3] = { "Used %d Total Textures\n", "Used %d Total Effectors\n",
                            "Used %d Total Copy Effectors\n\n" };
    int values[3] = { gnTextures, gnEffectors, copies };
    for (int i = 0; i < 3; i++)
    {
        // The text position is set again for each line, so that all three begin in the same
        // column.
        if (gServices.pTextX)
            *gServices.pTextX = 4;
        snprintf(line, sizeof line, fmts[i], values[i]);
        mfDrawText(line, 3, -1, 1);
    }
    return 0;
}

// Gives a fixed string for the known GL codes and null for others, which a caller must test before
// printing.
const char* CRender3DOpenGL::mfGetErrorName(unsigned code)
{
    switch (code)
    {
    case 0:                     return "no error";
    case GL_INVALID_ENUM:       return "invalid enum";
    case GL_INVALID_VALUE:      return "invalid value";
    case GL_INVALID_OPERATION:  return "invalid operation";
    case GL_STACK_OVERFLOW:     return "stack overflow";
    case GL_STACK_UNDERFLOW:    return "stack underflow";
    case GL_OUT_OF_MEMORY:      return "out of memory";
    }
    return nullptr;
}
