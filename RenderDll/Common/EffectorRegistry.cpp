// The effector system: scans the script folders, indexes every body by
// name, compiles bodies on first request, makes substitutes, clones and
// frees effectors and builds the system effectors.
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/Common/Effector.h"
#include "Engine/App/EngineServices.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/ImageFile.h"
#include "RenderDll/Common/LightMaterial.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "Shared/Basic/FileUtil.h"
#include "Shared/Basic/NFile.h"
#include "Shared/Basic/Names.h"
#include "Shared/Basic/Tokenizer.h"
#include "System/Win32/SystemDriver.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

// Reads whole script files into memory and records for each effector body just its file, offset
// and length. A request by name looks through the effector table first, then compiles the indexed
// body into a slot, or fills the slot with a one-pass substitute when no body exists. Ordinary
// effectors are counted by mnNormalCount, while clones are placed from mnFirstClone up. mfInit has
// to come first, since it allocates the table, scans, and then builds the system effectors from
// the index. mfClearAll frees the ordinary effectors but keeps table and texts. Shared statics
// hold the folder, file and body in work, and messages derive line numbers from them.
SEffector** gpEffectorTable = nullptr;
int         gnEffectors = 0;

SEffector* CEffector::mpDefault = nullptr;
SEffector* CEffector::mpStencilShadow = nullptr;
SEffector* CEffector::mpDefaultModel = nullptr;
SEfFolder  CEffector::mFolders[2];
int        CEffector::mnCurFolder = 0;
int        CEffector::mbInitialized = 0;
int        CEffector::mbSystemBuilt = 0;
int        CEffector::mnNormalCount = 0;
int        CEffector::mnFirstClone = FIRST_CLONE_EFFECTOR;
char       CEffector::msCurFile[256];
int        CEffector::mnCurBodyLine = 0;
const char* CEffector::mpCurBody = nullptr;

SOrient  gOrients[MAX_ORIENTS];
int      gnOrients = 0;
TArray<SSunFlareSet*> gSunFlareSets;
SSunFlareSet*         gpCurSunFlareSet = nullptr;
SLightning gLightning;
SSkyData   gSky;
SEffector* gpSkyEffector = nullptr;
SEffector* gpLightningEffector = nullptr;
float      gEfParams4[4];
int32_t    gEfParams6[4];
STexPic**  gpLevelLightmaps = nullptr;
int        gnLevelLightmaps = 0;

// Where the body being compiled lies: its file's text and the body's offset.
static const char* gpCurFileText;
static int         gnCurBodyOffset;
// Start of the item being compiled, inside the body copy.
const char*        gpEfItemAt;

// The ids are what WalkScript tests. It has no branch for 1, so a repeated ".StartScript" is
// passed over. The entry with the null name ends the table.
static const STokenDesc gScriptTable[] = {
    { 1, ".StartScript" }, { 2, ".EndScript" }, { 3, ".Effector" }, { 4, "Version" }, { 0, nullptr } };

// ---------------------------------------------------------------- messages

void EfPrintWhere()
{
    // All three pointers are needed to place an item; without them the message goes out with no
    // position.
    if (!gpCurFileText || !CEffector::mpCurBody || !gpEfItemAt)
        return;
    long at = gnCurBodyOffset + (long)(gpEfItemAt - CEffector::mpCurBody);
    int line = 1;
    for (long i = 0; i < at && gpCurFileText[i]; i++)
        if (gpCurFileText[i] == '\n')
            line++;
    gpSystem->mfPrintf(3, "  (%s, line %d)\n", CEffector::msCurFile, line);
}

void EfWarning(const char* at, const char* fmt, ...)
{
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    gpSystem->mfPrintf(3, "%s", text);
    // A given position must point into mpCurBody, and it stays set for later messages. Null keeps
    // the position of the item last noted.
    if (at)
        gpEfItemAt = at;
    EfPrintWhere();
}

// ---------------------------------------------------------------- records

void EfFreePass(SEfPass* pass)
{
    // Frees what the pass owns but not the pass itself, which lies by value in an array or inside
    // an SShadeLayer.
    if (pass->mpRGBWave)
        delete pass->mpRGBWave;
    if (pass->mpAlphaWave)
        delete pass->mpAlphaWave;
    pass->mpRGBWave = pass->mpAlphaWave = nullptr;
    for (int i = 0; i < pass->mLayers.mnUse; i++)
        STexLayer::mfDelete(pass->mLayers.mpData[i]);
    pass->mLayers.mfFree();
}

// Makes dst an independent copy. Its old contents are overwritten without being freed, so dst must
// own nothing when it comes in.
void EfCopyPass(const SEfPass* src, SEfPass* dst)
{
    memcpy((void*)dst, (const void*)src, sizeof *dst);
    if (src->mpRGBWave)
        dst->mpRGBWave = new SWaveForm(*src->mpRGBWave);
    if (src->mpAlphaWave)
        dst->mpAlphaWave = new SWaveForm(*src->mpAlphaWave);
    // After the byte copy the array header still points at the source's layers. It is reset
    // without freeing; otherwise mfAddElem would write into the source's storage and both passes
    // would later free it.
    dst->mLayers.mpData = nullptr;
    dst->mLayers.mnUse = dst->mLayers.mnMax = 0;
    for (int i = 0; i < src->mLayers.mnUse; i++)
    {
        STexLayer* l = STexLayer::mfNew();
        STexLayer::mfCopy(src->mLayers.mpData[i], l);
        dst->mLayers.mfAddElem(l);
    }
}

// Frees the section itself as well as its contents, so the caller has to drop its pointer
// afterwards. Either mpOwned may be null, as deleting null does nothing.
void EfFreeHWSection(SHWSection* hw)
{
    for (int i = 0; i < hw->mPasses.mnUse; i++)
    {
        SShadeLayer* sl = hw->mPasses.mpData[i];
        EfFreePass(&sl->mPass);
        delete sl->mpOwned;
        delete sl;
    }
    hw->mPasses.mfFree();
    delete hw->mpOwned;
    delete hw;
}

