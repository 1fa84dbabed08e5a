// The Direct3D layer's cost over GL: 1024 vertices and 2048 triangles with
// two texture stages, the vertex and index buffers relocked and drawn every
// pass, through the layer and then the same draws in direct GL, in one run
// and one context, each pass ended by glFinish. Run under a display
// (tests/support/xvfb-run.sh); the layer should stay within 1.3 times GL.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <vector>
#include "Platform/D3D8/D3D8.h"

namespace {

// Draws one textured grid through the Direct3D layer and again with plain GL calls, and prints the
// ratio of the two times. Open must succeed first, as it makes the window, device, buffers and
// textures, and the GL run works in the context that came up with the device. Both passes begin
// with Fill, so its cost falls on both sides, then upload the vertices and indices and draw 2048
// triangles. The FVF code and the byte offsets in GLPass both describe SVertex, so the three must
// change together.
struct SVertex
{
    float x, y, z;
    DWORD c;
    float u0, v0, u1, v1;
};
// Names SVertex's fields in their order: 12 bytes of position, 4 of colour and two texture
// coordinate pairs of 8 each, 32 bytes in all.
const DWORD FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2;
const int VERTS = 1024, TRIS = 2048;

HWND               ghWnd;
IDirect3D8*        gpD3D;
IDirect3DDevice8*  gpDev;
IDirect3DVertexBuffer8* gpVB;
IDirect3DIndexBuffer8*  gpIB;
IDirect3DTexture8* gpTex[2];
std::vector<SVertex>  gVerts;
std::vector<uint16_t> gIndices;

LRESULT Proc(HWND, UINT, WPARAM, LPARAM) { return 0; }

void Fill(int pass)
{
    gVerts.resize(VERTS);
    for (int i = 0; i < VERTS; i++)
    {
        // A 32 x 32 grid from -1 to 1 on both axes: vertex 33 is column 1 of row 1, at about
        // -0.935, -0.935. These are already clip coordinates, so identity matrices are enough to
        // fill the window.
        float x = (i % 32) / 31.0f * 2 - 1, y = (i / 32) / 31.0f * 2 - 1;
        // The pass number goes into the low colour byte, so the uploaded data changes from pass to
        // pass: pass 1 gives 0xFF808081.
        gVerts[i] = { x, y, 0.5f, 0xFF808080u | (DWORD)(pass & 0xFF), (x + 1) / 2, (y + 1) / 2, x, y };
    }
    // The indices don't depend on the pass, so they are built once, though both sides still upload
    // them each time.
    if (gIndices.empty())
        for (int t = 0; t < TRIS; t++)
        {
            // Two triangles share a cell. The grid has 31 * 31 = 961 cells but 2048 triangles need
            // 1024, so the last 63 pairs draw the first 63 cells again.
            int cell = t / 2 % (31 * 31), cx = cell % 31, cy = cell / 31, k = cy * 32 + cx;
            uint16_t a[6] = { (uint16_t)k, (uint16_t)(k + 1), (uint16_t)(k + 33), (uint16_t)k, (uint16_t)(k + 33), (uint16_t)(k + 32) };
            // An even t takes the first three corners and an odd t the last three, the two halves
            // of the cell.
            gIndices.insert(gIndices.end(), a + (t & 1) * 3, a + (t & 1) * 3 + 3);
        }
}

bool Open()
{
    WNDCLASSA wc {};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "D3D8Bench";
    RegisterClassA(&wc);
    ghWnd = CreateWindowExA(0, "D3D8Bench", "bench", WS_VISIBLE, 0, 0, 256, 256, nullptr, nullptr, nullptr, nullptr);
    gpD3D = ghWnd ? Direct3DCreate8(D3D_SDK_VERSION) : nullptr;
    if (!gpD3D)
        return false;
    D3DPRESENT_PARAMETERS p {};
    p.BackBufferWidth = p.BackBufferHeight = 256;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.Windowed = TRUE;
    p.SwapEffect = D3DSWAPEFFECT_FLIP;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    if (gpD3D->CreateDevice(0, D3DDEVTYPE_HAL, ghWnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &gpDev) != D3D_OK)
        return false;
    gpDev->CreateVertexBuffer(VERTS * sizeof(SVertex), D3DUSAGE_WRITEONLY, FVF, D3DPOOL_MANAGED, &gpVB);
    // Six bytes for each triangle: three 16-bit indices.
    gpDev->CreateIndexBuffer(TRIS * 6, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &gpIB);
    for (int i = 0; i < 2; i++)
    {
        gpDev->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &gpTex[i]);
        D3DLOCKED_RECT r;
        gpTex[i]->LockRect(0, &r, nullptr, 0);
        // Rows are stepped by the pitch the lock returned, which may be wider than 64 texels. The
        // pattern is a checkerboard of 8-texel squares: x 8, y 0 is white, and x 8, y 8 is the
        // other colour.
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
                ((DWORD*)((BYTE*)r.pBits + y * r.Pitch))[x] = ((x ^ y) & 8) ? 0xFFFFFFFFu : 0xFF4080C0u;
        gpTex[i]->UnlockRect(0);
    }
    Fill(0);
    return gpVB && gpIB;
}

