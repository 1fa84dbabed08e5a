// The driver export, the open path over the candidate GL libraries, the
// activation of a full-screen window, the close and the resource slots.
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/EffectorHW.h"
#include "RenderDll/Common/RendElements/RETree.h"
#include "RenderDll/Common/RendElements/RETerrain.h"
#include "RenderDll/DrawGL_dll/GLLight.h"
#include "RenderDll/DrawGL_dll/GLRenderBuf.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Models/LevelHooks.h"
#include "RenderDll/Common/Models/ModelMesh.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include "RenderDll/DrawGL_dll/GLVariables.h"
#include "Shared/Basic/Random.h"
#include "Shared/Basic/ResFile.h"
#include "Shared/Export.h"
#include "Shared/Malloc/MallocWindows.h"
#include "Shared/Basic/MathLib.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <strings.h>

// Creates the OpenGL renderer for the engine and takes it through opening, loss of focus, closing
// and the freeing of its textures. PackageRenderConstructor binds the engine's services and builds
// the object; mfOpen then picks device names and lets mfOpenDrv make one full attempt with each.
// mbOpen is set at the end of a successful attempt and tells mfClose how much there is to undo. A
// full-screen driver that lost its display mode is closed for a restart and opened again by
// mfActivate. The globals below outlive a close and carry state from one open to the next.
int      gnMaxTextureSize = 0;
// Set while a full-screen driver is inactive and the desktop's mode is back; it tells mfActivate
// to reopen on return and to ignore a second loss.
int      gbDesktopRestored = 0;
// The restart argument of the last full close. A failed mfOpenDrv hands it on to mfClose, and a
// successful one clears it.
int      gnLastCloseRestart = 0;
// How many texture records were in use when mfFreeResources last ran. The records outlive the
// reset of gnTextures, and mfBuildDefault reads this many of them.
int      gnSavedTextures = 0;

// Tried from left to right once no explicitly named device has opened.
static const char* const gCandidates[] = { "DrawGL.Opengl32", "DrawGL.3dfxOGL", "DrawGL.3dfxVGL" };

NORVA_EXPORT CRender3D* PackageRenderConstructor(int argc, char** argv, SEngineServices* services)
{
    // The binding comes first because the code below already allocates and reports through
    // gServices.
    DriverBindServices(services);
    InitSqrtTables();
    InitProcTreeTables();
    InitFileSystem("../Data");

    void* block = gServices.pMalloc->Malloc(sizeof(CRender3DOpenGL), "new CRender3DOpenGL");
    if (!block)
        return nullptr;
    memset(block, 0, sizeof(CRender3DOpenGL));
    // The memory comes from the engine's allocator, so the constructor is run in it by placement
    // new.
    CRender3DOpenGL* render = new (block) CRender3DOpenGL(argc, argv);
    gpRenderer = render;

    gnDriverType = DRIVER_OPENGL;
    render->mnDriverType = DRIVER_OPENGL;
    // A failed allocation gives null instead of an exception, which is why the lightmap hooks
    // below test gpLight on each call.
    gpLight = new (std::nothrow) CLightOGL;
    // The level's lightmaps go to the lightmap uploader.
    gLevelHooks.fnBeginUpload = [](CModelBsp* world) { if (gpLight) gpLight->mfStartUpload(world); };
    gLevelHooks.fnUploadBlock = [](unsigned char* block) -> STexPic* {
        if (!gpLight)
            return nullptr;
        gpLight->mfUploadBlock(block);
        // Returns the newest lightmap after the upload, the last entry in use, or null while there
        // is none.
        return gnLightmaps > 0 ? gLightmaps[gnLightmaps - 1] : nullptr;
    };
    // The level's effectors.
    gLevelHooks.fnEfForName = CEffector::mfForName;
    gLevelHooks.fnFreeEf = CEffector::mfFree;
    // A null effector is accepted and gives environment 0.
    gLevelHooks.fnEfSoundEnv = [](SEffector* ef) { return ef ? ef->mnSndEnvironment : 0; };
    gLevelHooks.fnEndUpload = []() { if (gpLight) gpLight->mfEndUpload(); };
    // Skeletal and mesh models load as their own kinds.
    CRModelMotion::mfRegister();
    CRModelMesh::mfRegister();

    gpTextures[0] = nullptr;
    gnTextures = 0;
    // A new render object has nothing to restore: what a closed one saved
    // names records of its own table, which this one starts afresh.
    gnSavedTextures = 0;

    services->fnModelIndexForName = ModelIndexForName;
    // The engine gets the addresses of the array pointer and of the count, not their values, so it
    // still sees the models after the array has moved or grown.
    services->pppModels = &gModels.mpData;
    services->pNumModels = &gModels.mnUse;
    // The texture table; the engine only keeps the address.
    services->ppCurModel = &gpTextures;
    services->pppEffectors = &gpEffectorTable;
    services->pNumEffectors = &gnEffectors;

    // View space (forward, left, up) to GL eye space (right, up, back).
    static const float axes[16] = { 0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1 };
    // Read by columns, as GL does, the matrix turns forward (1, 0, 0) into (0, 0, -1), left into
    // -x and up into +y.
    memcpy(gDriverAxisMatrix, axes, sizeof axes);

    gbColorOrderSwap = 0;
    gLevelHooks.bBlueFirst = gbColorOrderSwap;
    // Seeding from the clock gives each run its own random sequence.
    NSRand(timeGetTime());
    return render;
}