// Called explicitly by mfFree, which then returns the memory to gpMalloc. mpSurfaceRecord is just
// cleared here, not deleted.
SEffector::~SEffector()
{
    delete mpClientEffect;
    mpClientEffect = nullptr;
    for (int i = 0; i < mPasses.mnUse; i++)
        EfFreePass(&mPasses.mpData[i]);
    mPasses.mfFree();
    mDeforms.mfFree();
    for (int i = 0; i < mHWSections.mnUse; i++)
        EfFreeHWSection(mHWSections.mpData[i]);
    mHWSections.mfFree();
    mpSurfaceRecord = nullptr;
}

// Turns this effector into a deep copy of src. The target must be freshly allocated, because
// arrays it already held would be dropped without being freed. Name, type, lightmap and draw key
// come from the source, so a clone ends up with the source's mnType instead of 7.
void SEffector::mfCopyFrom(const SEffector* src)
{
    // The vtable stays; every field after it is copied, then what the source
    // owns is duplicated.
    int index = mnIndex;
    memcpy((char*)this + sizeof(void*), (const char*)src + sizeof(void*), sizeof(SEffector) - sizeof(void*));
    // The own index has to survive the copy: mfFree uses it to find the table slot to clear.
    mnIndex = index;
    mPasses.mpData = nullptr;
    mPasses.mnUse = mPasses.mnMax = 0;
    if (src->mPasses.mnUse)
    {
        // mfAdd makes room for all passes at once, and EfCopyPass then overwrites every byte of
        // each new element.
        mPasses.mfAdd(src->mPasses.mnUse);
        for (int i = 0; i < src->mPasses.mnUse; i++)
            EfCopyPass(&src->mPasses.mpData[i], &mPasses.mpData[i]);
    }
    mDeforms.mpData = nullptr;
    mDeforms.mnUse = mDeforms.mnMax = 0;
    if (src->mDeforms.mnUse)
    {
        mDeforms.mfAdd(src->mDeforms.mnUse);
        // Deforms are copied as plain bytes, and the destructor accordingly frees nothing but
        // their array.
        memcpy((void*)mDeforms.mpData, (const void*)src->mDeforms.mpData, sizeof(SDeform) * src->mDeforms.mnUse);
    }
    mHWSections.mpData = nullptr;
    mHWSections.mnUse = mHWSections.mnMax = 0;
    for (int i = 0; i < src->mHWSections.mnUse; i++)
    {
        const SHWSection* s = src->mHWSections.mpData[i];
        SHWSection* d = new SHWSection();
        for (int k = 0; k < s->mPasses.mnUse; k++)
        {
            SShadeLayer* sl = new SShadeLayer();
            EfCopyPass(&s->mPasses.mpData[k]->mPass, &sl->mPass);
            const SHWOwned* so = s->mPasses.mpData[k]->mpOwned;
            // Each copy gets its own mpOwned object, since EfFreeHWSection deletes it once per
            // section and once per shade layer.
            sl->mpOwned = so ? so->mfCopy() : nullptr;
            d->mPasses.mfAddElem(sl);
        }
        d->mpOwned = s->mpOwned ? s->mpOwned->mfCopy() : nullptr;
        mHWSections.mfAddElem(d);
    }
    mpClientEffect = src->mpClientEffect ? src->mpClientEffect->mfClone() : nullptr;
    // The copy starts without a surface record instead of sharing the one of the source.
    mpSurfaceRecord = nullptr;
}

// Answers 0 as soon as one sequence that doesn't loop has run out, even if others are still going.
// An effector with no such sequence always answers 1.
int SEffector::mfIsPlaying(SEfOwnerTime* owner, float time)
{
    for (int p = 0; p < mPasses.mnUse; p++)
    {
        SEfPass& pass = mPasses.mpData[p];
        for (int l = 0; l < pass.mLayers.mnUse; l++)
        {
            STexSequence* s = pass.mLayers.mpData[l]->mpSequence;
            // Looping sequences never end, so they have no say. Written as a negated comparison,
            // the frame time test also rejects NaN, and it keeps zero out of the division below.
            if (!s || !(s->mFrameTime > 0) || s->mnFrames <= 0 || s->mbLoop)
                continue;
            // With 4 frames of 0.25 s started at time 2.0, time 2.5 gives 2 and the sequence still
            // plays; time 3.0 gives 4, which ends it.
            double f = (time - owner->mStartTime) / s->mFrameTime;
            if (f < 0)
            {
                // A start time ahead of the clock is moved to now, so the sequence begins again
                // from its first frame. This changes the owner's record for later calls too.
                owner->mStartTime = time;
                f = 0;
            }
            if (f >= s->mnFrames)
                return 0;
        }
    }
    return 1;
}

// ---------------------------------------------------------------- scanning

static unsigned NameKey(const char* name) { return CName::mfHash(name) & 0x1FFF; }

// Empties a folder completely. Texts and index go together, because the index entries hold offsets
// into those texts.
static void FreeFolder(SEfFolder& f)
{
    for (int i = 0; i < f.mnFiles; i++)
    {
        gpMalloc->Free(f.mFiles[i].mpText);
        f.mFiles[i].mpText = nullptr;
    }
    f.mnFiles = 0;
    if (f.mpMap)
    {
        // The map holds just the head of each chain, so every chain is walked to free the entries
        // behind it. The next pointer is read before its entry is deleted.
        for (int i = 0; i < f.mpMap->Num(); i++)
        {
            SEfIndex* r = f.mpMap->Pairs(i)->Value;
            while (r)
            {
                SEfIndex* next = r->mpNext;
                delete r;
                r = next;
            }
        }
        delete f.mpMap;
        f.mpMap = nullptr;
    }
}

static int EndsWithNoCase(const char* s, const char* end)
{
    size_t a = strlen(s), b = strlen(end);
    // The length test has to come first, or a short s would make the pointer land before its
    // start.
    return a >= b && !strcasecmp(s + a - b, end);
}

