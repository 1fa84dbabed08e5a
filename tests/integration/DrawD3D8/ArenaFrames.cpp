// Draws the arena's fixed frames with one render driver and writes them:
//   ArenaFrames <driver module> <device name> <maps folder> <level> <out folder> [floor-layer] [motion-commands]
// floor-layer gives the floor its scrolling layer; motion-commands loads the
// skeletal model as command streams (r_MotModelRenderType 0); time=N draws
// the wall view N times more, each read back, and prints "frame ms" (by
// hand: the two drivers' runs side by side under one Xvfb).
// Each frame goes to <out>/frame<n>.png and, as bare RGB bytes, to
// <out>/frame<n>.rgb (top row first); the driver's
// printed text to stdout, "frames done" last. The two drivers' runs of the
// same frames are compared by the arena comparison test.
#include <dlfcn.h>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>
#include "ArenaScript.h"
#include "CaptureSystem.h"
#include "DriverTestSupport.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/REBspFace.h"
#include <algorithm>
#include <cmath>
#include "RenderDll/DrawD3D8_dll/D3DRender.h"
#include "Shared/Export.h"
#include "TestFile.h"
#include "tools/ImageWriters/ImageWriters.h"

namespace fs = std::filesystem;

// What the engine asks of the program that runs it.
static char gszCmdLine[1] = "";
NORVA_EXPORT char* EXEget_lpCmdLine() { return gszCmdLine; }
NORVA_EXPORT int   EXEget_nCmdShow() { return 1; }