// ---------------------------------------------------------------- open

// Writes a candidate into the engine's render-device buffer, cut to fit.
static void WriteDevice(const char* text)
{
    if (!gServices.szRenderDevice)
        return;
    // The buffer size includes the closing zero, so a text of exactly MAX_RENDERDEVICE characters
    // is already too long and loses its last one.
    if (strlen(text) >= MAX_RENDERDEVICE)
        gpSystem->mfPrintf(3, "Render device name cut to %d characters: '%s'\n", MAX_RENDERDEVICE - 1, text);
    snprintf(gServices.szRenderDevice, MAX_RENDERDEVICE, "%s", text);
}

int CRender3DOpenGL::mfOpen(const char* title)
{
    TRACE_TRY
    gbDesktopRestored = 0;
    // A dedicated server has no window and no GL, so the texture limit is a fixed number instead
    // of a query. Effectors are still set up.
    if (gServices.bDedicated)
    {
        gnMaxTextureSize = 256;
        gpSystem->mfPrintf(4, "\nInitializing Effectors...\n");
        CEffector::mfInit();
        return 1;
    }

    gpSystem->mfPrintf(4, "OpenGL driver is opening...\n");
    gpSystem->mfPrintf(4, "\nNorva OpenGL driver version %4.2f (%s <%s>).\n", 3.0, __DATE__, __TIME__);

    if (!title)
        title = "";
    // The size counts the closing zero. The message is printed while the full title is still at
    // hand; mGLC keeps the cut one.
    if (strlen(title) >= sizeof mGLC.msTitle)
        gpSystem->mfPrintf(3, "Window title cut to %d characters: '%s'\n", (int)sizeof mGLC.msTitle - 1, title);
    snprintf(mGLC.msTitle, sizeof mGLC.msTitle, "%s", title);

    // The device part: what follows the first '.'.
    char given[MAX_RENDERDEVICE];
    // The name is copied first because WriteDevice writes into the same engine buffer, and
    // printing a buffer into itself is undefined.
    snprintf(given, sizeof given, "%s", gServices.szRenderDevice ? gServices.szRenderDevice : "");
    const char* dot = strchr(given, '.');
    const char* device = dot ? dot + 1 : "";
    // For DrawGL.Opengl32 the part Opengl32 is explicit. A name without a dot, DrawGL.Default or
    // anything whose device part starts with auto, in any case, goes straight to the list.
    bool explicitDevice = *device && strncasecmp(device, "auto", 4) && strcasecmp(device, "Default");

    mnOverbrightBits = 0;

    if (explicitDevice)
    {
        // If the named device fails, control falls through to the list, which may try the same
        // name once more.
        WriteDevice(given);
        if (mfOpenDrv(mGLC.msTitle))
            return 1;
    }
    // Auto and Default would go on to try every library of the working
    // folder; OpenGL here is the system's, never a file there, so they stop
    // at the list.
    int result = 0;
    for (const char* candidate : gCandidates)
    {
        // The candidate is passed on through the engine's buffer, not as an argument. When all of
        // them fail, the buffer keeps the last one tried.
        WriteDevice(candidate);
        result = mfOpenDrv(mGLC.msTitle);
        if (result)
            return 1;
    }
    return result;
    TRACE_CATCH("CRender3DOpenGL::mfOpen")
}