void D3DPass(int pass)
{
    Fill(pass);
    BYTE* p;
    // An offset and size of 0 lock the whole buffer.
    gpVB->Lock(0, 0, &p, 0);
    memcpy(p, gVerts.data(), VERTS * sizeof(SVertex));
    gpVB->Unlock();
    gpIB->Lock(0, 0, &p, D3DLOCK_NOSYSLOCK);
    memcpy(p, gIndices.data(), gIndices.size() * 2);
    gpIB->Unlock();
    gpDev->BeginScene();
    gpDev->SetRenderState(D3DRS_LIGHTING, FALSE);
    gpDev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    gpDev->SetTexture(0, gpTex[0]);
    gpDev->SetTexture(1, gpTex[1]);
    gpDev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    gpDev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    // Stage 1 multiplies its texture with the result of stage 0, which is what GL_MODULATE does on
    // the second unit in GLPass.
    gpDev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    // Keeps the alpha of stage 0. GLPass multiplies alpha on the second unit instead, with the
    // same result, because the texels of both textures have alpha 0xFF.
    gpDev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    // In Direct3D 8 an FVF code passed here selects the fixed-function pipeline with that vertex
    // layout.
    gpDev->SetVertexShader(FVF);
    gpDev->SetStreamSource(0, gpVB, sizeof(SVertex));
    gpDev->SetIndices(gpIB, 0);
    gpDev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, VERTS, 0, TRIS);
    gpDev->EndScene();
}

// Declares a static pointer called name_ that is looked up the first time control reaches it, so
// the context must exist by then; later passes pay only for the check of the static.
#define GLP(name) static auto name##_ = reinterpret_cast<decltype(&::name)>(SDL_GL_GetProcAddress(#name))

