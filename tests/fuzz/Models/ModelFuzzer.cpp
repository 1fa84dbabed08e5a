// libFuzzer target: any bytes as a model pack. The first byte picks the kind
// (level, mesh, skeletal model, or an animation pack played by the sample
// soldier); the rest is the file. A whole pack is taken as a skeletal model. Refusals end in warnings or the
// fatal error (thrown here); nothing may crash, overrun or leak, and the
// registry is cleared after each input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "FuzzDoubles.h"
#include "RenderDll/Common/Models/MAnimation.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/Models/ModelMesh.h"
#include "Engine/World/World.h"
#include "Shared/Basic/ResFile.h"

static char gszDir[256];

static void Remove()
{
    for (const char* f : { "fuzz.nlv", "fuzz.nmm", "fuzz.nmd", "fuzz.nma", "host.nmd", "host.txt" })
        remove((std::string(gszDir) + "/" + f).c_str());
    rmdir(gszDir);
}

static void Write(const char* name, const uint8_t* data, size_t size)
{
    FILE* f = fopen((std::string(gszDir) + "/" + name).c_str(), "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
}

static bool Copy(const char* from, const char* to)
{
    FILE* f = fopen(from, "rb");
    if (!f)
        return false;
    std::string bytes;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    fclose(f);
    Write(to, (const uint8_t*)bytes.data(), bytes.size());
    return true;
}

// Every action of the model started on a channel, animated and posed.
static void Play(CRModelMotion* m)
{
    if (!m->mpAnim)
        return;
    SModelInfo state{};
    int n = (int)m->mpAnim->mActions.size();
    for (int i = 0; i < n && i < 64; i++)
    {
        const char* name = m->mpAnim->mActions[i]->mName;
        m->mfStartAnimation(&state, name, i & 0xF7, 0, 1000, -1, -1, nullptr, nullptr, 0.0f, i % 5);
        m->mfAnimate(&state, nullptr, 0.5f);
        m->mfEvaluatePose(&state, 1, 0.5f);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!gszDir[0])
    {
        snprintf(gszDir, sizeof gszDir, "/tmp/norva-modelfuzz-%d", (int)getpid());
        if (mkdir(gszDir, 0700) != 0)
            abort();
        FuzzSetUp(gszDir);
        FuzzRenderSetUp();
        CRModelMotion::mfRegister();
        CRModelMesh::mfRegister();
        atexit(Remove);
        // The host of animation packs: the sample soldier.
        if (Copy(NORVA_FUZZ_MODELS "/players/soldier.nmd", "host.nmd"))
            Write("host.txt", (const uint8_t*)"FileAnim = fuzz.nma\n", 20);
    }
    if (size == 0)
        return 0;
    static const char* const names[4] = { "fuzz.nlv", "fuzz.nmm", "fuzz.nmd", "fuzz.nma" };
    // A whole pack (a seed) is a skeletal model.
    int kind = data[0] & 3;
    if (size >= 4 && !memcmp(data, "NPCK", 4))
        Write(names[kind = 2], data, size);
    else
        Write(names[kind], data + 1, size - 1);
    try
    {
        CModel* m = CModel::mfForName(kind == 3 ? "host.nmd" : names[kind], 0);
        if (m && m->mbLoaded && m->mType == eMOD_motion)
            Play(static_cast<CRModelMotion*>(m));
        // Drawn as any entity, and as carrying itself.
        if (m && m->mbLoaded && (m->mType == eMOD_motion || m->mType == eMOD_mesh))
        {
            SModelInfo state = {};
            FuzzDraw(m, &state, 0);
            FuzzDraw(m, &state, 0x1000 | 0x4000 | 0x8000 | 1u << 16);
        }
    }
    catch (const char*)
    {
    }
    gWorld.mcpModel = nullptr;
    CModel::mfClearAll();
    CResFile::mfCloseAll();
    return 0;
}
