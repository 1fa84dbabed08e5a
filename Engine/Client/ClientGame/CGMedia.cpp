// The client's media table: every effect, sound and model of the client
// game by row number, loaded at precache or at first use.
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Screen.h"
#include "Engine/App/RenderDriver.h"
#include "Shared/Basic/LocalizedStrings.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Models/Model.h"
#include "System/Win32/SystemDriver.h"
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// A record starts with its name alone; mfRegisterMedia fills in the count later, and mfLoadMedia
// the handle and type.
#define M(name) { name, 0, 0, 0 }
// The null name closes each list. mfRegisterMedia and mfMediaList walk until they meet it, so a
// list without it would be read past its end.
#define END { nullptr, 0, 0, 0 }
// The arrays must stay writable and in place, since mpMedia keeps pointers to them and the loaded
// handles are stored in them.
#define LIST(row, ...) MediaHandle row[] = { __VA_ARGS__, END }

LIST(m0, M("S/targetspot_mrk.nes"));
// The records of one row are variants: mfMedia picks one of these eight by number, or at random
// when the number is negative.
LIST(m1, M("SmokeGrey0_sp.nes"), M("SmokeGrey1_sp.nes"), M("SmokeGrey2_sp.nes"), M("SmokeGrey3_sp.nes"),
     M("SmokeGrey4_sp.nes"), M("SmokeGrey5_sp.nes"), M("SmokeGrey6_sp.nes"), M("SmokeGrey7_sp.nes"));
LIST(m2, M("SmokeGrey0.nes"), M("SmokeGrey1.nes"), M("SmokeGrey2.nes"), M("SmokeGrey3.nes"), M("SmokeGrey4.nes"),
     M("SmokeGrey5.nes"), M("SmokeGrey6.nes"), M("SmokeGrey7.nes"), M("SmokeGrey8.nes"), M("SmokeGrey9.nes"));
LIST(m3, M("PartGrey0.nes"), M("PartGrey1.nes"), M("PartGrey2.nes"));
LIST(m4, M("partExplGrenFire0.nes"));
LIST(m5, M("partExplGrenSmoke0.nes"));
LIST(m6, M("HB_Mark.nes"));
LIST(m7, M("partExplRocket0.nes"));
LIST(m8, M("partExplRocketSpark0.nes"));
LIST(m9, M("ExpN01.nes"));
LIST(m10, M("polyBeamBlaster0.nes"));
LIST(m11, M("polyBeamMgun0.nes"));
LIST(m12, M("partExplGrenSpark0.nes"));
LIST(m13, M("ExpBlaster0.nes"));
LIST(m14, M("polyBeamSonic0.nes"));
LIST(m15, M("ExpSonic0.nes"));
LIST(m16, M("partBreak0.nes"));
LIST(m17, M("polyBloodExplode1.nes"), M("polyBloodExplode2.nes"), M("polyBloodExplode3.nes"),
     M("polyBloodExplode4.nes"), M("polyBloodExplode5.nes"));
LIST(m18, M("markBloodFlow0.nes"));
LIST(m19, M("BloodMark0.nes"), M("BloodMark1.nes"), M("BloodMark2.nes"), M("BloodMark3.nes"));
LIST(m20, M("S/bullet_mrk.nes"));
LIST(m21, M("S/burn_med_mrk.nes"));
LIST(m22, M("ScreenBlood0.nes"));
LIST(m23, M("BloodTrail0.nes"));
// The extension picks the loader, so the order of effect, model and sound rows does not matter;
// the test ignores case.
LIST(m24, M("gibs/gib1.nmd"));
LIST(m25, M("gibs/gib2.nmd"));
LIST(m26, M("gibs/gib9.nmd"));
LIST(m27, M("gibs/gib4.nmd"));
LIST(m28, M("gibs/gib3.nmd"));
LIST(m29, M("level/redflag.nmd"));
LIST(m30, M("level/blueflag.nmd"));
LIST(m32, M("GrenadeDebris.nmd"));
LIST(m33, M("Misc/gib_sound.wav"));
LIST(m34, M("smtrail1_sp.nes"), M("smtrail2_sp.nes"), M("smtrail3_sp.nes"), M("smtrail4_sp.nes"),
     M("smtrail5_sp.nes"), M("smtrail6_sp.nes"), M("smtrail7_sp.nes"), M("smtrail8_sp.nes"));