// Reads every ".nes" file below dir (depth first, entries sorted by name).
static void WalkFolder(SEfFolder& f, const char* root, const char* rel, int* full)
{
    // The flag is shared by all levels of the recursion, so reaching the file limit in a deep
    // folder stops the whole walk. Both root and a non-empty rel must end in a slash, as the paths
    // are joined without adding one.
    if (*full)
        return;
    char dir[1024];
    snprintf(dir, sizeof dir, "%s%s", root, rel);
    SFolderEntry* entries;
    int n = NListFolder(dir, &entries);
    for (int i = 0; i < n && !*full; i++)
    {
        const SFolderEntry& e = entries[i];
        // Skips hidden entries and also keeps the walk from going round through "." or "..".
        if (e.msName[0] == '.')
            continue;
        char sub[512];
        if (e.mbFolder)
        {
            // snprintf returns the length the full path would need, so a folder whose path doesn't
            // fit is left out instead of being walked under a shortened name.
            if (snprintf(sub, sizeof sub, "%s%s/", rel, e.msName) < (int)sizeof sub)
                WalkFolder(f, root, sub, full);
            continue;
        }
        if (e.mbLink && e.mnSize < 0)
            continue;       // a link to a folder
        if (!EndsWithNoCase(e.msName, ".nes"))
            continue;
        if (snprintf(sub, sizeof sub, "%s%s", rel, e.msName) >= (int)sizeof(f.mFiles[0].msPath))
            continue;
        if (e.mnSize <= 0)
            continue;
        if (e.mnSize > MAX_EF_FILE_SIZE)
        {
            gpSystem->mfPrintf(3, "Effector file '%s' is larger than %d bytes (skipping)\n", sub, MAX_EF_FILE_SIZE);
            continue;
        }
        char path[1536];
        snprintf(path, sizeof path, "%s%s", root, sub);
        FILE* file = NFileOpen(path, "rb");
        if (!file)
            continue;
        int len = (int)e.mnSize;
        char* text = (char*)gpMalloc->Malloc((size_t)len + 1, "malloc");
        if (!text)
            gpSystem->mfFatal("Can't allocate %d bytes for effector file '%s'\n", len + 1, sub);
        int got = (int)fread(text, 1, (size_t)len, file);
        fclose(file);
        if (got <= 0)
        {
            gpMalloc->Free(text);
            continue;
        }
        // The read may deliver fewer bytes than the listed size, so the terminator goes after the
        // bytes really received. The extra byte in the allocation is for this.
        text[got] = 0;
        SEfFile& ef = f.mFiles[f.mnFiles++];
        ef.mpText = text;
        memcpy(ef.msPath, sub, strlen(sub) + 1);  // fits: checked above
        // Tested after the file is stored: the last allowed file is still kept, and mnFiles can't
        // go past MAX_EF_FILES.
        if (f.mnFiles >= MAX_EF_FILES)
            *full = 1;
    }
    delete[] entries;
}

// Rebuilds one folder from nothing: 0 holds the common scripts, 1 the hardware ones. If no file is
// found, or no hardware subfolder applies, mpMap stays null, and the lookups take that as a folder
// without scripts.
void CEffector::mfScanFolder(int folder)
{
    TRACE_TRY
    SEfFolder& f = mFolders[folder];
    FreeFolder(f);
    const char* setting = folder ? gServices.szHWEffectorsPath : gServices.szEffectorsPath;
    char path[512];
    // A null or empty setting falls back to the default folder.
    snprintf(path, sizeof path, "%s", setting && *setting ? setting : (folder ? "../Data/HWEffectors" : "../Data/Effectors"));
    ToForwardSlashes(path, path);
    size_t len = strlen(path);
    // WalkFolder joins names directly to this path, so it needs the closing slash.
    if (len && path[len - 1] != '/' && len + 1 < sizeof path)
        strcat(path, "/");
    if (folder)
    {
        int type = gpRenderer ? gpRenderer->mfGetDriverType() : DRIVER_OPENGL;
        // Without a renderer the flags are 0, so the chain below ends in the return and no
        // hardware script is loaded.
        int devFlags = gpRenderer ? gpRenderer->mnDeviceFlags : 0;
        if (type == DRIVER_OPENGL)
            strncat(path, "OpenGL/", sizeof path - strlen(path) - 1);
        else if (type == DRIVER_D3D8)
            strncat(path, "Direct3D/", sizeof path - strlen(path) - 1);
        // With the OpenGL driver and flag 0x20000 alone, the default path becomes
        // "../Data/HWEffectors/OpenGL/GF3/". If both flags are set, the first test wins.
        if (devFlags & 0x10000)
            strncat(path, "GF2/", sizeof path - strlen(path) - 1);
        else if (devFlags & 0x20000)
            strncat(path, "GF3/", sizeof path - strlen(path) - 1);
        else
            return;
        gpSystem->mfPrintf(4, "\n  Load all hardware effectors (scanning directory '%s')...\n", path);
    }
    else
        gpSystem->mfPrintf(4, "\n  Load all common effectors (scanning directory '%s')...\n", path);

    int full = 0;
    WalkFolder(f, path, "", &full);
    if (!f.mnFiles)
    {
        gpSystem->mfPrintf(4, "Effectors couldn't be found (assume defaults)\n\n");
        return;
    }
    if (f.mnFiles >= MAX_EF_FILES)
        gpSystem->mfPrintf(4, "MAX_EF_FILES were hit (skipping)\n");
    gpSystem->mfPrintf(4, "  %d Effector files found.\n\n", f.mnFiles);

    f.mpMap = new TMap<SEfIndex*>;
    int saved = mnCurFolder;
    // mfScanScript takes its folder from mnCurFolder and not from an argument, so it is switched
    // for the loop and put back after it.
    mnCurFolder = folder;
    // Files are indexed in the order of the walk. Since the first body of a name is kept, that
    // order decides which of two duplicates counts.
    for (int i = 0; i < f.mnFiles; i++)
        mfScanScript(f.mFiles[i].mpText, i);
    mnCurFolder = saved;
    TRACE_CATCH("CEffector::mfScanFolder")
}

