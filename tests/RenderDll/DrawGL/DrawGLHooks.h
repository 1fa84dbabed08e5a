/*
 * Gives tests a way into a driver that is loaded as a separate module, by means of one table of
 * pointers and the type of the function that returns it. Data members lead to the driver's live
 * variables; function members run its code, either on the current renderer or on objects passed
 * in. A test fetches the table once and can keep it while the module stays loaded. Many of the
 * operations need a renderer to have been constructed first, and those that draw or create
 * textures need its context too.
 */
#pragma once
// What the driver's test build exports beside PackageRenderConstructor: the
// entry-point table, the caches and the driver operations the tests drive
// one at a time.
#define NORVA_GL_NO_CALLS 1
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "RenderDll/Common/TexLayer.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include "RenderDll/DrawGL_dll/GLNormalMap.h"
#include "RenderDll/DrawGL_dll/GLPShaders.h"
#include "RenderDll/DrawGL_dll/GLVPrograms.h"
#include "RenderDll/DrawGL_dll/GLPBuffer.h"
#include <string>
#include <vector>

struct SRenderBuf;

// The initializer in DrawGLTestHooks fills this by position, so a member added, moved or removed
// here needs the same change there. The module and the tests must also be built from the same
// declaration, as they share its memory layout.
struct SDrawGLHooks
{
    // Reads the module's global at each call, so it gives the renderer of the moment and not the
    // one that existed when the table was built.
    CRender3DOpenGL* (*Renderer)();
    void**              mpSlots;            // the 500 entries
    const SGLEntryInfo* mpEntries;
    unsigned char*      mpGroups;
    const char* const*  mpGroupNames;
    CVariable* const*   mpGLVariables;      // the driver's 49
    CVariable* const*   mpRenderVariables;  // the common ones
    // The length of mpRenderVariables, which as a bare pointer carries none.
    int                 mnRenderVariables;
    int*                mpRenderVariablesRegistered;
    int*                mpCullMode;
    int*                mpTexUploadFormat;
    int*                mpVARChunks;
    // Like its neighbours, an address and not a copy: the table is built once while the value
    // changes, for example to 256 after a reopening with gl_MaxTextureSize at 256.
    int*                mpMaxTextureSize;
    int*                mpFrameCount;
    int*                mpDesktopRestored;
    uint32_t*           mpFastSqrt;
    float*              mpSpecPow;
    float*              mpClearColor;
    uint32_t*           mpStencilTest;
    int*                mpStencilTestFrames;
    double*             mpStencilTestStart;
    int*                mpViewFlags;        // the current view's flags

    // From here down to ChangeVariables each call goes to the module's current renderer, so one
    // must have been constructed.
    void (*State)(uint32_t state);
    void (*SetCullMode)(int mode);
    void (*SetDefaultState)();
    void (*SetOrtho2D)(int width, int height);
    void (*BindGLTexture)(int name);
    int  (*CheckExtensions)();
    void (*FindProcs)(int pass);
    int  (*FreeLibrary)();
    void (*CheckSavedRamp)();
    void (*BuildGammaTables)();
    void (*ChangeVariables)();
    // The driver's function itself with no wrapper between, unlike the two after it, which go
    // through the renderer.
    void (*MakeNormalizeCubeMap)(int n);
    void (*SetTexEnv)(unsigned char mode, int unit);
    void (*SetTextureFilter)(const char* name);
    // What a fatal report left behind: the window, its class, the library.
    void (*DropWindowAndLibrary)();