LIST(m35, M("Ambient/dsThund1.wav"), M("Ambient/dsThund2.wav"), M("Ambient/dsThund3.wav"));
// mfUpdateStepSound asks for this row when the knee point is in water, and for row 37 when just
// the feet are.
LIST(m36, M("Player/StepWade.wav"));
LIST(m37, M("Player/StepSlosh.wav"));
LIST(m38, M("Player/StepLadder.wav"));
LIST(m39, M("waterBubble0.nes"));
LIST(m40, M("HBExpWave.nes"));
LIST(m41, M("HBExp1.nes"));
LIST(m42, M("HBExp2.nes"));
LIST(m43, M("HBFly.nes"));
LIST(m44, M("HBBeam2.nes"));
LIST(m45, M("player/sand_jump.wav"));
LIST(m46, M("player/pain_8.wav"));
LIST(m47, M("player/pain_1.wav"), M("player/pain_2.wav"), M("player/pain_3.wav"), M("player/pain_4.wav"),
     M("player/pain_5.wav"), M("player/pain_6.wav"), M("player/pain_7.wav"));
LIST(m48, M("jump.wav"));
LIST(m49, M("player/water_in.wav"));
LIST(m50, M("player/water_out.wav"));
LIST(m51, M("player/water_un.wav"));
LIST(m52, M("player/gasp.wav"));
LIST(m53, M("misc/jumppad_1.wav"));
LIST(m54, M("misc/spawn.wav"));
LIST(m55, M("pain25.wav"));
LIST(m56, M("pain50.wav"));
LIST(m57, M("pain75.wav"));
LIST(m58, M("pain100.wav"));
LIST(m59, M("death1.wav"), M("death2.wav"), M("death3.wav"));
LIST(m60, M("weapon/rl/rl_expl_2.wav"));
// Played by mfUpdateStepSound in place of footsteps while the view is under water.
LIST(m61, M("player/player_underwater.wav"));
LIST(m62, M("weapon/gl/expl.wav"), M("weapon/gl/expl_1.wav"));
LIST(m63, M("WakeMark.nes"));
LIST(m64, M("ShadowMark.nes"));
LIST(m65, M("ShockWave.nes"));
LIST(m66, M("Cartridge.nmd"));
LIST(m67, M("weapon/brass.wav"));
LIST(m68, M("weapon/hyperblaster/expl.wav"), M("weapon/hyperblaster/expl2.wav"));
LIST(m69, M("PlSprUnconnect.nes"));
LIST(m70, M("PlSprInMenu.nes"));
LIST(m71, M("PlSprInConsole.nes"));
LIST(m72, M("PlSprTalk.nes"));
LIST(m73, M("PlSprPause.nes"));
LIST(m74, M("PlSprFriend.nes"));
LIST(m75, M("player_spawn.nes"));
LIST(m76, M("tele_out.nes"));
LIST(m77, M("HBfly_trail.nes"));
LIST(m78, M("gibs/head.nmd"));
LIST(m79, M("gibs/body.nmd"));
LIST(m80, M("gibs/hand.nmd"));
LIST(m81, M("gibs/leg.nmd"));
LIST(m82, M("gibs/elbow.nmd"));
LIST(m83, M("gibs/shoulder.nmd"));
LIST(m84, M("gibs/gib5.nmd"));
LIST(m85, M("SonicProjectile.nes"));
LIST(m86, M("SonicCloud.nes"));
LIST(m87, M("BloodTrail1.nes"));
LIST(m88, M("OilMark0.nes"), M("OilMark1.nes"), M("OilMark2.nes"), M("OilMark3.nes"));
LIST(m89, M("SonicPreShot.nes"));
LIST(m90, M("coment/weretflag.wav"));
LIST(m91, M("coment/blueretflag.wav"));
LIST(m92, M("coment/redretflag.wav"));
LIST(m93, M("coment/wecapflag.wav"));
LIST(m94, M("coment/bluecap.wav"));
LIST(m95, M("coment/redcap.wav"));
LIST(m96, M("drown.wav"));
LIST(m97, M("gurp1.wav"), M("gurp2.wav"));
LIST(m98, M("polyOilExplode1.nes"), M("polyOilExplode2.nes"), M("polyOilExplode3.nes"), M("polyOilExplode4.nes"),
     M("polyOilExplode5.nes"));
LIST(m99, M("markOilFlow0.nes"));
LIST(m100, M("PulserRibbon.nes"));

#undef M
#undef END
#undef LIST