// Walks the top-level items of a script text (a writable copy): calls
// body(name, bodyText) for each effector; 0 when a wrong version stopped it.
template <class F>
static int WalkScript(char* text, F body)
{
    char* p = text;
    // Everything before the first ".StartScript" is ignored.
    for (;; p++)
    {
        // A text without ".StartScript" counts as a success with no effectors.
        if (!*p)
            return 1;
        if (!strncasecmp(p, ".StartScript", 12))
            break;
    }
    for (;;)
    {
        char* name;
        char* value;
        SkipChars(&p, " ");
        SkipComments(&p);
        gpEfItemAt = p;
        int id = GetListToken(&p, gScriptTable, &name, &value);
        // The end of the items, -2, and an explicit ".EndScript" both finish the walk normally;
        // text after ".EndScript" is not looked at.
        if (id == -2 || id == 2)
            return 1;
        if (id == 0)
        {
            EfPrintWhere();
            continue;
        }
        if (id == 4)
        {
            float v = ParseFloat(value);
            // The version must be exactly 1. A wrong one stops the walk, but effectors that stood
            // before it have already been handed to body.
            if (v != 1.0f)
            {
                gpSystem->mfPrintf(3, "Effector Script version (%f) must be %f\n", v, 1.0);
                EfPrintWhere();
                return 0;
            }
        }
        else if (id == 3 && name && value)
            body(name, value);
    }
}

// Adds the bodies of one text to the index of the current folder. The walk runs on a scratch copy
// because it alters the text, while the stored original must stay whole for mfFindScript to copy
// bodies from.
void CEffector::mfScanScript(char* text, int file)
{
    TRACE_TRY
    SEfFolder& f = mFolders[mnCurFolder];
    if (!f.mpMap)
        f.mpMap = new TMap<SEfIndex*>;
    size_t len = strlen(text);
    char* work = (char*)gpMalloc->Malloc(len + 1, "malloc");
    memcpy(work, text, len + 1);
    const char* savedFile = gpCurFileText;
    const char* savedBody = mpCurBody;
    int savedOffset = gnCurBodyOffset;
    gpCurFileText = text;
    mpCurBody = work;
    // The scratch copy spans the whole file, so positions in it are file positions already and the
    // offset is 0.
    gnCurBodyOffset = 0;
    snprintf(msCurFile, sizeof msCurFile, "%s", file < f.mnFiles ? f.mFiles[file].msPath : "");
    WalkScript(work, [&](char* name, char* body) {
        char cut[64];
        // Names are cut to 63 characters, and mfFindScript cuts the same way, so a longer name is
        // still found. Two names that agree in their first 63 characters count as duplicates.
        snprintf(cut, sizeof cut, "%s", name);
        CName handle(cut, NAME_ADD);
        // The key has 13 bits, from 0 to 8191, so different names can share one. Entries with the
        // same key are therefore chained and told apart by name index.
        unsigned key = NameKey(cut);
        SEfIndex* head = f.mpMap->FindRef((int)key);
        SEfIndex* last = nullptr;
        for (SEfIndex* r = head; r; r = r->mpNext)
        {
            if (r->mnName == handle.mnIndex)
            {
                gpSystem->mfPrintf(3, "Effector '%s' is duplicated\n", cut);
                EfPrintWhere();
                return;
            }
            last = r;
        }
        SEfIndex* r = new SEfIndex;
        r->mnName = handle.mnIndex;
        r->mnFile = file;
        // The scratch copy has the same layout as the original, so a distance measured here is
        // valid there: a body 40 bytes into the copy starts 40 bytes into the file text.
        r->mnOffset = (int32_t)(body - work);
        r->mnLength = (int32_t)strlen(body);
        r->mpNext = nullptr;
        // A new entry goes to the tail of its chain; the map itself changes just when the key had
        // no entry yet.
        if (last)
            last->mpNext = r;
        else
            f.mpMap->Set((int)key, r);
    });
    gpMalloc->Free(work);
    gpCurFileText = savedFile;
    mpCurBody = savedBody;
    gnCurBodyOffset = savedOffset;
    TRACE_CATCH("CEffector::mfScanScript")
}

// The body of a name in the current folder, as a new NUL-terminated copy.
char* CEffector::mfFindScript(const char* name, int* file, int* offset)
{
    // On success the caller owns the returned text and must free it through gpMalloc. The file and
    // offset outputs are written in that case alone.
    SEfFolder& f = mFolders[mnCurFolder];
    if (!f.mpMap)
        return nullptr;
    char cut[64];
    snprintf(cut, sizeof cut, "%s", name);
    CName handle(cut, NAME_FIND);
    // Index 0 is the answer for an unknown name but is also the index of "None", so that one name
    // may go on with it.
    if (!handle.mnIndex && strcasecmp(cut, "None"))
        return nullptr;
    for (SEfIndex* r = f.mpMap->FindRef((int)NameKey(cut)); r; r = r->mpNext)
    {
        if (r->mnName != handle.mnIndex)
            continue;
        char* body = (char*)gpMalloc->Malloc((size_t)r->mnLength + 1, "malloc");
        memcpy(body, f.mFiles[r->mnFile].mpText + r->mnOffset, (size_t)r->mnLength);
        body[r->mnLength] = 0;
        *file = r->mnFile;
        *offset = r->mnOffset;
        return body;
    }
    return nullptr;
}