void GLPass(int pass, GLuint vbo, GLuint ibo, GLuint tex[2])
{
    GLP(glBindBuffer); GLP(glBufferSubData); GLP(glActiveTexture); GLP(glClientActiveTexture); GLP(glBindTexture);
    GLP(glEnable); GLP(glDisable); GLP(glTexEnvi); GLP(glEnableClientState); GLP(glVertexPointer); GLP(glColorPointer);
    GLP(glTexCoordPointer); GLP(glDrawElements); GLP(glMatrixMode); GLP(glLoadIdentity);
    Fill(pass);
    glBindBuffer_(GL_ARRAY_BUFFER, vbo);
    // Overwrites storage that BM_DirectGL has already allocated at this size.
    glBufferSubData_(GL_ARRAY_BUFFER, 0, VERTS * sizeof(SVertex), gVerts.data());
    glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferSubData_(GL_ELEMENT_ARRAY_BUFFER, 0, gIndices.size() * 2, gIndices.data());
    glDisable_(GL_LIGHTING);
    glDisable_(GL_CULL_FACE);
    glMatrixMode_(GL_MODELVIEW);
    glLoadIdentity_();
    glMatrixMode_(GL_PROJECTION);
    glLoadIdentity_();
    for (int i = 0; i < 2; i++)
    {
        glActiveTexture_(GL_TEXTURE0 + i);
        glEnable_(GL_TEXTURE_2D);
        glBindTexture_(GL_TEXTURE_2D, tex[i]);
        glTexEnvi_(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        // The unit for texture coordinate arrays is chosen separately from the one for binding and
        // enabling, so both must be set for each i.
        glClientActiveTexture_(GL_TEXTURE0 + i);
        glEnableClientState_(GL_TEXTURE_COORD_ARRAY);
        // With a buffer bound, the pointer is a byte offset into it: 16 for u0 and 24 for u1.
        glTexCoordPointer_(2, GL_FLOAT, sizeof(SVertex), (void*)(uintptr_t)(16 + 8 * i));
    }
    glEnableClientState_(GL_VERTEX_ARRAY);
    glVertexPointer_(3, GL_FLOAT, sizeof(SVertex), (void*)0);
    glEnableClientState_(GL_COLOR_ARRAY);
    // GL_BGRA as the size reads the colour in the byte order that a little-endian machine stores
    // for 0xAARRGGBB.
    glColorPointer_(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(SVertex), (void*)12);
    glDrawElements_(GL_TRIANGLES, TRIS * 3, GL_UNSIGNED_SHORT, nullptr);
    // Unbound again, or later array pointers and indices in this shared context would be taken as
    // offsets into these buffers.
    glBindBuffer_(GL_ARRAY_BUFFER, 0);
    glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void BM_D3D8Layer(benchmark::State& state)
{
    GLP(glFinish);
    int pass = 0;
    for (auto _ : state)
    {
        D3DPass(pass++);
        // Waits until the drawing is complete, so the time includes the rendering and not just the
        // queuing of commands.
        glFinish_();
    }
}

void BM_DirectGL(benchmark::State& state)
{
    GLP(glGenBuffers); GLP(glBindBuffer); GLP(glBufferData); GLP(glGenTextures); GLP(glBindTexture);
    GLP(glTexImage2D); GLP(glTexParameteri); GLP(glFinish); GLP(glDeleteBuffers); GLP(glDeleteTextures);
    GLuint vbo, ibo, tex[2];
    glGenBuffers_(1, &vbo);
    glBindBuffer_(GL_ARRAY_BUFFER, vbo);
    // Null data only reserves the storage; GLPass fills it on each pass.
    glBufferData_(GL_ARRAY_BUFFER, VERTS * sizeof(SVertex), nullptr, GL_DYNAMIC_DRAW);
    glGenBuffers_(1, &ibo);
    glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferData_(GL_ELEMENT_ARRAY_BUFFER, TRIS * 6, nullptr, GL_DYNAMIC_DRAW);
    glGenTextures_(2, tex);
    std::vector<DWORD> texels(64 * 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            texels[y * 64 + x] = ((x ^ y) & 8) ? 0xFFFFFFFFu : 0xFF4080C0u;
    for (GLuint t : tex)
    {
        glBindTexture_(GL_TEXTURE_2D, t);
        glTexImage2D_(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
        // The default minifying filter needs mipmaps, and with a single level the texture would be
        // incomplete and not applied.
        glTexParameteri_(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri_(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    int pass = 0;
    for (auto _ : state)
    {
        GLPass(pass++, vbo, ibo, tex);
        glFinish_();
    }
    glDeleteBuffers_(1, &vbo);
    glDeleteBuffers_(1, &ibo);
    glDeleteTextures_(2, tex);
}

} // namespace

BENCHMARK(BM_D3D8Layer)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_DirectGL)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// Reports each run's time per pass and the layer's ratio to direct GL.
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    // Zero means that no time was reported; main prints the ratio only when both are above it.
    double mD3D = 0, mGL = 0;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
        {
            double t = r.GetAdjustedRealTime();
            // Any run without D3D8 in its name is stored as the GL time, so a further benchmark
            // would need a case of its own.
            if (r.benchmark_name().find("D3D8") != std::string::npos)
                mD3D = t;
            else
                mGL = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

int main(int argc, char** argv)
{
    if (!Open())
    {
        fprintf(stderr, "D3D8LayerBench: no Direct3D device (run it under a display)\n");
        return 77;
    }
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.mD3D > 0 && reporter.mGL > 0)
    {
        double ratio = reporter.mD3D / reporter.mGL;
        // Going over the limit only changes the printed word; the program still returns 0.
        printf("layer / direct GL: %.3f (limit 1.3) %s\n", ratio, ratio <= 1.3 ? "ok" : "OVER");
    }
    // Textures and buffers are released before the device that made them, then the device before
    // gpD3D, and the window goes last.
    for (IDirect3DTexture8* t : gpTex)
        if (t)
            t->Release();
    gpVB->Release();
    gpIB->Release();
    gpDev->Release();
    gpD3D->Release();
    DestroyWindow(ghWnd);
    return 0;
}