    // Textures.
    STexPic**           mpTextures;
    // Addresses of the driver's counters, so a test can compare the values before and after an
    // operation.
    int*                mpNumTextures;
    int*                mpSavedTextures;
    STexPic* (*TextureInfoForName)(const char* name, int index, int type, char* defPath);
    STexPic* (*CreateTexture)(const char* name, int width, int height, uint32_t flags, void* data, int unused,
                              int dataSize, STexPic* record, uint32_t glName);
    STexPic* (*LoadTexture)(const char* name, uint32_t flags, int type, uint32_t glName, int slot, int word);
    void (*TexFreePixels)(STexPic* tex);
    STexPic* (*LoadPalettedTexture)(const char* name, uint32_t flags, int type, uint32_t glName, int slot);
    // The four resamplers share one signature, destination and its size first, then the source. A
    // test can run them over the same image, but swapped entries or swapped images would compile
    // unnoticed.
    void (*ResampleArea)(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh);
    void (*ResamplePoint)(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh);
    void (*ResampleIPL)(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh);
    void (*ImgResample)(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh);
    void (*DDSSetMemory)(const uint8_t* data, int size);
    // Takes no source argument: the data is what DDSSetMemory was given before, so that call has
    // to come first.
    uint8_t* (*DDSLoad)(int* width, int* height, int* components, int* totalWidth, int* rowBytes);
    // The sizes in brackets here and in the next member do not bind the compiler, since an array
    // parameter is only a pointer. The caller must provide room for 4 colours, or for 8 alpha
    // values.
    void (*DXTColorPalette)(uint16_t c0, uint16_t c1, uint32_t out[4], bool alwaysFour);
    void (*DXTAlphaPalette)(uint8_t a0, uint8_t a1, uint8_t out[8]);
    float (*FogRamp)(float s, float t);
    void (*LoadDefaultTextures)();
    void (*RestoreTextures)();
    void (*FreeTextures)();
    void (*ReduceIndices)(STexPic* record, uint8_t* indices, int width, int height);
    int  (*ParseNtxHeader)(const unsigned char* header, int length, SNtxEntry* out, const char** why);
    // Works on the layer passed in, so a test can build one of its own and need not look for one
    // in a loaded shader.
    int  (*LayerBind)(STexLayer* layer, unsigned flags, int unit);
    int  (*LayerResetTexGen)(STexLayer* layer, int unit);
    STexPic* (*BuildTexImage)(const char* name, int width, int height, unsigned glName);
    STexPic* (*TextureFromNtx)(STexPic* tp, const unsigned char* header, const unsigned char* body, int bodySize,
                               const unsigned char* packPalette, uint32_t glName, int callerWord);

    // The GL call log's layer.
    void (*SwitchGLLog)(int on);
    const char* (*GLCapName)(GLenum cap);
    int  (*GLLogLayer)();

    // Normal maps.
    uint8_t* (*NormalsFromHeights)(const uint8_t* heights, int w, int h, int rowLength, int rowCount, float scale);
    uint8_t* (*DownsampleNormals)(uint8_t* normals, int w, int h, int nw, int nh);
    void (*UploadHeightMap)(const uint8_t* heights, int w, int h, int rowLength, int rowCount, float scale,
                            uint32_t flags, int subImage);
    void (*CreateNormalMapTexture)(const SHeightImage& image, const float scale[3], int mipMaps,
                                   GLenum internalFormat, int hiloBytes);
    int  (*Build2DMipmaps)(GLenum target, GLenum internalFormat, int w, int h, GLenum format, GLenum type,
                           uint8_t* scratch, CVectorImage* chain, int levels);
    void (*FreeBuffer)(void* block);    // a buffer of the engine allocator

    // Combiner scripts: the parser's entry, recording (record non-zero)
    // or issuing, with its messages; the player.
    void (*NVParse)(const char* text, int record, std::vector<uint8_t>* bytes, std::vector<std::string>* errors);
    // Gets no length, so the record itself must tell the player where it ends. Pass the whole
    // block of bytes that NVParse recorded.
    int  (*PlayGLRecord)(const uint8_t* record);
    void (*ResetNVParseChecks)();
    CPShader* (*PShaderForName)(const char* name, int findOnly);
    void (*PShaderClearAll)();
    CVProgram* (*VProgramForName)(const char* name, int findOnly);
    void (*VProgramClearAll)();
    // The address of the time in the driver's render buffer; a test can write a fixed time here to
    // get repeatable results.
    float* mpRenderTime;
    void (*SetupBumpCombiners)(int mode, SEfPass* pass);
    void (*ResetBumpCombiners)(STexLayer* layer);

    // Pbuffers.
    SPBuffer* (*NewPBuffer)(int width, int height, int mode);
    // Pairs with NewPBuffer: the object was allocated inside the module and is released there too.
    void (*DeletePBuffer)(SPBuffer* pb);
    int  (*PBufferCreate)(SPBuffer* pb, int share);
    int  (*PBufferMakeCurrent)(SPBuffer* pb);
    void (*PBufferHandleModeSwitch)(SPBuffer* pb);
    void (*SetLastError)(DWORD code);
    void (*MarkPbuffersLost)();
};

// A symbol looked up by name comes back as an untyped address. This is the type to cast it to, and
// it must keep matching the signature of DrawGLTestHooks, as nothing checks the cast.
typedef const SDrawGLHooks* (*DrawGLTestHooksFunc)();