// Looks in the hardware folder first, then in the common one, so a hardware body replaces a common
// one of the same name. With no body in either, it returns null and leaves ef untouched.
SEffector* CEffector::mfCompileFromScript(const char* name, SEffector* ef)
{
    TRACE_TRY
    int saved = mnCurFolder;
    int folder = -1, file = 0, offset = 0;
    char* body = nullptr;
    if (mFolders[1].mpMap)
    {
        mnCurFolder = 1;
        body = mfFindScript(name, &file, &offset);
        if (body)
            folder = 1;
    }
    if (!body)
    {
        mnCurFolder = 0;
        int devFlags = gpRenderer ? gpRenderer->mnDeviceFlags : 0;
        // With these device flags set, "Walls/Brick" is first sought as "Walls/Brick_bump", and
        // the plain name is tried when that fails. A name that already ends in "_bump" is not
        // extended again.
        if ((devFlags & 6) && !EndsWithNoCase(name, "_bump"))
        {
            char bump[80];
            snprintf(bump, sizeof bump, "%.63s_bump", name);
            body = mfFindScript(bump, &file, &offset);
        }
        if (!body)
            body = mfFindScript(name, &file, &offset);
        if (body)
            folder = 0;
    }
    if (!body)
    {
        mnCurFolder = saved;
        return nullptr;
    }
    char context[128];
    snprintf(context, sizeof context, "Effector '%.63s' script error!\n", name);
    // The outer state is kept so that a compile started inside another one can hand back the outer
    // file, body and offset for its messages.
    const char* savedContext = gpTokenItemName;
    const char* savedFile = gpCurFileText;
    const char* savedBody = mpCurBody;
    int savedOffset = gnCurBodyOffset;
    char savedPath[256];
    memcpy(savedPath, msCurFile, sizeof savedPath);
    // The context text lies on this stack frame, so both the normal exit and the catch block put
    // the old pointer back.
    gpTokenItemName = context;
    mnCurFolder = folder;
    SEfFolder& f = mFolders[folder];
    gpCurFileText = f.mFiles[file].mpText;
    mpCurBody = body;
    gnCurBodyOffset = offset;
    snprintf(msCurFile, sizeof msCurFile, "%s", f.mFiles[file].msPath);
    try
    {
        mfCompile(ef, body);
    }
    catch (...)
    {
        gpMalloc->Free(body);
        gpTokenItemName = savedContext;
        mnCurFolder = saved;
        throw;
    }
    gpMalloc->Free(body);
    gpTokenItemName = savedContext;
    gpCurFileText = savedFile;
    mpCurBody = savedBody;
    gnCurBodyOffset = savedOffset;
    memcpy(msCurFile, savedPath, sizeof savedPath);
    mnCurFolder = saved;
    return ef;
    TRACE_CATCH("CEffector::mfCompileFromScript")
}

// ---------------------------------------------------------------- table

SEffector* CEffector::mfAlloc(int type, int slot)
{
    // Type 7 ignores the slot argument and takes the first free clone slot. For other types a
    // negative slot appends, while a given one must be free, because its table pointer is simply
    // overwritten.
    TRACE_TRY
    if (!gpEffectorTable)
        return nullptr;
    if (type == 7)
    {
        for (slot = mnFirstClone; slot < MAX_EF_SLOTS && gpEffectorTable[slot]; slot++)
            ;
        if (slot >= MAX_EF_SLOTS)
        {
            gpSystem->mfPrintf(3, "MAX_COPY_EFFECTORS hit\n");
            return nullptr;
        }
    }
    else if (slot < 0)
    {
        if (mnNormalCount >= MAX_EFFECTORS)
        {
            gpSystem->mfPrintf(3, "MAX_EFFECTORS hit\n");
            return nullptr;
        }
        // The count grows here and doesn't shrink when an effector is freed. The hole stays below
        // it, and mfForName can pass it back in as a slot.
        slot = mnNormalCount++;
    }
    void* block = gpMalloc->Malloc(sizeof(SEffector), "new SEffector");
    if (!block)
        gpSystem->mfFatal("CEffector::mfAlloc: Can't allocate effector %d\n", slot);
    memset(block, 0, sizeof(SEffector));
    SEffector* ef = new (block) SEffector;
    gpEffectorTable[slot] = ef;
    ef->mnIndex = slot;
    int kind = 0;
    if (type == 5)
        kind = CV_r_MotModelRenderType.mnValue ? 0 : 2;
    else if (type == 6)
        kind = 4;
    // Without a renderer the effector gets no draw routine.
    ef->mpDrawRoutine = gpRenderer ? (void*)gpRenderer->mfGetDrawRoutine(kind) : nullptr;
    ef->mnType = type;
    return ef;
    TRACE_CATCH("CEffector::mfAlloc")
}

void CEffector::mfFree(SEffector* ef)
{
    TRACE_TRY
    if (!ef)
        return;
    // A clone may outlive a rescan: its old slot then holds another effector.
    if (gpEffectorTable && ef->mnIndex >= 0 && ef->mnIndex < MAX_EF_SLOTS && gpEffectorTable[ef->mnIndex] == ef)
        gpEffectorTable[ef->mnIndex] = nullptr;
    // The built-in pointers are dropped along with their effector, so nothing reached through them
    // touches freed memory and BuildWhite knows to construct a new one.
    if (ef == mpDefault)
        mpDefault = nullptr;
    if (ef == mpStencilShadow)
        mpStencilShadow = nullptr;
    if (ef == mpDefaultModel)
        mpDefaultModel = nullptr;
    // The effector was constructed in place in a gpMalloc block, so its destructor and the release
    // of the memory are separate steps; a plain delete would not match the allocation.
    ef->~SEffector();
    gpMalloc->Free(ef);
    TRACE_CATCH("CEffector::mfFree")
}

// Returns null for a null source or when the clone slots are used up, so callers need to check.
// mfClearAll walks just the slots below mnNormalCount, so releasing a clone takes its own mfFree
// call.
SEffector* CEffector::mfClone(SEffector* src)
{
    TRACE_TRY
    if (!src)
        return nullptr;
    SEffector* ef = mfAlloc(7, -1);
    if (!ef)
        return nullptr;
    ef->mfCopyFrom(src);
    return ef;
    TRACE_CATCH("CEffector::mfClone")
}

static STexPic* WhiteTex() { return gpRenderer ? gpRenderer->mpWhiteTex : nullptr; }