// Every row but 31, in order; later rows load at their first use.
struct SMediaRow
{
    MediaHandle* list;
    // This number, not the array's name, decides the slot in mpMedia. It must stay below
    // MAX_CLMEDIA and be unique, as a second entry would replace the first.
    int          row;
    // Nonzero registers the row without loading it. Its first load must come from a call with
    // mustBePrecached at 0; asking mfMedia to load it as precached before that is fatal.
    int          later;
};
// Defining a list above is not enough: mfPrecacheGameMedia registers what stands here. Row 31 has
// no entry, so its slot is not filled from this table.
const SMediaRow gaRows[] = {
    { m0, 0, 0 }, { m1, 1, 0 }, { m2, 2, 0 }, { m3, 3, 0 }, { m4, 4, 0 }, { m5, 5, 0 }, { m6, 6, 0 },
    { m7, 7, 0 }, { m8, 8, 0 }, { m9, 9, 0 }, { m10, 10, 0 }, { m11, 11, 0 }, { m12, 12, 0 }, { m13, 13, 0 },
    { m14, 14, 0 }, { m15, 15, 0 }, { m16, 16, 0 }, { m17, 17, 0 }, { m18, 18, 0 }, { m19, 19, 0 },
    { m20, 20, 0 }, { m21, 21, 0 }, { m22, 22, 0 }, { m23, 23, 0 }, { m24, 24, 0 }, { m25, 25, 0 },
    { m26, 26, 0 }, { m27, 27, 0 }, { m28, 28, 0 }, { m29, 29, 0 }, { m30, 30, 0 }, { m32, 32, 0 },
    { m33, 33, 0 }, { m34, 34, 0 }, { m35, 35, 0 }, { m36, 36, 0 }, { m37, 37, 0 }, { m38, 38, 0 },
    { m39, 39, 0 }, { m40, 40, 0 }, { m41, 41, 0 }, { m42, 42, 0 }, { m43, 43, 0 }, { m44, 44, 0 },
    { m45, 45, 0 }, { m46, 46, 0 }, { m47, 47, 0 }, { m48, 48, 1 }, { m49, 49, 0 }, { m50, 50, 0 },
    { m51, 51, 0 }, { m52, 52, 0 }, { m53, 53, 0 }, { m54, 54, 0 }, { m55, 55, 1 }, { m56, 56, 1 },
    { m57, 57, 1 }, { m58, 58, 1 }, { m59, 59, 1 }, { m60, 60, 0 }, { m61, 61, 0 }, { m62, 62, 0 },
    { m63, 63, 0 }, { m64, 64, 0 }, { m65, 65, 0 }, { m66, 66, 0 }, { m67, 67, 0 }, { m68, 68, 0 },
    { m69, 69, 0 }, { m70, 70, 0 }, { m71, 71, 0 }, { m72, 72, 0 }, { m73, 73, 0 }, { m74, 74, 0 },
    { m75, 75, 0 }, { m76, 76, 0 }, { m77, 77, 0 }, { m78, 78, 0 }, { m79, 79, 0 }, { m80, 80, 0 },
    { m81, 81, 0 }, { m82, 82, 0 }, { m83, 83, 0 }, { m84, 84, 0 }, { m85, 85, 0 }, { m86, 86, 0 },
    { m87, 87, 0 }, { m88, 88, 0 }, { m89, 89, 0 }, { m90, 90, 0 }, { m91, 91, 0 }, { m92, 92, 0 },
    { m93, 93, 0 }, { m94, 94, 0 }, { m95, 95, 0 }, { m96, 96, 1 }, { m97, 97, 1 }, { m98, 98, 0 },
    { m99, 99, 0 }, { m100, 100, 0 },
};

void CheckRow(int row)
{
    NASSERT(row >= 0);
    NASSERT(row < MAX_CLMEDIA);
}

// The client's random numbers: the standard generator's 0..32767.
int Random() { return rand() & 32767; }

} // namespace

void CClientGame::mfRegisterMedia(MediaHandle* list, int row, int load)
{
    TRACE_TRY
    const int media = row;
    NASSERT(media >= 0);
    NASSERT(media < MAX_CLMEDIA);
    // From here on MediaHandle names this pointer and hides the type inside the function.
    MediaHandle* MediaHandle = list;
    NASSERT(MediaHandle);
    NASSERT(MediaHandle->Name);
    mpMedia[row] = list;
    int n = 0;
    while (list[n].Name)
        n++;
    for (int i = 0; i < n; i++)
    {
        // Each record holds how many remain from it to the end, so record 0 holds the total: row 3
        // gets 3, 2, 1. mfMedia and mfMediaList read the total from record 0.
        list[i].count = n - i;
        if (load)
            mfLoadMedia(&list[i]);
    }
    TRACE_CATCH("CClientGame::mfRegisterMedia")
}