int CRender3DOpenGL::mfSetOSInfo()
{
    // The services hold pointers to the instance and window procedure, so both are read afresh at
    // each opening attempt; a missing one becomes null.
    mGLC.mhInstance = gServices.pInstance ? *gServices.pInstance : nullptr;
    mGLC.mpWndProc = gServices.pWndProc ? *static_cast<WNDPROC*>(gServices.pWndProc) : nullptr;
    OSVERSIONINFOA info;
    memset(&info, 0, sizeof info);
    // GetVersionExA fails unless the structure's size is filled in first.
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info))
    {
        gpSystem->mfPrintf(4, "CRender3DOpenGL::mfSetOSInfo() - GetVersionEx failed!\n");
        return 0;
    }
    return 1;
}

static const char* Enabled(bool on) { return on ? "enabled" : "disabled"; }

// Renderer class bits of a GL_RENDERER text.
static uint32_t RendererClass(const char* text)
{
    // glGetString can return null, which is treated as an empty text and ends in the default
    // class.
    if (!text)
        text = "";
    bool voodoo = strcasestr(text, "voodoo") || strcasestr(text, "3dfx") || strcasestr(text, "glide");
    // The narrower match has to come before the plain one: a text with both voodoo and rush gives
    // 4, voodoo alone gives 1.
    if (voodoo && strcasestr(text, "rush"))
        return 4;
    if (voodoo)
        return 1;
    if (strcasestr(text, "permedia"))
        return 0x100;
    if (strcasestr(text, "glint"))
        return 0x200;
    if (strcasestr(text, "glzicd"))
        return 0x1000;
    // This is the class for which mfOpenDrv turns gl_finish on.
    if (strcasestr(text, "gdi"))
        return 0x1000000;
    if (strcasestr(text, "pcx2"))
        return 0x20;
    // The class of a renderer that matched none of the names.
    return 0x80000000u;
}