namespace {

struct SView
{
    float x, y, z, pitch, yaw;
    bool  light;    // a dynamic light over the floor below the eye
    bool  reduced;  // a half-size view in the upper half of the window
    bool  model;    // the soldier stands 100 ahead, facing the view
    bool  styled;   // in front of the face lit by style 33, the style on
    bool  styleOff; // the same view with every style off
};

// Along the main rooms, the sky, the floor with and without a light, a
// reduced view, a skeletal model drawn in its own space, and the face that
// light style 33 lights with the style full on (its lightmap redrawn), then
// off again.
const SView gViews[] = {
    { 0, 0, 200, -90, 0, false, false },   { 0, 0, 250, 0, 0, false, false },
    { 250, 250, 150, 90, 0, false, false }, { 0, 0, 100, 0, 90, false, false },
    { 0, 0, 100, 0, 180, false, false },   { 0, 0, 100, 0, 270, false, false },
    { 0, 0, 100, 20, 45, false, false },   { 250, 250, 150, 90, 0, true, false },
    { 0, 0, 250, 0, 0, false, true },      { 0, 0, 60, 0, 0, false, false, true },
    { 0, 0, 0, 0, 0, false, false, false, true }, { 0, 0, 0, 0, 0, false, false, false, true, true },
};

int Fail(CCaptureSystem& system, const std::string& what)
{
    std::cout << system.mText << "\n" << what << std::endl;
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6)
    {
        std::cerr << "usage: ArenaFrames <driver> <device> <maps> <level> <out> [floor-layer]\n";
        return 2;
    }
    std::string module = argv[1], device = argv[2], maps = argv[3], level = argv[4], out = argv[5];
    bool        floorLayer = false, commands = false;
    int         timed = 0;
    for (int i = 6; i < argc; i++)
    {
        if (std::string(argv[i]).rfind("time=", 0) == 0)
            timed = atoi(argv[i] + 5);
        floorLayer = floorLayer || std::string(argv[i]) == "floor-layer";
        commands = commands || std::string(argv[i]) == "motion-commands";
    }
    CCaptureSystem system;
    try
    {
        RegisterVideoVariables();
        void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return Fail(system, dlerror());
        auto construct = reinterpret_cast<PackageRenderConstructorFunc>(dlsym(handle, "PackageRenderConstructor"));
        if (!construct)
            return Fail(system, "no constructor");
        std::string build = getenv("NORVA_BUILD") ? getenv("NORVA_BUILD") : "..";
        std::string ef = out + "/Effectors";
        fs::create_directories(ef);
        for (const char* f : { "System.nes", "Fonts.nes", "Models.nes" })
            fs::copy_file(build + "/Data/Effectors/" + f, ef + "/" + f, fs::copy_options::overwrite_existing);
        WriteFile(ef + "/Levels.nes", LevelScript(floorLayer));
        ef += "/";
        SEngineServices services;
        FillTestServices(&services);
        std::string tex = build + "/Data/Textures/";
        services.szTexturesPath = const_cast<char*>(tex.c_str());
        services.szEffectorsPath = const_cast<char*>(ef.c_str());
        std::string models = build + "/Data/Models/";
        services.szModelsPath = const_cast<char*>(models.c_str());
        std::string mapsPath = maps + "/";
        services.szMapsPath = const_cast<char*>(mapsPath.c_str());
        snprintf(gszRenderDeviceName, sizeof gszRenderDeviceName, "%s", device.c_str());
        char  arg0[8] = "Norva";
        char* args[2] = { arg0, nullptr };
        CRender3D* r = construct(1, args, &services);
        if (!r)
            return Fail(system, "no renderer");
        // Uncompressed textures keep the texels; gamma 1 on both sides.
        SetVariable("r_CompressTextures", "0");
        SetVariable("r_TextureBits", "32");
        SetVariable("vid_gamma", "1");
        if (r->mfOpen("Norva") != 1)
            return Fail(system, "open failed");
        // The Direct3D set-up biases the mip level by -0.5, OpenGL's by 0:
        // the frames compare the drawing, so the bias is taken back here.
        if (device.rfind("DrawD3D8", 0) == 0)
            if (IDirect3DDevice8* d = static_cast<CRender3DD3D*>(r)->mDev.mpDevice)
                for (DWORD stage = 0; stage < 8; stage++)
                    d->SetTextureStageState(stage, D3DTSS_MIPMAPLODBIAS, 0);
        SetVariable("r_SkyFlat", "1");
        SetVariable("r_SkyColor", "Blue");
        // Without overbright bits the light stays below 255, leaving room for
        // the style's texels (the floor-layer run).
        if (floorLayer)
            SetVariable("r_MapOverbrightBits", "0");
        CModelBsp* world = static_cast<CModelBsp*>(r->mfLoadModel(level.c_str(), 0));
        if (!world)
            return Fail(system, "level not loaded");
        // The face of style 33: 160 in front of its middle, looking at it.
        SView styledView{};
        for (int i = 0; i < world->mNumSurfaces; i++)
        {
            SSurface& sf = world->mSurfaces.mpData[i];
            if (!(sf.numstyles > 0 && sf.firststyle && sf.firststyle[0].style == 33 && sf.element &&
                  sf.element->mnKind == eRE_BspFace))
                continue;
            auto* face = static_cast<CREBspFace*>(sf.element);
            float mid[3] = {};
            for (int k = 0; k < face->mnNumVerts; k++)
                for (int c = 0; c < 3; c++)
                    mid[c] += face->mpVerts[k].xyz[c] / (float)face->mnNumVerts;
            const float* n = face->mPlane.normal;
            styledView.x = mid[0] + 160 * n[0];
            styledView.y = mid[1] + 160 * n[1];
            styledView.z = mid[2] + 160 * n[2];
            styledView.yaw = std::atan2(-n[1], -n[0]) * 180.0f / (float)M_PI;
            styledView.pitch = std::asin(std::max(-1.0f, std::min(1.0f, n[2]))) * 180.0f / (float)M_PI;
            break;
        }
        std::vector<float> styles(NUM_LIGHT_STYLES * 4, 0.0f), dark(NUM_LIGHT_STYLES * 4, 0.0f);
        styles[33 * 4] = styles[33 * 4 + 1] = styles[33 * 4 + 2] = 1.0f;
        // A restart-map variable: set as the next level would find it.
        if (CVariable* type = FindVariable("r_MotModelRenderType"))
        {
            type->mnValue = commands ? 0 : 1;
            type->mValue = (float)type->mnValue;
        }
        int soldier = services.fnModelIndexForName ? services.fnModelIndexForName("players/soldier.nmd") : 0;
        if (soldier <= 0)
            return Fail(system, "no soldier model");
        SRenderEntity  man{};
        SRenderEntity* entities[2] = { nullptr, &man };
        man.mnModel = (uint8_t)soldier;
        man.mOrigin[0] = 100;
        man.mOrigin[2] = 40;
        man.mAngles[1] = 180;
        for (int i = 0; i < 3; i++)
            man.mAxes[i][i] = 1;
        int w = r->mnWidth, h = r->mnHeight;
        std::vector<unsigned char> frame((size_t)w * h * 4);
        int n = 0;
        for (SView v : gViews)
        {
            if (v.styled)
            {
                bool off = v.styleOff;
                v = styledView;
                v.styled = true;
                v.styleOff = off;
            }
            SFrameDef f{};
            f.mnWidth = v.reduced ? w / 2 : w;
            f.mnHeight = v.reduced ? h / 2 : h;
            f.mnX = v.reduced ? w / 4 : 0;
            f.mnY = 0;                          // the frame's rectangle counts from the top
            f.mFovX = 90;
            f.mFovY = 73.74f;
            f.mOrigin[0] = v.x;
            f.mOrigin[1] = v.y;
            f.mOrigin[2] = v.z;
            f.mAngles[0] = v.pitch;
            f.mAngles[1] = v.yaw;
            f.mTime = 1.5f;
            SDLight light{};
            light.mOrigin[0] = v.x;
            light.mOrigin[1] = v.y;
            light.mOrigin[2] = 16;
            light.mColor[0] = light.mColor[1] = light.mColor[2] = 1;
            light.mRadius = 120;
            if (v.styled)
                f.mpLightStyles = v.styleOff ? dark.data() : styles.data();
            if (v.model)
            {
                f.mpEntities = entities;
                f.mnNumEntities = 2;
            }
            if (v.light)
            {
                f.mpDLights = &light;
                f.mnNumDLights = 1;
            }
            if (r->mfLock(0, 0, 1.5f, 1.5f) != 1)
                return Fail(system, "lock failed");
            r->mfClear(0, 0, 0, 1, 0);
            r->mfRenderFrame(&f);
            std::fill(frame.begin(), frame.end(), 0);
            r->mfReadPixels(frame.data());
            r->mfUnLock();
            Bytes rgb;
            rgb.reserve((size_t)w * h * 3);
            for (size_t i = 0; i < frame.size(); i += 4)
                rgb.insert(rgb.end(), frame.begin() + (long)i, frame.begin() + (long)i + 3);
            std::string name = out + "/frame" + std::to_string(n++);
            WriteFile(name + ".png", WritePng(w, h, 2, 8, rgb));
            WriteFile(name + ".rgb", std::string(rgb.begin(), rgb.end()));
        }
        if (timed > 0)
        {
            SFrameDef f{};
            f.mnWidth = w;
            f.mnHeight = h;
            f.mFovX = 90;
            f.mFovY = 73.74f;
            f.mOrigin[2] = 250;
            f.mTime = 1.5f;
            auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < timed; i++)
            {
                if (r->mfLock(0, 0, 1.5f, 1.5f) != 1)
                    return Fail(system, "lock failed");
                r->mfRenderFrame(&f);
                r->mfReadPixels(frame.data());
                r->mfUnLock();
            }
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            std::cout << "frame ms " << ms / timed << " (" << device << ", " << timed << " frames)" << std::endl;
        }
        r->mfClose(0);
        delete r;
        std::cout << system.mText << "\nframes done " << n << " " << w << " " << h << std::endl;
        return 0;
    }
    catch (const char* text)
    {
        return Fail(system, std::string("fatal: ") + text);
    }
}