// An index outside the level's lightmaps, negative ones included, falls back to the white texture,
// which is itself null without a renderer.
static STexPic* LevelLightmap(int index)
{
    if (index >= 0 && index < gnLevelLightmaps && gpLevelLightmaps)
        return gpLevelLightmaps[index];
    return WhiteTex();
}

// Tries three ways in turn: an existing effector that matches, a copy of one that differs just in
// its lightmap, and a compile from script. If no slot can be had it answers mpDefault, which may
// be null before the system effectors are built.
SEffector* CEffector::mfForName(const char* nameIn, int lightmap, int type, int flags)
{
    TRACE_TRY
    // After a resource release the system is uninitialised but its table and
    // scripts stay: a level loaded then compiles its effectors as before.
    if (!gpEffectorTable)
        return mpDefault;
    if (!nameIn)
        nameIn = "";
    // From 0 up the number is an index into the level's lightmaps; -1 means none and -2 the white
    // texture. With 10 lightmaps loaded, 12 becomes -1 while -2 passes through.
    if (lightmap >= gnLevelLightmaps || lightmap < -3)
        lightmap = -1;
    char name[64];
    snprintf(name, sizeof name, "%s", nameIn);

    SEffector* templ = nullptr;
    int empty = -1;
    // In these modes the name alone decides; type and lightmap are not compared.
    int anyType = gServices.bAllImages || gServices.bDedicated;
    for (int i = 0; i < mnNormalCount; i++)
    {
        SEffector* ef = gpEffectorTable[i];
        if (!ef)
        {
            // Remembers a hole left by mfFree so that a newly compiled effector can reuse it.
            empty = i;
            continue;
        }
        if (strcasecmp(ef->msName, name))
            continue;
        if (anyType)
            return ef;
        if (ef->mnType != type)
            continue;
        // An effector stored with lightmap -3 serves a request for any lightmap.
        if (ef->mnLightmap == lightmap || ef->mnLightmap == -3)
            return ef;
        // Same name and type but another real lightmap: copying this one avoids compiling the
        // script again.
        if (!templ && ef->mnLightmap >= 0)
            templ = ef;
    }

    SEffector* ef = mfAlloc(type, templ ? -1 : empty);
    if (!ef)
        return mpDefault;

    if (templ)
    {
        ef->mfCopyFrom(templ);
        // The copied key still holds the template's index, so it is made anew. The index starts at
        // bit 7 and the sort at bit 28: index 5 with sort 3 gives 0x280 and 0x30000000, together
        // 0x30000280.
        ef->mnDrawKey = ((uint32_t)ef->mnIndex << 7) | ((uint32_t)(ef->meSort & 0xFF) << 28);
        if (ef->mpLMTexture)
        {
            ef->mnLightmap = lightmap;
            STexPic* tex;
            if (lightmap < 0)
            {
                tex = WhiteTex();
                // Printed just for type 1 with no lightmap; a request for -2 asked for white on
                // purpose and stays silent.
                if (lightmap == -1 && type == 1 && !gServices.bDedicated)
                    gpSystem->mfPrintf(3, "$Lightmap specified in '%s', no lightmap found in Level file (probably need to re-BSP)\n", name);
            }
            else
                tex = LevelLightmap(lightmap);
            ef->mpLMTexture = tex;
            // The texture is exchanged in one layer alone, the first lightmap layer found going
            // through the passes in order.
            for (int p = 0; p < ef->mPasses.mnUse; p++)
            {
                SEfPass& pass = ef->mPasses.mpData[p];
                int done = 0;
                for (int l = 0; l < pass.mLayers.mnUse; l++)
                    if (pass.mLayers.mpData[l]->mbLightmap)
                    {
                        pass.mLayers.mpData[l]->mpTexPic = tex;
                        done = 1;
                        break;
                    }
                if (done)
                    break;
            }
        }
        return ef;
    }

    snprintf(ef->msName, sizeof ef->msName, "%s", name);
    ef->mnLightmap = lightmap;
    // With -1 the pointer stays as allocated. A request for -3 goes through LevelLightmap, where
    // the negative index yields the white texture as well.
    if (lightmap != -1)
        ef->mpLMTexture = lightmap == -2 ? WhiteTex() : LevelLightmap(lightmap);
    if (!mfCompileFromScript(name, ef))
    {
        // With no script body, the name is taken as that of a texture and drawn in a single pass.
        // The substitute stays in the table, so the next matching request finds it without another
        // search, and the flag lets Missing tell it from a compiled effector.
        ef->mnFlags |= EF_NOTFOUND;
        int p = ef->mPasses.mfAdd(1);
        SEfPass& pass = ef->mPasses.mpData[p];
        // The array element is cleared before use; its layer array in particular must be empty
        // before mfAddElem runs.
        memset((void*)&pass, 0, sizeof pass);
        pass.mnBlend = BS_DEPTHWRITE;
        pass.mnPortalBlend = BS_DEPTHWRITE;
        STexLayer* stage = STexLayer::mfNew();
        pass.mLayers.mfAddElem(stage);
        if (type == 4 && lightmap == -1)
        {
            pass.mnRGBGen = ECG_LightingDiffuse;
            ef->mnFlags |= EF_LIGHTING;
        }
        if (flags & 0x10)
        {
            // Blends the texture at about half strength, as alpha 127 of 255 is close to 0.5. It
            // comes after the lighting case and replaces its colour source, but EF_LIGHTING stays
            // set.
            pass.mnBlend = BS_SRC_SRC_ALPHA | BS_DST_ONE_MINUS_SRC_ALPHA;
            pass.mnRGBGen = ECG_Fixed;
            pass.mFixedColor[0] = pass.mFixedColor[1] = pass.mFixedColor[2] = 255;
            pass.mFixedColor[3] = 127;
        }
        int texFlags = type != 1 ? 3 : ((pass.mnBlend & BS_ALPHAMASK) ? 0x4000000 : 0);
        if (gpRenderer)
            stage->mpTexPic = gpRenderer->mfLoadTexture(name, texFlags, (int)pass.mnBlend, 0);
        // Runs last, when the pass, its blend and its texture are in place.
        mfPrepare(ef);
    }
    return ef;
    TRACE_CATCH("CEffector::mfForName")
}