// Without an open renderer nothing is registered, not even sounds, and the rows stay as they were.
// Code that may run then must check mpMedia first, as mfUpdateStepSound does.
void CClientGame::mfPrecacheGameMedia()
{
    TRACE_TRY
    if (!gpRender || !gpRender->mfIsOpen())
        return;
    gScreen.mfDrawLoadingScreen(LocalizedText(CName("PrecacheGameMedia", NAME_ADD)), 13, 1, -1, gScreen.mnLoadingPos);
    // The later flag is turned round into load: 0 loads the whole row now, 1 just registers it.
    for (const SMediaRow& r : gaRows)
        mfRegisterMedia(r.list, r.row, !r.later);
    TRACE_CATCH("CClientGame::mfPrecacheGameMedia")
}

// Splits off the last four characters as the extension and fills handle and MediaType through the
// matching loader. A recognised type is stored even if loading fails, with handle 0; this is how
// mfMedia and mfMediaList tell a failed record from an untried one.
void CClientGame::mfLoadMedia(MediaHandle* media)
{
    TRACE_TRY
    MediaHandle* MediaHandle = media;
    NASSERT(MediaHandle);
    NASSERT(MediaHandle->Name);
    const char* name = media->Name;
    // "HB_Mark.nes" has 11 characters, giving the base "HB_Mark" and the extension ".nes". A name
    // must be longer than its extension.
    const int len = (int)strlen(name) - 4;
    NASSERT(len > 0);
    char base[128];
    const int n = len < (int)sizeof base - 1 ? len : (int)sizeof base - 1;
    memcpy(base, name, n);
    base[n] = 0;
    const char* ext = name + len;
    if (!strcasecmp(ext, ".nes"))
    {
        SEffector* ef = gpRender ? gpRender->mfEfForName(base, -1, 3, 0) : nullptr;
        media->handle = ef ? ef->mnIndex : 0;
        media->MediaType = eMT_Effector;
    }
    else if (!strcasecmp(ext, ".nmd"))
    {
        CModel* m = gpRender ? gpRender->mfLoadModel(name, 1) : nullptr;
        media->handle = m ? m->mnIndex : 0;
        media->MediaType = eMT_Model;
    }
    else if (!strcasecmp(ext, ".wav"))
    {
        media->handle = gClientLink.mpfnSoundIndex ? gClientLink.mpfnSoundIndex(name, 0) : 0;
        media->MediaType = eMT_Sound;
    }
    else
        gpSystem->mfPrintf(5, "Unknown media type '%s' (ignoring)\n", name);
    TRACE_CATCH("CClientGame::mfLoadMedia")
}

// Returns a pointer to the table's own record, so a handle loaded later shows up in it. With load
// at 0 the record comes back as it is, even without a handle.
MediaHandle* CClientGame::mfMedia(int row, int variant, int mustBePrecached, int load)
{
    TRACE_TRY
    CheckRow(row);
    const int n = mpMedia[row] ? mpMedia[row][0].count : 0;
    // The count must be positive, as both ways of fitting the variant below take a remainder by
    // it.
    NASSERT(n > 0);
    if (variant < 0)
        variant = Random() % n;
    else if (variant >= n)
    {
        gpSystem->mfPrintf(3, "media num (%d) > numMedias (%d)", variant, n);
        // A number past the end wraps round: 9 in a row of 8 gives record 1.
        variant %= n;
    }
    MediaHandle* m = &mpMedia[row][variant];
    if (m->handle || !load)
        return m;
    if (mustBePrecached)
    {
        // A record that was loaded and failed (a missing model) is no
        // precache fault: it stays without a handle.
        if (m->MediaType == eMT_None)
            gpSystem->mfFatal("Media '%s' not precached", m->Name);
        return m;
    }
    // Reached with handle 0, so a record that failed before is tried again on each such call,
    // unlike in mfMediaList.
    mfLoadMedia(m);
    return m;
    TRACE_CATCH("CClientGame::mfMedia")
}

// Writes the row's handles in order and returns how many. Records beyond maximum are neither
// loaded nor written: with maximum 2, row 19 gives two of its four.
int CClientGame::mfMediaList(int row, unsigned short* out, int maximum, int mustBePrecached)
{
    TRACE_TRY
    CheckRow(row);
    const int n = mpMedia[row] && mpMedia[row][0].Name ? mpMedia[row][0].count : 0;
    NASSERT(n > 0);
    int written = 0;
    for (MediaHandle* m = mpMedia[row]; m->Name && written < maximum; m++)
    {
        // This goes by type, not by handle, so a record that failed to load is not tried again and
        // puts 0 in the list.
        if (m->MediaType == eMT_None)
        {
            if (mustBePrecached)
                gpSystem->mfFatal("Media '%s' not precached", m->Name);
            mfLoadMedia(m);
        }
        // Handles are narrowed to 16 bits, so one must stay below 65536 to survive.
        out[written++] = (unsigned short)m->handle;
    }
    return written;
    TRACE_CATCH("CClientGame::mfMediaList")
}
