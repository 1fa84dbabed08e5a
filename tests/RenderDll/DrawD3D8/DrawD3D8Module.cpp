/*
 * Loads the driver's test module at run time and gives tests its hook table and render
 * constructor, along with helpers for reading logs and building small frames, geometry and
 * effectors. Hooks() has to succeed before Constructor() is used, because the latter only looks up
 * a module that is already loaded. The module is never closed, so the hook table stays valid for
 * the rest of the run.
 */
#include "DrawD3D8Module.h"
#include "DriverTestSupport.h"
#include "ImageWriters.h"
#include "TestFile.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/TexLayer.h"
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>

// The table is cached once found. A failed load is not cached: each further call tries again and
// adds another test failure.
const SDrawD3D8Hooks* Hooks()
{
    static const SDrawD3D8Hooks* hooks = nullptr;
    static PackageRenderConstructorFunc construct = nullptr;
    if (!hooks)
    {
        void* handle = dlopen((TestsFolder() + "/DrawD3D8Test.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
        {
            ADD_FAILURE() << dlerror();
            return nullptr;
        }
        auto get = reinterpret_cast<DrawD3D8TestHooksFunc>(dlsym(handle, "DrawD3D8TestHooks"));
        construct = reinterpret_cast<PackageRenderConstructorFunc>(dlsym(handle, "PackageRenderConstructor"));
        hooks = get ? get() : nullptr;
    }
    return hooks;
}

PackageRenderConstructorFunc Constructor()
{
    // RTLD_NOLOAD yields a handle only if the module is already in the process, so without an
    // earlier Hooks() the result is null.
    void* handle = dlopen((TestsFolder() + "/DrawD3D8Test.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    return handle ? reinterpret_cast<PackageRenderConstructorFunc>(dlsym(handle, "PackageRenderConstructor"))
                  : nullptr;
}

// Keeps the log's order. A line shorter than the prefix never matches.
std::vector<std::string> Matching(const std::vector<std::string>& log, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& l : log)
        if (l.compare(0, prefix.size(), prefix) == 0)
            out.push_back(l);
    return out;
}

size_t Count(const std::vector<std::string>& log, const std::string& prefix) { return Matching(log, prefix).size(); }

SFrameDef NoWorldFrame(int x, int y, int w, int h)
{
    SFrameDef frame;
    // Everything not set below stays zero.
    memset(&frame, 0, sizeof frame);
    frame.mnX = x;
    frame.mnY = y;
    frame.mnWidth = w;
    frame.mnHeight = h;
    frame.mFovX = frame.mFovY = 90;
    frame.mnFlags = FRF_NOWORLD;
    return frame;
}

// Writes the points (0,0,1), (1,1,1) and (2,4,1), which do not lie on one line, so the triangle
// has an area. Only the first three floats of each vertex are set, and the buffer's counts are
// overwritten, not added to.
void FillTriangle(SRenderBuf& rb)
{
    for (int i = 0; i < 3; i++)
    {
        float* v = reinterpret_cast<float*>(rb.pVerts + (size_t)i * rb.nVertStride);
        v[0] = (float)i;
        v[1] = (float)(i * i);
        v[2] = 1;
        rb.pIndices[i] = (RBIndex)i;
    }
    rb.nVerts = 3;
    rb.nIndices = 3;
}

// Builds the effector from zeroed memory with one layer per pass. With no passes one element is
// still allocated, while the count stays 0. The texture is only referenced.
STestEffector::STestEffector(int passes, STexPic* tex, uint32_t blend)
    : mpEf(static_cast<SEffector*>(calloc(1, sizeof(SEffector))))
{
    mpEf->mnCull = 2;
    mpEf->mPasses.mpData = static_cast<SEfPass*>(calloc((size_t)(passes ? passes : 1), sizeof(SEfPass)));
    mpEf->mPasses.mnUse = mpEf->mPasses.mnMax = passes;
    for (int i = 0; i < passes; i++)
    {
        SEfPass&   p = mpEf->mPasses.mpData[i];
        STexLayer* l = static_cast<STexLayer*>(calloc(1, sizeof(STexLayer)));
        l->mpTexPic = tex;
        l->mnEnvMode = 1;
        p.mLayers.mpData = static_cast<STexLayer**>(calloc(1, sizeof(STexLayer*)));
        p.mLayers.mpData[0] = l;
        p.mLayers.mnUse = p.mLayers.mnMax = 1;
        p.mnBlend = blend;
        p.mCloudsDepth = 256;
        p.mCloudsSize = 1;
        mLayers.push_back(l);
    }
}

// Frees the layer arrays before the passes that point to them. The loop relies on mnUse, so a test
// that changes it must restore it. The texture remains with the caller.
STestEffector::~STestEffector()
{
    for (int i = 0; i < mpEf->mPasses.mnUse; i++)
        free(mpEf->mPasses.mpData[i].mLayers.mpData);
    free(mpEf->mPasses.mpData);
    for (STexLayer* l : mLayers)
        free(l);
    free(mpEf);
}

// Does nothing unless NORVA_SHOT_DIR is set. The lowest byte of a pixel becomes the first colour
// and the top byte is dropped: 0x00332211 is written as 11, 22, 33.
void KeepShot(const uint32_t* pixels, int w, int h, const std::string& name)
{
    const char* dir = getenv("NORVA_SHOT_DIR");
    if (!dir)
        return;
    Bytes rgb;
    for (size_t i = 0; i < (size_t)w * h; i++)
        rgb.insert(rgb.end(), { (unsigned char)pixels[i], (unsigned char)(pixels[i] >> 8), (unsigned char)(pixels[i] >> 16) });
    Bytes png = WritePng(w, h, 2, 8, rgb);
    WriteFile(std::string(dir) + "/" + name, std::string(png.begin(), png.end()));
}
