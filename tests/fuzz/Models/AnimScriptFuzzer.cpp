// libFuzzer target: any text as the soldier's animation list (first byte
// '#') or as its animation script, which the list then names for its
// actions and its aliases. Every action is started, animated with events,
// posed and traced; the registry is cleared after each input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "FuzzDoubles.h"
#include "Engine/World/Trace.h"
#include "RenderDll/Common/Models/MAnimation.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "Shared/Basic/ResFile.h"

// Empty until the first input has set everything up, so it also serves as the setup flag.
static char gszDir[256];

// The folder can be removed only when empty, so any new file written there must be added to this
// list.
static void Remove()
{
    for (const char* f : { "soldier.nmd", "soldier.txt", "fuzz.nms" })
        remove((std::string(gszDir) + "/" + f).c_str());
    rmdir(gszDir);
}

// Opening with "wb" truncates, so a short input keeps no tail of a longer one before it.
static void Write(const char* name, const void* data, size_t size)
{
    FILE* f = fopen((std::string(gszDir) + "/" + name).c_str(), "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
}

static CModelUser* gpUser;
// Built afresh for each input, so damage, levels and event time do not carry over. The model gets
// pointers to these members and may write through them.
struct CFuzzUser : CModelUser
{
    float origin[3] = { 0, 0, 0 }, angles[3] = { 0, 90, 0 }, eventTime = 0, damage[NUM_DAMAGE_ZONES] = {};
    unsigned char levels[NUM_DAMAGE_ZONES] = {};
    float* mfModelOrigin() override { return origin; }
    float* mfModelAngles() override { return angles; }
    float* mfModelEventTime() override { return &eventTime; }
    float* mfZoneDamage() override { return damage; }
    unsigned char* mfZoneLevels() override { return levels; }
    unsigned char mfModelSkin() override { return 0; }
};

static CRModelMotion* gpModel;
static SModelInfo     gState;
static int            gDepth;
// An event that starts another action on the same state, once deep.
static void OnEvent(CModelUser* u)
{
    // The post-increment lets only the outermost event start action 0; an event fired from inside
    // that start finds a depth of 1 and does nothing, which ends the recursion.
    if (gDepth++ == 0 && gpModel->mpAnim && !gpModel->mpAnim->mActions.empty())
        gpModel->mfStartAnimation(&gState, gpModel->mpAnim->mActions[0]->mName, 0, 0, 3, -1, -1, nullptr, nullptr,
                                  0.1f, 1);
    gDepth--;
    (void)u;
}
static void OnRoot(CModelUser*, float*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!gszDir[0])
    {
        // The process number keeps fuzzers running side by side out of each other's files.
        snprintf(gszDir, sizeof gszDir, "/tmp/norva-animfuzz-%d", (int)getpid());
        if (mkdir(gszDir, 0700) != 0)
            abort();
        FuzzSetUp(gszDir);
        FuzzRenderSetUp();
        CRModelMotion::mfRegister();
        atexit(Remove);
        FILE* f = fopen(NORVA_FUZZ_MODELS "/players/soldier.nmd", "rb");
        if (!f)
            abort();
        std::string bytes;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            bytes.append(buf, n);
        fclose(f);
        Write("soldier.nmd", bytes.data(), bytes.size());
    }
    // The '#' is only a selector and is not written. Any other input becomes the script, and a
    // fixed list names it for both uses.
    if (size > 0 && data[0] == '#')
        Write("soldier.txt", data + 1, size - 1);
    else
    {
        Write("fuzz.nms", data, size);
        static const char list[] = "FileAnim = fuzz.nms\nFileAlias = fuzz.nms\n";
        Write("soldier.txt", list, sizeof list - 1);
    }
    CFuzzUser user;
    gpUser = &user;
    SAnimEvent events[3] = { { 0, 5, OnRoot, OnEvent }, { 2, 1000, nullptr, OnEvent }, { -1, -1, nullptr, nullptr } };
    try
    {
        CModel* m = CModel::mfForName("soldier.nmd", 0);
        if (m && m->mbLoaded && m->mType == eMOD_motion)
        {
            gpModel = static_cast<CRModelMotion*>(m);
            // The state is static so that OnEvent can reach it. It is emptied here because the
            // model it was last used with has been cleared.
            gState = SModelInfo{};
            int n = gpModel->mpAnim ? (int)gpModel->mpAnim->mActions.size() : 0;
            // At most 32 actions, which bounds the time one input can take.
            for (int i = 0; i < n && i < 32; i++)
            {
                const char* name = gpModel->mpAnim->mActions[i]->mName;
                // The arguments vary with the index: action 3 gets 111 & 0xF7 = 103, then 2, 37,
                // -1 and 50, and 3 at the end.
                gpModel->mfStartAnimation(&gState, name, (i * 37) & 0xF7, i % 7 - 1, 40 - i, i % 3 - 1, 50, events,
                                          nullptr, 0.0f, i % 5);
                for (float t : { 0.05f, 0.4f, 3.0f })
                    gpModel->mfAnimateTimed(&gState, &user, t);
                gpModel->mfEvaluatePose(&gState, 1, 3.0f);
                STrace tr{};
                // A level line through x = 0, y = 0 at height 10, straight over the user's origin.
                float s[3] = { 100, 0, 10 }, e[3] = { -100, 0, 10 };
                SBoneTraceRequest req = { s, e, nullptr, nullptr };
                gpModel->mfTraceBones(&gState, &tr, &req, &user);
                float pos[3];
                gpModel->mfGetBonePos(&user, "Weapon", pos);
                gpModel->mfAddBoneDamage(&user, 10, i % 16, 0, 100);
                // The parts are or-ed and the first two overlap: action 1 gives 0x5000 | 0x1D00 |
                // 0x10000 = 0x15D00.
                FuzzDraw(gpModel, &gState, (i & 1 ? 0x1000 | 0x4000 : 0) | (unsigned)((i * 29) & 0xFF) << 8 |
                                               (unsigned)(i % 16) << 16);
            }
        }
    }
    catch (const char*)
    {
    }
    // Outside the try, so a refused script is cleaned up too. Each input loads the same model
    // name, so the registry must be emptied for the new text to be read.
    gpModel = nullptr;
    CModel::mfClearAll();
    CResFile::mfCloseAll();
    return 0;
}
