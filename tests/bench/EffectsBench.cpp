// The effects' per-frame work against the plainest loop over the same data:
// one Water frame at 256 x 256 and one Sparks frame with 64 emitters, each
// against one table pass over the texture's bytes (limits 4 and 3); 4096
// polygon particles moved and written as quads against moving 4096 points
// and writing their quads by hand (limit 3). Prints the ratios; exits 1
// when one is over its limit.
// Run: build/tests/bench/EffectsBench
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "CaptureSystem.h"
#include "EffectorSupport.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/RendElements/REEffects.h"
#include "RenderDll/Common/TexLayer.h"
#include "Shared/Export.h"

// Puts a local renderer and zeroed services in place, builds each effect from a short text script
// and times its frame calls with Time. Water and Sparks share one texture and are divided by the
// same table pass; the spray is measured against a loop that fills the same gRenderBuf. The limits
// apply to ratios within one run, so the machine's speed largely cancels out. Order matters in
// main: setup and warm-up calls come before the timed ones, and the effects are released while the
// renderer still exists.
NORVA_EXPORT char* EXEget_lpCmdLine() { static char line[1] = ""; return line; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }

SEngineServices gServices;

namespace {

// The fastest of five rounds of n calls, microseconds a call.
double Time(int n, const std::function<void()>& f)
{
    // Starts far above a real reading, so the first round replaces it. The minimum is kept because
    // interruptions by other processes can only add time.
    double best = 1e30;
    for (int round = 0; round < 5; round++)
    {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < n; i++)
            f();
        double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / n;
        best = us < best ? us : best;
    }
    return best;
}

// The script comes by value, so the added terminator and whatever mfLoad does to the buffer leave
// the caller's string alone. The buffer is gone when Load returns.
CTexProcedure* Load(const char* cls, const char* name, std::string script)
{
    CTexProcedure* p = CTexProcedure::mfCreate(cls, name);
    script.push_back(0);
    p->mfLoad(script.data());
    return p;
}

// Writes to a volatile have to happen, so a result added here keeps the loop that made it from
// being optimised away.
volatile unsigned gSink;

} // namespace