int CRender3DOpenGL::mfOpenDrv(const char* title)
{
    TRACE_TRY
    CVariable* fullScreen = gServices.fnFindVar("vid_fullscreen");
    CVariable* width = gServices.fnFindVar("vid_width");
    CVariable* height = gServices.fnFindVar("vid_height");
    CVariable* colorDepth = gServices.fnFindVar("vid_colordepth");

    gpSystem->mfPrintf(4, "\n  **** Opening OpenGL library '%s' ****\n",
                       gServices.szRenderDevice ? gServices.szRenderDevice : "");

    // Each step runs only while the earlier ones have succeeded, so all failures meet at one
    // cleanup below.
    bool failed = false;
    if (!mfLoadLibrary())
    {
        gpSystem->mfPrintf(4, "CRender3DOpenGL::mfOpen() - could not open OpenGL library\n");
        failed = true;
    }
    if (!failed)
    {
        // The flag is raised before the search for the entry points; finding it cleared afterwards
        // means that the library lacks what the GL group needs.
        GL_GROUP_FLAG(GL) = 1;
        mfFindProcs(0);
        if (!GL_GROUP_FLAG(GL))
        {
            gpSystem->mfPrintf(4, "CRender3DOpenGL::mfLoadLibrary() : Library <%s> isn't OpenGL library\n",
                               mGLC.msLibName);
            failed = true;
        }
    }
    if (!failed && !mfSetOSInfo())
    {
        gpSystem->mfPrintf(4, "CRender3DOpenGL::mfOpen() - mfSetOSInfo failed\n");
        failed = true;
    }
    if (!failed)
    {
        // Cleared before the mode is set, so capability bits from an earlier open don't survive
        // into this one.
        mnDeviceFlags = 0;
        if (!mfSetMode())
        {
            gpSystem->mfPrintf(4, "CRender3DOpenGL::mfOpen() - mfSetMode failed\n");
            failed = true;
        }
    }
    if (failed)
    {
        // mbOpen is normally 0 at this point, so mfClose takes its short path and removes a window
        // if one was already made.
        mfFreeLibrary();
        mfClose(gnLastCloseRestart);
        return 0;
    }

    // Taken over only after the mode was set. A missing size or depth variable keeps the old
    // value, but a missing vid_fullscreen counts as windowed.
    mnWidth = width ? width->mnValue : mnWidth;
    mnHeight = height ? height->mnValue : mnHeight;
    mnColorBits = colorDepth ? colorDepth->mnValue : mnColorBits;
    mbFullScreen = fullScreen ? fullScreen->mnValue : 0;

    mGLC.mnMaxTextureSize = 0;
    // The query needs a current GL context, so it has to follow mfSetMode. If it fails, the zero
    // stored before it stays.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &mGLC.mnMaxTextureSize);
    if (CV_gl_MaxTextureSize.mnValue > 0)
    {
        gpSystem->mfPrintf(4, "Force to Max Texture Size: %d\n", mGLC.mnMaxTextureSize);
        // The variable can only lower the limit: with 2048 from GL, a setting of 256 gives 256 and
        // one of 4096 still gives 2048.
        gnMaxTextureSize = CV_gl_MaxTextureSize.mnValue < mGLC.mnMaxTextureSize ? CV_gl_MaxTextureSize.mnValue
                                                                                : mGLC.mnMaxTextureSize;
    }
    else
        gnMaxTextureSize = mGLC.mnMaxTextureSize;

    gpSystem->mfPrintf(4, "\n");
    mfCheckExtensions();
    mfInitGamma();

    // The driver report.
    gpSystem->mfPrintf(4, "****** OpenGL Driver Stats ******\n");
    gpSystem->mfPrintf(4, "Driver: %s\n", mGLC.msLibName);
    // These strings belong to GL. Only the pointers are kept, so they must not be freed or written
    // to.
    mGLC.mpVendorString = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    mGLC.mpRendererString = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    mGLC.mpVersionString = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    mGLC.mpExtensionsString = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    gpSystem->mfPrintf(4, "GL_VENDOR: %s\n", mGLC.mpVendorString ? mGLC.mpVendorString : "");
    gpSystem->mfPrintf(4, "GL_RENDERER: %s\n", mGLC.mpRendererString ? mGLC.mpRendererString : "");
    gpSystem->mfPrintf(4, "GL_VERSION: %s\n", mGLC.mpVersionString ? mGLC.mpVersionString : "");
    gpSystem->mfPrintf(4, "GL_EXTENSIONS:\n");
    if (mGLC.mpExtensionsString)
    {
        size_t n = strlen(mGLC.mpExtensionsString);
        // strtok writes zeros into the text it splits, so it gets a copy and the extension string
        // in mGLC stays whole. Without memory for the copy the list is left out of the report.
        char* copy = static_cast<char*>(gpMalloc->Malloc(n + 1, "malloc"));
        if (copy)
        {
            memcpy(copy, mGLC.mpExtensionsString, n + 1);
            for (char* word = strtok(copy, " "); word; word = strtok(nullptr, " "))
                gpSystem->mfPrintf(4, "  %s\n", word);
            gpMalloc->Free(copy);
        }
    }
    gpSystem->mfPrintf(4, "\n");
    gpSystem->mfPrintf(4, "Mode: %d x %d (%s)\n", width ? width->mnValue : 0, height ? height->mnValue : 0,
                       fullScreen && fullScreen->mnValue ? "FullScreen" : "Windowed");
    gpSystem->mfPrintf(4, "Gamma: %s\n", (mnDeviceFlags & RFT_HWGAMMA) ? "Hardware" : "Software");
    gpSystem->mfPrintf(4, "Max Texture size: %d\n", gnMaxTextureSize);
    gpSystem->mfPrintf(4, "Max Active Textures ARB: %d\n", mGLC.mnMaxTextureUnits);
    gpSystem->mfPrintf(4, "Texture Filter: %s\n", CV_gl_TextureFilter.mpString ? CV_gl_TextureFilter.mpString : "");
    gpSystem->mfPrintf(4, "Texture Mipmap Filter: %s\n", CV_r_SimpleMipmaps.mnValue ? "2x2" : "3x3");
    gpSystem->mfPrintf(4, "Multitexture: %s\n", Enabled(mnDeviceFlags & RFT_MULTITEXTURE));
    gpSystem->mfPrintf(4, "Compressed textures: %s\n", Enabled(mnDeviceFlags & RFT_COMPRESSED));
    // Read from the entry point itself, not from a feature bit as the lines around it are.
    gpSystem->mfPrintf(4, "Compiled vertex arrays: %s\n", Enabled(glLockArraysEXT != nullptr));
    gpSystem->mfPrintf(4, "Stereo mode: %s\n", Enabled(mnDeviceFlags & RFT_STEREO));
    gpSystem->mfPrintf(4, "Anisotropic texture filtering: %s\n", Enabled(mnDeviceFlags & RFT_ANISOTROPIC));
    // DOT3 is the name printed when both kinds are present.
    if (mnDeviceFlags & (RFT_BUMP_DOT3 | RFT_BUMP_EMBM))
        gpSystem->mfPrintf(4, "Bump mapping: enabled (%s)\n", (mnDeviceFlags & RFT_BUMP_DOT3) ? "DOT3" : "EMBM");
    else
        gpSystem->mfPrintf(4, "Bump mapping: disabled\n");
    gpSystem->mfPrintf(4, "Detail microtextures: %s\n", Enabled(mnDeviceFlags & RFT_DETAIL));
    gpSystem->mfPrintf(4, "Paletted textures: %s\n", Enabled(mnDeviceFlags & RFT_PALETTED));
    gpSystem->mfPrintf(4, "Near Z plane: %d\n", CV_r_ZNear.mnValue);
    gpSystem->mfPrintf(4, "Far Z plane: %d\n\n", CV_r_ZFar.mnValue);
    if (mnDeviceFlags & RFT_HW_GF2)
        gpSystem->mfPrintf(4, " Use Hardware Effectors for GeForce2 Chip\n");
    else if (mnDeviceFlags & RFT_HW_GF3)
        gpSystem->mfPrintf(4, " Use Hardware Effectors for GeForce3 Chip\n");
    else
        gpSystem->mfPrintf(4, " Hardware Effectors not supported\n");

    mGLC.mnRenderer = RendererClass(mGLC.mpRendererString);
    // The class value is the one RendererClass gives for gdi.
    if (mGLC.mnRenderer == 0x1000000)
        gServices.fnSetVar("gl_finish", "1");

    mfSetDefaultState();
    mfBuildGammaTables();
    mfRestoreTextures();
    mfLoadDefaultTextures();

    gpSystem->mfPrintf(4, "\nRender subsystem init...\n");
    mfRB_Alloc();
    gpSystem->mfPrintf(4, "\nInitializing Effectors...\n");
    CEffector::mfInit();
    // mbOpen is still 0, so mfClose takes its short path here as well. Returning 0 lets mfOpen go
    // on to its next candidate.
    if (!mfLoadFonts())
    {
        gpSystem->mfPrintf(4, "...Error loading fonts!\n");
        mfClose(gnLastCloseRestart);
        return 0;
    }

    // Set after the last step that can fail, because mfActivate and mfClose take it to mean a
    // completely opened driver.
    mbOpen = 1;
    gnLastCloseRestart = 0;
    // The new mode already uses these values, so their change marks are dropped and won't count as
    // pending changes. Any of the four may be missing.
    for (CVariable* var : { fullScreen, width, height, colorDepth })
        if (var)
            var->mnFlags &= ~VF_MODIFIED;
    mnDeviceFlags |= RFT_DEPTH_READ;
    (void)title;
    return 1;
    TRACE_CATCH("CRender3DOpenGL::mfOpenDrv")
}