// ---------------------------------------------------------------- life cycle

static void FreeSunFlares()
{
    for (int i = 0; i < gSunFlareSets.Num(); i++)
    {
        SSunFlareSet* s = gSunFlareSets[i];
        // Each set owns its array of flares, so that goes before the set.
        delete[] s->mpFlares;
        delete s;
    }
    gSunFlareSets.mfFree();
    gpCurSunFlareSet = nullptr;
}

// Frees effectors just while the system is initialised, so a second call finds none to free. Table
// memory and script texts remain, which is what lets mfForName go on compiling afterwards.
void CEffector::mfClearAll()
{
    TRACE_TRY
    if (mbInitialized && gpEffectorTable)
    {
        for (int i = 0; i < mnNormalCount; i++)
            if (gpEffectorTable[i])
                mfFree(gpEffectorTable[i]);
        mnNormalCount = 0;
    }
    FreeSunFlares();
    mpDefault = mpStencilShadow = mpDefaultModel = nullptr;
    mbInitialized = 0;
    TRACE_CATCH("CEffector::mfClearAll")
}

// Does nothing when called again until mfClearAll has reset mbInitialized; then it scans the
// folders anew.
void CEffector::mfInit()
{
    TRACE_TRY
    if (!mbInitialized)
    {
        gpEffectorTable = (SEffector**)gpMalloc->Realloc(gpEffectorTable, sizeof(SEffector*) * MAX_EF_SLOTS, "TArray");
        // Clears clone slots as well, without freeing the clones. mfFree therefore checks that a
        // slot still holds its effector before clearing it.
        memset(gpEffectorTable, 0, sizeof(SEffector*) * MAX_EF_SLOTS);
        gnEffectors = 0;
        mnNormalCount = 0;
        mnFirstClone = FIRST_CLONE_EFFECTOR;
        mfScanFolder(0);
        // Done even when hardware effectors are switched off: mfCompileFromScript asks the
        // hardware folder first, so an index left from an earlier scan would still be used.
        FreeFolder(mFolders[1]);
        if (CV_r_UseHWEffectors.mnValue)
            mfScanFolder(1);
        mnCurFolder = 0;
        mbInitialized = 1;
        // Has to follow the scans, because the system effectors are compiled from the index they
        // build.
        mfBuildSystemEffectors();
    }
    TRACE_CATCH("CEffector::mfInit")
}

// A substitute counts as missing. mpDefault, which mfForName returns when no slot is left, doesn't
// carry the flag and so counts as present.
static int Missing(SEffector* ef) { return !ef || (ef->mnFlags & EF_NOTFOUND); }

// A built-in effector of one pass with the white texture.
static SEffector* BuildWhite(SEffector*& slot, const char* name, int type)
{
    // An effector still in its slot is kept and just has its texture refreshed from the current
    // renderer. Its first pass and layer exist because they were added here when it was built.
    if (slot && gpEffectorTable[slot->mnIndex] == slot)
    {
        slot->mPasses.mpData[0].mLayers.mpData[0]->mpTexPic = WhiteTex();
        return slot;
    }
    SEffector* ef = CEffector::mfAlloc(type, -1);
    if (!ef)
        return nullptr;
    snprintf(ef->msName, sizeof ef->msName, "%s", name);
    ef->mnLightmap = -1;
    int p = ef->mPasses.mfAdd(1);
    SEfPass& pass = ef->mPasses.mpData[p];
    memset((void*)&pass, 0, sizeof pass);
    pass.mnBlend = pass.mnPortalBlend = BS_DEPTHWRITE;
    STexLayer* stage = STexLayer::mfNew();
    stage->mpTexPic = WhiteTex();
    pass.mLayers.mfAddElem(stage);
    CEffector::mfPrepare(ef);
    slot = ef;
    return ef;
}

// May run again later: the built-in effectors that still exist are kept, and mbSystemBuilt
// silences the progress messages after the first time.
void CEffector::mfBuildSystemEffectors()
{
    TRACE_TRY
    if (!gpEffectorTable)
        return;
    int log = !mbSystemBuilt;
    auto say = [&](const char* text) { if (log) gpSystem->mfPrintf(4, "%s", text); };

    say("Construct Effector '<Default>'...");
    BuildWhite(mpDefault, "<default>", 0);
    say("Ok.\n");
    say("Construct Effector '<Stencil Shadow>'...");
    if (SEffector* ef = BuildWhite(mpStencilShadow, "<Stencil Shadow>", 5))
    {
        // The sort is changed after BuildWhite has already prepared the effector, so the draw key
        // is put together again with the new value.
        ef->meSort = ES_StencilShadow;
        ef->mnFlags |= EF_LIGHTING;
        ef->mnDrawKey = ((uint32_t)ef->mnIndex << 7) | ((uint32_t)ES_StencilShadow << 28);
    }
    say("Ok.\n");

    static const struct { const char* name; const char* line; } systems[] = {
        { "SunFlares", "Compile System Effector 'SunFlares'..." },
        { "Orients", "Compile System Effector 'Orients'..." },
        { "LightStyles", "Compile System Effector 'LightStyles'..." },
        { "Procedures", "Compile System Effector 'Procedures'..." },
        { "Materials", "Compile System Effector 'Materials'..." },
        { "LightMaterials", "Compile System Effector 'LightMaterials'..." },
        { "VProgramms", "Compile System HW Effector 'VProgramms'..." },
        { "PShaders", "Compile System HW Effector 'PShaders'..." },
    };
    for (const auto& s : systems)
    {
        say(s.line);
        SEffector* ef = mfForName(s.name, -1, 0, 0);
        if (!strcmp(s.name, "Procedures") && !Missing(ef))
        {
            // Further procedure files are numbered; a rebuild may answer any
            // name with a substitute, so the count stops at a bound.
            int n = 1;
            for (; n < 256; n++)
            {
                char name[32];
                snprintf(name, sizeof name, "Procedures%d", n);
                if (Missing(mfForName(name, -1, 0, 0)))
                    break;
            }
            // The unnumbered script counts as one file, so the first missing number equals the
            // total: with "Procedures", "Procedures1" and "Procedures2" present, the loop stops at
            // 3.
            if (log)
                gpSystem->mfPrintf(4, "Ok (%d Files).\n", n);
            continue;
        }
        say(Missing(ef) ? "Fail.\n" : "Ok.\n");
    }
    say("Compile Default Model Effector (\"Models/<Default>\")...");
    mpDefaultModel = mfForName("Models/<Default>", -1, 5, 0);
    say("\n");
    mbSystemBuilt = 1;
    TRACE_CATCH("CEffector::mfBuildSystemEffectors")
}