int main()
{
    CCaptureSystem sys;
    CTexStubRender render;
    gpRenderer = &render;
    memset(&gServices, 0, sizeof gServices);
    CAnimProcedure::mfTestReseed(1);
    const int W = 256, H = 256, N = W * H;
    std::vector<uint8_t> pixels(N), palette(1024, 255), out(N);
    // 7 is odd, so 256 pixels in a row hold all 256 byte values and the pass uses the whole table;
    // pixel 37 gets 259 - 256 = 3.
    for (int i = 0; i < N; i++)
        pixels[i] = (uint8_t)(i * 7);
    STexPic tex = {};
    tex.mnWidth = W;
    tex.mnHeight = H;
    // The texture borrows the vectors' storage, so pixels and palette must outlive both
    // procedures' frames.
    tex.mpPixels = pixels.data();
    tex.mpPalette = palette.data();
    uint8_t table[256];
    for (int i = 0; i < 256; i++)
        table[i] = (uint8_t)(255 - i);
    // The yardstick for Water and Sparks: 65536 lookups a call. It runs before either effect is
    // given the texture.
    double pass = Time(200, [&] {
        for (int i = 0; i < N; i++)
            out[i] = table[pixels[i]];
        gSink = gSink + out[N / 2];
    });

    std::string drops = "USize = 256 VSize = 256 WaveAmplitude = 200 ";
    // The drops lie on a diagonal inside the 256 square; the last, i = 15, is at X = 225, Y = 195.
    for (int i = 0; i < 16; i++)
        drops += "Drop 'PhaseSpot' { X = " + std::to_string(i * 15) + " Y = " + std::to_string(i * 13) + " Speed = 3 }\n";
    CTexProcedure* water = Load("Water", "BenchWater", drops);
    water->mpTexture = &tex;
    double waterUs = Time(200, [&] { water->mfFrame(0); });

    std::string sparks = "USize = 256 VSize = 256 Heat = 230 LimitSparks = 2048 Rising\n";
    static const char* kinds[] = { "Burn", "Blaze", "Cylinder", "Fountain", "Stars", "LineLightning", "Wheel",
                                   "RandomCloud" };
    // i % 8 makes eight emitters of each kind. X runs from 0 to 252 and Y from 200 down to 137, so
    // all 64 start inside the texture.
    for (int i = 0; i < 64; i++)
        sparks += std::string("Spark '") + kinds[i % 8] + "' { X = " + std::to_string(i * 4) + " Y = " +
                  std::to_string(200 - i) + " Heat = 240 A = 20 B = 9 C = 30 D = 3 }\n";
    CTexProcedure* spark = Load("Sparks", "BenchSparks", sparks);
    spark->mpTexture = &tex;
    // Untimed frames first, so the measurement starts from a running effect and not from its first
    // frames.
    for (int i = 0; i < 50; i++)
        spark->mfFrame(0);
    double sparksUs = Time(200, [&] { spark->mfFrame(0); });

    // 4096 polygon particles alive for good.
    enum { P = 4096 };
    std::vector<uint8_t> verts((size_t)P * 4 * 32 + 64);
    std::vector<RBIndex> indices((size_t)P * 6 + 16);
    SRenderBuf& rb = gRenderBuf;
    // Rewinds the shared buffer to its start. It has to run before each fill: the vectors hold one
    // frame of 16384 vertices and 24576 indices plus a little slack, and a second frame appended
    // to the first would run past them. Both timed loops call it, so its cost falls on both sides.
    auto useBuffer = [&] {
        rb.pVerts = rb.pWritePtr = verts.data();
        rb.pIndices = indices.data();
        rb.nMaxVerts = P * 4 + 8;
        rb.nMaxTris = P * 2 + 8;
        rb.nVertStride = 32;
        rb.nColorOffs = 12;
        rb.nTexCoordOffs = 16;
        rb.nVertFormat = 2;
        rb.nVerts = rb.nIndices = 0;
    };
    gView.mAxes[0][0] = gView.mAxes[1][1] = gView.mAxes[2][2] = 1;
    gView.mObjAxes[0][0] = gView.mObjAxes[1][1] = gView.mObjAxes[2][2] = 1;
    CREParticleSpray* spray = static_cast<CREParticleSpray*>(render.mfCreateRendElement(eRE_ParticleSpray));
    std::string sprayScript = "Emits = 4096 VarEmits = 0 TotalParticles = 4096 Particle { Polygons Size = 2 "
                              "Life = -1 VarLife = 0 }";
    sprayScript.push_back(0);
    spray->mfCompile(sprayScript.data(), 0);
    SRenderEntity e = {};
    e.mAxes[0][0] = e.mAxes[1][1] = e.mAxes[2][2] = 1;
    gpCurEntity = &e;
    // Shared by reference with the timed lambda, so each cull sees a new gnRenderFrame. The first
    // cull, at frame 1, stays outside the measurement.
    int frame = 1;
    gnRenderFrame = frame++;
    spray->mfCullObject(&e);
    double sprayUs = Time(50, [&] {
        gnRenderFrame = frame++;
        spray->mfCullObject(&e);
        useBuffer();
        spray->mfFill();
    });
    // By hand: move each point and write its quad in the same format.
    std::vector<float> pts((size_t)P * 3, 0), vel((size_t)P * 3, 0.01f);
    double plainUs = Time(50, [&] {
        useBuffer();
        for (int i = 0; i < P; i++)
        {
            float* p = &pts[(size_t)i * 3];
            for (int k = 0; k < 3; k++)
                p[k] += vel[(size_t)i * 3 + k];
            for (int v = 0; v < 4; v++)
            {
                // Bit 0 of v picks the side in y and bit 1 the side in z: v = 0 is (-1, -1), v = 1
                // is (+1, -1), v = 3 is (+1, +1). The texture coordinates come from the same two
                // bits, so v = 3 gets (1, 1).
                float c[3] = { p[0], p[1] + (v & 1 ? 1 : -1), p[2] + (v & 2 ? 1 : -1) };
                gfRB_PutVertex(rb.pWritePtr + v * 32, rb.nVerts + v, c, (float)(v & 1), (float)(v >> 1), 0xFFFFFFFFu);
            }
            for (int k = 0; k < 6; k++)
                rb.pIndices[rb.nIndices + k] = (RBIndex)(rb.nVerts + k % 4);
            rb.pWritePtr += 4 * 32;
            rb.nVerts += 4;
            rb.nIndices += 6;
        }
    });
    if (rb.nVerts != P * 4)
    {
        printf("the spray wrote %d vertices, not %d\n", rb.nVerts, P * 4);
        return 1;
    }
    double rWater = waterUs / pass, rSparks = sparksUs / pass, rSpray = sprayUs / plainUs;
    printf("table pass %.1f us; Water %.1f us (%.2fx, limit 4); Sparks %.1f us (%.2fx, limit 3)\n", pass, waterUs,
           rWater, sparksUs, rSparks);
    printf("4096 particles %.1f us against %.1f us by hand (%.2fx, limit 3)\n", sprayUs, plainUs, rSpray);
    // The spray and the procedures go while render is still alive; gpRenderer is cleared last,
    // before that local is destroyed.
    delete spray;
    CTexProcedure::mfClearAll();
    gpRenderer = nullptr;
    return rWater <= 4 && rSparks <= 3 && rSpray <= 3 ? 0 : 1;
}