// ---------------------------------------------------------------- activation

int CRender3DOpenGL::mfActivate(int active)
{
    // There is no driver to switch, so a leftover desktop mark is dropped and 0 tells the caller
    // that nothing was done.
    if (!mbOpen)
    {
        gbDesktopRestored = 0;
        return 0;
    }
    // Coming back to a full-screen window goes through a full close and open instead of just
    // setting the mode again. The result is 1 even if the reopening fails; the message is then the
    // only sign.
    if (active && mbFullScreen && gbDesktopRestored)
    {
        gbDesktopRestored = 0;
        mfClose(1);
        if (!mfOpen(GL_REOPEN_TITLE))
            gpSystem->mfPrintf(3, "CRender3DOpenGL::mfActivate - could not reopen the driver\n");
        return 1;
    }
    if (!active && mbFullScreen && !gbDesktopRestored)
    {
        // Null with no flags puts back the display mode stored in the registry. The mark set after
        // it keeps a second loss of focus from doing this again.
        ChangeDisplaySettingsA(nullptr, 0);
        gbDesktopRestored = 1;
        return 1;
    }
    return 1;
}

// ---------------------------------------------------------------- close

void CRender3DOpenGL::mfClose(int restart)
{
    TRACE_TRY
    gfRB_Free();
    // Both batch releases come before the test of mbOpen, so an attempt that failed halfway gives
    // its buffers back too.
    mfRB_Free();
    if (!mbOpen)
    {
        // A window without mbOpen means an opening attempt that broke off. With no window there is
        // nothing more to undo here.
        if (mGLC.mhWnd)
        {
            mfDestroyWindow();
            mfFreeLibrary();
        }
        return;
    }
    // Cleared before the teardown, so a further mfClose takes the short path above.
    mbOpen = 0;
    gnStencilTest = 0;
    gnStencilTestFrames = 0;

    if (restart)
    {
        // A restart frees the textures but keeps models, programs and effectors for the next open;
        // a final close passes bit 0 and clears those too.
        mfFreeResources(0);
        mfChangeVariables();
    }
    else
        mfFreeResources(1);

    // The gamma ramp belongs to the display and would outlast the window, so the saved one is put
    // back. This happens while the library is still loaded, since the 3DFX call may come from it.
    if ((mnDeviceFlags & RFT_HWGAMMA) && !CV_r_NoHWgamma.mnValue)
    {
        HDC dc = GetDC(GetDesktopWindow());
        if (wglSetDeviceGammaRamp3DFX)
            wglSetDeviceGammaRamp3DFX(dc, mGLC.mSavedRamp);
        else
            SetDeviceGammaRamp(dc, mGLC.mSavedRamp);
        ReleaseDC(GetDesktopWindow(), dc);
    }

    gfFreeStyleBuffer();
    mfDestroyWindow();
    mfFreeLibrary();
    mfCloseLog();
    // Kept for the next mfOpenDrv, which passes it on if it fails.
    gnLastCloseRestart = restart;
    TRACE_CATCH("CRender3DOpenGL::mfClose")
}