// Returns a null-terminated list of the effector names in a text. The list belongs to this method
// and lasts until the next call, which frees it; calling with null just frees it. A wrong script
// version gives null.
char** CEffector::mfListInScript(const char* text)
{
    TRACE_TRY
    static char** list = nullptr;
    static int    count = 0;
    for (int i = 0; i < count; i++)
        delete[] list[i];
    delete[] list;
    list = nullptr;
    count = 0;
    if (!text)
        return nullptr;
    size_t len = strlen(text);
    char* work = new char[len + 1];
    memcpy(work, text, len + 1);
    TArray<char*> names;
    int ok = WalkScript(work, [&](char* name, char*) {
        size_t n = strlen(name);
        // The names point into the working copy, which is deleted after the walk, so each is
        // copied out.
        char* copy = new char[n + 1];
        memcpy(copy, name, n + 1);
        names.mfAddElem(copy);
    });
    delete[] work;
    list = new char*[names.Num() + 1];
    count = names.Num();
    for (int i = 0; i < count; i++)
        list[i] = names[i];
    list[count] = nullptr;
    return ok ? list : nullptr;
    TRACE_CATCH("CEffector::mfListInScript")
}

// Hands out the shared globals themselves, so writes through the pointer take effect directly. The
// caller must know which type lies behind each number; others give null.
void* CEffector::mfGetEfParams(int type)
{
    switch (type)
    {
    case 4: return gEfParams4;
    case 6: return gEfParams6;
    case 7: return &gLightning;
    case 12: return &gTexProcedures;
    case 13: return gOrients;
    case 14: return &gnOrients;
    }
    return nullptr;
}

// Every image file of a folder becomes a frame, in name order. The folder
// is a data folder joined with the effector's name ("TexturesPath%..."),
// or the Maps path itself, taken inside the data folder.
int CEffector::mfReadAllImgFiles(SEffector* ef, STexLayer*, STexSequence* seq, const char* maps)
{
    // Returns the total number of frames in the sequence, including those it held before the call.
    TRACE_TRY
    if (!seq || !maps)
        return 0;
    char path[1024];
    const char* pct = strchr(maps, '%');
    const char* root = nullptr;
    if (pct)
    {
        size_t n = (size_t)(pct - maps);
        // The length is compared too, so the text before '%' must be the whole word and not just
        // its beginning. An unknown word leaves root null, and the full string is then taken as a
        // path under "../Data/".
        if (n == 10 && !strncasecmp(maps, "ModelsPath", n))
            root = gServices.szModelsPath;
        else if (n == 12 && !strncasecmp(maps, "TexturesPath", n))
            root = gServices.szTexturesPath;
        else if (n == 10 && !strncasecmp(maps, "SystemPath", n))
            root = gServices.szSystemPath;
    }
    if (root)
    {
        // The effector's name becomes part of a file path, so it must stay within the root folder.
        // A refusal here is silent, unlike the one for a Maps path.
        if (!NPathInsideFolder(ef->msName))
            return 0;
        size_t len = strlen(root);
        snprintf(path, sizeof path, len && root[len - 1] != '/' && root[len - 1] != '\\' ? "%s/%s" : "%s%s", root,
                 ef->msName);
    }
    else
    {
        if (!NPathInsideFolder(maps))
        {
            EfWarning(nullptr, "Maps path '%s' leaves the data folder in Effector '%s'\n", maps, ef->msName);
            return 0;
        }
        snprintf(path, sizeof path, "../Data/%s", maps);
    }
    ToForwardSlashes(path, path);
    char* slash = strrchr(path, '/');
    if (!slash)
        return 0;
    // Everything after the last slash is dropped: "../Data/Fx/Smoke" lists "../Data/Fx/", whereas
    // "../Data/Fx/Smoke/" lists the Smoke folder itself.
    slash[1] = 0;
    SFolderEntry* entries;
    int n = NListFolder(path, &entries);
    for (int i = 0; i < n && seq->mnFrames < 256; i++)
    {
        if (entries[i].mbFolder || entries[i].msName[0] == '.' || (entries[i].mbLink && entries[i].mnSize < 0))
            continue;
        char file[1536];
        snprintf(file, sizeof file, "%s%s", path, entries[i].msName);
        SImageFile* img = LoadImageFile(file);
        if (!img)
            continue;
        STexPic* tex = nullptr;
        if (img->mpPixels && gpRenderer)
        {
            char name[320];
            snprintf(name, sizeof name, "AllImages/%s", entries[i].msName);
            tex = gpRenderer->mfCreateTexture(name, img->mnWidth, img->mnHeight, 3, img->mpPixels, 0);
        }
        delete img;
        // Files that give no usable texture are left out, so the frames stay without gaps and
        // mnFrames rises just with each texture added.
        if (!tex || (gfTexFlags(tex) & FT_NOTFOUND))
            continue;
        seq->mFrames.mfAddElem(tex);
        seq->mnFrames++;
    }
    delete[] entries;
    return seq->mnFrames;
    TRACE_CATCH("CEffector::mfReadAllImgFiles")
}