// ---------------------------------------------------------------- resources

void CRender3DOpenGL::mfFreeResources(int flags)
{
    // Bit 0 of the flags clears models, procedures, programs and effectors and loads the fonts
    // again; bit 1 rebuilds the persistent textures. With neither, the procedures only reset their
    // textures.
    TRACE_TRY
    mnViewCluster = -1;
    mnSubViewCluster = -1;
    // The count has to be taken before mfFreeTextures sets gnTextures to 0, or mfBuildDefault
    // would find nothing to restore.
    gnSavedTextures = gnTextures;
    gfRB_Free();
    if (flags & 1)
    {
        CModel::mfClearAll();
        CTexProcedure::mfClearAll();
        VProgramsClearAll();
        PShadersClearAll();
        CEffector::mfClearAll();
        gfTerrainFreeTextures();
    }
    else
        CTexProcedure::mfResetTextures();

    mfFreeTextures();
    // Follows mfFreeTextures because it fills the table again from the records that are left
    // there.
    if (flags & 2)
        mfBuildDefault();
    if (flags & 1)
        mfLoadFonts();

    // The engine's pointer to the hit surface is emptied whatever the flags are, so it can't keep
    // pointing at something released above.
    if (gServices.ppHitSurface)
        *gServices.ppHitSurface = nullptr;
    CResFile::mfCloseAll();
    TRACE_CATCH("CRender3DOpenGL::mfFreeResources")
}

void CRender3DOpenGL::mfFreeTextures()
{
    TRACE_TRY
    gpMalloc->HeapCheck();
    for (int i = 0; i < gnTextures; i++)
    {
        STexPic* tp = gpTextures[i];
        if (!tp)
            continue;
        // A record that holds no texture loses its name. Loaded ones keep name, flags, type and GL
        // number after the release, which is what mfBuildDefault restores from.
        if (!tp->mbLoaded)
        {
            tp->msName[0] = 0;
            continue;
        }
        // A dedicated server has no GL, and the entry point is null when no library has supplied
        // it.
        if (!gServices.bDedicated && glDeleteTextures)
        {
            GLuint name = tp->mnGLName;
            glDeleteTextures(1, &name);
        }
        ::operator delete(tp->mpPalette);
        ::operator delete(tp->mpIndices);
        ::operator delete(tp->mpPalWords);
        ::operator delete(tp->mpInvColorTable);
        ::operator delete(tp->mpAlpha);
        // Null pointers and a cleared mbLoaded keep a later pass over the same record from
        // deleting the buffers twice.
        tp->mpPalette = nullptr;
        tp->mpIndices = nullptr;
        tp->mpPalWords = nullptr;
        tp->mpInvColorTable = nullptr;
        tp->mpAlpha = nullptr;
        tp->mbLoaded = 0;
    }
    // Empties the table by its count alone; the records stay in their slots.
    gnTextures = 0;
    TRACE_CATCH("CRender3DOpenGL::mfFreeTextures")
}

void CRender3DOpenGL::mfBuildDefault()
{
    TRACE_TRY
    if (!gnSavedTextures)
        return;
    // The fields are copied out first because the loads below write into the same table that they
    // would be read from.
    struct SSaved
    {
        char     msName[64];
        uint32_t mnFlags;
        int      mnType;
        uint32_t mnGLName;
    };
    int count = gnSavedTextures < MAX_TEXTURES ? gnSavedTextures : MAX_TEXTURES;
    SSaved* saved = static_cast<SSaved*>(gpMalloc->Malloc(sizeof(SSaved) * (size_t)count, "malloc"));
    if (!saved)
        return;
    for (int i = 0; i < count; i++)
    {
        STexPic* tp = gpTextures[i];
        // An empty slot leaves an entry of zeros, without FT_PERSISTENT, so the reload loop passes
        // over it.
        memset(&saved[i], 0, sizeof saved[i]);
        if (tp)
        {
            snprintf(saved[i].msName, sizeof saved[i].msName, "%s", tp->msName);
            saved[i].mnFlags = tp->mnFlags;
            saved[i].mnType = tp->mnType;
            saved[i].mnGLName = tp->mnGLName;
        }
    }
    // The reloads start from an empty table.
    gnTextures = 0;
    for (int i = 0; i < count; i++)
    {
        if (!(saved[i].mnFlags & FT_PERSISTENT))
            continue;
        // Each load gets the old GL name and the old index i, so skipped records don't shift the
        // ones after them: slot 7 is passed as 7 even if 0 to 6 were left out.
        if (saved[i].mnFlags & FT_PALETTED)
            GL_LoadPalettedTexture(saved[i].msName, saved[i].mnFlags, saved[i].mnType, saved[i].mnGLName, i);
        else
            GL_LoadTexture(saved[i].msName, saved[i].mnFlags, saved[i].mnType, saved[i].mnGLName, i, 0);
    }
    gpMalloc->Free(saved);
    // Runs once the persistent textures have been loaded again, and is not reached when there was
    // nothing saved or no memory for the copy.
    CEffector::mfBuildSystemEffectors();
    TRACE_CATCH("CRender3DOpenGL::mfBuildDefault")
}
